// The client of the distribution server (UDP, one JSON object per datagram).
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "UDPEndpoint.h"

class JSONNode;
class QHostInfo;
class Timer;
class QUdpSocket;

class Distributor : public QObject, public UDPEndpointHandler
{
    Q_OBJECT
public:
    Distributor();
    ~Distributor() override;

    void checkIn();
    void requestMediaServer();
    // The same request with the digests of a database set kept elsewhere (Languages.xml in systemDir, the
    // other three in databasesDir): whether that set is current.
    void requestMediaServerFor(const QString &systemDir, const QString &databasesDir);
    void sendUpToDate(bool flag);
    void checkOut();
    // Sends a packed request at once when the server's address is known; does nothing otherwise.
    void send(const QByteArray &packed);

    bool approved() const { return mApproved; }
    bool enabled() const { return mEnabled; }
    // 0 waiting for the media-server reply, 1 on hold, 2 media server known.
    uint32_t status() const { return mStatus; }
    bool dbsUpToDate() const { return mDBsUpToDate; }
    QString mediaServerURL() const { return mMediaServerURL; }
    QString mediaServerName() const { return mMediaServerName; }

    void setApproved(bool v) { mApproved = v; }
    void setEnabled(bool v) { mEnabled = v; }
    void setStatus(uint32_t v) { mStatus = v; }
    void setDbsUpToDate(bool v) { mDBsUpToDate = v; }
    void setMediaServerURL(const QString &v) { mMediaServerURL = v; }
    void setMediaServerName(const QString &v) { mMediaServerName = v; }

    // The server's IPv4 socket address (struct sockaddr_in) from the latest resolution; null before.
    QByteArray distServerAddr() const { return mDistServerAddr; }
    // Why the latest resolution of the server's name failed ("host not found"); empty after one succeeded.
    QString resolutionProblem() const { return mResolutionProblem; }
    // Datagrams that came from the resolved server's address.
    int repliesReceived() const { return mRepliesReceived; }
    // Packed requests waiting for a resolution.
    int queuedMessageCount() const { return int(mOutMessages.size()); }

    // A request that waits for its answer: it went out at sinceMs (ClockNowMs) and goes again, the same
    // bytes, 1, 2, 4 and 8 s later and then every 15 s, until its answer or the resend limit.
    struct Waiting
    {
        QString msgType;          // "checkIn" or "mediaServer?"; empty when no request waits
        qint64 askedMs = -1;      // when the sequencer asked (ClockNowMs), also while the name is resolved
        qint64 sinceMs = -1;      // first sent (-1 while the server's name is being resolved)
        qint64 nextResendMs = -1; // -1 when none is due (not sent yet, or given up)
        int resends = 0;
        bool gaveUp = false;      // the limit has passed without an answer
    };
    // The request the sequencer waits for now: the media-server request when one waits, else the check-in.
    Waiting waiting() const;
    // How long after its first sending a request is resent at most (the command line's --timeout; 300 s).
    void setResendLimitMs(qint64 ms) { mResendLimitMs = ms; }
    qint64 resendLimitMs() const { return mResendLimitMs; }
    // When the latest check-in first went out (ClockNowMs), also after its answer; -1 before.
    qint64 checkInSentMs() const { return mWaits[CheckInWait].sinceMs; }
    static constexpr qint64 kDefaultResendLimitMs = 300000;
    // How long after an answer its duplicates may still come: as long again as the answer took, and 30 s
    // more, at most 2 minutes.
    static constexpr qint64 kEchoMarginMs = 30000;
    static constexpr qint64 kEchoWindowMaxMs = 120000;
    // Replies still to be taken for duplicates of earlier answers (all verdicts together).
    int echoesExpected() const;
    // The pause before resend number n (0 is the first resend).
    static qint64 ResendDelayMs(int n);
    UDPEndpoint *endpoint() const { return mUDPEndpoint.get(); }

    // The requests as they go out.
    static QByteArray checkInMessage();
    // The library's databases, their digests kept beside them (DatabaseDigests) ...
    static QByteArray mediaServerMessage();
    // ... or those in the directories given, all read (a set just fetched is new).
    static QByteArray mediaServerMessage(const QString &systemDir, const QString &databasesDir,
                                         const QString &digestsFile = QString());
    static QByteArray upToDateMessage(bool flag);
    static QByteArray checkOutMessage();

    // Replies from the resolved server's address and port change the state, a "mediaServer" reply only while
    // a media-server request waits for it; everything else is ignored with a log line. A reply carries no
    // request id: one that says again what an earlier answer said, while that answer's duplicates may still
    // come, is taken for one of them and changes nothing (see Echo).

    void handleUDPFrame(uint32_t srcAddr, uint16_t srcPort, uint32_t destAddr, uint16_t destPort,
                        const QByteArray &data) override;

Q_SIGNALS:
    // A reply changed approved, enabled, status, dbsUpToDate or the media server.
    void stateChanged();
    // An "onHold" reply: the update window refreshes its controls.
    void distributionOnHold();
    // A request began or ended waiting for its answer, was resent, or the resends were given up.
    void waitingChanged();

private:
    void queueMessage(const QByteArray &packed);
    void findDistServer();
    void hostLookedUp(const QHostInfo &info);
    void retryResolution();
    void sendOut();
    void sendPacket(const QByteArray &packed);
    void logIgnored(const char *what, uint32_t srcAddr, uint16_t srcPort);

    enum WaitKind { CheckInWait, MediaServerWait, kWaitKinds };
    struct Outstanding
    {
        QByteArray packed;
        Timer *timer = nullptr;
        qint64 askedMs = -1;
        qint64 sinceMs = -1;
        int resends = 0;
        bool armed = false;  // waits for its answer
        bool gaveUp = false;
    };
    void arm(WaitKind kind, const QByteArray &packed);
    // Ends the wait of kind (byReply: a reply answered it); returns how often its request went out and when first.
    struct Sent
    {
        int copies = 0;
        qint64 firstMs = -1;
    };
    Sent answered(WaitKind kind, bool byReply = true);
    // Each copy of a request may be answered, and a reply does not say which copy it answers: after the
    // first answer, up to copies - 1 replies with the same verdict may still come. While they may, a reply
    // with that verdict is taken for one of them: it changes nothing and answers nothing (the request it
    // seems to answer stays unanswered and is resent). A reply with another verdict cannot be one of them.
    struct Echo
    {
        QString verdict;     // what the reply decides: its type and the values it sets
        int count = 0;       // replies with this verdict that may still be duplicates
        qint64 untilMs = 0;  // after this the rest are taken as lost
    };
    static QString VerdictOf(const QString &type, const JSONNode &reply);
    void expectEchoes(const QString &verdict, Sent a, Sent b);
    // True, with one expected duplicate fewer, when a reply with this verdict may be a duplicate.
    bool takeEcho(const QString &verdict);
    void startResends();
    void resend(WaitKind kind);

    std::unique_ptr<UDPEndpoint> mUDPEndpoint;
    QUdpSocket *mSocketRef = nullptr;
    QByteArray mDistServerAddr;
    QList<QByteArray> mOutMessages;
    int mLookupId = -1;
    Timer *mRetryTimer = nullptr;
    QString mMediaServerURL;
    QString mMediaServerName;
    QString mResolutionProblem;
    int mRepliesReceived = 0;
    bool mApproved = false;
    bool mEnabled = false;
    bool mDBsUpToDate = false;
    uint32_t mStatus = 0;
    // A media-server request went out and no "mediaServer" reply has answered it yet.
    bool mMediaServerRequested = false;
    int mIgnoredLogged = 0;
    Outstanding mWaits[kWaitKinds];
    std::vector<Echo> mEchoes;
    qint64 mResendLimitMs = kDefaultResendLimitMs;
    qint64 mLastResendLogMs = -1;
    int mResendsNotLogged = 0;
};

extern Distributor *distributor;
