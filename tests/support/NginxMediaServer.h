// A real media server for tests and benchmarks: nginx (nginx-light) with auth_basic on a free loopback
// port, run as the current user from a generated configuration; everything it writes (pid, logs, temp
// files) and the tree it serves live in one temporary directory. Stopped when the object ends.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "NginxProcess.h"

class NginxMediaServer
{
public:
    // An empty user serves without authentication.
    explicit NginxMediaServer(const QByteArray &user = "zelvo-media", const QByteArray &password = "media-secret");
    ~NginxMediaServer();
    NginxMediaServer(const NginxMediaServer &) = delete;
    NginxMediaServer &operator=(const NginxMediaServer &) = delete;

    // Starts nginx and waits until it accepts connections. A restart keeps the port. False with error().
    bool start();
    // Stops nginx and waits for it to end.
    void stop();
    bool isRunning() const;
    QString error() const { return mError; }

    quint16 port() const { return mPort; }
    // "http://127.0.0.1:PORT/", ending in "/" as a media server's base address does.
    QString baseURL() const;
    QByteArray user() const { return mUser; }
    QByteArray password() const { return mPassword; }

    // The directory served at "/".
    QString root() const;
    // Writes a file below the root (parents created).
    bool writeFile(const QString &relPath, const QByteArray &bytes) const;
    // A file of that size that takes no disk space.
    bool writeSparseFile(const QString &relPath, qint64 size) const;
    bool removeFile(const QString &relPath) const;
    // The access log: one line a request, "STATUS METHOD TARGET USER".
    QStringList accessLog() const;
    // The requests in order, with the number of the connection that carried each.
    struct Served
    {
        qint64 connection;
        int status;
        QString target;
        // It came behind another on its connection, before that one's answer had gone.
        bool pipelined;
    };
    QList<Served> servedRequests() const;

    // Relative paths of the media server's tree, with D the system directory's name and L the language.
    static QString languagesListPath(const QString &d);
    static QString databasePath(const QString &d, const QString &l, const QString &fileName);
    static QString markerFilePath(const QString &d, const QString &l, const QString &relPath, const QString &fileName);
    static QString mediaFilePath(const QString &d, const QString &l, const QString &relPath, const QString &fileNameWithSuffix);

private:
    bool writeConfig();
    bool writePasswordFile();

    QTemporaryDir mDir;
    QByteArray mUser;
    QByteArray mPassword;
    quint16 mPort = 0;
    NginxProcess mNginx;
    QString mError;
};
