#include <gtest/gtest.h>

#include "Distributor.h"
#include "Log.h"
#include "MediaMgr.h"
#include "ProgressWinCon.h"
#include "SystemConfig.h"
#include "UpdateMediaWinCon.h"
#include "UpdateRig.h"

#include <QDir>

namespace {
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
    ASSERT_TRUE(rig.installLocally());
    LogCapture log;
    rig.launch(false);
    ASSERT_TRUE(rig.waitForRest());
    EXPECT_EQ(mediaMgr->step(), UpdateStep::ReadyForDownload);
    EXPECT_EQ(Steps(log), QList<int>({2, 3, 5, 6}));
    EXPECT_EQ(mediaMgr->files().size(), 3);
    EXPECT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());
    EXPECT_EQ(rig.peer.lastUpToDate(), 1);
    // Nothing was fetched; the check reported.
    const QStringList types = rig.peer.types();
    EXPECT_LT(types.indexOf("checkIn"), types.indexOf("mediaServer?"));
    EXPECT_LT(types.indexOf("mediaServer?"), types.indexOf("setUpToDate"));
    EXPECT_TRUE(rig.served().isEmpty());
    EXPECT_TRUE(updateMediaWinCon->startBtn()->isEnabled());
    EXPECT_TRUE(updateMediaWinCon->checkBtn()->isEnabled());
    EXPECT_EQ(updateMediaWinCon->downloadSourceFld()->text(), "Loopback nginx");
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
    EXPECT_EQ(Steps(log), QList<int>({2, 3, 4, 3, 5, 6}));
    EXPECT_EQ(rig.peer.count("mediaServer?"), 2);
    EXPECT_EQ(ReadFile(rig.localDatabase("Lookup.xml")), rig.library.lookupXML());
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
    rig.peer.dbStatus = [](const QJsonObject &) { return false; };
    LogCapture log;
    rig.launch(false);
    ASSERT_TRUE(WaitUntil([&] { return log.contains("ERROR: Downloaded inconsistent database set !!!"); }));
    Spin(100);
    EXPECT_EQ(mediaMgr->step(), UpdateStep::Idle);
    EXPECT_EQ(Steps(log), QList<int>({2, 3, 4, 3})) << "no step line for the tick of the error exit";
    EXPECT_EQ(updateMediaWinCon->downloadSummaryFld()->text(), "ERROR: Downloaded inconsistent database set");
    EXPECT_TRUE(updateMediaWinCon->checkBtn()->isEnabled());
    EXPECT_FALSE(updateMediaWinCon->startBtn()->isEnabled());
    EXPECT_FALSE(progressWinCon->isVisible());
    EXPECT_EQ(rig.peer.count("mediaServer?"), 2) << "the set is fetched once per update";
}

TEST(Sequencer, StartDuringAnyStepChecksOutBeforeTheNextCheckIn)
{
    UpdateRig rig;
    Library(rig);
    ASSERT_TRUE(rig.publish());
    rig.peer.approve = false;
    rig.launch(false);
    // Step 2: waiting for an approval that does not come.
    ASSERT_TRUE(WaitUntil([&] { return mediaMgr->step() == UpdateStep::WaitApproval && rig.peer.count("checkIn") == 1; }));
    rig.peer.clear();
    mediaMgr->start();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") == 1; }));
    EXPECT_EQ(rig.peer.types().first(), "checkOut");
    // Step 3: on hold shows the hold text, then a reply names the server.
    rig.peer.approve = true;
    rig.peer.onHold = true;
    rig.peer.clear();
    mediaMgr->start();
    ASSERT_TRUE(WaitUntil([&] { return distributor->status() == 1; }));
    EXPECT_EQ(mediaMgr->step(), UpdateStep::AskMediaServer);
    EXPECT_EQ(updateMediaWinCon->downloadSourceFld()->text(), "Media Distribution is on hold, try again later");
    EXPECT_EQ(rig.peer.types().first(), "checkOut");
    rig.peer.onHold = false;
    rig.peer.clear();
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
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") >= 2; }, 20000));
    ASSERT_TRUE(rig.waitForRest());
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
    ASSERT_TRUE(rig.nginx.removeFile(rig.library.serverMediaPath(rig.library.files().last())));
    rig.launch(true);
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") >= 2; }, 30000));
    ASSERT_TRUE(rig.waitForRest(30000));
    Spin(300);
    EXPECT_EQ(rig.peer.count("checkIn"), 2);
    EXPECT_EQ(rig.peer.lastUpToDate(), 0);
    EXPECT_EQ(mediaMgr->step(), UpdateStep::ReadyForDownload);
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
    rig.peer.dbStatus = [](const QJsonObject &) { return true; };
    rig.launch(false);
    ASSERT_TRUE(rig.waitForRest());
    EXPECT_EQ(mediaMgr->files().size(), 3);

    // The preferences window lays the library out anew for another system type.
    systemConfig->setSystemType(kSystemTypeAH);
    systemConfig->setupSystemDir();
    ASSERT_TRUE(systemConfig->ok());
    updateMediaWinCon->check();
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
    ASSERT_TRUE(WriteFile(work + "/Lookup.xml", rig.library.lookupXML()));
    const QString savedCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    ASSERT_TRUE(WriteFile(rig.env.supportDir() + "/SystemConfig.xml",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootElement>\n<systemType>KH  </systemType>\n"
                          "<languageAbbrev>ASL</languageAbbrev>\n<baseDir>relative/library</baseDir>\n</rootElement>\n"));
    LogCapture log;
    rig.app = std::make_unique<App>();
    rig.app->applicationDidFinishLaunching();
    EXPECT_FALSE(systemConfig->ok());
    EXPECT_TRUE(mediaMgr->indexFile()->fullPath().isEmpty());
    // The user asks for a check all the same.
    updateMediaWinCon->check();
    ASSERT_TRUE(WaitUntil([&] { return log.contains("MediaMgr no library layout: Lookup.xml not loaded"); }));
    QDir::setCurrent(savedCwd);
    ASSERT_TRUE(rig.waitForRest());
    EXPECT_EQ(mediaMgr->step(), UpdateStep::Idle);
    EXPECT_TRUE(mediaMgr->files().isEmpty());
    EXPECT_FALSE(log.contains("Loading Lookup.xml"));
    EXPECT_TRUE(updateMediaWinCon->checkBtn()->isEnabled());
    EXPECT_FALSE(updateMediaWinCon->startBtn()->isEnabled());
}
