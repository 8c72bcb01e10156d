#include "LoopbackDistPeer.h"

#include "DeploymentSettings.h"

#include <QJsonDocument>
#include <QNetworkDatagram>
#include <utility>

LoopbackDistPeer::LoopbackDistPeer()
{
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
    for (qsizetype i = mRequests.size() - 1; i >= 0; --i)
        if (mRequests[i].value(QStringLiteral("msgType")).toString() == QLatin1String("setUpToDate"))
            return mRequests[i].value(QStringLiteral("flag")).toBool() ? 1 : 0;
    return -1;
}

void LoopbackDistPeer::reply(const QJsonObject &message, const QHostAddress &to, quint16 port)
{
    mSocket.writeDatagram(QJsonDocument(message).toJson(QJsonDocument::Compact), to, port);
}

void LoopbackDistPeer::readPending()
{
    while (mSocket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = mSocket.receiveDatagram();
        const QJsonObject request = QJsonDocument::fromJson(datagram.data()).object();
        mRequests.append(request);
        Q_EMIT received(request);
        if (silent)
            continue;
        const QString type = request.value(QStringLiteral("msgType")).toString();
        if (unanswered.contains(type))
            continue;
        if (held.contains(type)) {
            mHeld.append(Held{request, datagram.senderAddress(), quint16(datagram.senderPort())});
            continue;
        }
        answer(request, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

void LoopbackDistPeer::release()
{
    const QList<Held> waiting = std::exchange(mHeld, {});
    for (const Held &h : waiting)
        answer(h.request, h.to, h.port);
}

void LoopbackDistPeer::answer(const QJsonObject &request, const QHostAddress &to, quint16 port)
{
    const QString type = request.value(QStringLiteral("msgType")).toString();
    if (type == QLatin1String("checkIn")) {
        reply({{"msgType", "approval"}, {"approved", approve}, {"enabled", enable}}, to, port);
    } else if (type == QLatin1String("mediaServer?")) {
        if (onHold)
            reply({{"msgType", "onHold"}}, to, port);
        else
            reply({{"msgType", "mediaServer"}, {"name", mediaName}, {"url", mediaURL}, {"dbStatus", dbStatus(request)}}, to, port);
    }
}
