// Several distribution servers as one service for tests: nginx's stream module (libnginx-mod-stream)
// on a free loopback UDP port, passing each datagram to one of the given upstream ports in turn and the
// one reply back to its sender (proxy_responses 1). Run as the current user from a generated
// configuration in a temporary directory; stopped when the object ends.
#pragma once

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "NginxProcess.h"

class NginxUdpBalancer
{
public:
    NginxUdpBalancer() = default;
    ~NginxUdpBalancer();
    NginxUdpBalancer(const NginxUdpBalancer &) = delete;
    NginxUdpBalancer &operator=(const NginxUdpBalancer &) = delete;

    // Starts nginx in front of the upstream ports on 127.0.0.1. False with error().
    bool start(const QList<quint16> &upstreams);
    void stop();
    // Takes one upstream out of the turn (marked down) and has nginx read its configuration again, as an
    // operator does before stopping an instance; true once the new worker has taken over.
    bool takeOut(int index);
    quint16 port() const { return mPort; }
    QString error() const { return mError; }
    // The generated configuration, and the access log: one line a session, "UPSTREAM STATUS".
    QString config() const;
    QStringList accessLog() const;

    // The module's path, empty when the package is not installed.
    static QString modulePath();

private:
    bool writeConfig();
    int logCount(const QString &what) const;

    QTemporaryDir mDir;
    QList<quint16> mUpstreams;
    QList<bool> mDown;
    quint16 mPort = 0;
    NginxProcess mNginx;
    QString mError;
};
