// The server's side of the distribution protocol: approval from a registry, hold, and the media server with
// the state of the client's databases judged against the library it serves.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <cstdio>
#include <memory>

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

private:
    RegistryEntry entryFor(const QString &uuid);
    void reloadRegistryIfChanged();
    void reply(uint32_t address, uint16_t port, const JSONNode &message, const char *what);
    void answerMediaServer(const JSONNode &request, uint32_t address, uint16_t port);

    DistServerOptions mOptions;
    FILE *mLog;
    std::unique_ptr<UDPEndpoint> mEndpoint;
    QHash<QString, RegistryEntry> mRegistry;
    QDateTime mRegistryTime;
    qint64 mRegistrySize = -1;
    bool mRegistryMissingLogged = false;
};
