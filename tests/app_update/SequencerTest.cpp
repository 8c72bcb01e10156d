/*
 * Drives the update sequencer through a whole App, with the rig standing in for the distribution
 * peer and the media server. An update checks in, waits for approval, asks for a media server,
 * fetches the databases when they are reported old and then asks again, checks the files and rests
 * until a run is started. Tests fill and publish a library first and launch after that, because
 * the launch starts the first update. They follow it through the step numbers in the log, through
 * the signals of the sequencer or through the messages the peer received. The last two tests hold
 * the clock still to separate the effect of events from that of ticks.
 */
#include <gtest/gtest.h>

#include "Distributor.h"
#include "Log.h"
#include "MediaMgr.h"
#include "ProgressWinCon.h"
#include "SystemConfig.h"
#include "UpdateMediaWinCon.h"
#include "UpdateRig.h"
#include "Clock.h"

#include <QDir>
#include <functional>

namespace {
// The counts of 3 in the tests below come from these records: one in a plain folder, one in a
// nested folder and one with no folder at all. Adding a record here changes those expectations.
void Library(UpdateRig &rig)
{
    rig.addFile("Songs", "s_a_001", "m4v", "song one");
    rig.addFile("Bible/Chapters/Genesis", "bk_01_ASL_1_001", "m4v", "chapter one");
    rig.addFile(QString(), "top", "jpg", "a picture");
}
}

TEST(Sequencer, CurrentDatabasesCheckAndRest)
{
    UpdateRig rig;
    Library(rig);
    ASSERT_TRUE(rig.publish());
    // Local databases and files equal to the published ones let the update skip the fetch step.
    ASSERT_TRUE(rig.installLocally());
    LogCapture log;
    rig.launch(false);
    ASSERT_TRUE(rig.waitForRest());
    EXPECT_EQ(mediaMgr->step(), UpdateStep::ReadyForDownload);
    // Step 4, the database fetch, is absent: 2 waits for approval, 3 asks for the media server, 5
    // checks and 6 rests.
    EXPECT_EQ(Steps(log), QList<int>({2, 3, 5, 6}));
    EXPECT_EQ(mediaMgr->files().size(), 3);
    EXPECT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());
    EXPECT_EQ(rig.peer.lastUpToDate(), 1);
    // Nothing was fetched; the check reported.
    const QStringList types = rig.peer.types();
    EXPECT_LT(types.indexOf("checkIn"), types.indexOf("mediaServer?"));
    EXPECT_LT(types.indexOf("mediaServer?"), types.indexOf("setUpToDate"));
    // Neither a database nor a marker or media file was asked of the media server.
    EXPECT_TRUE(rig.served().isEmpty());
    EXPECT_TRUE(updateMediaWinCon->startBtn()->isEnabled());
    EXPECT_TRUE(updateMediaWinCon->checkBtn()->isEnabled());
    EXPECT_EQ(updateMediaWinCon->downloadSourceFld()->text(), "Loopback nginx");
    // The summary counts the files that need downloading, not the catalogue, which holds three
    // records here.
    EXPECT_EQ(updateMediaWinCon->downloadSummaryFld()->text(), "Files to be downloaded: 0 of 0");
}

TEST(Sequencer, OutOfDateDatabasesAreFetchedThenChecked)
{
    UpdateRig rig;
    Library(rig);
    ASSERT_TRUE(rig.publish());
    LogCapture log;
    rig.launch(false);
    ASSERT_TRUE(rig.waitForRest());
    // The first reply in step 3 calls the databases old, step 4 fetches them, and step 3 asks
    // again before the check may begin. The two 3s match the two mediaServer? messages counted
    // below.
    EXPECT_EQ(Steps(log), QList<int>({2, 3, 4, 3, 5, 6}));
    EXPECT_EQ(rig.peer.count("mediaServer?"), 2);
    EXPECT_EQ(ReadFile(rig.localDatabase("Lookup.xml")), rig.library.lookupXML());
    // Only the databases were fetched, so every record of the library is still missing its files.
    EXPECT_EQ(updateMediaWinCon->updatedFiles().size(), 3);
    EXPECT_EQ(rig.peer.lastUpToDate(), 0);
    EXPECT_EQ(updateMediaWinCon->downloadSummaryFld()->text(), "Files to be downloaded: 3 of 3");
    EXPECT_TRUE(updateMediaWinCon->startBtn()->isEnabled());
}

TEST(Sequencer, OutOfDateTwiceEndsWithTheErrorExit)
{
    UpdateRig rig;
    Library(rig);
    ASSERT_TRUE(rig.publish());
    // The peer calls any set old, including the one just fetched, so the second reply in step 3
    // must end the update instead of leading to another fetch.
    rig.peer.dbStatus = [](const QJsonObject &) { return false; };
    LogCapture log;
    rig.launch(false);
    ASSERT_TRUE(WaitUntil([&] { return log.contains("ERROR: Downloaded inconsistent database set !!!"); }));
    // Leaves time for a wrongly continued update to show itself before the resting state is
    // examined.
    Spin(100);
    EXPECT_EQ(mediaMgr->step(), UpdateStep::Idle);
    EXPECT_EQ(Steps(log), QList<int>({2, 3, 4, 3})) << "no step line for the tick of the error exit";
    EXPECT_EQ(updateMediaWinCon->downloadSummaryFld()->text(), "ERROR: Downloaded inconsistent database set");
    EXPECT_TRUE(updateMediaWinCon->checkBtn()->isEnabled());
    EXPECT_FALSE(updateMediaWinCon->startBtn()->isEnabled());
    EXPECT_FALSE(progressWinCon->isVisible());
    // One question before the fetch and one after it; a third would mean the sequencer had gone
    // round again.
    EXPECT_EQ(rig.peer.count("mediaServer?"), 2) << "the set is fetched once per update";
}

TEST(Sequencer, StartDuringAnyStepChecksOutBeforeTheNextCheckIn)
{
    UpdateRig rig;
    Library(rig);
    ASSERT_TRUE(rig.publish());
    // Withholding approval keeps the sequencer in step 2, so the next start interrupts an update
    // that is under way.
    rig.peer.approve = false;
    rig.launch(false);
    // Step 2: waiting for an approval that does not come.
    ASSERT_TRUE(WaitUntil([&] { return mediaMgr->step() == UpdateStep::WaitApproval && rig.peer.count("checkIn") == 1; }));
    // Emptying the record makes the first message seen afterwards the first one of the new start.
    // The same is done before each restart below.
    rig.peer.clear();
    mediaMgr->start();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") == 1; }));
    EXPECT_EQ(rig.peer.types().first(), "checkOut");
    // Step 3: on hold shows the hold text, then a reply names the server.
    rig.peer.approve = true;
    // Approval now passes, but the hold keeps the update in step 3, which gives a second step to
    // interrupt.
    rig.peer.onHold = true;
    rig.peer.clear();
    mediaMgr->start();
    ASSERT_TRUE(WaitUntil([&] { return distributor->status() == 1; }));
    EXPECT_EQ(mediaMgr->step(), UpdateStep::AskMediaServer);
    EXPECT_EQ(updateMediaWinCon->downloadSourceFld()->text(), "Media Distribution is on hold, try again later");
    EXPECT_EQ(rig.peer.types().first(), "checkOut");
    rig.peer.onHold = false;
    rig.peer.clear();
    // This restart goes through the window's check rather than the sequencer's start, and must
    // check out first just the same.
    updateMediaWinCon->check();
    ASSERT_TRUE(rig.waitForRest());
    EXPECT_EQ(rig.peer.types().first(), "checkOut");
    EXPECT_EQ(updateMediaWinCon->downloadSourceFld()->text(), "Loopback nginx");
}

TEST(Sequencer, AutoStartRunsOnceAndTheConfirmingUpdateRests)
{
    UpdateRig rig;
    Library(rig);
    ASSERT_TRUE(rig.publish());
    LogCapture log;
    rig.launch(true);
    // The second check-in belongs to the confirming update that follows the automatic run.
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") >= 2; }, 20000));
    ASSERT_TRUE(rig.waitForRest());
    // A second automatic run would lead to a third check-in, so time is given for one to appear
    // before counting.
    Spin(300);
    EXPECT_EQ(rig.peer.count("checkIn"), 2) << "one run, one confirming update";
    EXPECT_EQ(rig.peer.lastUpToDate(), 1);
    EXPECT_EQ(mediaMgr->step(), UpdateStep::ReadyForDownload);
    EXPECT_TRUE(updateMediaWinCon->startBtn()->isEnabled());
    for (const SampleFile &f : rig.library.files())
        EXPECT_EQ(ReadFile(rig.localMedia(f.relativePath())), f.content) << qPrintable(f.relativePath());
}

TEST(Sequencer, AutoStartWithAFileThatKeepsFailingRests)
{
    UpdateRig rig;
    Library(rig);
    rig.addFile("Songs", "s_a_002", "m4v", "never served");
    ASSERT_TRUE(rig.publish());
    // The record stays in the published catalogue while its media file is gone, so each attempt to
    // fetch it fails.
    ASSERT_TRUE(rig.nginx.removeFile(rig.library.serverMediaPath(rig.library.files().last())));
    rig.launch(true);
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") >= 2; }, 30000));
    ASSERT_TRUE(rig.waitForRest(30000));
    Spin(300);
    // The confirming update still finds a file to download, yet must not start another run, or a
    // file that keeps failing would repeat the cycle without end.
    EXPECT_EQ(rig.peer.count("checkIn"), 2);
    EXPECT_EQ(rig.peer.lastUpToDate(), 0);
    EXPECT_EQ(mediaMgr->step(), UpdateStep::ReadyForDownload);
    // Of the four records three were fetched, and only the failing one remains listed.
    ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 1);
    EXPECT_EQ(updateMediaWinCon->updatedFiles().first()->fileName(), "s_a_002");
    EXPECT_TRUE(updateMediaWinCon->startBtn()->isEnabled());
    EXPECT_FALSE(rig.alerts.alerts().isEmpty()) << "the downloader reports the failure";
}

TEST(Sequencer, AutoStartWithNothingToDoDoesNothing)
{
    UpdateRig rig;
    Library(rig);
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.installLocally());
    rig.launch(true);
    ASSERT_TRUE(rig.waitForRest());
    Spin(300);
    // With no files to fetch there is no run, and so no confirming update with a second check-in.
    EXPECT_EQ(rig.peer.count("checkIn"), 1);
    EXPECT_EQ(rig.peer.count("setUpToDate"), 1);
    EXPECT_EQ(rig.peer.lastUpToDate(), 1);
}

TEST(Sequencer, TheCatalogueFollowsTheLayoutOfTheLastSetup)
{
    UpdateRig rig;
    Library(rig);
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.installLocally());
    // Another system's tree in the same base directory holds a catalogue of one record.
    SampleLibrary other;
    SampleFile f;
    f.relPath = QStringLiteral("Songs");
    f.fileName = QStringLiteral("s_b_001");
    f.suffix = QStringLiteral("m4v");
    f.content = "other song";
    f.modDate = QDateTime(QDate(2016, 1, 2), QTime(3, 4, 5), Qt::UTC);
    other.add(f);
    ASSERT_TRUE(WriteFile(rig.baseDir() + "/AH/ASL/Databases/Lookup.xml", other.lookupXML()));
    // Every set counts as current, so no fetch replaces the planted catalogue and its single
    // record can be recognised after the switch.
    rig.peer.dbStatus = [](const QJsonObject &) { return true; };
    rig.launch(false);
    ASSERT_TRUE(rig.waitForRest());
    EXPECT_EQ(mediaMgr->files().size(), 3);

    // The preferences window lays the library out anew for another system type.
    systemConfig->setSystemType(kSystemTypeAH);
    // The type has to be set first, since the layout is built from it. The check that follows must
    // then read the index from the new place.
    systemConfig->setupSystemDir();
    ASSERT_TRUE(systemConfig->ok());
    updateMediaWinCon->check();
    // The count falling from 3 to 1 shows that the old catalogue was replaced, not added to.
    ASSERT_TRUE(WaitUntil([&] { return mediaMgr->files().size() == 1; }));
    EXPECT_EQ(mediaMgr->files().first()->fileName(), "s_b_001");
    EXPECT_EQ(mediaMgr->indexFile()->fullPath(), rig.baseDir() + "/AH/ASL/Databases/Lookup.xml");
}

TEST(Sequencer, NoIndexIsLoadedWithoutALayout)
{
    UpdateRig rig;
    Library(rig);
    ASSERT_TRUE(rig.publish());
    rig.peer.dbStatus = [](const QJsonObject &) { return true; };
    // A foreign catalogue in the working directory.
    const QString work = rig.env.path("work");
    // A bare file name resolves against the working directory, so with no layout path in front of
    // it this file would be the one loaded.
    ASSERT_TRUE(WriteFile(work + "/Lookup.xml", rig.library.lookupXML()));
    const QString savedCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    // A relative library path is not accepted as a layout, which leaves the configuration not ok
    // and the index path empty.
    ASSERT_TRUE(rig.env.writeSystemConfig(QStringLiteral("relative/library")));
    LogCapture log;
    rig.app = std::make_unique<App>();
    rig.app->applicationDidFinishLaunching();
    EXPECT_FALSE(systemConfig->ok());
    EXPECT_TRUE(mediaMgr->indexFile()->fullPath().isEmpty());
    // The user asks for a check all the same.
    updateMediaWinCon->check();
    ASSERT_TRUE(WaitUntil([&] { return log.contains("MediaMgr no library layout: Lookup.xml not loaded"); }));
    // The directory is restored only after the refusal was logged, so the foreign catalogue was
    // within reach when the index would have been loaded.
    QDir::setCurrent(savedCwd);
    ASSERT_TRUE(rig.waitForRest());
    // Without a catalogue there is nothing to download, so the update ends idle with only a new
    // check on offer, not in the step that waits for a run.
    EXPECT_EQ(mediaMgr->step(), UpdateStep::Idle);
    EXPECT_TRUE(mediaMgr->files().isEmpty());
    EXPECT_FALSE(log.contains("Loading Lookup.xml"));
    EXPECT_TRUE(updateMediaWinCon->checkBtn()->isEnabled());
    EXPECT_FALSE(updateMediaWinCon->startBtn()->isEnabled());
}

// The clock stands still for the whole update: no tick fires, and each step follows the event it waits
// for (the approval, the media-server reply, each fetched file, the finished check).
TEST(Sequencer, EventsAloneCarryTheUpdateThroughItsStepsToItsOutcome)
{
    using S = UpdateStep;
    using K = UpdateOutcome::Kind;
    const struct
    {
        const char *name;
        // Runs after publishing and before the launch, so a case can install files, replace what
        // is served or change the peer's answers. Returning false fails the case.
        std::function<bool(UpdateRig &)> setUp;
        QList<UpdateStep> steps;
        K outcome;
        const char *cause; // part of the outcome's cause
    } cases[] = {
        {"current databases, current files", [](UpdateRig &rig) { return rig.installLocally(); },
         {S::CheckIn, S::WaitApproval, S::AskMediaServer, S::Check, S::ReadyForDownload}, K::UpToDate, ""},
        {"current databases, files missing", [](UpdateRig &rig) { return rig.installDatabasesLocally(); },
         {S::CheckIn, S::WaitApproval, S::AskMediaServer, S::Check, S::ReadyForDownload}, K::NotUpToDate, ""},
        {"out-of-date databases", [](UpdateRig &) { return true; },
         {S::CheckIn, S::WaitApproval, S::AskMediaServer, S::FetchDatabases, S::AskMediaServer, S::Check,
          S::ReadyForDownload},
         K::NotUpToDate, ""},
        {"a set that stays out of date",
         [](UpdateRig &rig) {
             rig.peer.dbStatus = [](const QJsonObject &) { return false; };
             return true;
         },
         {S::CheckIn, S::WaitApproval, S::AskMediaServer, S::FetchDatabases, S::AskMediaServer, S::Idle}, K::InconsistentSet,
         ""},
        {"a set whose index does not parse",
         [](UpdateRig &rig) {
             // Overwrites the published index with XML that breaks off. The fetched set is refused
             // on parsing, so this case ends from the fetch step without a second question to the
             // peer.
             return rig.nginx.writeFile(rig.library.serverDatabasesDir() + QStringLiteral("/Lookup.xml"), "<Lookup><Files>");
         },
         {S::CheckIn, S::WaitApproval, S::AskMediaServer, S::FetchDatabases, S::Idle}, K::UnusableSet,
         "Lookup.xml does not parse"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the rig, so it is in place when the app is built and is destroyed only
        // after the rig.
        ManualClock clock;
        UpdateRig rig;
        Library(rig);
        ASSERT_TRUE(rig.publish());
        ASSERT_TRUE(c.setUp(rig));
        QList<UpdateStep> steps;
        QList<UpdateOutcome> outcomes;
        rig.launch(false);
        // These connections can follow the launch because the start is only queued; the step
        // already reached is added by hand below.
        QObject::connect(mediaMgr, &MediaMgr::stepChanged, [&](UpdateStep s) { steps.append(s); });
        QObject::connect(mediaMgr, &MediaMgr::ended, [&](const UpdateOutcome &o) { outcomes.append(o); });
        // The launch's start is queued: nothing has happened yet.
        steps.append(mediaMgr->step());
        ASSERT_TRUE(WaitUntil([&] { return !outcomes.isEmpty(); }));
        // Gives a second outcome or a stray step the chance to appear, as exactly one outcome is
        // expected.
        Spin(50);
        // Time never moved, so no tick can have carried the update forward.
        EXPECT_EQ(clock.now(), 0);
        EXPECT_EQ(steps, c.steps);
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_EQ(outcomes.first().kind, c.outcome);
        EXPECT_TRUE(outcomes.first().cause.contains(QLatin1String(c.cause))) << outcomes.first().cause.toStdString();
        EXPECT_EQ(mediaMgr->step(), c.steps.last());
    }
}

// A reply moves the sequencer on the moment it comes; the tick only follows up.
TEST(Sequencer, AReplyMovesOnWithoutATick)
{
    const struct
    {
        const char *held;
        UpdateStep waiting, next;
    } cases[] = {
        {"checkIn", UpdateStep::WaitApproval, UpdateStep::AskMediaServer},
        {"mediaServer?", UpdateStep::AskMediaServer, UpdateStep::Check},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.held);
        ManualClock clock;
        UpdateRig rig;
        Library(rig);
        ASSERT_TRUE(rig.publish());
        // With current databases the media-server reply leads straight to the check; otherwise the
        // second case would go on to the fetch step.
        ASSERT_TRUE(rig.installLocally());
        // The peer keeps back its reply to this one message, which parks the sequencer in the step
        // that waits for it.
        rig.peer.late = {QString::fromLatin1(c.held)};
        rig.launch(false);
        QList<UpdateStep> steps;
        QObject::connect(mediaMgr, &MediaMgr::stepChanged, [&](UpdateStep s) { steps.append(s); });
        ASSERT_TRUE(WaitUntil([&] { return rig.peer.heldCount() == 1; }));
        Spin(50);
        ASSERT_EQ(mediaMgr->step(), c.waiting);
        // Ticks while the reply is held change nothing.
        clock.advance(300);
        EXPECT_EQ(mediaMgr->step(), c.waiting);
        // Taken after the ticks above, so that the final comparison covers only the time since the
        // release.
        const qint64 at = clock.now();
        // Drops the steps that led to the wait, so the first one recorded next is the move the
        // reply caused.
        steps.clear();
        rig.peer.releaseHeld();
        EXPECT_TRUE(WaitUntil([&] { return !steps.isEmpty(); }));
        EXPECT_EQ(steps.first(), c.next);
        // An unchanged clock shows that the reply itself moved the step, not a tick that happened
        // to follow it.
        EXPECT_EQ(clock.now(), at);
    }
}
