/*
 * Runs the update window against a published sample library and checks what its start button
 * leaves on disk, in the log and in the update record. A test publishes records, puts a library in
 * place, adds stray files or directories, launches and waits for rest; by then the check has
 * filled the lists that start() works from. With nothing to download, start() removes the listed
 * files and sweeps empty directories before it returns, and a further check-in follows later. The
 * last test follows the Check and Start buttons through a check and a download.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Distributor.h"
#include "LibraryListing.h"
#include "Log.h"
#include "MediaMgr.h"
#include "UpdateMediaWinCon.h"
#include "UpdateRig.h"

#include <QDir>
#include <QFileInfo>

// The strays are planted before launch because the check at launch builds the removal list. Some
// test which tree a listed path is looked up in, the others which directories the sweep takes and
// which it leaves.
TEST(Removal, ObsoleteFilesAndOneLevelOfEmptyDirectories)
{
    UpdateRig rig;
    rig.addFile("Songs", "s_a_001", "m4v", "song one");
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.installLocally());
    // Not named by any record.
    ASSERT_TRUE(WriteFile(rig.localMedia("Songs/x.xml"), "in the media tree"));
    ASSERT_TRUE(WriteFile(rig.localMarker("Songs/x.xml"), "in the marker tree"));
    ASSERT_TRUE(WriteFile(rig.localMarker("Songs/y.m4v"), "media name in the marker tree"));
    ASSERT_TRUE(WriteFile(rig.localMedia("Old/z.m4v"), "obsolete"));
    ASSERT_TRUE(WriteFile(rig.localMedia("OnlyStore/.DS_Store"), "x"));
    ASSERT_TRUE(WriteFile(rig.localMedia("TwoHidden/.DS_Store"), "x"));
    ASSERT_TRUE(WriteFile(rig.localMedia("TwoHidden/.other"), "x"));
    ASSERT_TRUE(QDir().mkpath(rig.localMedia("Outer/Inner")));
    ASSERT_TRUE(WriteFile(rig.localMedia(".hidden"), "x"));
    rig.launch(false);
    ASSERT_TRUE(rig.waitForRest());
    // An empty download list is a precondition: start() then goes straight to the removal, and the
    // expectations right after it need no wait.
    ASSERT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());
    QStringList listed = updateMediaWinCon->deleteFiles();
    listed.sort();
    // Entries are paths relative to their tree, so the x.xml of the media tree and that of the
    // marker tree give the same text twice. The summary counts entries, not distinct paths, hence
    // 4. The hidden files and the empty directories are not in the list.
    EXPECT_EQ(listed, QStringList({"Old/z.m4v", "Songs/x.xml", "Songs/x.xml", "Songs/y.m4v"}));
    EXPECT_EQ(updateMediaWinCon->deleteSummaryFld()->text(), "Files and/or directories to be removed: 4");
    EXPECT_EQ(rig.peer.lastUpToDate(), 0) << "obsolete files make the library not up to date";

    LogCapture log;
    updateMediaWinCon->start();
    EXPECT_TRUE(log.contains("removeObsoleteFiles start"));
    EXPECT_TRUE(updateMediaWinCon->deleteFiles().isEmpty());
    // The extension alone decides the root.
    EXPECT_FALSE(QFileInfo::exists(rig.localMarker("Songs/x.xml")));
    // Both x.xml entries lead to the marker tree, so the first takes that copy, the second finds
    // nothing and the media tree's copy stays. In the same way y.m4v is looked for in the media
    // tree, where there is none, and its marker tree copy survives.
    EXPECT_TRUE(QFileInfo::exists(rig.localMedia("Songs/x.xml")));
    EXPECT_TRUE(QFileInfo::exists(rig.localMarker("Songs/y.m4v")));
    EXPECT_FALSE(QFileInfo::exists(rig.localMedia("Old/z.m4v")));
    // Directories: only ".DS_Store" inside is removed; another hidden file keeps it; one level per sweep.
    EXPECT_FALSE(QFileInfo::exists(rig.localMedia("OnlyStore")));
    EXPECT_TRUE(QFileInfo::exists(rig.localMedia("TwoHidden/.other")));
    EXPECT_FALSE(QFileInfo::exists(rig.localMedia("Outer/Inner")));
    // Outer still held Inner when the sweep reached it, so it would take another sweep to remove
    // it.
    EXPECT_TRUE(QFileInfo::exists(rig.localMedia("Outer")));
    EXPECT_FALSE(QFileInfo::exists(rig.localMedia("Old"))) << "emptied by this removal, then swept";
    EXPECT_TRUE(QFileInfo::exists(rig.localMedia(".hidden")));
    EXPECT_TRUE(QFileInfo::exists(rig.localMedia("Songs/s_a_001.m4v")));

    // The removal ends with a new update, which lists the media tree's x.xml again.
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") == 2; }));
    ASSERT_TRUE(rig.waitForRest());
    // The two entries left are the ones whose extension points to the other tree, so a repeated
    // removal would not clear them either.
    EXPECT_EQ(updateMediaWinCon->deleteFiles(), QStringList({"Songs/x.xml", "Songs/y.m4v"}));
}

// The record lists as removed only what the removal took away: not an entry that was gone already, nor
// one whose removal failed (its path leads into /proc, where nobody may remove a file, root included),
// which gets a line with the cause.
TEST(Removal, OnlyWhatWasTakenAwayIsListedAsRemoved)
{
    UpdateRig rig;
    rig.addFile("Songs", "s_a_001", "m4v", "song one");
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.installLocally());
    ASSERT_TRUE(WriteFile(rig.localMedia("Old/z.m4v"), "obsolete"));
    ASSERT_TRUE(WriteFile(rig.localMedia("Gone/a.m4v"), "removed by someone else"));
    ASSERT_TRUE(WriteFile(rig.localMedia("Stuck/status"), "cannot be removed"));
    rig.launch(false);
    ASSERT_TRUE(rig.waitForRest());
    QStringList listed = updateMediaWinCon->deleteFiles();
    listed.sort();
    ASSERT_EQ(listed, QStringList({"Gone/a.m4v", "Old/z.m4v", "Stuck/status"}));

    // The disk is changed only after the check has listed all three paths, so start() works from
    // entries that no longer match it.
    ASSERT_TRUE(QFile::remove(rig.localMedia("Gone/a.m4v")));
    ASSERT_TRUE(QDir(rig.localMedia("Stuck")).removeRecursively());
    // Stuck/status now resolves to /proc/self/status, which exists but cannot be unlinked. The
    // real directory has to go first, since a link cannot be made over an existing name.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self"), rig.localMedia("Stuck")));
    LogCapture log;
    updateMediaWinCon->start();
    EXPECT_EQ(updateMediaWinCon->updateRecord().removed(), QStringList({"Old/z.m4v"}));
    EXPECT_FALSE(QFileInfo::exists(rig.localMedia("Old/z.m4v")));
    EXPECT_TRUE(log.contains("deleteFilesNotInDatabase: could not remove " + rig.localMedia("Stuck/status").toStdString()));
}

TEST(Removal, ADirectoryBeyondTheListingDepthIsNeverSwept)
{
    UpdateRig rig;
    // A catalogued file further down than the listing descends, and one level above that bound.
    QStringList deep;
    // The depth is derived from the listing's own bound, so the test still reaches past it if the
    // constant changes.
    for (int i = 0; i < kMaxListingDepth + 3; ++i)
        deep.append(QStringLiteral("d"));
    const QString deepDir = deep.join(QLatin1Char('/'));
    rig.addFile(deepDir, "s_a_001", "m4v", "deep song");
    // This directory is an ancestor of deepDir, four levels higher, so both files hang on one
    // chain of directories.
    rig.addFile(deep.mid(0, kMaxListingDepth - 1).join(QLatin1Char('/')), "s_a_002", "m4v", "song at the bound");
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.installLocally());
    ASSERT_TRUE(WriteFile(rig.localMedia("Old/z.m4v"), "obsolete"));
    ASSERT_TRUE(QDir().mkpath(rig.localMedia("Empty")));
    rig.launch(false);
    ASSERT_TRUE(rig.waitForRest());
    ASSERT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());
    ASSERT_EQ(updateMediaWinCon->deleteFiles(), QStringList({"Old/z.m4v"}));

    LogCapture log;
    updateMediaWinCon->start();
    EXPECT_TRUE(log.contains("removeObsoleteFiles end"));
    EXPECT_FALSE(QFileInfo::exists(rig.localMedia("Old/z.m4v")));
    EXPECT_FALSE(QFileInfo::exists(rig.localMedia("Empty"))) << "a directory listed to its end is still swept";
    EXPECT_EQ(ReadFile(rig.localMedia(deepDir + "/s_a_001.m4v")), "deep song");
    EXPECT_TRUE(QFileInfo::exists(rig.localMedia(deep.mid(0, kMaxListingDepth - 1).join('/') + "/s_a_002.m4v")));
    // Only one directory on the chain is cut off by the bound, so the notice comes once. A
    // directory whose contents were not listed must not pass for an empty one, or the catalogued
    // song below it would be lost.
    EXPECT_EQ(log.count("not listed to its end"), 1);
    // The log is searched for a piece of text, so this prefix also matches the removal of a
    // directory further down the chain.
    EXPECT_FALSE(log.contains("Removing directory: " + rig.localMedia(deep.mid(0, 10).join('/')).toStdString()));
}

TEST(Removal, NothingToRemoveStillStartsANewUpdate)
{
    UpdateRig rig;
    rig.addFile("Songs", "s_a_001", "m4v", "song one");
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.installLocally());
    // An empty directory is what a sweep would take, so its survival shows that none ran. It does
    // not count against the library either: the last check-in reports 1, up to date.
    ASSERT_TRUE(QDir().mkpath(rig.localMedia("Empty")));
    rig.launch(false);
    ASSERT_TRUE(rig.waitForRest());
    ASSERT_TRUE(updateMediaWinCon->deleteFiles().isEmpty());
    LogCapture log;
    updateMediaWinCon->start();
    EXPECT_FALSE(log.contains("removeObsoleteFiles start"));
    EXPECT_TRUE(QFileInfo::exists(rig.localMedia("Empty"))) << "the sweep runs only when there are files to delete";
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") == 2; }));
    ASSERT_TRUE(rig.waitForRest());
    EXPECT_EQ(rig.peer.lastUpToDate(), 1);
}

TEST(Controls, ButtonsFollowTheSequencerAndTheRun)
{
    UpdateRig rig;
    rig.addFile("Songs", "s_a_001", "m4v", "song one");
    rig.addFile("Songs", "s_a_002", "m4v", "song two");
    ASSERT_TRUE(rig.publish());
    // Set before launch so that the first check-in gets no reply and the sequencer stays in
    // WaitApproval, where the buttons can be examined at leisure.
    rig.peer.silent = true;
    rig.launch(false);
    ASSERT_TRUE(WaitUntil([&] { return mediaMgr->step() == UpdateStep::WaitApproval; }));
    EXPECT_TRUE(updateMediaWinCon->checkBtn()->isEnabled());
    EXPECT_FALSE(updateMediaWinCon->startBtn()->isEnabled());
    rig.peer.silent = false;
    // Check's state whenever the sequencer leaves the database fetch (step 4).
    std::vector<bool> checkEnabledAfterFetch;
    UpdateStep previousStep = mediaMgr->step();
    QObject::connect(mediaMgr, &MediaMgr::stepChanged, [&](UpdateStep step) {
        // The button is sampled inside the signal, at the moment the step changes; after
        // waitForRest() it would be enabled again and the disabled phase missed.
        if (previousStep == UpdateStep::FetchDatabases && step != UpdateStep::FetchDatabases)
            checkEnabledAfterFetch.push_back(updateMediaWinCon->checkBtn()->isEnabled());
        previousStep = step;
    });
    updateMediaWinCon->check();
    // Fetching the databases disables Check until the check has finished.
    ASSERT_TRUE(rig.waitForRest());
    // Exactly one entry: the fetch was left once, with Check still disabled.
    EXPECT_EQ(checkEnabledAfterFetch, std::vector<bool>({false}));
    EXPECT_TRUE(updateMediaWinCon->checkBtn()->isEnabled());
    EXPECT_TRUE(updateMediaWinCon->startBtn()->isEnabled());
    // Nothing was installed locally, so both records are listed.
    ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 2);

    // Choosing none and pressing Start starts nothing; the summary shows 0.
    updateMediaWinCon->uncheckAll();
    EXPECT_EQ(updateMediaWinCon->downloadSummaryFld()->text(), "Files to be downloaded: 0 of 2");
    updateMediaWinCon->start();
    EXPECT_FALSE(updateMediaWinCon->isDownloading());
    // Still 2, the unanswered check-in of the launch and the one from check(). A list with rows
    // but none chosen starts no new update, unlike an empty list.
    EXPECT_EQ(rig.peer.count("checkIn"), 2);

    // One chosen through the list's check box; during the run both buttons are off.
    UpdatedFilesModel *model = updateMediaWinCon->updatedFilesModel();
    ASSERT_TRUE(model->setData(model->index(1, UpdatedFilesModel::ShouldDownloadColumn), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(updateMediaWinCon->downloadSummaryFld()->text(), "Files to be downloaded: 1 of 2");
    // The name is taken before the run, because the check that follows it fills the list anew and
    // row 1 may then be another record or gone.
    const QString chosen = model->recordAt(1)->fileName();
    updateMediaWinCon->start();
    EXPECT_TRUE(updateMediaWinCon->isDownloading());
    EXPECT_FALSE(updateMediaWinCon->checkBtn()->isEnabled());
    EXPECT_FALSE(updateMediaWinCon->startBtn()->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") == 3; }));
    ASSERT_TRUE(rig.waitForRest());
    ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 1);
    EXPECT_NE(updateMediaWinCon->updatedFiles().first()->fileName(), chosen);
    EXPECT_TRUE(updateMediaWinCon->updatedFiles().first()->shouldDownload()) << "a new check chooses every row again";
}
