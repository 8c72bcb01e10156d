// The record of the last update in the support directory, written by the real update against nginx and
// the loopback distribution server.
#include <gtest/gtest.h>

#include "Downloader.h"
#include "LastUpdateRep.h"
#include "MediaMgr.h"
#include "ProgressWinCon.h"
#include "UpdateMediaWinCon.h"
#include "UpdateRig.h"

#include <QFile>
#include <QJsonDocument>

namespace {
// Where the support directory keeps the record. The table of early endings also polls for this
// file to exist, as its sign that an update has ended.
QString RecordPath(const UpdateRig &rig) { return LastUpdateRep::PathIn(rig.env.supportDir()); }

// A record that does not load fails the test through EXPECT, and an empty one is returned, because
// gtest's ASSERT macros cannot be used in a function that returns a value. Where a test expects
// Outcome::None, that load expectation is what tells a real record from an unreadable one.
LastUpdateRep RecordOnDisk(const UpdateRig &rig)
{
    LastUpdateRep record;
    EXPECT_TRUE(record.load(LastUpdateRep::PathIn(rig.env.supportDir())));
    return record;
}
}

// Fills a record by hand, saves it and reads it into a second object, so that the values compared
// come from the file. Then the same path is overwritten with documents that load has to refuse.
TEST(UpdateRecord, FileRoundTripAndFilesThatAreNoRecord)
{
    TestEnv env;
    LastUpdateRep record;
    // A fixed UTC time of whole seconds, so that the comparison after reading depends on neither
    // the clock nor the local time zone.
    const QDateTime start = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    record.begin(start);
    EXPECT_TRUE(record.isOpen());
    // Two calls are two files: 1000 + 24 gives the 1024 bytes expected below with a file count of
    // 2.
    record.addFetched(1000);
    record.addFetched(24);
    // Five more failures than the list holds. The count has to reach kListLimit + 5, the list has
    // to stop at kListLimit with bk_0 still first, and the text has to make up the difference with
    // "and 5 more".
    for (int i = 0; i < LastUpdateRep::kListLimit + 5; ++i)
        record.addFailed(QStringLiteral("Songs/bk_%1.m4v").arg(i), QStringLiteral("HTTP status 404"));
    record.addRemoved(QStringLiteral("Songs/sg_old.m4v"));
    record.setLeft(3, 1);
    record.end(LastUpdateRep::Outcome::FailedDownloads, start.addSecs(90));
    const QString path = LastUpdateRep::PathIn(env.supportDir());
    // An empty file already lies at the path, so save has to replace an existing file, not just
    // create one.
    ASSERT_TRUE(WriteFile(path, QByteArray()));
    ASSERT_TRUE(record.save(path));

    LastUpdateRep read;
    ASSERT_TRUE(read.load(path));
    EXPECT_EQ(read.startTime(), start);
    EXPECT_EQ(read.endTime(), start.addSecs(90));
    EXPECT_EQ(read.outcome(), LastUpdateRep::Outcome::FailedDownloads);
    EXPECT_EQ(read.filesFetched(), 2);
    EXPECT_EQ(read.bytesFetched(), 1024u);
    // The lists stay small; the counts stay whole.
    EXPECT_EQ(read.failedCount(), LastUpdateRep::kListLimit + 5);
    // ASSERT, because first() below must not be called on an empty list.
    ASSERT_EQ(read.failed().size(), LastUpdateRep::kListLimit);
    EXPECT_EQ(read.failed().first().path, "Songs/bk_0.m4v");
    EXPECT_EQ(read.failed().first().reason, "HTTP status 404");
    EXPECT_EQ(read.removed(), QStringList{"Songs/sg_old.m4v"});
    EXPECT_EQ(read.filesLeft(), 3);
    EXPECT_EQ(read.removalsLeft(), 1);
    EXPECT_TRUE(read.toText().contains("and 5 more"));
    EXPECT_TRUE(read.summaryLine().startsWith("Last update: "));
    EXPECT_TRUE(read.summaryLine().endsWith(QStringLiteral(" \u2014 failed downloads"))) << qPrintable(read.summaryLine());
    const QJsonObject json = QJsonDocument::fromJson(ReadFile(path)).object();
    EXPECT_EQ(json.value("outcome").toString(), "failed-downloads");
    // The default of true makes a missing or non-boolean "upToDate" fail as well, so this passes
    // only when the key is there and false.
    EXPECT_FALSE(json.value("upToDate").toBool(true));

    // Documents that are not a record, and one too large to read, leave the reader empty.
    const struct {
        const char *name;
        // The last entries differ from a good record in one point: an outcome with an unknown
        // word, no end, or too many bytes. The large one has a valid outcome and end, and its
        // filler alone is kMaxFileSize long, so the text around it takes it over the limit.
        QByteArray bytes;
    } bad[] = {{"empty", ""},
               {"not JSON", "Last update: yesterday"},
               {"an array", "[1,2]"},
               {"unknown outcome", R"({"outcome":"splendid","end":"2026-03-04T05:06:07Z"})"},
               {"no end", R"({"outcome":"up-to-date"})"},
               {"too large", "{\"outcome\":\"up-to-date\",\"end\":\"2026-03-04T05:06:07Z\",\"detail\":\""
                                 + QByteArray(LastUpdateRep::kMaxFileSize, 'x') + "\"}"}};
    for (const auto &b : bad) {
        ASSERT_TRUE(WriteFile(path, b.bytes));
        // A new reader for each document, so None shows that a refused load left nothing behind
        // from that document.
        LastUpdateRep r;
        EXPECT_FALSE(r.load(path)) << b.name;
        EXPECT_EQ(r.outcome(), LastUpdateRep::Outcome::None) << b.name;
    }
    LastUpdateRep missing;
    EXPECT_FALSE(missing.load(env.path("nowhere/LastUpdate.json")));
}

// Two updates in a row with auto-start on. The first ends with one file missing on the server, the
// second fetches it and removes an obsolete file, and each has to leave a record of its own.
TEST(UpdateRecord, RunWithAFailedFileThenTheFetchAndTheRemovalAreRecordedAndShown)
{
    UpdateRig rig;
    const int goodIndex = rig.addFile("Songs", "s_a_001", "m4v", "song one");
    rig.addFile("Songs", "s_a_404", "m4v", "not served yet");
    const SampleFile good = rig.file(goodIndex);
    ASSERT_TRUE(rig.publish());
    const SampleFile missing = rig.library.files().last();
    // Removed after publishing, so the catalogue still names the file and its download gets a 404.
    ASSERT_TRUE(rig.nginx.removeFile(rig.library.serverMediaPath(missing)));
    // A second of slack: a start time cut down to whole seconds still passes the comparison below.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    rig.launch(true);
    // The first check-in belongs to the update at launch, the second to the confirming update
    // after the run. The record is read once that one is at rest too.
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") >= 2; }, 20000));
    ASSERT_TRUE(rig.waitForRest());

    LastUpdateRep first = RecordOnDisk(rig);
    EXPECT_EQ(first.outcome(), LastUpdateRep::Outcome::FailedDownloads);
    EXPECT_GE(first.startTime(), before);
    EXPECT_GE(first.endTime(), first.startTime());
    EXPECT_EQ(first.filesFetched(), 1);
    // Marker and media bytes are added together although filesFetched is 1: a catalogue entry
    // counts as one file, whatever number of transfers it took.
    EXPECT_EQ(first.bytesFetched(), uint64_t(good.content.size() + rig.library.markerFileBytes(good).size()));
    ASSERT_EQ(first.failedCount(), 1);
    EXPECT_EQ(first.failed().first().path, missing.relativePath());
    EXPECT_EQ(first.failed().first().reason,
              QStringLiteral("HTTP 404 Not Found for /") + rig.library.serverMediaPath(missing));
    EXPECT_EQ(first.filesLeft(), 1);
    EXPECT_EQ(updateMediaWinCon->lastUpdateFld()->text(), first.summaryLine());
    EXPECT_TRUE(updateMediaWinCon->lastUpdateFld()->text().endsWith(QStringLiteral("\u2014 failed downloads")));

    // The file is served again and an obsolete one lies in the library: Check, the run, the removal and
    // the confirming update make one record.
    ASSERT_TRUE(rig.nginx.writeFile(rig.library.serverMediaPath(missing), missing.content));
    ASSERT_TRUE(WriteFile(rig.localMedia("Songs/sg_old.m4v"), "obsolete"));
    // Taken before check(), because the wait below is for two further check-ins: the check's own
    // and the confirming update's. No start() is needed, since the rig was launched with
    // auto-start.
    const int checkIns = rig.peer.count("checkIn");
    updateMediaWinCon->check();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") >= checkIns + 2; }, 20000));
    ASSERT_TRUE(rig.waitForRest());
    EXPECT_FALSE(QFile::exists(rig.localMedia("Songs/sg_old.m4v")));
    LastUpdateRep second = RecordOnDisk(rig);
    EXPECT_EQ(second.outcome(), LastUpdateRep::Outcome::UpToDate);
    EXPECT_EQ(second.filesFetched(), 1);
    EXPECT_EQ(second.failedCount(), 0);
    EXPECT_EQ(second.removed(), QStringList{"Songs/sg_old.m4v"});
    EXPECT_EQ(second.filesLeft(), 0);
    // Together with one fetched file and no failures, this shows a fresh record and not the first
    // one carried on.
    EXPECT_GE(second.startTime(), first.endTime());
    EXPECT_TRUE(updateMediaWinCon->lastUpdateFld()->text().endsWith(QStringLiteral("\u2014 up to date")));
}

// Each case prepares the rig, launches it without auto-start and brings the update to its end. A
// case that only looked must be found under lastCheck, a case with a run under the record's own
// outcome.
TEST(UpdateRecord, UpdatesThatEndBeforeAnyRun)
{
    const struct Case {
        const char *name;
        // Runs after publishing and before the launch, so the update meets the changed peer or
        // server from its first step.
        std::function<void(UpdateRig &)> setUp;
        // Ends the update, or waits until it ended; then the record is read.
        std::function<bool(UpdateRig &)> reachEnd;
        LastUpdateRep::Outcome outcome;
        // Without auto-start and without a run the update only looked: the last check's record.
        bool check = true;
    } cases[] = {
        {"on hold", [](UpdateRig &rig) { rig.peer.onHold = true; },
         [](UpdateRig &rig) { return WaitUntil([&] { return QFile::exists(RecordPath(rig)); }); },
         LastUpdateRep::Outcome::OnHold},
        {"inconsistent set", [](UpdateRig &rig) { rig.peer.dbStatus = [](const QJsonObject &) { return false; }; },
         [](UpdateRig &rig) { return WaitUntil([&] { return QFile::exists(RecordPath(rig)); }, 20000); },
         LastUpdateRep::Outcome::InconsistentSet},
        {"work left without auto-start", [](UpdateRig &) {}, [](UpdateRig &rig) { return rig.waitForRest(); },
         LastUpdateRep::Outcome::WorkLeft},
        {"cancelled run",
         [](UpdateRig &rig) {
             // The only song cannot be fetched and the pause before the next attempt is long, so
             // the run is still waiting when the test cancels it.
             rig.nginx.removeFile(rig.library.serverMediaPath(rig.library.files().first()));
             Deployment().retryPause = 600;
         },
         [](UpdateRig &rig) {
             // Cancelled while the failed file waits for its next attempt.
             if (!rig.waitForRest())
                 return false;
             updateMediaWinCon->start();
             if (!WaitUntil([] { return downloader->isWaiting(); }, 20000))
                 return false;
             progressWinCon->cancel();
             return WaitUntil([] { return !updateMediaWinCon->isDownloading(); });
         },
         LastUpdateRep::Outcome::Cancelled, false},
        {"interrupted by the program's end", [](UpdateRig &rig) { rig.peer.silent = true; },
         [](UpdateRig &rig) {
             // The silent peer counts the check-in but the update gets no further, so it is still
             // open when the program is told to end.
             if (!WaitUntil([&] { return rig.peer.count("checkIn") >= 1; }))
                 return false;
             // No wait follows, so the interrupted record has to be on disk by the time this call
             // returns.
             rig.app->applicationShouldTerminate();
             return true;
         },
         LastUpdateRep::Outcome::Interrupted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        rig.addFile("Songs", "s_a_001", "m4v", "a song");
        ASSERT_TRUE(rig.publish());
        // The inconsistent set is the one case launched without the databases in place, so its
        // update still has them to fetch.
        if (c.outcome != LastUpdateRep::Outcome::InconsistentSet) {
            ASSERT_TRUE(rig.installDatabasesLocally());
        }
        c.setUp(rig);
        rig.launch(false);
        ASSERT_TRUE(c.reachEnd(rig));
        const LastUpdateRep record = RecordOnDisk(rig);
        if (c.check) {
            // None here means that a check leaves the update's part of the record untouched. Its
            // result stands under lastCheck.
            EXPECT_EQ(record.outcome(), LastUpdateRep::Outcome::None) << "a check left an update's record";
            EXPECT_EQ(LastUpdateRep::OutcomeKey(record.lastCheck().outcome), LastUpdateRep::OutcomeKey(c.outcome));
        } else {
            EXPECT_EQ(LastUpdateRep::OutcomeKey(record.outcome()), LastUpdateRep::OutcomeKey(c.outcome));
            // The window's check before the run stays beside it.
            EXPECT_EQ(LastUpdateRep::OutcomeKey(record.lastCheck().outcome),
                      LastUpdateRep::OutcomeKey(LastUpdateRep::Outcome::WorkLeft));
            // The one published song: the databases were installed locally, the media file was
            // not.
            EXPECT_EQ(record.lastCheck().filesToDownload, 1);
        }
        // Holds for the cancelled run too, whose single file was missing on the server.
        EXPECT_EQ(record.filesFetched(), 0);
    }
}
