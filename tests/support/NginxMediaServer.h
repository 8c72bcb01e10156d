// A real media server for tests and benchmarks: nginx (nginx-light) with auth_basic on a free loopback
// port, run as the current user from a generated configuration; everything it writes (pid, logs, temp
// files) and the tree it serves live in one temporary directory. Stopped when the object ends. Optionally
// over TLS with HTTP/2, with a certificate authority made for the server.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "NginxProcess.h"
#include "TestCertificates.h"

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

    // Before start(): "listen ... ssl http2" (HTTP/1.1 too, by ALPN) with a certificate for 127.0.0.1 and
    // "localhost" signed by an authority of this server's own, made on the first TLS start.
    void setTlsHttp2(bool on) { mTls = on; }
    // Before start(): over TLS as above, but HTTP/1.1 alone (no h2 offered).
    void setTlsHttp1(bool on) { mTls = on; mHttp2 = !on; }
    // Before start(): the TLS versions it speaks, as ssl_protocols names them ("TLSv1.3"); empty: nginx's
    // default (1.22: up to TLSv1.2).
    void setTlsProtocols(const QString &protocols) { mTlsProtocols = protocols; }
    bool isTls() const { return mTls; }
    // The authority's certificate (PEM) a client trusts; empty until a TLS start made it.
    QString caFile() const { return mCertificates.caFile; }

    // Before start(): also listen on [::1] at the same port (baseURL(QStringLiteral("[::1]"))).
    void setListenIPv6(bool on) { mIPv6 = on; }
    // The machine has an IPv6 loopback address to listen on.
    static bool HasIPv6Loopback();

    quint16 port() const { return mPort; }
    // "http://127.0.0.1:PORT/" ("https://" over TLS; "localhost" is the other name the certificate
    // holds), ending in "/" as a media server's base address does.
    QString baseURL(const QString &host = QStringLiteral("127.0.0.1")) const;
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
    // Every request with its connection and protocol: which requests shared a connection, and over what.
    struct Transfer
    {
        qint64 connection;
        int connectionRequest;  // 1 for a connection's first request
        QString protocol;       // "HTTP/1.1", "HTTP/2.0"
        int status;
        QString user;           // empty without a credential
        QString request;        // the request line, "GET /path HTTP/1.1"
    };
    QList<Transfer> transfers() const;
    // The TLS version of each request's connection, in order ("TLSv1.3"; "-" over plain HTTP).
    QStringList tlsProtocols() const;
    // nginx logs a request after its answer has gone: waits (up to timeoutMs) until the log holds count.
    bool waitForRequests(int count, int timeoutMs = 10000) const;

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
    bool mTls = false;
    bool mHttp2 = true;
    QString mTlsProtocols;
    bool mIPv6 = false;
    TestCertificates mCertificates;
};
