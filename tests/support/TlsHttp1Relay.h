// A TLS server for HTTP/1.1 on loopback that passes each client connection on to a server over TLS (nginx),
// byte for byte, and follows which answer goes with which request. On demand it ends a client's kept
// connection with TLS's goodbye (close_notify, then the TCP close), or writes one whole encrypted answer
// nobody asked for: at once, or right behind the answer to a given request.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <memory>
#include <vector>

#include "TestCertificates.h"

class TlsHttp1Relay
{
public:
    enum class Act { Goodbye, Stray };

    // Listens on 127.0.0.1 with the given certificate, speaking exactly that TLS version to clients
    // (ALPN http/1.1); each connection goes on to 127.0.0.1:upstreamPort over TLS.
    bool start(const TestCertificates &own, quint16 upstreamPort, QSsl::SslProtocol protocol);
    quint16 port() const { return mServer.serverPort(); }
    // Client connections accepted so far.
    int connections() const { return mConnections; }
    // Whole answers passed on to clients so far.
    int answers() const { return mAnswers; }
    // The TLS version of the last client connection (QSsl::UnknownProtocol before one is encrypted).
    QSsl::SslProtocol lastProtocol() const { return mLastProtocol; }

    // To the client connection that carried the last answer, flushed before this returns.
    void actNow(Act what);
    // Right behind the nth (from 1) 2xx answer to a request whose target ends with suffix, once.
    void actBehind(const QByteArray &targetSuffix, int nth, Act what);
    // The bytes of the answer nobody asked for.
    static QByteArray strayAnswer();

    // The client's end of the connection that carried the last answer holds bytes it has not read, as the
    // kernel lists it (for checks that must run while no event is served).
    bool clientHoldsUnread() const;

private:
    struct Link
    {
        QPointer<QSslSocket> client;
        QPointer<QSslSocket> up;
        QByteArray upBuffer;     // from the client, not yet passed on
        QByteArray downBuffer;   // from the server, not yet passed on
        QList<QByteArray> targets;   // requests passed on whose answers have not ended
        qint64 answerLeft = -1;      // body bytes of the answer going down; -1: in a head
        int status = 0;              // of the answer going down
        quint16 clientPort = 0;      // kept: a closed socket forgets its peer
    };
    void accept(QSslSocket *client, quint16 upstreamPort);
    void forwardUp(Link &link);
    void forwardDown(Link &link);
    void act(Link &link, Act what);

    QSslServer mServer;
    std::vector<std::unique_ptr<Link>> mLinks;
    Link *mLast = nullptr;
    QByteArray mSuffix;
    int mNth = 0;
    Act mBehind = Act::Goodbye;
    int mConnections = 0;
    int mAnswers = 0;
    QSsl::SslProtocol mLastProtocol = QSsl::UnknownProtocol;
};
