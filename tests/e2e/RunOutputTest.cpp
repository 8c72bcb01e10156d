// What an administrator reads from the real zelvo-update: a terminal without log lines on a machine
// without a system log (the lines go to the log file), a refusal before anything is made when no system
// type is chosen, a check recorded beside the last update, and every failure with its cause.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "E2eWorld.h"
#include "Log.h"
#include "TestSupport.h"

namespace {

// Runs --status --json as a program run of its own and parses only its standard output. The exit
// code is not looked at here. Output that does not parse is reported with EXPECT, since ASSERT
// cannot be used in a function that returns a value; the caller then gets an empty object, whose
// fields read as empty strings and zeros.
QJsonObject StatusJson(E2eWorld &world)
{
    UpdateRun run = world.runUpdate({QStringLiteral("--status"), QStringLiteral("--json")}, 20000);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.text().toStdString();
    return doc.object();
}

// The mask keeps the permission bits and drops the file type: a regular file's 0100640 becomes
// 0640. A path that cannot be examined gives mode_t(-1), which no masked value can equal, so a
// missing file fails the comparison.
mode_t ModeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// uid_t(-1) stands for a path that cannot be examined. It is not a valid user id, so it never
// matches geteuid().
uid_t OwnerOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// The lines of a run that start with the text.
QStringList LinesStartingWith(const QString &text, const QString &start)
{
    // Order and repeats are kept, which the check for repeated progress lines needs. The start is
    // compared exactly, leading spaces included.
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.startsWith(start))
            lines << line;
    return lines;
}
}

// Lines of a healthy fill beside its per-file ones: the start, the two updates' steps and the end.
constexpr int kRunLines = 40;

TEST(RunOutput, WithoutASystemLogTheLinesGoToTheLogFileAndTheTerminalShowsOnlyTheRun)
{
    if (LogSinkFor(kJournalSocket, kSyslogSocket) != LogSink::StandardError)
        GTEST_SKIP() << "this machine has a system log: the log file is not used";
    E2eWorld world;
    START_WORLD(world);
    UpdateRun fill = world.runUpdate(world.firstRunArguments());
    ASSERT_EQ(fill.exitCode, 0) << fill.text().toStdString();
    // A healthy first run: its own lines on the terminal, no log line, nothing that reads as a fault.
    EXPECT_TRUE(fill.logOnStandardError.isEmpty()) << fill.logOnStandardError.toStdString();
    for (const char *fault : {"Error XMLFile::load", "sendPacket error", "zelvo-update["})
        EXPECT_FALSE(fill.err.contains(QLatin1String(fault))) << fault << "\n" << fill.err.toStdString();
    EXPECT_TRUE(fill.err.contains(QStringLiteral("The library is up to date"))) << fill.err.toStdString();
    // The log file has the run's lines, each with its time and the program's process; the developer's traces
    // and the missing settings files of a first start only when asked for (debug).
    static const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d{4} "
                                                           "zelvo-update\\[\\d+\\]: zelvo-update exit status 0$"),
                                            QRegularExpression::MultilineOption);
    EXPECT_TRUE(stamped.match(fill.log).hasMatch()) << fill.log.left(2000).toStdString();
    for (const char *trace : {"Error XMLFile::load", "sendPacket error", "--- MediaMgr mStep", "Downloader cancel",
                              "NuvekHelper createFile", "didReceiveResponse"})
        EXPECT_FALSE(fill.log.contains(QLatin1String(trace))) << trace << "\n" << fill.log.left(4000).toStdString();
    // A few lines a run and at most one a file put in place (a record's marker file and media file).
    const int files = 2 * int(world.library().files().size());
    EXPECT_LE(int(fill.log.count(QLatin1Char('\n'))), kRunLines + files) << fill.log.toStdString();
    const bool root = geteuid() == 0;
    EXPECT_EQ(ModeOf(world.logFile()), root ? mode_t(0640) : mode_t(0600));
    EXPECT_EQ(ModeOf(world.logDir()), root ? mode_t(0750) : mode_t(0700));
    EXPECT_EQ(OwnerOf(world.logFile()), geteuid());

    UpdateRun quietCheck = world.runUpdate({QStringLiteral("--check-only"), QStringLiteral("--quiet")});
    EXPECT_EQ(quietCheck.exitCode, 0) << quietCheck.text().toStdString();
    EXPECT_EQ(quietCheck.err.trimmed(), QStringLiteral("The library is up to date: %1 files.").arg(world.library().files().size()))
        << quietCheck.text().toStdString();
    EXPECT_TRUE(quietCheck.logOnStandardError.isEmpty()) << quietCheck.logOnStandardError.toStdString();

    // --verbose shows the log on the terminal too.
    UpdateRun verbose = world.runUpdate({QStringLiteral("--check-only"), QStringLiteral("--verbose")});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.text().toStdString();
    EXPECT_TRUE(verbose.err.contains(QStringLiteral("zelvo-update: --- MediaMgr mStep 2 ---"))) << verbose.err.toStdString();
    EXPECT_TRUE(ReadFile(world.logFile()).contains("--- MediaMgr mStep 2 ---")) << "--verbose writes the traces too";

    // A full file is moved aside whole, and the next run starts a new one.
    const QByteArray full = QByteArray(kLogFileLimit - 10, 'x') + "\nlast line\n";
    ASSERT_TRUE(WriteFile(world.logFile(), full));
    UpdateRun after = world.runUpdate({QStringLiteral("--check-only")});
    EXPECT_EQ(after.exitCode, 0) << after.text().toStdString();
    EXPECT_EQ(ReadFile(world.logFile() + QStringLiteral(".1")), full);
    const QByteArray fresh = ReadFile(world.logFile());
    EXPECT_GT(fresh.size(), 0);
    EXPECT_LT(fresh.size(), 1024 * 1024);
    EXPECT_FALSE(fresh.contains("xxxx"));
    EXPECT_TRUE(fresh.contains("zelvo-update exit status 0"));

    // A log file that is a symbolic link is not written through: the lines go to standard error instead.
    const QString elsewhere = world.root() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(WriteFile(elsewhere, "kept\n"));
    ASSERT_TRUE(QFile::remove(world.logFile()));
    ASSERT_TRUE(QFile::link(elsewhere, world.logFile()));
    UpdateRun linked = world.runUpdate({QStringLiteral("--check-only")});
    EXPECT_EQ(linked.exitCode, 0) << linked.text().toStdString();
    EXPECT_EQ(ReadFile(elsewhere), QByteArray("kept\n"));
    EXPECT_TRUE(linked.logOnStandardError.contains(QStringLiteral("zelvo-update exit status 0")));
}

TEST(RunOutput, WithoutASystemTypeTheRunIsRefusedBeforeAnythingIsMade)
{
    E2eWorld world;
    START_WORLD(world);
    // No arguments at all, other choices given without the system type, and a check, which needs
    // the type just as an update does.
    const QList<QStringList> runs = {
        {},
        {QStringLiteral("--base-dir"), world.baseDir(), QStringLiteral("--language"), QStringLiteral("ASL")},
        {QStringLiteral("--check-only")},
    };
    for (const QStringList &arguments : runs) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        UpdateRun run = world.runUpdate(arguments, 20000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2) << run.text().toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("no system type is chosen yet"))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("--system-type"))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("desktop program's preferences"))) << run.err.toStdString();
        // The runs share one world, so a directory left by one of them would also fail the rounds
        // after it. These checks also need start() to make neither directory.
        EXPECT_FALSE(QFileInfo::exists(world.baseDir()));
        EXPECT_FALSE(QFileInfo::exists(world.supportDir()));
        EXPECT_TRUE(world.datagrams().isEmpty());
    }
    // With the choice made, the same world fills.
    UpdateRun fill = world.runUpdate(world.firstRunArguments());
    // Shows that the refusals came from the missing choice and not from a world that could not
    // have worked, and that they left nothing behind that stops a later fill.
    EXPECT_EQ(fill.exitCode, 0) << fill.text().toStdString();
}

TEST(RunOutput, AChecksFindingsAreRecordedBesideTheLastUpdate)
{
    E2eWorld world;
    START_WORLD(world);
    // A check before the library is laid out (the support directory made, as the package does): a check's
    // record, no update recorded, nothing interrupted.
    ASSERT_TRUE(QDir().mkpath(world.supportDir()));
    UpdateRun early = world.runUpdate(world.firstRunArguments() << QStringLiteral("--check-only"));
    EXPECT_EQ(early.exitCode, 4) << early.text().toStdString();
    UpdateRun earlyStatus = world.runUpdate({QStringLiteral("--status")}, 20000);
    EXPECT_TRUE(earlyStatus.out.contains(QStringLiteral("No update has been recorded"))) << earlyStatus.out.toStdString();
    EXPECT_TRUE(earlyStatus.out.contains(QStringLiteral("Last check: "))) << earlyStatus.out.toStdString();
    EXPECT_TRUE(earlyStatus.out.contains(QStringLiteral("the database set is to be fetched"))) << earlyStatus.out.toStdString();
    EXPECT_FALSE(earlyStatus.out.contains(QStringLiteral("interrupted"))) << earlyStatus.out.toStdString();
    QJsonObject json = StatusJson(world);
    EXPECT_EQ(json.value(QStringLiteral("outcome")).toString(), QStringLiteral("none"));
    EXPECT_EQ(json.value(QStringLiteral("lastCheck")).toObject().value(QStringLiteral("outcome")).toString(),
              QStringLiteral("work-left"));

    UpdateRun fill = world.runUpdate(world.firstRunArguments());
    ASSERT_EQ(fill.exitCode, 0) << fill.text().toStdString();
    const int files = int(world.library().files().size());
    const QString missing = QStringLiteral("Songs/sg_ASL_003.mp4");
    const qint64 missingSize = QFileInfo(world.mediaDir() + QLatin1Char('/') + missing).size();
    ASSERT_TRUE(QFile::remove(world.mediaDir() + QLatin1Char('/') + missing));
    UpdateRun check = world.runUpdate({QStringLiteral("--check-only")});
    EXPECT_EQ(check.exitCode, 4) << check.text().toStdString();

    // The fill stays the last update; the check says what it found.
    json = StatusJson(world);
    EXPECT_EQ(json.value(QStringLiteral("outcome")).toString(), QStringLiteral("up-to-date"));
    EXPECT_EQ(json.value(QStringLiteral("filesFetched")).toInt(), files);
    const QJsonObject lastCheck = json.value(QStringLiteral("lastCheck")).toObject();
    EXPECT_EQ(lastCheck.value(QStringLiteral("outcome")).toString(), QStringLiteral("work-left"));
    EXPECT_FALSE(lastCheck.value(QStringLiteral("upToDate")).toBool());
    EXPECT_EQ(lastCheck.value(QStringLiteral("filesToDownload")).toInt(), 1);
    EXPECT_EQ(lastCheck.value(QStringLiteral("bytesToDownload")).toDouble(), double(missingSize));
    EXPECT_EQ(lastCheck.value(QStringLiteral("removals")).toInt(), 0);
    EXPECT_GE(QDateTime::fromString(lastCheck.value(QStringLiteral("end")).toString(), Qt::ISODate),
              QDateTime::fromString(json.value(QStringLiteral("end")).toString(), Qt::ISODate));
    // The check is newer than the fill: the library is not up to date, and --status says so.
    EXPECT_FALSE(json.value(QStringLiteral("upToDate")).toBool());
    UpdateRun text = world.runUpdate({QStringLiteral("--status")}, 20000);
    EXPECT_EQ(text.exitCode, 1) << text.text().toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("Now:         not up to date: the last check found work to do")))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("Fetched:     %1 files").arg(files))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("Last check: "))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("1 files to download"))) << text.out.toStdString();

    // A real run replaces the update's part and, being a check too, the check's.
    UpdateRun update = world.runUpdate({});
    ASSERT_EQ(update.exitCode, 0) << update.text().toStdString();
    json = StatusJson(world);
    EXPECT_EQ(json.value(QStringLiteral("filesFetched")).toInt(), 1);
    const QJsonObject after = json.value(QStringLiteral("lastCheck")).toObject();
    EXPECT_EQ(after.value(QStringLiteral("outcome")).toString(), QStringLiteral("up-to-date"));
    EXPECT_EQ(after.value(QStringLiteral("filesToDownload")).toInt(-1), 0);
    EXPECT_EQ(after.value(QStringLiteral("end")).toString(), json.value(QStringLiteral("end")).toString());
    EXPECT_TRUE(json.value(QStringLiteral("upToDate")).toBool());
    UpdateRun now = world.runUpdate({QStringLiteral("--status")}, 20000);
    EXPECT_EQ(now.exitCode, 0) << now.text().toStdString();
    EXPECT_FALSE(now.out.contains(QStringLiteral("Now:"))) << now.out.toStdString();
}

// Every FAILED line and the closing summary name the cause of the last attempt.
TEST(RunOutput, EveryFailureNamesItsCause)
{
    E2eWorld world;
    START_WORLD(world);
    UpdateRun fill = world.runUpdate(world.firstRunArguments());
    ASSERT_EQ(fill.exitCode, 0) << fill.text().toStdString();
    const QStringList missing = {QStringLiteral("Songs/sg_ASL_003.mp4"), QStringLiteral("Bible/Verses/John/43.3.17.ASL.20140102.m4v")};
    for (const QString &m : missing)
        ASSERT_TRUE(QFile::remove(world.mediaDir() + QLatin1Char('/') + m));

    struct Case
    {
        const char *name;
        // Run just before the case's update, not when the table is built. It returns void so that
        // ASSERT can be used inside; a failed ASSERT leaves the lambda only.
        std::function<void()> arrange;
        int exitCode;
        QString cause;
    };
    // The order matters. The first case stops the server and its run fetches neither file, so both
    // are still missing for the second, which starts the server again and takes the files away
    // there.
    const Case cases[] = {
        {"media server down", [&] { world.nginx().stop(); }, 5, QStringLiteral("refused")},
        {"file gone from the server",
         [&] {
             ASSERT_TRUE(world.nginx().start()) << world.nginx().error().toStdString();
             for (const QString &m : missing)
                 ASSERT_TRUE(QFile::remove(world.nginx().root() + QStringLiteral("/KH/ASL/Media/") + m));
         },
         1, QStringLiteral("404")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        UpdateRun run = world.runUpdate({});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.text().toStdString();
        const QStringList failed = LinesStartingWith(run.err, QStringLiteral("  FAILED   "));
        // One FAILED line for each missing file, however many attempts were made for it.
        EXPECT_EQ(failed.size(), missing.size()) << run.err.toStdString();
        for (const QString &line : failed)
            EXPECT_TRUE(line.contains(c.cause)) << line.toStdString();
        const QStringList summary = LinesStartingWith(run.err, QStringLiteral("zelvo-update: the library is not up to date"));
        // ASSERT, because summary[0] is read next.
        ASSERT_EQ(summary.size(), 1) << run.err.toStdString();
        EXPECT_TRUE(summary[0].contains(c.cause)) << summary[0].toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("even after retries"))) << run.err.toStdString();
        // Output that is not a terminal: no progress line twice in a row.
        const QStringList progress = LinesStartingWith(run.err, QStringLiteral("Downloading "));
        // Lines of other kinds were filtered out, so two equal progress lines fail this even with
        // a "done" line between them. With fewer than two progress lines there is nothing to
        // compare.
        for (int i = 1; i < progress.size(); ++i)
            EXPECT_NE(progress[i], progress[i - 1]) << run.err.toStdString();
        // The record keeps the same cause per file.
        for (const QJsonValue &v : StatusJson(world).value(QStringLiteral("failed")).toArray())
            EXPECT_TRUE(v.toObject().value(QStringLiteral("reason")).toString().contains(c.cause));
    }
}
