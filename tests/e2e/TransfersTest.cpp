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
