// The world of an end-to-end test: the sample library on a real nginx (auth_basic), the fake publisher
// service and the real zelvo-distserver, each on a free loopback port, and the real zelvo-update run
// against them with a generated settings file. Everything lives in one temporary directory.
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "NginxMediaServer.h"
#include "NginxUdpBalancer.h"
#include "SampleLibrary.h"

// One datagram the distribution server received, from its log.
struct Datagram
{
    QString type;
    QJsonObject body;
};

struct UpdateRun
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err; // what it told the user on standard error
    QString log; // its log lines, where no system log took them (its log file, then standard error)
    QString logOnStandardError; // the log lines it wrote to standard error (in syslog's form)
    QString text() const { return out + err + log; }
};

class E2eWorld
{
public:
    E2eWorld();
    ~E2eWorld();

    QString root() const { return mDir.path(); }
    QString baseDir() const { return root() + QStringLiteral("/library") + mInstallation; }
    QString supportDir() const { return root() + QStringLiteral("/support") + mInstallation; }
    // Another installation of the same world from now on: its own library and support directory
    // ("-b": library-b, support-b); empty: the first one.
    void useInstallation(const QString &suffix) { mInstallation = suffix; }
    QString publisherDir() const { return root() + QStringLiteral("/publisher"); }
    QString mediaDir() const { return baseDir() + QStringLiteral("/KH/ASL/Media"); }
    QString markerDir() const { return baseDir() + QStringLiteral("/KH/ASL/Databases/MarkerFiles"); }
    QString databasesDir() const { return baseDir() + QStringLiteral("/KH/ASL/Databases"); }
    // Where zelvo-update keeps its log file in this world.
    QString logDir() const { return root() + QStringLiteral("/log"); }
    QString logFile() const { return logDir() + QStringLiteral("/zelvo-update.log"); }

    SampleLibrary &library() { return mLibrary; }
    NginxMediaServer &nginx() { return mNginx; }

    // Before start: a registry line for the distribution server instead of approving everyone, a tree
    // other than the media server's whose databases it judges the client's against, and settings.
    void setRegistry(const QString &text) { mRegistry = text; }
    void setDistLibrary(const QString &dir) { mDistLibrary = dir; }
    // The media server the distribution server names, instead of nginx.
    void setMediaURL(const QString &url) { mMediaURL = url; }
    // The host by which the distribution server names nginx ("[::1]"), instead of 127.0.0.1.
    void setMediaHost(const QString &host) { mMediaHost = host; }
    void setSetting(const QString &key, const QString &value) { mSettings[key] = value; }
    // The account the runs of zelvo-update use from now on (setpriv with its groups); empty: this process's.
    void setRunAs(const QString &user) { mRunAs = user; }
    // Where the program's standard output goes instead of a pipe (empty: a pipe).
    void setOutputFile(const QString &path) { mOutputFile = path; }
    // Before start: this many distribution servers on the same library and registry, with nginx's UDP
    // balancer in front of them as the one address the installations know.
    void setDistInstances(int count) { mDistCount = count; }

    // Writes the library to the media server and the publisher, starts the three servers and writes the
    // settings file. False with a message.
    bool start(QString *error);
    // Writes the library again (after the test changed it).
    bool publish(QString *error);
    void stopServers();

    // Runs zelvo-update to its end (the first run sets base directory, system type and language).
    // during runs in the event loop of the wait, with what the program wrote to standard error so far,
    // until it returns false.
    UpdateRun runUpdate(const QStringList &arguments, int timeoutMs = 120000,
                        const std::function<bool(const QString &stderrSoFar, QProcess &process)> &during = {});
    QStringList firstRunArguments() const;

    // Every datagram the (first) distribution server logged as received, in order.
    QList<Datagram> datagrams() const;
    // The same for one of several instances, and its end (SIGTERM; true when it ended with status 0).
    QList<Datagram> datagramsOf(int instance) const;
    bool stopDistInstance(int instance);
    // The metrics file a distribution server keeps (--metrics).
    QString distMetricsFile(int instance = 0) const { return root() + QStringLiteral("/distserver-%1.prom").arg(instance + 1); }
    NginxUdpBalancer &balancer() { return mBalancer; }
    static QStringList Types(const QList<Datagram> &datagrams);
    // The media server's access log: "STATUS METHOD PATH USER", the path decoded.
    QStringList accessLog() const;
    // The decoded paths of successful GETs after the first skip lines of the access log.
    QStringList servedPaths(int skip) const;
    QStringList publisherLog() const;

    // Every media file and marker file of the library on disk as the server has it, media files with
    // the database's date, and the four databases equal to the server's.
    ::testing::AssertionResult libraryMatches(const SampleLibrary &library, const QSet<QString> &except = {}) const;
    // Files below the library's media and marker directories, relative.
    QStringList mediaFilesOnDisk() const;

private:
    bool startDistServer(int instance, QString *error);
    // Waits until each running instance has logged what came before now: the datagrams a run sends last
    // (setUpToDate, checkOut) want no answer, and may still wait on the server's socket as the run ends.
    bool settleDistServers();
    QString distLog(int instance) const;
    bool startPublisher(QString *error);
    bool writeSettings(QString *error);

    QTemporaryDir mDir;
    SampleLibrary mLibrary;
    NginxMediaServer mNginx;
    std::vector<std::unique_ptr<QProcess>> mDists;
    QList<quint16> mDistPorts;
    int mDistCount = 1;
    NginxUdpBalancer mBalancer;
    std::unique_ptr<QProcess> mPublisher;
    quint16 mDistPort = 0;
    quint16 mPublisherPort = 0;
    QString mRegistry;
    QString mDistLibrary;
    QString mMediaURL;
    QString mMediaHost = QStringLiteral("127.0.0.1");
    QMap<QString, QString> mSettings;
    QString mOutputFile;
    QString mInstallation;
    QString mRunAs;
};

// Starts a test's world, or ends the test with what kept it from starting.
#define START_WORLD(world)                                                                                             \
    do {                                                                                                               \
        QString problem;                                                                                               \
        ASSERT_TRUE((world).start(&problem)) << problem.toStdString();                                                 \
    } while (0)
