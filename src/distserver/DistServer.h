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
    // Datagrams a minute taken from one source address, with a burst of SourceBurst(); 0: no limit. An
    // installation sends a few a minute, five or so at once for an update.
    uint32_t sourceRate = kDefaultSourceRate;
    // Addresses that carry many installations (a balancer in front): neither the rate per source nor the
    // check-in rule for larger replies applies to them; the balancer sees the installations' own addresses.
    QList<uint32_t> trusted;
    // Every datagram received and sent whole in the log, besides the one line per request.
    bool debug = false;
    QString metricsFile;  // the node exporter's textfile; empty: none

    static constexpr uint32_t kDefaultSourceRate = 30;
    // Twenty at once (four updates in a row), or a third of a minute's worth when that is more.
    static uint32_t SourceBurst(uint32_t rate) { return rate < 20 ? rate : std::max<uint32_t>(20, rate / 3); }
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
    // Lines go to log (stderr or the --log file): one short line per request, the datagrams whole with debug.
    DistServer(const DistServerOptions &options, FILE *log);
    ~DistServer() override;

    // Binds the socket; false (and a line) when that fails.
    bool start();
    // The largest datagram read; a longer one is ignored with a line. Requests are below 1 KB.
    static constexpr int kMaxDatagram = 8192;
    uint16_t port() const;

    void handleUDPFrame(uint32_t srcAddr, uint16_t srcPort, uint32_t destAddr, uint16_t destPort,
                        const QByteArray &data) override;

    // Writes one timestamped line.
    void logLine(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    // One registry text: "UUID word..." a line, words approved, enabled, held; '#' starts a comment.
    static QHash<QString, RegistryEntry> parseRegistry(const QByteArray &text, QStringList *problems);
    // The key a uuid is filed under (MAC addresses in upper-case colon form).
    static QString registryKey(const QString &uuid);

    DigestCache &digests() { return mDigests; }
    // Requests waiting for a digest.
    int waitingRequests() const { return int(mWaiting.size()); }
    // Datagrams dropped unanswered because their source sent more than sourceRate a minute; for metrics.
    uint64_t droppedDatagrams() const { return mDropped.load(std::memory_order_relaxed); }
    // Replies not sent because they were larger than the request of a source that has not checked in.
    uint64_t withheldReplies() const { return mWithheld.load(std::memory_order_relaxed); }
    // Replaces the metrics file (when there is one) with the counts as they are now.
    void writeMetrics();

private:
    struct SourceBucket
    {
        double tokens = 0;
        qint64 lastMs = 0;
    };
    // Takes a token of the source's bucket; false when the datagram is to be dropped.
    bool admit(uint32_t address, qint64 nowMs);
    void noteDrop(RepeatTally &tally, uint64_t key);
    void reportDrops();
    void armDropReport();
    bool checkedIn(uint32_t address) const;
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
    FILE *mLog;
    int mSocket = -1;
    uint16_t mPort = 0;
    QSocketNotifier *mReadNotifier = nullptr;
    std::vector<char> mReadBuffer;
    DigestCache mDigests;
    QList<MediaQuery> mWaiting;
    QHash<QString, RegistryEntry> mRegistry;
    FileIdentity mRegistryIdentity;
    bool mRegistrySettled = false;
    bool mRegistryMissingLogged = false;

    QHash<uint32_t, SourceBucket> mSources;
    qint64 mLastPurgeMs = 0;
    // Addresses whose check-in was answered: two generations, the older dropped as the newer fills or ages.
    QSet<uint32_t> mCheckedIn, mCheckedInBefore;
    qint64 mCheckedInSinceMs = 0;
    RepeatTally mDropTally, mWithheldTally;
    Timer *mDropReport;
    std::atomic<uint64_t> mDropped{0}, mWithheld{0};
    std::unique_ptr<DistMetrics> mMetrics;
    bool mMetricsDue = false;
    double mStartSeconds = 0;
};
