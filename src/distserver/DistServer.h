// The server's side of the distribution protocol: approval from a registry, hold, and the media server with
// the state of the client's databases judged against the library it serves.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "DigestCache.h"
#include "RepeatTally.h"
#include "UDPEndpoint.h"

class JSONNode;
class QSocketNotifier;
class Timer;

struct DistServerOptions
{
    QString mediaURL;
    QString mediaName;
    QString libraryDir;
    QString registryFile; // empty with approveAll
    bool approveAll = false;
    uint16_t port = 12422;
    uint32_t bindAddress = 0x7F000001;
    // Datagrams a minute taken from one source, an address and port, with a burst of SourceBurst(); 0: no
    // limit. An installation sends its requests from one port: eight to ten for an update, and its resends.
    uint32_t sourceRate = kDefaultSourceRate;
    // Datagrams a minute taken from one address over all its ports, with a burst of AddressBurst(); 0: no
    // limit. Far above what a hall or the homes behind one carrier-grade NAT send in a minute: it bounds a
    // flood from many ports of one address, the rate per source a flood from one.
    uint32_t addressRate = kDefaultAddressRate;
    // Addresses that carry many installations (a balancer in front): neither the rates, the check-in rule
    // for larger replies nor the byte budget applies to them; the balancer sees the installations' own
    // addresses.
    QList<uint32_t> trusted;
    // Every datagram received and sent whole in the log, besides the one line per request.
    bool debug = false;
    QString metricsFile;  // the node exporter's textfile; empty: none

    // Where the replies go instead of the socket (a harness that plays many sources); empty: the socket.
    std::function<void(uint32_t address, uint16_t port, const QByteArray &datagram)> replySink;

    static constexpr uint32_t kDefaultSourceRate = 30;
    static constexpr uint32_t kDefaultAddressRate = 60000;
    // Twenty at once (two updates with their resends), or a third of a minute's worth when that is more.
    static uint32_t SourceBurst(uint32_t rate) { return rate < 20 ? rate : std::max<uint32_t>(20, rate / 3); }
    // A third of a minute's worth: thousands of installations that start their update at the same moment.
    static uint32_t AddressBurst(uint32_t rate) { return std::max<uint32_t>(1, rate / 3); }
};

// What a "mediaServer?" request asks about, kept while it waits for a digest.
struct MediaQuery
{
    uint32_t address = 0;
    uint16_t port = 0;
    uint32_t systemType = 0;
    QString language;
    QString hashes[4]; // languagesHash, publicationsHash, bibleHash, lookupHash
    QString uuid;      // as the log shows it
    qsizetype requestSize = 0;
};

// A token bucket of the flood guard: tokens now, and when it was last refilled.
struct DistBucket
{
    double tokens = 0;
    qint64 lastMs = 0;
};

struct RegistryEntry
{
    bool approved = false;
    bool enabled = false;
    bool held = false;
};

class DistMetrics;

class DistServer : public QObject, public UDPEndpointHandler
{
    Q_OBJECT
public:
    // Lines go to the program's log (Log.h; standard error or the --log file): one short line per request,
    // the datagrams whole with debug.
    explicit DistServer(const DistServerOptions &options);
    ~DistServer() override;

    // Binds the socket; false (and a line) when that fails.
    bool start();
    // The largest datagram read; a longer one is ignored with a line. Requests are below 1 KB.
    static constexpr int kMaxDatagram = 8192;
    uint16_t port() const;

    void handleUDPFrame(uint32_t srcAddr, uint16_t srcPort, uint32_t destAddr, uint16_t destPort,
                        const QByteArray &data) override;

    // Writes one line to the program's log, which stamps it.
    void logLine(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    // One registry text: "UUID word..." a line, words approved, enabled, held; '#' starts a comment.
    static QHash<QString, RegistryEntry> parseRegistry(const QByteArray &text, QStringList *problems);
    // The key a uuid is filed under (MAC addresses in upper-case colon form).
    static QString registryKey(const QString &uuid);

    DigestCache &digests() { return mDigests; }
    // Requests waiting for a digest.
    int waitingRequests() const { return int(mWaiting.size()); }
    // Datagrams dropped unanswered because their source sent more than sourceRate a minute, or their address
    // more than addressRate; for metrics.
    uint64_t droppedDatagrams() const { return mDropped.load(std::memory_order_relaxed); }
    // Replies not sent because they were larger than the request of a source that has not checked in, or
    // because the address would have got more bytes than it has sent.
    uint64_t withheldReplies() const { return mWithheld.load(std::memory_order_relaxed); }
    // The bytes an address may still be sent: what it sent less what it was sent, while remembered.
    qint64 byteBudget(uint32_t address) const { return mBudgets.value(address, 0); }

    // Reads a registry file whose size fstat gave: what is there and no more, at most maxBytes. False
    // (and why) when it cannot be read or is larger.
    static bool ReadRegistryFile(int fd, qint64 size, qint64 maxBytes, QByteArray *text, QString *why);
    // Replaces the metrics file (when there is one) with the counts as they are now.
    void writeMetrics();

private:
    using SourceBucket = DistBucket;
    // Why a datagram was dropped or a reply withheld: one log line a minute per address and kind.
    enum class Refusal { SourceRate, AddressRate, NotCheckedIn, ByteBudget };
    // Takes a token of the source's bucket and one of its address's; false when the datagram is to be
    // dropped (and counted).
    bool admit(uint32_t address, uint16_t port, qint64 nowMs);
    void noteDrop(Refusal kind, uint32_t address);
    void reportDrops();
    void armDropReport();
    bool checkedIn(uint32_t address) const;
    // Adds a datagram's bytes to its address's budget.
    void noteReceived(uint32_t address, qsizetype bytes);
    void noteCheckIn(uint32_t address, qint64 nowMs);
    // Sends the answer unless it would amplify towards an address that has not checked in; false then.
    bool sendReply(uint32_t address, uint16_t port, const JSONNode &message, qsizetype requestSize);
    void logAnswered(const char *type, uint32_t address, uint16_t port, const QString &uuid, const char *what);
    // Reads what the socket holds in batches (recvmmsg), a bounded number before the event loop goes on.
    void readDatagrams();
    // One datagram that its source's bucket has taken.
    void handleRequest(uint32_t srcAddr, uint16_t srcPort, const QByteArray &data);

    RegistryEntry entryFor(const QString &uuid);
    void reloadRegistryIfChanged();
    void reply(uint32_t address, uint16_t port, const JSONNode &message, const char *type, const QString &uuid,
               qsizetype requestSize, const char *what);
    // False when the request waits for a digest (it is answered when the digest is taken).
    bool answerMediaServer(const MediaQuery &query, bool acceptRecent);
    void answerWaiting(const QString &path, const QString &digest);

    DistServerOptions mOptions;
    int mSocket = -1;
    uint16_t mPort = 0;
    QSocketNotifier *mReadNotifier = nullptr;
    std::vector<char> mReadBuffer;
    DigestCache mDigests;
    // The library's directory with a slash at its end.
    QString mLibraryPrefix;
    QList<MediaQuery> mWaiting;
    QHash<QString, RegistryEntry> mRegistry;
    FileStamp mRegistryIdentity;
    bool mRegistrySettled = false;
    bool mRegistryMissingLogged = false;

    // Buckets per address+port and per address; the byte budget per address.
    QHash<uint64_t, SourceBucket> mSources;
    QHash<uint32_t, SourceBucket> mAddresses;
    QHash<uint32_t, qint64> mBudgets;
    qint64 mLastPurgeMs = 0, mLastAddressPurgeMs = 0;
    // Addresses whose check-in was answered: two generations, the older dropped as the newer fills or ages.
    QSet<uint32_t> mCheckedIn, mCheckedInBefore;
    qint64 mCheckedInSinceMs = 0;
    RepeatTally mTallies[4];
    Timer *mDropReport;
    std::atomic<uint64_t> mDropped{0}, mWithheld{0};
    std::unique_ptr<DistMetrics> mMetrics;
    bool mMetricsDue = false;
    double mStartSeconds = 0;
};
