// A distribution server on a loopback UDP port for the sequencer and update tests: it answers check-ins
// with an approval, media-server requests with a media server (or "onHold"), and records every request.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUdpSocket>
#include <functional>

class LoopbackDistPeer : public QObject
{
    Q_OBJECT
public:
    // Binds 127.0.0.1 on a free port and points the deployment settings at it.
    LoopbackDistPeer();
    ~LoopbackDistPeer() override;

    quint16 port() const { return mSocket.localPort(); }

    bool approve = true;
    bool enable = true;
    bool onHold = false;
    // Whether to answer at all.
    bool silent = false;
    // Requests of these types are recorded but not answered.
    QStringList unanswered;
    // Replies to requests of these types are made when the request comes (the server judges it then) but
    // held, in arrival order, until the test sends or drops them: a server that answers late.
    QStringList late;
    int heldCount() const { return int(mHeld.size()); }
    // The held reply's message; sends it (the reply reaches the client as a late answer); forgets it (lost).
    QJsonObject held(int index) const { return mHeld.at(index).message; }
    void releaseHeld(int index = 0);
    void dropHeld(int index = 0);
    QString mediaName = QStringLiteral("Test media server");
    QString mediaURL;
    // dbStatus of the next "mediaServer" replies; when it returns a value it decides per request.
    std::function<bool(const QJsonObject &request)> dbStatus = [](const QJsonObject &) { return true; };

    // Every request, in arrival order.
    QList<QJsonObject> requests() const { return mRequests; }
    QStringList types() const;
    int count(const QString &msgType) const;
    // The flag of the last "setUpToDate", or -1.
    int lastUpToDate() const;
    void clear() { mRequests.clear(); }

Q_SIGNALS:
    void received(const QJsonObject &request);

private:
    void readPending();
    void reply(const QJsonObject &message, const QHostAddress &to, quint16 port);

    QUdpSocket mSocket;
    QList<QJsonObject> mRequests;
    struct Held
    {
        QJsonObject message;
        QHostAddress to;
        quint16 port = 0;
    };
    QList<Held> mHeld;
};
