// The metrics files of the real zelvo-update and zelvo-distserver, read by the node exporter's own rules
// (promtool check metrics) and by value.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "E2eWorld.h"
#include "TestSupport.h"

namespace {

// promtool's verdict on a textfile: empty when it accepts it, else what it said.
QString PromtoolProblems(const QByteArray &text)
{
    // The tool is looked up on PATH. A machine without it gets a text back instead of an empty
    // string, so the callers' comparison with QString() fails there and is not skipped.
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        return QStringLiteral("promtool is missing (package prometheus)");
    QProcess p;
    // Given no file name, promtool check metrics reads the text from standard input, so the bytes
    // are checked exactly as the caller read them from disk.
    p.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!p.waitForStarted(10000))
        return QStringLiteral("promtool did not start");
    p.write(text);
    // Closing the channel is the end of input for promtool. Without it promtool would go on
    // reading and the wait below would run out after 30 seconds.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        return QStringLiteral("promtool did not finish");
    // Both streams are joined because a remark may come with status 0. Such a remark counts as a
    // problem too; only status 0 with nothing but white space printed is accepted.
    const QString said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    if (p.exitCode() != 0 || !said.isEmpty())
        return QStringLiteral("status %1: %2").arg(p.exitCode()).arg(said);
    return QString();
}

// Every sample of the file: "name{labels}" -> value.
QMap<QString, double> Samples(const QByteArray &text)
{
    QMap<QString, double> samples;
    // Group 1 is the name with its label set, group 3 the value:
    // zelvo_update_last_update_outcome{outcome="failed-downloads"} 0 gives that whole name with
    // braces as key and 0 as value. Lines starting with # don't match and drop out, and so does a
    // name with a digit or a capital, or a sample followed by a timestamp.
    static const QRegularExpression line(QStringLiteral("^([a-z_]+(\\{[^}]*\\})?) (\\S+)$"));
    for (const QByteArray &l : text.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(l));
        // A key that occurs twice keeps its last value, and a value that is no number is stored as
        // 0.
        if (m.hasMatch())
            samples.insert(m.captured(1), m.captured(3).toDouble());
    }
    return samples;
}
}

// Four runs share one world and build on each other: a full fill, a check after one file is
// removed, an update with the media server stopped, and a repair. Their order can't be changed,
// since each expects the library and the metrics as the run before left them.
TEST(Metrics, ZelvoUpdateWritesTheLastUpdateAndTheLastCheck)
{
    E2eWorld world;
    const QString file = world.root() + QStringLiteral("/node-exporter/zelvo.prom");
    world.setSetting(QStringLiteral("monitoring/textfile"), file);
    START_WORLD(world);
    // The directory has to exist before the first run, because zelvo-update does not create it;
    // the end of this case checks just that.
    ASSERT_TRUE(QDir().mkpath(world.root() + QStringLiteral("/node-exporter")));
    UpdateRun fill = world.runUpdate(world.firstRunArguments());
    ASSERT_EQ(fill.exitCode, 0) << fill.text().toStdString();
    QByteArray text = ReadFile(file);
    EXPECT_EQ(PromtoolProblems(text), QString()) << text.toStdString();
    QMap<QString, double> m = Samples(text);
    const double files = double(world.library().files().size());
    // The default of -1 tells a missing sample from a real 0, which value() would otherwise return
    // for both.
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_run_exit_status"), -1), 0);
    // The outcome is spread over one sample per label value: the one that applies is 1, another
    // one is present with 0.
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_last_update_outcome{outcome=\"up-to-date\"}"), -1), 1);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_last_update_outcome{outcome=\"failed-downloads\"}"), -1), 0);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_last_update_up_to_date"), -1), 1);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_last_update_files_fetched"), -1), files);
    EXPECT_GT(m.value(QStringLiteral("zelvo_update_last_update_bytes_fetched"), -1), 0);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_last_update_failures"), -1), 0);
    // The clock is read after the run has ended, so the 120 seconds allow for the time between the
    // run's end and this line.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    EXPECT_NEAR(m.value(QStringLiteral("zelvo_update_last_update_end_timestamp_seconds")), now, 120);
    // The fill is a check too: its end is the last check's, which found nothing left.
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_last_check_end_timestamp_seconds"), -1),
              m.value(QStringLiteral("zelvo_update_last_update_end_timestamp_seconds")));
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_last_check_outcome{outcome=\"up-to-date\"}"), -1), 1);
    // Nothing is left beside the file: it was replaced in one step.
    EXPECT_EQ(QDir(world.root() + QStringLiteral("/node-exporter")).entryList(QDir::Files), QStringList{QStringLiteral("zelvo.prom")});

    // A check that finds a file missing: its findings, the fill still the last update, its own status.
    const QString missing = QStringLiteral("Songs/sg_ASL_003.mp4");
    // The size must be taken before the file is removed; afterwards QFileInfo would give 0 and the
    // expected bytes to download would be lost.
    const qint64 size = QFileInfo(world.mediaDir() + QLatin1Char('/') + missing).size();
    ASSERT_TRUE(QFile::remove(world.mediaDir() + QLatin1Char('/') + missing));
    UpdateRun check = world.runUpdate({QStringLiteral("--check-only")});
    EXPECT_EQ(check.exitCode, 4) << check.text().toStdString();
    text = ReadFile(file);
    EXPECT_EQ(PromtoolProblems(text), QString()) << text.toStdString();
    m = Samples(text);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_run_exit_status"), -1), 4);
    // The check was a separate process that fetched nothing, yet the fill's count is still there:
    // last_update values outlive a run that only checks, while run_exit_status is that of the
    // latest run.
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_last_update_files_fetched"), -1), files);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_last_check_outcome{outcome=\"work-left\"}"), -1), 1);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_last_check_files_to_download"), -1), 1);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_last_check_bytes_to_download"), -1), double(size));
    // Equal is allowed, as a quick check can end in the same second as the fill.
    EXPECT_GE(m.value(QStringLiteral("zelvo_update_last_check_end_timestamp_seconds")),
              m.value(QStringLiteral("zelvo_update_last_update_end_timestamp_seconds")));

    // The media server down: the failures counted, the outcome and the status say so.
    world.nginx().stop();
    // The check downloaded nothing, so the removed song is still the one file to fetch: hence
    // exactly one failure and no file fetched.
    UpdateRun failing = world.runUpdate({});
    EXPECT_EQ(failing.exitCode, 5) << failing.text().toStdString();
    m = Samples(ReadFile(file));
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_run_exit_status"), -1), 5);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_last_update_outcome{outcome=\"failed-downloads\"}"), -1), 1);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_last_update_failures"), -1), 1);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_update_last_update_files_fetched"), -1), 0);

    // A file that cannot be written is a warning on standard error, and the run's status stays its own.
    world.setSetting(QStringLiteral("monitoring/textfile"), world.root() + QStringLiteral("/no-such-dir/zelvo.prom"));
    // The media server has to be back so that the song can be fetched and the status be 0;
    // otherwise a failed download would hide whether the unwritable metrics file changes the
    // status.
    ASSERT_TRUE(world.nginx().start()) << world.nginx().error().toStdString();
    UpdateRun repaired = world.runUpdate({});
    EXPECT_EQ(repaired.exitCode, 0) << repaired.text().toStdString();
    EXPECT_TRUE(repaired.text().contains(QStringLiteral("Metrics can't write %1/no-such-dir/zelvo.prom").arg(world.root())))
        << repaired.text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(world.root() + QStringLiteral("/no-such-dir")));
}

TEST(Metrics, ZelvoDistserverCountsInstallationsAnswersAndItsRegistry)
{
    E2eWorld world;
    // The words of an entry are counted separately below, so the states overlap: these three lines
    // give 3 approved, 2 enabled and 1 held, with 3 listed.
    world.setRegistry(QStringLiteral("02:00:00:00:00:01 approved enabled\n"
                                     "02:00:00:00:00:02 approved enabled held\n"
                                     "02:00:00:00:00:03 approved\n"));
    START_WORLD(world);
    // From its start on, at zero.
    QByteArray text = ReadFile(world.distMetricsFile());
    EXPECT_EQ(PromtoolProblems(text), QString()) << text.toStdString();
    QMap<QString, double> m = Samples(text);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_distserver_installations_checked_in"), -1), 0);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_distserver_registry_entries{state=\"listed\"}"), -1), 3);

    UpdateRun fill = world.runUpdate(world.firstRunArguments());
    ASSERT_EQ(fill.exitCode, 0) << fill.text().toStdString();
    // The held installation asks too.
    world.setSetting(QStringLiteral("identity/macAddress"), QStringLiteral("02:00:00:00:00:02"));
    world.setSetting(QStringLiteral("paths/supportDir"), world.root() + QStringLiteral("/support-held"));
    UpdateRun held = world.runUpdate(world.firstRunArguments());
    EXPECT_EQ(held.exitCode, 7) << held.text().toStdString();
    // The server is stopped before its metrics and its log are read, so no answer can fall between
    // the two readings and make their counts differ.
    ASSERT_TRUE(world.stopDistInstance(0));

    text = ReadFile(world.distMetricsFile());
    EXPECT_EQ(PromtoolProblems(text), QString()) << text.toStdString();
    m = Samples(text);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_distserver_installations_checked_in"), -1), 2);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_distserver_installations_up_to_date"), -1), 1);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_distserver_installations_on_hold"), -1), 1);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_distserver_registry_entries{state=\"approved\"}"), -1), 3);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_distserver_registry_entries{state=\"enabled\"}"), -1), 2);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_distserver_registry_entries{state=\"held\"}"), -1), 1);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_distserver_approve_all"), -1), 0);
    // Each answer of the log counted by its type.
    int approvals = 0, mediaServers = 0, onHolds = 0;
    // The expected counts come from the server's own log, so the case need not know how many
    // questions an update asks.
    for (const QString &line : QString::fromUtf8(ReadFile(world.root() + QStringLiteral("/distserver.log"))).split(QLatin1Char('\n'))) {
        approvals += line.contains(QStringLiteral("  -> approval")) ? 1 : 0;
        mediaServers += line.contains(QStringLiteral("  -> mediaServer")) ? 1 : 0;
        onHolds += line.contains(QStringLiteral("  -> onHold")) ? 1 : 0;
    }
    // Without this, a log holding no such line would let 0 agree with 0 below.
    EXPECT_GT(mediaServers, 0);
    EXPECT_EQ(onHolds, 1);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_distserver_answers_total{type=\"approval\"}"), -1), approvals);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_distserver_answers_total{type=\"mediaServer\"}"), -1), mediaServers);
    EXPECT_EQ(m.value(QStringLiteral("zelvo_distserver_answers_total{type=\"onHold\"}"), -1), onHolds);
}
