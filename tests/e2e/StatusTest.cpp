// zelvo-update --status: the record the real program left after its updates against nginx and the real
// zelvo-distserver.
#include <gtest/gtest.h>

#include <QFile>
#include <csignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "E2eWorld.h"
#include "TestSupport.h"

namespace {
// Runs the real program once per call and parses its standard output alone. The exit code goes out
// through exitCode, which must point to a real int, because a query can report "not up to date" by
// its code and still print valid JSON.
QJsonObject StatusJson(E2eWorld &world, int *exitCode)
{
    UpdateRun run = world.runUpdate({QStringLiteral("--status"), QStringLiteral("--json")}, 20000);
    *exitCode = run.exitCode;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void. Output that does not parse marks the test failed and yields an empty object, so
    // callers then read empty strings and zeros.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.text().toStdString();
    return doc.object();
}

}

TEST(Status, NoRecordThenAFillThenFailedDownloadsWithTheirReasons)
{
    E2eWorld world;
    START_WORLD(world);
    // Before any update: nothing recorded, not up to date, and nothing sent to any server.
    UpdateRun none = world.runUpdate({QStringLiteral("--status")}, 20000);
    EXPECT_EQ(none.exitCode, 1) << none.text().toStdString();
    EXPECT_TRUE(none.out.contains(QStringLiteral("No update has been recorded"))) << none.out.toStdString();
    // Starts at a value no check expects. StatusJson overwrites it inside the next statement, so
    // the check of code has to come after that one.
    int code = -1;
    EXPECT_EQ(StatusJson(world, &code).value(QStringLiteral("outcome")).toString(), QStringLiteral("none"));
    EXPECT_EQ(code, 1);
    // Has to stay ahead of the fill: it covers just the two --status queries above.
    EXPECT_TRUE(world.datagrams().isEmpty());

    UpdateRun fill = world.runUpdate(world.firstRunArguments());
    ASSERT_EQ(fill.exitCode, 0) << fill.text().toStdString();
    QJsonObject filled = StatusJson(world, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(filled.value(QStringLiteral("outcome")).toString(), QStringLiteral("up-to-date"));
    EXPECT_TRUE(filled.value(QStringLiteral("upToDate")).toBool());
    EXPECT_EQ(filled.value(QStringLiteral("filesFetched")).toInt(), int(world.library().files().size()));
    // A record counts as one file in filesFetched but its bytes include the marker file: 1000
    // bytes of media with a 200-byte marker add 1 file and 1200 bytes. Whole numbers of this size
    // are exact in a double, so comparing with == is sound.
    double bytes = 0;
    for (const SampleFile &f : world.library().files())
        bytes += double(f.content.size() + world.library().markerFileBytes(f).size());
    EXPECT_EQ(filled.value(QStringLiteral("bytesFetched")).toDouble(), bytes);
    EXPECT_EQ(filled.value(QStringLiteral("failedCount")).toInt(), 0);
    UpdateRun text = world.runUpdate({QStringLiteral("--status")}, 20000);
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains(QStringLiteral("Outcome:     up to date"))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("Fetched:     %1 files").arg(world.library().files().size())))
        << text.out.toStdString();

    // Two files gone from the library while the media server is down.
    const QStringList missing = {QStringLiteral("Songs/sg_ASL_003.mp4"), QStringLiteral("Bible/Verses/John/43.3.17.ASL.20140102.m4v")};
    // The removal is asserted, so both paths must name files that the fill has put in place.
    for (const QString &m : missing)
        ASSERT_TRUE(QFile::remove(world.mediaDir() + QLatin1Char('/') + m));
    world.nginx().stop();
    // No arguments are needed because the fill has already stored the system type; in a world
    // without that choice the run would be refused with exit code 2.
    UpdateRun failing = world.runUpdate({});
    // The update's own code is 5 for failed downloads, while --status afterwards answers 1 for a
    // library that is not up to date.
    EXPECT_EQ(failing.exitCode, 5) << failing.text().toStdString();
    QJsonObject failed = StatusJson(world, &code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(failed.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed-downloads"));
    EXPECT_EQ(failed.value(QStringLiteral("failedCount")).toInt(), 2);
    EXPECT_EQ(failed.value(QStringLiteral("filesLeft")).toInt(), 2);
    QStringList paths;
    for (const QJsonValue &v : failed.value(QStringLiteral("failed")).toArray()) {
        paths << v.toObject().value(QStringLiteral("path")).toString();
        EXPECT_FALSE(v.toObject().value(QStringLiteral("reason")).toString().isEmpty());
    }
    // Both lists are sorted because the order of the failures does not matter here. A path
    // recorded twice would still make the lists differ.
    paths.sort();
    QStringList expected = missing;
    expected.sort();
    EXPECT_EQ(paths, expected);
    UpdateRun failedText = world.runUpdate({QStringLiteral("--status")}, 20000);
    EXPECT_EQ(failedText.exitCode, 1);
    EXPECT_TRUE(failedText.out.contains(QStringLiteral("Outcome:     failed downloads"))) << failedText.out.toStdString();
    // Matches the start of a failure's line, two spaces, the path and a colon, without fixing the
    // wording of the reason.
    for (const QString &m : missing)
        EXPECT_TRUE(failedText.out.contains(QStringLiteral("  ") + m + QStringLiteral(": "))) << failedText.out.toStdString();
}

TEST(Status, OnHoldAndInterruptedUpdatesAreRecorded)
{
    E2eWorld world;
    world.setRegistry(QStringLiteral("02:00:00:00:00:01 approved enabled held\n"));
    START_WORLD(world);
    UpdateRun held = world.runUpdate(world.firstRunArguments());
    // Any failing code will do; which outcome it was is read from the record.
    EXPECT_NE(held.exitCode, 0) << held.text().toStdString();
    int code = -1;
    EXPECT_EQ(StatusJson(world, &code).value(QStringLiteral("outcome")).toString(), QStringLiteral("on-hold"));
    EXPECT_EQ(code, 1);

    // SIGTERM while the program waits for an answer that does not come.
    world.stopServers();
    // Relies on the held run above for the system type. The callback watches the program's error
    // output and returns true until the awaited text appears.
    UpdateRun stopped = world.runUpdate({QStringLiteral("--timeout"), QStringLiteral("600")}, 60000,
                                        [](const QString &err, QProcess &p) {
                                            // Waiting for this message makes the signal arrive
                                            // during the wait for an answer and not during
                                            // start-up.
                                            if (!err.contains(QStringLiteral("Waiting for approval")))
                                                return true;
                                            ::kill(pid_t(p.processId()), SIGTERM);
                                            return false;
                                        });
    ASSERT_TRUE(stopped.finished) << stopped.text().toStdString();
    // The servers are stopped by now, so the status comes from the local record, where this run
    // has replaced the on-hold outcome.
    const QJsonObject interrupted = StatusJson(world, &code);
    EXPECT_EQ(interrupted.value(QStringLiteral("outcome")).toString(), QStringLiteral("interrupted"));
    EXPECT_EQ(interrupted.value(QStringLiteral("detail")).toString(), QStringLiteral("interrupted by SIGTERM"));
    EXPECT_EQ(code, 1);
}
