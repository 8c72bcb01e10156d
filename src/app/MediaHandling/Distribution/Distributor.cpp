#include "Distributor.h"

#include <syslog.h>

#include "AuthorizationInfo.h"
#include "Clock.h"
#include "Conversions.h"
#include "DatabaseDigests.h"
#include "DeploymentSettings.h"
#include "Hash.h"
#include "JSONNode.h"
#include "Log.h"
#include "MACAddress.h"
#include "SystemConfig.h"

#include <QDir>
#include <QHostAddress>
#include <QHostInfo>
#include <QStringList>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>

Distributor *distributor = nullptr;

namespace {
// The error domain of host-name lookups in the "%ld, %d" log lines.
constexpr long kLookupErrorDomain = 12;

// The bytes are returned by value, so a caller may use constData() only within the same full
// expression, as the Log calls here do. A null text shows as "(null)", an empty one as nothing.
QByteArray PrintableOrNull(const QString &text)
{
    return text.isNull() ? QByteArray("(null)") : text.toUtf8();
}

// Every message carries its type and this machine's uuid; the identification fields are for
// requests that introduce the client. With authorizationInfo or systemConfig unset, the fields are
// still passed on, as null strings.
std::unique_ptr<JSONNode> Request(const char *msgType, bool identification)
{
    auto root = JSONNode::createRoot();
    root->addString(QString::fromLatin1(msgType), QStringLiteral("msgType"));
    root->addString(MACAddress::primaryAddressString(), QStringLiteral("uuid"));
    if (identification) {
        root->addString(authorizationInfo ? authorizationInfo->congregationName() : QString(),
                        QStringLiteral("congregationName"));
        root->addString(authorizationInfo ? authorizationInfo->systemName() : QString(), QStringLiteral("systemName"));
        root->addString(systemConfig ? StringForType(systemConfig->systemType()) : QString(),
                        QStringLiteral("systemType"));
        root->addString(systemConfig ? systemConfig->languageAbbrev() : QString(), QStringLiteral("languageAbbrev"));
    }
    return root;
}

QString DigestOf(DatabaseDigests &digests, const QString &dir, const char *file)
{
    if (dir.isEmpty())
        return QString();
    return digests.digestOf(QDir(dir).filePath(QString::fromLatin1(file)));
}
}

Distributor::Distributor()
{
    distributor = this;
    mRetryTimer = new Timer(this);
    mRetryTimer->setSingleShot(true);
    connect(mRetryTimer, &Timer::timeout, this, &Distributor::retryResolution);
    for (int k = 0; k < kWaitKinds; ++k) {
        mWaits[k].timer = new Timer(this);
        mWaits[k].timer->setSingleShot(true);
        connect(mWaits[k].timer, &Timer::timeout, this, [this, k] { resend(WaitKind(k)); });
    }
    mUDPEndpoint = UDPEndpoint::createWithHandler(this, 0);
    mSocketRef = mUDPEndpoint ? mUDPEndpoint->socketRef() : nullptr;
    if (!mSocketRef)
        Log("Distributor Error creating UDP endpoint");
}

Distributor::~Distributor()
{
    // An id of -1 means no lookup is running; a running one is cancelled so that its result is not
    // awaited by a dying object.
    if (mLookupId >= 0)
        QHostInfo::abortHostLookup(mLookupId);
    // A Distributor made later may have taken over the global, and its pointer must survive this
    // destructor.
    if (distributor == this)
        distributor = nullptr;
}

QByteArray Distributor::checkInMessage() { return Request("checkIn", true)->packed(); }

QByteArray Distributor::mediaServerMessage()
{
    const QString databasesDir = systemConfig ? systemConfig->databasesDir() : QString();
    // A database unchanged since the last request is not read again (a Lookup.xml of 50 MB takes a tenth of
    // a nightly up-to-date run to digest).
    return mediaServerMessage(systemConfig ? systemConfig->systemDir() : QString(), databasesDir,
                              databasesDir.isEmpty() ? QString() : QDir(databasesDir).filePath(DatabaseDigests::fileName()));
}

QByteArray Distributor::mediaServerMessage(const QString &systemDir, const QString &databasesDir,
                                           const QString &digestsFile)
{
    auto root = Request("mediaServer?", true);
    DatabaseDigests digests(digestsFile);
    const QString languagesHash = DigestOf(digests, systemDir, "Languages.xml");
    const QString publicationsHash = DigestOf(digests, databasesDir, "Publications.xml");
    const QString bibleHash = DigestOf(digests, databasesDir, "Bible.xml");
    const QString lookupHash = DigestOf(digests, databasesDir, "Lookup.xml");
    digests.save();
    LogAt(LOG_DEBUG, "languagesHash %s", PrintableOrNull(languagesHash).constData());
    LogAt(LOG_DEBUG, "publicationsHash %s", PrintableOrNull(publicationsHash).constData());
    LogAt(LOG_DEBUG, "bibleHash %s", PrintableOrNull(bibleHash).constData());
    LogAt(LOG_DEBUG, "lookupHash %s", PrintableOrNull(lookupHash).constData());
    root->addString(languagesHash, QStringLiteral("languagesHash"));
    root->addString(publicationsHash, QStringLiteral("publicationsHash"));
    root->addString(bibleHash, QStringLiteral("bibleHash"));
    root->addString(lookupHash, QStringLiteral("lookupHash"));
    return root->packed();
}

QByteArray Distributor::upToDateMessage(bool flag)
{
    auto root = Request("setUpToDate", false);
    root->addBoolean(flag, QStringLiteral("flag"));
    return root->packed();
}

QByteArray Distributor::checkOutMessage() { return Request("checkOut", false)->packed(); }

void Distributor::checkIn()
{
    mIgnoredLogged = 0;
    const QByteArray packed = checkInMessage();
    arm(CheckInWait, packed);
    queueMessage(packed);
}

void Distributor::requestMediaServer()
{
    mStatus = 0;
    mMediaServerRequested = true;
    const QByteArray packed = mediaServerMessage();
    arm(MediaServerWait, packed);
    queueMessage(packed);
}

void Distributor::requestMediaServerFor(const QString &systemDir, const QString &databasesDir)
{
    mStatus = 0;
    mMediaServerRequested = true;
    const QByteArray packed = mediaServerMessage(systemDir, databasesDir);
    arm(MediaServerWait, packed);
    queueMessage(packed);
}

qint64 Distributor::ResendDelayMs(int n) { return n < 4 ? qint64(1000) << n : 15000; }

void Distributor::arm(WaitKind kind, const QByteArray &packed)
{
    Outstanding &w = mWaits[kind];
    w.timer->stop();
    w.packed = packed;
    w.askedMs = ClockNowMs();
    w.sinceMs = -1;
    w.resends = 0;
    w.armed = true;
    w.gaveUp = false;
    Q_EMIT waitingChanged();
}

Distributor::Sent Distributor::answered(WaitKind kind, bool byReply)
{
    Outstanding &w = mWaits[kind];
    Sent sent;
    if (w.armed && w.sinceMs >= 0) {
        sent.copies = 1 + w.resends;
        sent.firstMs = w.sinceMs;
    }
    if (byReply && w.armed && w.resends > 0)
        Log("Distributor %s answered after %d resends", kind == CheckInWait ? "checkIn" : "mediaServer?", w.resends);
    const bool was = w.armed;
    w.armed = false;
    w.timer->stop();
    if (was)
        Q_EMIT waitingChanged();
    return sent;
}

QString Distributor::VerdictOf(const QString &type, const JSONNode &reply)
{
    auto text = [&reply](const char *key) {
        const QString value = reply.stringForKey(QString::fromLatin1(key));
        return value.isNull() ? QStringLiteral("-") : QLatin1Char('+') + value;
    };
    auto flag = [&reply](const char *key) {
        return reply.booleanForKey(QString::fromLatin1(key)) ? QStringLiteral("1") : QStringLiteral("0");
    };
    if (type == QLatin1String("mediaServer"))
        return QStringList{type, text("name"), text("url"), flag("dbStatus")}.join(QLatin1Char('\n'));
    if (type == QLatin1String("approval"))
        return QStringList{type, flag("approved"), flag("enabled")}.join(QLatin1Char('\n'));
    if (type == QLatin1String("onHold"))
        return type;
    return QString();
}

void Distributor::expectEchoes(const QString &verdict, Sent a, Sent b)
{
    // Bounded: a few verdicts, and no more duplicates than a long wait's resends.
    constexpr int kMaxVerdicts = 8;
    constexpr int kMaxCount = 64;
    const int count = a.copies + b.copies - 1;
    if (count <= 0)
        return;
    const qint64 now = ClockNowMs();
    qint64 first = now;
    for (const Sent &s : {a, b})
        if (s.copies > 0)
            first = std::min(first, s.firstMs);
    const qint64 until = now + std::min(now - first + kEchoMarginMs, kEchoWindowMaxMs);
    auto it = std::find_if(mEchoes.begin(), mEchoes.end(), [&](const Echo &e) { return e.verdict == verdict; });
    if (it == mEchoes.end()) {
        if (mEchoes.size() >= size_t(kMaxVerdicts))
            mEchoes.erase(std::min_element(mEchoes.begin(), mEchoes.end(),
                                           [](const Echo &x, const Echo &y) { return x.untilMs < y.untilMs; }));
        mEchoes.push_back(Echo{verdict, 0, 0});
        it = mEchoes.end() - 1;
    }
    it->count = std::min(kMaxCount, it->count + count);
    it->untilMs = std::max(it->untilMs, until);
}

bool Distributor::takeEcho(const QString &verdict)
{
    const qint64 now = ClockNowMs();
    mEchoes.erase(std::remove_if(mEchoes.begin(), mEchoes.end(),
                                 [now](const Echo &e) { return e.count <= 0 || now > e.untilMs; }),
                  mEchoes.end());
    for (Echo &e : mEchoes)
        if (e.verdict == verdict) {
            --e.count;
            return true;
        }
    return false;
}

int Distributor::echoesExpected() const
{
    const qint64 now = ClockNowMs();
    int n = 0;
    for (const Echo &e : mEchoes)
        if (now <= e.untilMs)
            n += std::max(0, e.count);
    return n;
}

void Distributor::startResends()
{
    // What the resolution has just sent waits for its answer from now on.
    for (Outstanding &w : mWaits)
        if (w.armed && w.sinceMs < 0) {
            w.sinceMs = ClockNowMs();
            w.timer->start(int(ResendDelayMs(0)));
            Q_EMIT waitingChanged();
        }
}

void Distributor::resend(WaitKind kind)
{
    Outstanding &w = mWaits[kind];
    if (!w.armed || w.sinceMs < 0)
        return;
    const qint64 now = ClockNowMs();
    if (now - w.sinceMs >= mResendLimitMs) {
        w.gaveUp = true;
        Log("Distributor gives up resending %s: no answer for %lld s", kind == CheckInWait ? "checkIn" : "mediaServer?",
            static_cast<long long>((now - w.sinceMs) / 1000));
        Q_EMIT waitingChanged();
        return;
    }
    // The same bytes to the address the first sending went to: the server cannot tell a resend from a
    // request it lost, and every answer is safe to receive twice.
    sendPacket(w.packed);
    ++w.resends;
    // One line a minute at most, however many requests are resent meanwhile.
    if (mLastResendLogMs < 0 || now - mLastResendLogMs >= 60000) {
        Log("Distributor resent %s (resend %d, %d more unlogged): no answer for %lld s",
            kind == CheckInWait ? "checkIn" : "mediaServer?", w.resends, mResendsNotLogged,
            static_cast<long long>((now - w.sinceMs) / 1000));
        mLastResendLogMs = now;
        mResendsNotLogged = 0;
    } else {
        ++mResendsNotLogged;
    }
    const qint64 delay = std::min(ResendDelayMs(w.resends), std::max<qint64>(1, w.sinceMs + mResendLimitMs - now));
    w.timer->start(int(delay));
    Q_EMIT waitingChanged();
}

Distributor::Waiting Distributor::waiting() const
{
    Waiting result;
    for (int k : {MediaServerWait, CheckInWait}) {
        const Outstanding &w = mWaits[k];
        if (!w.armed)
            continue;
        result.msgType = QString::fromLatin1(k == CheckInWait ? "checkIn" : "mediaServer?");
        result.askedMs = w.askedMs;
        result.sinceMs = w.sinceMs;
        result.resends = w.resends;
        result.gaveUp = w.gaveUp;
        if (!w.gaveUp && w.timer->isActive())
            result.nextResendMs = ClockNowMs() + w.timer->remainingTime();
        break;
    }
    return result;
}

void Distributor::sendUpToDate(bool flag)
{
    Log("distributor sendUpToDate %d", flag ? 1 : 0);
    sendPacket(upToDateMessage(flag));
}

void Distributor::checkOut()
{
    // The installation leaves: nothing it asked before waits for an answer any more.
    answered(CheckInWait, false);
    answered(MediaServerWait, false);
    // Every update begins with a check-out; before this process's first check-in no address is known and
    // there is nothing to leave, so nothing is sent (the send would only fail).
    if (mDistServerAddr.isEmpty()) {
        LogAt(LOG_DEBUG, "Distributor check-out before any check-in: not sent");
        return;
    }
    sendPacket(checkOutMessage());
}

void Distributor::send(const QByteArray &packed)
{
    if (!mDistServerAddr.isEmpty())
        sendPacket(packed);
}

void Distributor::queueMessage(const QByteArray &packed)
{
    // The size is tested after the append, so 1 means the queue was empty. Of three messages
    // queued in a row, the first starts the lookup and the others, at sizes 2 and 3, just join it.
    mOutMessages.append(packed);
    // One resolution serves the whole burst; while one runs or a retry waits, the message waits with it.
    if (mOutMessages.size() == 1 && mLookupId < 0 && !mRetryTimer->isActive())
        findDistServer();
}

void Distributor::findDistServer()
{
    // The address is resolved afresh for every burst, also when an earlier one gave it.
    mLookupId = QHostInfo::lookupHost(Deployment().distributionHost, this, &Distributor::hostLookedUp);
    if (mLookupId < 0) {
        Log("findDistServer failed");
        mLookupId = -1;
        mRetryTimer->start(DeploymentSettings::toMillis(Deployment().resolveRetry));
    }
}

void Distributor::hostLookedUp(const QHostInfo &info)
{
    // Cleared before anything else, because retryResolution starts a new lookup only while the id
    // is negative.
    mLookupId = -1;
    if (info.error() != QHostInfo::NoError) {
        Log("myCFHostClientCallBack error %ld, %d", kLookupErrorDomain, int(info.error()));
        mResolutionProblem = info.error() == QHostInfo::HostNotFound ? QStringLiteral("host not found") : info.errorString();
    } else {
        for (const QHostAddress &address : info.addresses()) {
            bool ok = false;
            const uint32_t ip = address.toIPv4Address(&ok);
            if (ok) {
                // The first entry that converts to IPv4 wins. The address must be stored before
                // sendOut, since sendPacket reads it from the member.
                mDistServerAddr = UDPEndpoint::socketAddress(ip, Deployment().distributionPort);
                mResolutionProblem.clear();
                sendOut();
                return;
            }
        }
        Log("Distributor no IPv4 address for %s", qUtf8Printable(info.hostName()));
        mResolutionProblem = QStringLiteral("the host has no IPv4 address");
    }
    // The earlier address, if any, stays; the waiting messages go out after a later resolution succeeds.
    if (!mOutMessages.isEmpty())
        mRetryTimer->start(DeploymentSettings::toMillis(Deployment().resolveRetry));
}

void Distributor::retryResolution()
{
    if (!mOutMessages.isEmpty() && mLookupId < 0)
        findDistServer();
}

void Distributor::sendOut()
{
    const QList<QByteArray> messages = std::move(mOutMessages);
    mOutMessages.clear();
    for (const QByteArray &message : messages)
        sendPacket(message);
    startResends();
}

void Distributor::logIgnored(const char *what, uint32_t srcAddr, uint16_t srcPort)
{
    // A flood of foreign datagrams costs a few lines per update, not one each.
    constexpr int kMaxIgnoredLines = 16;
    // Calls 1 to 16 each log their datagram, call 17 raises the counter to 17 and logs the closing
    // notice, and later calls return here, so the counter stops at 17.
    if (mIgnoredLogged > kMaxIgnoredLines)
        return;
    if (++mIgnoredLogged > kMaxIgnoredLines)
        Log("Distributor ignores further datagrams without logging them");
    else
        Log("Distributor ignored %s from %s:%u", what, qUtf8Printable(QHostAddress(srcAddr).toString()),
            unsigned(srcPort));
}

void Distributor::sendPacket(const QByteArray &packed)
{
    if (!mSocketRef)
        return;
    // Stays -1 when no address is known, so that case and a failed write share the log line below
    // and differ only in its level.
    qint64 result = -1;
    uint32_t address = 0;
    uint16_t port = 0;
    const bool known = UDPEndpoint::decodeSocketAddress(mDistServerAddr, &address, &port);
    if (known)
        result = mSocketRef->writeDatagram(packed, QHostAddress(address), port);
    // A check-out before any address is known fails by design: not a fault to warn about.
    if (result < 0)
        LogAt(known ? LOG_NOTICE : LOG_INFO, "Distributor::sendPacket error %ld", -1L);
}

void Distributor::handleUDPFrame(uint32_t srcAddr, uint16_t srcPort, uint32_t destAddr, uint16_t destPort,
                                 const QByteArray &data)
{
    (void)destAddr;
    (void)destPort;
    // Only the address and port the requests went to may answer: any local user can send from the
    // server's address, and a forged media server would be handed the credential.
    uint32_t server = 0;
    uint16_t serverPort = 0;
    if (!UDPEndpoint::decodeSocketAddress(mDistServerAddr, &server, &serverPort) || srcAddr != server
        || srcPort != serverPort) {
        logIgnored("a datagram", srcAddr, srcPort);
        return;
    }
    ++mRepliesReceived;
    std::unique_ptr<JSONNode> root = JSONNode::createRootWithData(data);
    if (!root)
        return;
    const QString type = root->stringForKey(QStringLiteral("msgType"));
    const QString verdict = VerdictOf(type, *root);
    if (verdict.isEmpty())
        return;
    // Said again while the earlier answer's duplicates may still come: most likely one of them, and a stale
    // one must not decide a later request (a fetched set judged by the answer about the set before it).
    if (takeEcho(verdict)) {
        logIgnored(QByteArray("a late duplicate of an earlier " + type.toLatin1() + " answer").constData(), srcAddr,
                   srcPort);
        return;
    }
    if (type == QLatin1String("mediaServer")) {
        if (!mMediaServerRequested) {
            logIgnored("a mediaServer reply without a request", srcAddr, srcPort);
            return;
        }
        mMediaServerRequested = false;
        expectEchoes(verdict, answered(MediaServerWait), Sent());
        mMediaServerName = root->stringForKey(QStringLiteral("name"));
        mMediaServerURL = root->stringForKey(QStringLiteral("url"));
        Log("Received media server url %s",
            mMediaServerURL.isNull() ? "(null)" : qUtf8Printable(PrintableForLog(mMediaServerURL, 512)));
        mStatus = 2;
        mDBsUpToDate = root->booleanForKey(QStringLiteral("dbStatus"));
        Log(mDBsUpToDate ? "Databases UP TO DATE" : "Databases OBSOLETE");
        Q_EMIT stateChanged();
    } else if (type == QLatin1String("onHold")) {
        // Also unasked: the server may hold an installation at any time.
        expectEchoes(verdict, answered(MediaServerWait), Sent());
        mStatus = 1;
        Q_EMIT stateChanged();
        Q_EMIT distributionOnHold();
    } else if (type == QLatin1String("approval")) {
        mApproved = root->booleanForKey(QStringLiteral("approved"));
        mEnabled = root->booleanForKey(QStringLiteral("enabled"));
        const Sent checkIn = answered(CheckInWait);
        // The server answers a media-server request of an installation it does not serve with an approval.
        const Sent mediaServer = !mApproved || !mEnabled ? answered(MediaServerWait) : Sent();
        expectEchoes(verdict, checkIn, mediaServer);
        Q_EMIT stateChanged();
    }
}
