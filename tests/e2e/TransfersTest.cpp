// zelvo-update's transfers settings against the real nginx and zelvo-distserver: the free-space check.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "E2eWorld.h"
#include "TestSupport.h"

TEST(Transfers, RunThatDoesNotFitEndsWithBothFiguresAndFetchesNoMedia)
{
    E2eWorld world;
    // More room kept free than any volume has.
    world.setSetting(QStringLiteral("transfers/freeSpaceMargin"), QStringLiteral("1000000T"));
    QString problem;
    ASSERT_TRUE(world.start(&problem)) << problem.toStdString();
    UpdateRun run = world.runUpdate(world.firstRunArguments());
    ASSERT_TRUE(run.finished) << run.text().toStdString();
    EXPECT_EQ(run.exitCode, 1) << run.text().toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("not enough free space"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral(" needed (and "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral(" free"))) << run.err.toStdString();
    EXPECT_TRUE(world.mediaFilesOnDisk().isEmpty())
        << world.mediaFilesOnDisk().join(QStringLiteral(", ")).toStdString();
    for (const QString &path : world.servedPaths(0))
        EXPECT_TRUE(path.contains(QStringLiteral("/Databases/")) || path.endsWith(QStringLiteral("Languages.xml")))
            << path.toStdString();

    UpdateRun status = world.runUpdate({QStringLiteral("--status"), QStringLiteral("--json")}, 20000);
    EXPECT_EQ(status.exitCode, 1);
    EXPECT_EQ(QJsonDocument::fromJson(status.out.toUtf8()).object().value(QStringLiteral("outcome")).toString(),
              QStringLiteral("not-enough-space"))
        << status.out.toStdString();
}

TEST(Transfers, FourRecordsAtOnceFillTheLibraryAndTheSecondRunFindsItUpToDate)
{
    E2eWorld world;
    world.setSetting(QStringLiteral("transfers/parallel"), QStringLiteral("4"));
    QString problem;
    ASSERT_TRUE(world.start(&problem)) << problem.toStdString();
    UpdateRun fill = world.runUpdate(world.firstRunArguments());
    ASSERT_TRUE(fill.finished) << fill.text().toStdString();
    EXPECT_EQ(fill.exitCode, 0) << fill.text().toStdString();
    EXPECT_TRUE(world.libraryMatches(world.library()));
    // One line per finished file, as with one transfer.
    for (const SampleFile &f : world.library().files())
        EXPECT_TRUE(fill.err.contains(QStringLiteral("  done     ") + f.relativePath())) << f.relativePath().toStdString();
    // Each marker and media file of the media server was fetched once. The two requests of a record are in
    // flight at once on two connections, so the server may answer either first.
    const QStringList served = world.servedPaths(0);
    for (const SampleFile &f : world.library().files()) {
        if (f.viaPublisher)
            continue;
        const QString media = world.library().serverMediaPath(f);
        const QString marker = world.library().serverMarkerPath(f);
        EXPECT_EQ(served.count(media), 1) << media.toStdString();
        EXPECT_EQ(served.count(marker), 1) << marker.toStdString();
    }
    UpdateRun second = world.runUpdate({});
    EXPECT_EQ(second.exitCode, 0) << second.text().toStdString();
    EXPECT_EQ(world.servedPaths(0).size(), served.size());
}
