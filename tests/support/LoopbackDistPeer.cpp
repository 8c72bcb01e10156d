/*
 * Plays the server end of a JSON-over-UDP exchange inside the test process. Each datagram is
 * recorded and signalled, then answered from the public switches, either at once or when the test
 * releases the held reply. Everything hangs on the socket's readyRead, so nothing is received
 * until the thread's event loop runs.
 */
#include "LoopbackDistPeer.h"

#include "DeploymentSettings.h"

#include <QJsonDocument>
#include <QNetworkDatagram>

LoopbackDistPeer::LoopbackDistPeer()
{
    // Port 0 lets the system choose, so the bind must come before localPort() is published below.
    mSocket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    connect(&mSocket, &QUdpSocket::readyRead, this, &LoopbackDistPeer::readPending);
    Deployment().distributionHost = QStringLiteral("127.0.0.1");
    Deployment().distributionPort = mSocket.localPort();
}

LoopbackDistPeer::~LoopbackDistPeer() = default;

QStringList LoopbackDistPeer::types() const
{
    QStringList list;
    for (const QJsonObject &r : mRequests)
        list.append(r.value(QStringLiteral("msgType")).toString());
    return list;
}

int LoopbackDistPeer::count(const QString &msgType) const { return int(types().count(msgType)); }

int LoopbackDistPeer::lastUpToDate() const
{
    // Searches from the newest request back. A "setUpToDate" without a boolean flag counts as 0.
    for (qsizetype i = mRequests.size() - 1; i >= 0; --i)
        if (mRequests[i].value(QStringLiteral("msgType")).toString() == QLatin1String("setUpToDate"))
            return mRequests[i].value(QStringLiteral("flag")).toBool() ? 1 : 0;
    return -1;
}

void LoopbackDistPeer::reply(const QJsonObject &message, const QHostAddress &to, quint16 port)
{
    mSocket.writeDatagram(QJsonDocument(message).toJson(QJsonDocument::Compact), to, port);
}

void LoopbackDistPeer::releaseHeld(int index)
{
    // Taking the entry moves later ones down: with two held, releasing index 0 twice sends both in
    // arrival order. The index must be below heldCount().
    const Held h = mHeld.takeAt(index);
    reply(h.message, h.to, h.port);
}

void LoopbackDistPeer::dropHeld(int index) { mHeld.removeAt(index); }

void LoopbackDistPeer::readPending()
{
    while (mSocket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = mSocket.receiveDatagram();
        // A datagram that is not a JSON object becomes an empty request: still recorded, but its
        // empty type gets no answer.
        const QJsonObject request = QJsonDocument::fromJson(datagram.data()).object();
        mRequests.append(request);
        // Emitted before the switches are read, so a directly connected slot can still change the
        // answer to this request.
        Q_EMIT received(request);
        if (silent)
            continue;
        const QString type = request.value(QStringLiteral("msgType")).toString();
        if (unanswered.contains(type))
            continue;
        QJsonObject message;
        if (type == QLatin1String("checkIn"))
            message = {{"msgType", "approval"}, {"approved", approve}, {"enabled", enable}};
        else if (type == QLatin1String("mediaServer?") && onHold)
            message = {{"msgType", "onHold"}};
        else if (type == QLatin1String("mediaServer?"))
            message = {{"msgType", "mediaServer"}, {"name", mediaName}, {"url", mediaURL}, {"dbStatus", dbStatus(request)}};
        else
            continue;
        // The message is already built, so changing mediaURL or approve later does not alter a
        // held reply.
        if (late.contains(type))
            mHeld.append({message, datagram.senderAddress(), quint16(datagram.senderPort())});
        else
            reply(message, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}
