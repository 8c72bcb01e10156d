// The test environment: a private directory tree, short timings and in-process file operations.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "DeploymentSettings.h"

class App;

class TestEnv
{
public:
    // Points the support directory into a fresh temporary directory and shortens every timer.
    TestEnv();
    ~TestEnv();

    QString root() const { return mDir.path(); }
    QString supportDir() const { return mDir.path() + QStringLiteral("/support"); }
    QString path(const QString &relative) const { return mDir.path() + QLatin1Char('/') + relative; }
    DeploymentSettings &settings() { return Deployment(); }
    // A configured library: SystemConfig.xml in the support directory, type KH, language ASL, base dir as given.
    bool writeSystemConfig(const QString &baseDir) const;

private:
    QTemporaryDir mDir;
    DeploymentSettings mSaved;
};

// Runs the event loop until the predicate holds or the time is up; true when it holds.
bool WaitUntil(const std::function<bool()> &predicate, int timeoutMs = 10000);
// Runs the event loop for the given time.
void Spin(int ms);

// Writes bytes to a file, creating its parents.
bool WriteFile(const QString &path, const QByteArray &bytes);
QByteArray ReadFile(const QString &path);

// While it lives, the program's log goes to a file of its own in a temporary directory (LogUseOwnFile)
// under the name ident, as a server's --log file does; then back to the test program's defaults.
class OwnLogFile
{
public:
    explicit OwnLogFile(const char *ident);
    ~OwnLogFile();
    OwnLogFile(const OwnLogFile &) = delete;
    OwnLogFile &operator=(const OwnLogFile &) = delete;
    bool opened() const { return mOpened; }
    QString text() const;

private:
    QTemporaryDir mDir;
    bool mOpened = false;
};

// Directory of the project's sources and of the build.
QString SourceDir();
QString BinaryDir();
