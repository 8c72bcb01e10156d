// A hall's mirror for tests and benchmarks: nginx run with the shipped site (packaging/nginx/zelvo-mirror.conf),
// changed only in its paths (the library it serves, its password file and logs) and its port, on a free
// loopback port. Stopped when the object ends.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "NginxProcess.h"

class NginxMirrorSite
{
public:
    NginxMirrorSite(const QByteArray &user = "hall", const QByteArray &password = "hall-secret");
    ~NginxMirrorSite() { stop(); }
    NginxMirrorSite(const NginxMirrorSite &) = delete;
    NginxMirrorSite &operator=(const NginxMirrorSite &) = delete;

    // Serves the base directory of a library; false with error(). A restart keeps the port.
    bool start(const QString &baseDir);
    void stop() { mNginx.stop(); }
    QString error() const { return mError; }

    quint16 port() const { return mPort; }
    // "http://127.0.0.1:PORT/".
    QString baseURL() const;
    QByteArray user() const { return mUser; }
    QByteArray password() const { return mPassword; }

    // One request of the access log (nginx's combined format).
    struct Request
    {
        QString user;     // "-" when none was sent
        QString method;
        QString path;     // decoded
        int status = 0;
    };
    QList<Request> requests() const;

    // The shipped site's text, and the site as the test runs it; empty when the file cannot be read or
    // no longer holds what is replaced (error() says which).
    static QString ShippedSite();
    QString adaptedSite(const QString &baseDir);

private:
    QTemporaryDir mDir;
    QByteArray mUser;
    QByteArray mPassword;
    quint16 mPort = 0;
    NginxProcess mNginx;
    QString mError;
};
