// The server's side of the distribution protocol: approval from a registry, hold, and the media server with
// the state of the client's databases judged against the library it serves.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <cstdio>
#include <memory>

#include "DigestCache.h"
#include "UDPEndpoint.h"

class JSONNode;

struct DistServerOptions
{
    QString mediaURL;
    QString mediaName;
    QString libraryDir;
    QString registryFile; // empty with approveAll
    bool approveAll = false;
    uint16_t port = 12422;
    uint32_t bindAddress = 0x7F000001;
};

// What a "mediaServer?" request asks about, kept while it waits for a digest.
struct MediaQuery
{
    uint32_t address = 0;
    uint16_t port = 0;
    uint32_t systemType = 0;
    QString language;
    QString hashes[4]; // languagesHash, publicationsHash, bibleHash, lookupHash
};

struct RegistryEntry
{
    bool approved = false;
    bool enabled = false;
    bool held = false;
};

class DistServer : public QObject, public UDPEndpointHandler
{
    Q_OBJECT
public:
    // Lines go to log (stderr or the --log file), one per request and one per answer.
    DistServer(const DistServerOptions &options, FILE *log);
    ~DistServer() override;

    // Binds the socket; false (and a line) when that fails.
    bool start();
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

private:
    RegistryEntry entryFor(const QString &uuid);
    void reloadRegistryIfChanged();
    void reply(uint32_t address, uint16_t port, const JSONNode &message, const char *what);
    // False when the request waits for a digest (it is answered when the digest is taken).
    bool answerMediaServer(const MediaQuery &query, bool acceptRecent);
    void answerWaiting(const QString &path, const QString &digest);

    DistServerOptions mOptions;
    FILE *mLog;
    std::unique_ptr<UDPEndpoint> mEndpoint;
    DigestCache mDigests;
    QList<MediaQuery> mWaiting;
    QHash<QString, RegistryEntry> mRegistry;
    FileIdentity mRegistryIdentity;
    bool mRegistrySettled = false;
    bool mRegistryMissingLogged = false;
};
