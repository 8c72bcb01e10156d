// Several records fetched at once (transfers/parallel): against nginx for the library on disk, and against
// the in-process HTTP server, which holds the media files, for how many are in flight.
#include <gtest/gtest.h>

#include "Downloader.h"
#include "HttpTestServer.h"
#include "TlsHttp1Relay.h"
#include "LastUpdateRep.h"
#include "MediaMgr.h"
#include "ProgressWinCon.h"
#include "UpdateMediaWinCon.h"
#include "UpdateRig.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QMap>
#include <QSet>

TEST(ParallelTransfers, FourAtOnceFillTheLibraryMarkerFirstAndCountEachRecordOnce)
{
    UpdateRig rig;
    rig.env.settings().parallelTransfers = 4;
    for (int i = 0; i < 10; ++i)
        rig.addFile("Songs", QStringLiteral("sg_%1").arg(i, 2, 10, QLatin1Char('0')), "m4v",
                    QByteArray(1000 + 500 * i, char('a' + i)));
    rig.addFile("Songs", "sg_404", "m4v", "not served");
    ASSERT_TRUE(rig.publish());
    const SampleFile missing = rig.library.files().last();
    ASSERT_TRUE(rig.nginx.removeFile(rig.library.serverMediaPath(missing)));
    ASSERT_TRUE(rig.installDatabasesLocally());
    rig.launch(false);
    ASSERT_TRUE(rig.waitForRest());
    ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 11);
    const int before = int(rig.served().size());
    QStringList titles;
    QObject::connect(progressWinCon->label(), &TextField::textChanged, [&](const QString &t) { titles << t; });
    size_t mostInFlight = 0;
    QObject::connect(progressWinCon, &ProgressWinCon::stateChanged,
                     [&] { mostInFlight = std::max<size_t>(mostInFlight, updateMediaWinCon->inFlight().size()); });
    updateMediaWinCon->start();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") >= 2; }, 30000));
    ASSERT_TRUE(rig.waitForRest());

    // Every served record is on disk with the database's date; the missing one stays listed as failed.
    for (const SampleFile &f : rig.library.files()) {
        if (f.fileName == missing.fileName)
            continue;
        EXPECT_EQ(ReadFile(rig.localMedia(f.relativePath())), f.content) << qPrintable(f.fileName);
        EXPECT_EQ(QFileInfo(rig.localMedia(f.relativePath())).lastModified().toUTC(), f.modDate);
        EXPECT_EQ(ReadFile(rig.localMarker(f.markerRelativePath())), rig.library.markerFileBytes(f));
    }
    ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 1);
    EXPECT_EQ(updateMediaWinCon->updatedFiles().first()->fileName(), missing.fileName);
    EXPECT_EQ(rig.peer.lastUpToDate(), 0);
    // Each record: its marker file before its media file, each fetched once.
    const QStringList served = rig.served().mid(before);
    for (const SampleFile &f : rig.library.files()) {
        const QString marker = "/" + rig.library.serverMarkerPath(f);
        const QString media = "/" + rig.library.serverMediaPath(f);
        int markerAt = -1, mediaAt = -1, markers = 0, medias = 0;
        for (int i = 0; i < served.size(); ++i) {
            if (served[i].endsWith(" " + marker)) {
                markerAt = markerAt < 0 ? i : markerAt;
                ++markers;
            }
            if (served[i].endsWith(" " + media)) {
                mediaAt = mediaAt < 0 ? i : mediaAt;
                ++medias;
            }
        }
        EXPECT_EQ(markers, 1) << qPrintable(f.fileName);
        if (f.fileName == missing.fileName)
            continue;
        EXPECT_EQ(medias, 1) << qPrintable(f.fileName);
        EXPECT_LT(markerAt, mediaAt) << qPrintable(f.fileName);
    }
    // The record of the update counts every record once.
    LastUpdateRep record;
    ASSERT_TRUE(record.load(LastUpdateRep::PathIn(rig.env.supportDir())));
    EXPECT_EQ(record.filesFetched(), 10);
    EXPECT_EQ(record.failedCount(), 1);
    EXPECT_EQ(record.outcome(), LastUpdateRep::Outcome::FailedDownloads);
    EXPECT_EQ(updateMediaWinCon->transferCount(), 4u);
    EXPECT_LE(mostInFlight, 4u);
    EXPECT_GE(mostInFlight, 2u);
    // The title names the files in flight.
    EXPECT_FALSE(titles.filter(", ").isEmpty()) << qPrintable(titles.join(" | "));
}

TEST(ParallelTransfers, ExactlyAsManyRecordsInFlightAsTheSettingSays)
{
    for (const int parallel : {1, 3}) {
        SCOPED_TRACE(parallel);
        UpdateRig rig;
        rig.env.settings().parallelTransfers = parallel;
        for (int i = 0; i < 6; ++i)
            rig.addFile("Songs", QStringLiteral("mg_%1").arg(i), "m4v", QByteArray(2000, char('m' + i)));
        ASSERT_TRUE(rig.publish());
        ASSERT_TRUE(rig.installDatabasesLocally());
        // The media server answers marker files at once and holds every media file.
        HttpTestServer server;
        ASSERT_TRUE(server.isListening());
        const SampleLibrary &library = rig.library;
        server.setHandler([&library](const HttpTestRequest &request) {
            for (const SampleFile &f : library.files()) {
                if (request.path() == "/" + library.serverMarkerPath(f).toUtf8())
                    return HttpTestResponse::ok(library.markerFileBytes(f));
            }
            HttpTestResponse held = HttpTestResponse::ok("never");
            held.delayMs = -1;
            return held;
        });
        rig.peer.mediaURL = server.baseURL();
        rig.launch(false);
        ASSERT_TRUE(rig.waitForRest());
        updateMediaWinCon->start();
        auto mediaRequests = [&server] {
            QStringList paths;
            for (const HttpTestRequest &r : server.requests())
                if (r.path().endsWith(".m4v"))
                    paths << QString::fromUtf8(r.path());
            return paths;
        };
        ASSERT_TRUE(WaitUntil([&] { return mediaRequests().size() >= parallel; }));
        // No further record starts while these are in flight.
        Spin(300);
        const QStringList media = mediaRequests();
        EXPECT_EQ(media.size(), parallel) << qPrintable(media.join(", "));
        EXPECT_EQ(updateMediaWinCon->inFlight().size(), parallel);
        // The first records of the run, each after its own marker file.
        for (int i = 0; i < parallel; ++i) {
            const QString name = updateMediaWinCon->downloadFiles()[i]->fileName();
            const SampleFile *found = nullptr;
            for (const SampleFile &candidate : library.files())
                if (candidate.fileName == name)
                    found = &candidate;
            ASSERT_TRUE(found);
            const SampleFile &f = *found;
            EXPECT_TRUE(media.contains("/" + library.serverMediaPath(f))) << qPrintable(f.fileName);
            int markerAt = -1, mediaAt = -1;
            for (int r = 0; r < server.requests().size(); ++r) {
                const QByteArray path = server.requests()[r].path();
                if (path == "/" + library.serverMarkerPath(f).toUtf8())
                    markerAt = r;
                if (path == "/" + library.serverMediaPath(f).toUtf8())
                    mediaAt = r;
            }
            EXPECT_GE(markerAt, 0);
            EXPECT_LT(markerAt, mediaAt);
        }
        const QStringList names = updateMediaWinCon->namesInFlight().split(", ");
        EXPECT_EQ(names.size(), parallel);
        updateMediaWinCon->cancelAll();
        EXPECT_TRUE(updateMediaWinCon->inFlight().isEmpty());
    }
}

// With several transfers a record's media file is asked for behind its marker file on the same connection:
// the media server here answers a marker file on a connection that has served before only once the next
// request has come, so a run that asked one at a time would stall. The run still fills the library, one
// request per file, on no more connections than transfers.
// Each transfer has a record's media file asked for while its marker file is still on its way: the server
// answers a marker file only once the media file's request has come.
TEST(ParallelTransfers, EachTransferAsksForTheMediaFileBesideItsMarkerFile)
{
    UpdateRig rig;
    rig.env.settings().parallelTransfers = 2;
    for (int i = 0; i < 6; ++i)
        rig.addFile("Songs", QStringLiteral("bk_%1").arg(i), "m4v", QByteArray(1500 + 100 * i, char('p' + i)));
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.installDatabasesLocally());
    HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    const SampleLibrary &library = rig.library;
    server.setHandler([&library](const HttpTestRequest &request) {
        for (const SampleFile &f : library.files()) {
            if (request.path() == "/" + library.serverMarkerPath(f).toUtf8()) {
                HttpTestResponse marker = HttpTestResponse::ok(library.markerFileBytes(f));
                marker.afterRequestFor = "/" + library.serverMediaPath(f).toUtf8();
                return marker;
            }
            if (request.path() == "/" + library.serverMediaPath(f).toUtf8())
                return HttpTestResponse::ok(f.content);
        }
        return HttpTestResponse::withStatus(404);
    });
    rig.peer.mediaURL = server.baseURL();
    rig.launch(false);
    ASSERT_TRUE(rig.waitForRest());
    ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 6);
    updateMediaWinCon->start();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") >= 2; }, 30000));
    ASSERT_TRUE(rig.waitForRest());
    EXPECT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());
    for (const SampleFile &f : library.files()) {
        EXPECT_EQ(ReadFile(rig.localMedia(f.relativePath())), f.content) << qPrintable(f.fileName);
        EXPECT_EQ(ReadFile(rig.localMarker(f.markerRelativePath())), library.markerFileBytes(f));
    }
    QMap<QByteArray, int> counts;
    for (const HttpTestRequest &r : server.requests())
        ++counts[r.path()];
    for (const SampleFile &f : library.files()) {
        EXPECT_EQ(counts.value("/" + library.serverMarkerPath(f).toUtf8()), 1) << qPrintable(f.fileName);
        EXPECT_EQ(counts.value("/" + library.serverMediaPath(f).toUtf8()), 1) << qPrintable(f.fileName);
    }
    // Two connections a transfer, kept from record to record.
    EXPECT_EQ(server.connectionCount(), 4);
}

// A media server that sends one whole answer nobody asked for behind each answer of a kind: at once in
// the same write, or only once the next request has come on the connection, ahead of that request's own
// answer (which the client then takes for the extra one). Six files of one size, so that a size check
// cannot tell them apart. Whatever the number of transfers, every file in the library holds its own bytes,
// the notice is logged, and the run ends with nothing left to fetch.
TEST(ParallelTransfers, AnAnswerNobodyAskedForNeverLandsInAFile)
{
    struct Case
    {
        const char *name;
        bool databases;   // the extra answers follow the databases' answers, else the media files'
        bool onNextRequest;
        int parallel;
    };
    const Case cases[] = {
        {"media, with the answer, 1 transfer", false, false, 1},
        {"media, with the answer, 2 transfers", false, false, 2},
        {"media, before the next answer, 1 transfer", false, true, 1},
        {"media, before the next answer, 2 transfers", false, true, 2},
        {"databases, with the answer", true, false, 1},
        {"databases, before the next answer", true, true, 1},
    };
    const QByteArray stray = HttpTestResponse::wireOk(QByteArray(3000, '!'));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        rig.env.settings().parallelTransfers = c.parallel;
        for (int i = 0; i < 6; ++i)
            rig.addFile("Songs", QStringLiteral("sa_%1").arg(i), "m4v", QByteArray(3000, char('a' + i)));
        ASSERT_TRUE(rig.publish());
        if (!c.databases) {
            ASSERT_TRUE(rig.installDatabasesLocally());
        }
        HttpTestServer server;
        ASSERT_TRUE(server.isListening());
        const QString root = rig.nginx.root();
        server.setHandler([&](const HttpTestRequest &request) {
            const QByteArray path = request.path();
            QFile file(root + QString::fromUtf8(QByteArray::fromPercentEncoding(path)));
            if (!file.open(QIODevice::ReadOnly))
                return HttpTestResponse::withStatus(404);
            HttpTestResponse answer = HttpTestResponse::ok(file.readAll());
            if (path.endsWith(c.databases ? ".xml" : ".m4v") && !path.contains("/MarkerFiles/")) {
                answer.extraAnswer = stray;
                answer.extraAnswerOnNextRequest = c.onNextRequest;
            }
            return answer;
        });
        rig.peer.mediaURL = server.baseURL();
        LogCapture log;
        rig.launch(false);
        ASSERT_TRUE(rig.waitForRest());
        EXPECT_EQ(ReadFile(rig.localDatabase(QStringLiteral("Publications.xml"))), rig.library.publicationsXML());
        EXPECT_EQ(ReadFile(rig.localDatabase(QStringLiteral("Bible.xml"))), rig.library.bibleXML());
        EXPECT_EQ(ReadFile(rig.localDatabase(QStringLiteral("Lookup.xml"))), rig.library.lookupXML());
        ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 6);
        const int checkIns = rig.peer.count("checkIn");
        updateMediaWinCon->start();
        ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") > checkIns; }, 30000));
        ASSERT_TRUE(rig.waitForRest());
        EXPECT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());
        for (const SampleFile &f : rig.library.files())
            EXPECT_EQ(ReadFile(rig.localMedia(f.relativePath())), f.content) << qPrintable(f.fileName);
        EXPECT_TRUE(log.contains("answer nobody asked for"));
    }
}

// Over TLS with HTTP/1.1 a media server says goodbye on a kept connection (close_notify, as when its
// keep-alive time runs out) between two files or after the last: no file the connection carried is
// fetched again, and the library is whole. Real nginx over TLS 1.3 without a goodbye leaves nothing unread
// on its kept connection (its session tickets come before the first answer). An encrypted answer nobody
// asked for still has the files after the first fetched again, and none of them holds its bytes.
TEST(ParallelTransfers, ATlsServersGoodbyeFetchesNothingAgain)
{
    using Act = TlsHttp1Relay::Act;
    struct Case
    {
        const char *name;
        bool relay;   // through the relay, else nginx itself over TLS 1.3
        QSsl::SslProtocol protocol;
        Act act;
        int behind;   // the relay acts behind the answer of this media file of the run (from 1)
    };
    const Case cases[] = {
        {"TLS 1.2 goodbye between two files", true, QSsl::TlsV1_2, Act::Goodbye, 3},
        {"TLS 1.3 goodbye between two files", true, QSsl::TlsV1_3, Act::Goodbye, 3},
        {"TLS 1.2 goodbye after the last file", true, QSsl::TlsV1_2, Act::Goodbye, 6},
        {"TLS 1.3 goodbye after the last file", true, QSsl::TlsV1_3, Act::Goodbye, 6},
        {"nginx over TLS 1.3, no goodbye", false, QSsl::TlsV1_3, Act::Goodbye, 0},
        {"TLS 1.3 stray between two files", true, QSsl::TlsV1_3, Act::Stray, 3},
    };
    QTemporaryDir dir;
    TestCertificates own;
    QString error;
    ASSERT_TRUE(CreateTestCertificates(dir.path(), &own, &error)) << qPrintable(error);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        rig.env.settings().parallelTransfers = 1;
        if (c.relay)
            rig.nginx.setTlsHttp2(true);
        else
            rig.nginx.setTlsHttp1(true);
        rig.nginx.setTlsProtocols(QStringLiteral("TLSv1.3"));
        for (int i = 0; i < 6; ++i)
            rig.addFile("Songs", QStringLiteral("sa_%1").arg(i), "m4v", QByteArray(3000, char('a' + i)));
        ASSERT_TRUE(rig.publish());
        ASSERT_TRUE(rig.installDatabasesLocally());
        TlsHttp1Relay relay;
        if (c.relay) {
            ASSERT_TRUE(relay.start(own, rig.nginx.port(), c.protocol));
            relay.actBehind(".m4v", c.behind, c.act);
            rig.peer.mediaURL = QStringLiteral("https://127.0.0.1:%1/").arg(relay.port());
        }
        qputenv("SSL_CERT_FILE", (c.relay ? own.caFile : rig.nginx.caFile()).toUtf8());
        LogCapture log;
        rig.launch(false);
        ASSERT_TRUE(rig.waitForRest());
        ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 6);
        const int before = int(rig.served().size());
        const int checkIns = rig.peer.count("checkIn");
        updateMediaWinCon->start();
        const bool ended = WaitUntil([&] { return rig.peer.count("checkIn") > checkIns; }, 30000) && rig.waitForRest();
        qunsetenv("SSL_CERT_FILE");
        ASSERT_TRUE(ended);
        EXPECT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());
        for (const SampleFile &f : rig.library.files()) {
            EXPECT_EQ(ReadFile(rig.localMedia(f.relativePath())), f.content) << qPrintable(f.fileName);
            EXPECT_EQ(ReadFile(rig.localMarker(f.markerRelativePath())), rig.library.markerFileBytes(f))
                << qPrintable(f.fileName);
        }
        if (c.relay) {
            EXPECT_EQ(relay.lastProtocol(), c.protocol);
            // Between two files the next one went on a new connection.
            if (c.behind < 6) {
                EXPECT_GE(relay.connections(), 2);
            }
        } else {
            // One kept HTTP/1.1 connection over TLS 1.3 carried the run.
            const QList<NginxMediaServer::Transfer> transfers = rig.nginx.transfers();
            QSet<qint64> connections;
            for (const NginxMediaServer::Transfer &t : transfers.mid(transfers.size() - 12)) {
                EXPECT_EQ(t.protocol, QStringLiteral("HTTP/1.1"));
                connections.insert(t.connection);
            }
            EXPECT_EQ(connections.size(), 1);
            EXPECT_EQ(rig.nginx.tlsProtocols().last(), QStringLiteral("TLSv1.3"));
        }
        // What nginx served for the run: each file once, unless an answer nobody asked for was seen.
        const bool stray = c.act == Act::Stray;
        const QStringList served = rig.served().mid(before);
        int again = 0;
        for (const SampleFile &f : rig.library.files()) {
            for (const QString &path : {rig.library.serverMarkerPath(f), rig.library.serverMediaPath(f)}) {
                const int times = int(served.filter(QRegularExpression(" /" + QRegularExpression::escape(path) + "$")).size());
                EXPECT_GE(times, 1) << qPrintable(path);
                again += times - 1;
            }
        }
        EXPECT_EQ(again > 0, stray) << qPrintable(served.join(QLatin1Char('\n')));
        EXPECT_EQ(log.contains("answer nobody asked for"), stray);
    }
}
