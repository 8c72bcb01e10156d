// The free-space check before a download run, against the real volume of the test's library (statvfs)
// and nginx.
#include <gtest/gtest.h>

#include "Conversions.h"
#include "LastUpdateRep.h"
#include "MediaMgr.h"
#include "SystemConfig.h"
#include "UpdateMediaWinCon.h"
#include "UpdateRig.h"

TEST(FreeSpace, ReplacedFilesCountOnlyTheirGrowth)
{
    UpdateRig rig;
    rig.addFile("Songs", "sg_grow", "m4v", "eight by");          // 3 bytes on disk: grows by 5
    rig.addFile("Songs", "sg_shrink", "m4v", "ab");               // 6 bytes on disk: needs nothing
    rig.addFile("Songs", "sg_new", "m4v", "a new song file");     // not on disk: all 15
    rig.addFile("Songs", "sg_empty", "m4v", QByteArray());        // size 0: never fetched
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.installDatabasesLocally());
    ASSERT_TRUE(WriteFile(rig.localMedia("Songs/sg_grow.m4v"), "old"));
    ASSERT_TRUE(WriteFile(rig.localMedia("Songs/sg_shrink.m4v"), "longer"));
    rig.launch(false);
    ASSERT_TRUE(rig.waitForRest());
    ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 4);
    EXPECT_EQ(UpdateMediaWinCon::BytesNeeded(updateMediaWinCon->updatedFiles()), 5u + 0u + 15u);
    // Beside the required space the window shows the volume's free space.
    uint64_t free = 0;
    ASSERT_TRUE(UpdateMediaWinCon::FreeSpaceOf(systemConfig->mediaDir(), &free));
    EXPECT_GT(free, 0u);
    EXPECT_TRUE(updateMediaWinCon->freeSpaceFld()->text().startsWith("Free space: "))
        << qPrintable(updateMediaWinCon->freeSpaceFld()->text());
    // A directory that does not exist yet is judged by its nearest existing parent.
    uint64_t parentFree = 0;
    EXPECT_TRUE(UpdateMediaWinCon::FreeSpaceOf(rig.baseDir() + "/not/yet/there", &parentFree));
}

TEST(FreeSpace, RunThatDoesNotFitDoesNotStartAndSaysBothFigures)
{
    UpdateRig rig;
    SampleFile &song = rig.file(rig.addFile("Songs", "sg_001", "m4v", "a song that needs room"));
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.installDatabasesLocally());
    // More room kept free than any volume has.
    rig.env.settings().freeSpaceMargin = quint64(1) << 62;
    rig.launch(true);
    ASSERT_TRUE(rig.waitForRest());
    const int served = int(rig.served().size());
    for (const QString &line : rig.served())
        EXPECT_FALSE(line.contains(song.fileName)) << qPrintable(line);
    EXPECT_FALSE(updateMediaWinCon->isDownloading());
    EXPECT_EQ(updateMediaWinCon->updatedFiles().size(), 1);
    ASSERT_EQ(rig.alerts.alerts().size(), 1);
    const AlertRecord alert = rig.alerts.alerts().first();
    const QString needed = StringFromFileSize(double(song.content.size()));
    EXPECT_TRUE(alert.info.contains(needed)) << qPrintable(alert.info);
    EXPECT_TRUE(alert.info.contains("free")) << qPrintable(alert.info);
    EXPECT_TRUE(updateMediaWinCon->spaceShortage().contains(needed)) << qPrintable(updateMediaWinCon->spaceShortage());
    LastUpdateRep record;
    ASSERT_TRUE(record.load(LastUpdateRep::PathIn(rig.env.supportDir())));
    EXPECT_EQ(record.outcome(), LastUpdateRep::Outcome::NotEnoughSpace);
    EXPECT_EQ(record.detail(), updateMediaWinCon->spaceShortage());

    // With room the same Start fetches the file.
    rig.env.settings().freeSpaceMargin = 0;
    updateMediaWinCon->start();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") >= 2; }, 20000));
    ASSERT_TRUE(rig.waitForRest());
    EXPECT_TRUE(updateMediaWinCon->spaceShortage().isEmpty());
    EXPECT_GT(int(rig.served().size()), served);
    EXPECT_EQ(ReadFile(rig.localMedia(song.relativePath())), song.content);
}
