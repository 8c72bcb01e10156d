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

// Directory of the project's sources and of the build.
QString SourceDir();
QString BinaryDir();
