/*
 * Passes HTTP/1.1 between TLS clients and a TLS server on loopback, cutting both streams into
 * messages to know which request an answer belongs to. Each accepted client gets a Link:
 * forwardUp() sends on finished request heads and queues their targets, and forwardDown() counts
 * body bytes and takes a target off the queue when an answer ends. That moment also sets mLast,
 * which actNow() and clientHoldsUnread() use, and can set off what actBehind() armed. The work
 * hangs on socket signals, so data moves only while the event loop runs.
 */
#include "TlsHttp1Relay.h"

#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>

#include <algorithm>

bool TlsHttp1Relay::start(const TestCertificates &own, quint16 upstreamPort, QSsl::SslProtocol protocol)
{
    QSslConfiguration conf;
    if (!ServerTlsConfiguration(own, &conf))
        return false;
    conf.setProtocol(protocol);
    // Offering http/1.1 alone keeps HTTP/2 from being agreed on; the forwarding code looks for
    // text heads ending in an empty line.
    conf.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
    mServer.setSslConfiguration(conf);
    QObject::connect(&mServer, &QSslServer::pendingConnectionAvailable, &mServer, [this, upstreamPort] {
        while (QTcpSocket *next = mServer.nextPendingConnection())
            accept(static_cast<QSslSocket *>(next), upstreamPort);
    });
    // Port 0 lets the kernel pick a free port, which port() then reports.
    return mServer.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
}

QByteArray TlsHttp1Relay::strayAnswer()
{
    const QByteArray body(3000, '!');
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

void TlsHttp1Relay::actNow(Act what)
{
    if (mLast)
        act(*mLast, what);
}

void TlsHttp1Relay::actBehind(const QByteArray &targetSuffix, int nth, Act what)
{
    // Replaces whatever was armed before. forwardDown() counts mNth down, and an empty suffix
    // means nothing is armed.
    mSuffix = targetSuffix;
    mNth = nth;
    mBehind = what;
}

bool TlsHttp1Relay::clientHoldsUnread() const
{
    if (!mLast)
        return false;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The kernel's table writes ports as four upper-case hex digits: 8080 becomes ":1F90".
    auto hex = [](quint16 p) { return ':' + QByteArray::number(p, 16).toUpper().rightJustified(4, '0'); };
    const quint16 clientPort = mLast->clientPort;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The client's row has its own port as local and the relay's as remote; the relay's row
        // for the same connection is the reverse. Field 4 is "tx_queue:rx_queue" in hex, and the
        // second half is what the client has not read.
        if (fields.size() >= 5 && fields[1].endsWith(hex(clientPort)) && fields[2].endsWith(hex(port())))
            return fields[4].split(':').value(1).toULongLong(nullptr, 16) > 0;
    }
    return false;
}

void TlsHttp1Relay::accept(QSslSocket *client, quint16 upstreamPort)
{
    ++mConnections;
    // The lambdas below and mLast keep plain pointers to the Link, so it lives on the heap, where
    // growth of the vector does not move it.
    mLinks.push_back(std::make_unique<Link>());
    Link *link = mLinks.back().get();
    link->client = client;
    link->clientPort = client->peerPort();
    // The server accepts a connection once its handshake is done.
    mLastProtocol = client->sessionProtocol();
    // As a child of the client socket, the upstream socket is deleted with it, and both QPointers
    // turn null.
    link->up = new QSslSocket(client);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    link->up->setSslConfiguration(conf);
    // Requests may arrive before the upstream handshake is done; they wait in upBuffer until this
    // signal.
    QObject::connect(link->up, &QSslSocket::encrypted, client, [this, link] { forwardUp(*link); });
    QObject::connect(link->up, &QSslSocket::readyRead, client, [this, link] {
        link->downBuffer += link->up->readAll();
        forwardDown(*link);
    });
    QObject::connect(client, &QSslSocket::readyRead, client, [this, link] {
        link->upBuffer += link->client->readAll();
        forwardUp(*link);
    });
    QObject::connect(client, &QSslSocket::disconnected, client, [client] { client->deleteLater(); });
    QObject::connect(link->up, &QSslSocket::disconnected, client, [link] {
        if (link->client)
            link->client->disconnectFromHost();
    });
    link->up->connectToHostEncrypted(QStringLiteral("127.0.0.1"), upstreamPort);
}

void TlsHttp1Relay::forwardUp(Link &link)
{
    if (!link.up || !link.up->isEncrypted())
        return;
    // Whole requests (curl's GETs have no body), each target noted for its answer.
    QByteArray out;
    for (qsizetype end; (end = link.upBuffer.indexOf("\r\n\r\n")) >= 0;) {
        const QByteArray request = link.upBuffer.left(end + 4);
        link.upBuffer.remove(0, end + 4);
        // "GET /a HTTP/1.1" yields "/a".
        link.targets.append(request.left(request.indexOf('\r')).split(' ').value(1));
        out += request;
    }
    if (!out.isEmpty())
        link.up->write(out);
}

void TlsHttp1Relay::forwardDown(Link &link)
{
    if (!link.client)
        return;
    QByteArray out;
    for (;;) {
        if (link.answerLeft < 0) {
            const qsizetype end = link.downBuffer.indexOf("\r\n\r\n");
            if (end < 0)
                break;
            const QByteArray head = link.downBuffer.left(end + 4);
            link.downBuffer.remove(0, end + 4);
            out += head;
            // In "HTTP/1.1 200 OK" the status code starts at offset 9.
            link.status = head.mid(9, 3).toInt();
            link.answerLeft = 0;
            if (link.status >= 200 && link.status != 204 && link.status != 304)
                for (const QByteArray &line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        link.answerLeft = line.mid(15).trimmed().toLongLong();
        }
        // With 5000 bytes left and 1200 buffered, 1200 go down now and 3800 are awaited.
        const qint64 n = std::min<qint64>(link.answerLeft, link.downBuffer.size());
        out += link.downBuffer.left(n);
        link.downBuffer.remove(0, n);
        link.answerLeft -= n;
        if (link.answerLeft > 0)
            break;
        // The answer has ended.
        link.answerLeft = -1;
        ++mAnswers;
        mLast = &link;
        const QByteArray target = link.targets.isEmpty() ? QByteArray() : link.targets.takeFirst();
        // The countdown stands last, so only 2xx answers with a matching target count.
        if (!mSuffix.isEmpty() && link.status / 100 == 2 && target.endsWith(mSuffix) && --mNth == 0) {
            mSuffix.clear();
            // Written before the action, so that the action's bytes or close land directly behind
            // this answer.
            link.client->write(out);
            out.clear();
            act(link, mBehind);
            if (!link.client || link.client->state() != QAbstractSocket::ConnectedState)
                return;
        }
    }
    if (!out.isEmpty())
        link.client->write(out);
}

void TlsHttp1Relay::act(Link &link, Act what)
{
    if (!link.client)
        return;
    if (what == Act::Stray) {
        // In records of its own, after those of what went before.
        link.client->flush();
        link.client->write(strayAnswer());
        link.client->flush();
        return;
    }
    // close_notify goes out behind what is still buffered, then the TCP close.
    link.client->disconnectFromHost();
    link.client->flush();
    if (link.up)
        link.up->abort();
}
