// What the fetch tests share: a recording download owner and a library with the managers the
// Downloader reads (helper client, system configuration, distributor).
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "Alert.h"
#include "Distributor.h"
#include "Downloader.h"
#include "DownloaderDelegate.h"
#include "NuvekHelperMgr.h"
#include "SystemConfig.h"
#include "TestSupport.h"

struct DownloadEvent
{
    char kind;   // 's' started, 'd' data, 'c' complete, 'f' failed
    uint64_t ref;
    uint64_t expected;
    uint64_t current;
};

class RecordingDelegate : public DownloaderDelegate
{
public:
    void downloadStarted(uint64_t ref) override { add('s', ref); }
    void dataReceived(uint64_t ref) override { add('d', ref); }
    void downloadComplete(uint64_t ref) override { add('c', ref); }
    void downloadFailed(uint64_t ref) override { add('f', ref); }

    QList<DownloadEvent> events;
    // Runs after each event is recorded (e.g. to cancel from inside a callback).
    std::function<void(const DownloadEvent &)> hook;

    int count(char kind) const;
    bool ended() const { return count('c') + count('f') > 0; }
    // The kinds in order with repeated data events folded into one: "sdc".
    std::string sequence() const;

private:
    void add(char kind, uint64_t ref);
};

class FetchLibrary
{
public:
    // A library "KH"/"ASL" below the test's temporary directory; the media server at mediaServerURL.
    explicit FetchLibrary(const QString &mediaServerURL = QString());
    ~FetchLibrary();

    TestEnv env;
    AlertRecorder alerts;
    std::unique_ptr<NuvekHelperMgr> helper;
    std::unique_ptr<SystemConfig> config;
    std::unique_ptr<Distributor> dist;
    std::unique_ptr<Downloader> loader;

    QString baseDir() const { return env.path(QStringLiteral("library")); }
    // Runs the event loop until the owner has its outcome; false on a time-out.
    bool waitForEnd(const RecordingDelegate &owner, int timeoutMs = 20000) const;
};
