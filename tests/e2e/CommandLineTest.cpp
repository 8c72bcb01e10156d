// zelvo-update's own behaviour around the update: stopping on a signal, the time-out, and the statuses of
// wrong usage and configuration.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <csignal>

#include "Conversions.h"
#include "E2eWorld.h"
#include "HttpTestServer.h"
#include "ProgramRunner.h"
#include "TestSupport.h"

namespace {

// A registry that knows another installation only: this one is never approved.
const QString kNotApproved = QStringLiteral("02:00:00:00:00:99 approved enabled\n");
}

// Interrupts an update at a known point, the wait for approval, and checks three traces of an
// orderly end: the exit status, the datagrams sent and the saved configuration.
TEST(CommandLine, SignalsEndTheUpdateWithCheckOutAndSavedSettings)
{
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        // A new world for each signal, so the datagrams and files of the first round cannot
        // satisfy the checks of the second.
        E2eWorld world;
        world.setRegistry(kNotApproved);
        START_WORLD(world);
        bool sent = false;
        // The callback answers true while the check-in has not arrived, and false once it has sent
        // the signal.
        UpdateRun run = world.runUpdate(world.firstRunArguments(), 60000, [&](const QString &, QProcess &p) {
            // Once the check-in has arrived the program waits for an approval that never comes.
            if (E2eWorld::Types(world.datagrams()).contains(QStringLiteral("checkIn"))) {
                ::kill(pid_t(p.processId()), signalNumber);
                sent = true;
                return false;
            }
            return true;
        });
        // False here means the program ended or ran into the 60 s limit before its check-in was
        // seen; the checks below would then say nothing about signals.
        ASSERT_TRUE(sent);
        ASSERT_TRUE(run.finished) << run.text().toStdString();
        // The shell's convention for a program ended by a signal: 128 + 2 = 130 for SIGINT, 128 +
        // 15 = 143 for SIGTERM.
        EXPECT_EQ(run.exitCode, 128 + signalNumber) << run.text().toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("interrupted by"))) << run.err.toStdString();
        // The whole list is compared, so a repeated check-in or a report of an update that never
        // took place would fail too.
        EXPECT_EQ(E2eWorld::Types(world.datagrams()), (QStringList{QStringLiteral("checkIn"), QStringLiteral("checkOut")}));
        // The library's path was given only as an argument of this first run; finding it in the
        // file shows that the interrupted run still saved its settings.
        const QByteArray config = ReadFile(world.supportDir() + QStringLiteral("/SystemConfig.xml"));
        EXPECT_TRUE(config.contains(world.baseDir().toUtf8())) << config.toStdString();
        EXPECT_TRUE(world.mediaFilesOnDisk().isEmpty());
    }
}

// A server that never answers, and a name that does not resolve: the status of a silent distribution
// server, with the cause.
TEST(CommandLine, ADistributionServerThatCannotBeReachedEndsWithItsStatusAndCause)
{
    // The socket is bound but never read. That keeps the port occupied, so datagrams to it vanish
    // in silence; a closed port on the loopback could be reported back as refused, which is
    // another failure than silence.
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    struct Case
    {
        QString host;
        quint16 port;
        QString says;
    };
    // The top-level domain .invalid is reserved and never resolves, so the second case needs no
    // particular name server.
    const Case cases[] = {
        {QStringLiteral("127.0.0.1"), silent.localPort(),
         QStringLiteral("no answer from the distribution server 127.0.0.1:%1 within 1 s").arg(silent.localPort())},
        {QStringLiteral("zelvo-dist.invalid"), 12422,
         QStringLiteral("the distribution server zelvo-dist.invalid:12422 cannot be reached: host not found")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        E2eWorld world;
        START_WORLD(world);
        // Set after the start, so the world's own distribution server is running while the program
        // is pointed elsewhere. The empty list of datagrams at the end shows that the program did
        // not turn to it.
        world.setSetting(QStringLiteral("distribution/host"), c.host);
        world.setSetting(QStringLiteral("distribution/port"), QString::number(c.port));
        UpdateRun run = world.runUpdate(world.firstRunArguments() << QStringLiteral("--timeout") << QStringLiteral("1"), 30000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 3) << run.text().toStdString();
        // Counted, not just searched for: the cause has to appear exactly once.
        EXPECT_EQ(run.err.count(c.says), 1) << run.err.toStdString();
        EXPECT_TRUE(world.datagrams().isEmpty());
    }
}

// With the real 30 s pause between attempts, a dead media server ends the run at the time-out: waiting
// for the next attempt is not progress (six attempts would take minutes).
TEST(CommandLine, TheTimeOutEndsARunThatOnlyRetriesADeadMediaServer)
{
    E2eWorld world;
    START_WORLD(world);
    // A complete first run leaves a configured library. With one media file removed afterwards,
    // the next run has just that file to download.
    UpdateRun first = world.runUpdate(world.firstRunArguments());
    ASSERT_EQ(first.exitCode, 0) << first.text().toStdString();
    const QString missing = QStringLiteral("Songs/sg_ASL_003.mp4");
    ASSERT_TRUE(QFile::remove(world.mediaDir() + QLatin1Char('/') + missing));
    world.nginx().stop();
    // Six attempts have five pauses between them, 5 x 30 s = 150 s. If a pause counted as
    // progress, the run would outlast the 60 s given to the process below and not be finished.
    world.setSetting(QStringLiteral("timing/retryPause"), QStringLiteral("30"));

    // No first-run arguments are needed: the run above has saved the system type and the library.
    UpdateRun run = world.runUpdate({QStringLiteral("--timeout"), QStringLiteral("1")}, 60000);
    ASSERT_TRUE(run.finished) << run.text().toStdString();
    EXPECT_EQ(run.exitCode, 5) << run.text().toStdString();
    // "attempt 1" shows that the time-out struck during the first pause, before a second attempt.
    EXPECT_TRUE(run.err.contains(QStringLiteral("no byte downloaded for 1 s: sg_ASL_003.mp4 failed (attempt 1: connection refused")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("not downloaded: ") + missing)) << run.err.toStdString();
    // That wording would claim the retries were used up, while here they were cut short.
    EXPECT_FALSE(run.err.contains(QStringLiteral("even after retries"))) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(world.mediaDir() + QLatin1Char('/') + missing));
}

// What the display shows: each database file with its bytes, the media file (not its marker) as the
// current name, and why --check-only lists each file.
TEST(CommandLine, TheDisplayNamesMediaFilesBytesAndReasons)
{
    E2eWorld world;
    START_WORLD(world);
    UpdateRun first = world.runUpdate(world.firstRunArguments());
    ASSERT_EQ(first.exitCode, 0) << first.text().toStdString();
    // The expected sizes are taken from the files the server hands out, so the display is checked
    // against the source and not against the downloaded copy.
    const QString server = world.nginx().root() + QStringLiteral("/KH/");
    const QStringList fetched = {QStringLiteral("Languages.xml"), QStringLiteral("ASL/Databases/Publications.xml"),
                                 QStringLiteral("ASL/Databases/Bible.xml"), QStringLiteral("ASL/Databases/Lookup.xml")};
    for (const QString &db : fetched) {
        // The display shows the bare file name: ASL/Databases/Bible.xml appears as Bible.xml,
        // followed by its size in brackets.
        const QString line = QStringLiteral("  fetched  %1 (%2)\n")
                                 .arg(QFileInfo(db).fileName(), StringFromFileSize(double(QFileInfo(server + db).size())));
        EXPECT_EQ(first.err.count(line), 1) << line.toStdString() << first.err.toStdString();
    }
    int progressLines = 0;
    for (const QString &line : first.err.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Downloading "))) {
            ++progressLines;
            EXPECT_FALSE(line.endsWith(QStringLiteral(".xml"))) << line.toStdString();
        }
    // Without at least one progress line the loop above would have checked nothing and still
    // passed.
    EXPECT_GE(progressLines, 1) << first.err.toStdString();

    // One file of each kind of difference.
    const QString missing = QStringLiteral("Songs/sg_ASL_003.mp4");
    const QString changed = QStringLiteral("Songs/sg_ASL_002.mp4");
    const QString markerChanged = QStringLiteral("Bible/Verses/John/43.3.17.ASL.20140102.m4v");
    ASSERT_TRUE(QFile::remove(world.mediaDir() + QLatin1Char('/') + missing));
    QFile grown(world.mediaDir() + QLatin1Char('/') + changed);
    ASSERT_TRUE(grown.open(QIODevice::Append));
    // Four more bytes make the local file differ from the server's in size. The file is closed
    // before the check so that they are on disk by then.
    grown.write("more");
    grown.close();
    // A marker has the relative path of its media file below markerDir, with .xml in place of
    // .m4v. The media file stays as it is, so the marker is the only difference.
    ASSERT_TRUE(WriteFile(world.markerDir() + QStringLiteral("/Bible/Verses/John/43.3.17.ASL.20140102.xml"), "<other/>"));
    UpdateRun check = world.runUpdate({QStringLiteral("--check-only")});
    // Status 4 is how --check-only reports that there is something to download.
    EXPECT_EQ(check.exitCode, 4) << check.text().toStdString();
    // The first pattern accepts "(missing)" as well as "(missing, marker changed)", since the
    // state of the marker may be added. The second wants the bracket right before "changed", so
    // "(marker changed)" cannot pass for it.
    const QStringList expected = {missing + QStringLiteral(" .*\\(missing(, marker \\w+)?\\)$"),
                                  changed + QStringLiteral(" .*\\(changed\\)$"),
                                  markerChanged + QStringLiteral(" .*\\(marker changed\\)$")};
    for (const QString &pattern : expected) {
        // MultilineOption lets ^ and $ match at each line of the report; without it they would
        // match only at the ends of the whole text.
        const QRegularExpression re(QStringLiteral("^  ") + pattern, QRegularExpression::MultilineOption);
        EXPECT_TRUE(re.match(check.out).hasMatch()) << pattern.toStdString() << "\n" << check.out.toStdString();
    }
}

// A credential the media server refuses: its own status, the cause said once with the file it concerns.
TEST(CommandLine, ADeniedCredentialEndsWithItsStatusAndTheCauseOnce)
{
    E2eWorld world;
    START_WORLD(world);
    world.setSetting(QStringLiteral("mediaServer/password"), QStringLiteral("not-the-password"));
    UpdateRun run = world.runUpdate(world.firstRunArguments());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 6) << run.text().toStdString();
    // The window's words, once, with the settings file in use and no setting's name.
    const QString refused = QStringLiteral("The media server refused this installation's password. Ask the "
                                           "administrator to check %1/zelvo.conf.").arg(world.root());
    EXPECT_EQ(run.err.count(refused), 1) << run.err.toStdString();
    EXPECT_EQ(run.err.count(QStringLiteral("refused")), 1) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("mediaServer/user"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("the database set could not be fetched from the media server: "
                                                "Languages.xml failed: ") + refused))
        << run.err.toStdString();
}

// A first run whose media server is down cannot fetch the databases: the status says the server is unreachable.
TEST(CommandLine, DatabasesFromAnUnreachableMediaServerEndWithItsStatusAndCause)
{
    E2eWorld world;
    START_WORLD(world);
    // Stopped only after the world has started, so the settings still name the server's address
    // and a connection to it is refused. Status 5 sets this apart from the 6 of a server that
    // answers but denies the login.
    world.nginx().stop();
    UpdateRun run = world.runUpdate(world.firstRunArguments());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 5) << run.text().toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("the database set could not be fetched from the media server: Languages.xml "
                                                "failed")))
        << run.err.toStdString();
    EXPECT_TRUE(run.text().contains(QStringLiteral("connection refused"))) << run.text().toStdString();
}

// Output that cannot be written is an error, not a silent success.
TEST(CommandLine, AFailedWriteToStandardOutputIsAnError)
{
    // /dev/full is a Linux device on which every write fails with "No space left on device".
    // Systems without it skip the test.
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        GTEST_SKIP() << "no /dev/full";
    for (const char *option : {"--help", "--version"}) {
        QProcess p;
        // Only standard output goes to the device; standard error stays a pipe, from which the
        // message is read below.
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(BinaryDir() + QStringLiteral("/src/cli/zelvo-update"), {QString::fromLatin1(option)});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 1) << option;
        EXPECT_TRUE(p.readAllStandardError().contains("can't write to standard output: No space left on device")) << option;
    }
    E2eWorld world;
    START_WORLD(world);
    world.setOutputFile(QStringLiteral("/dev/full"));
    UpdateRun check = world.runUpdate(world.firstRunArguments() << QStringLiteral("--check-only"));
    // The failed write decides the status: 1, not the 4 of a check that found something to
    // download.
    EXPECT_EQ(check.exitCode, 1) << check.text().toStdString();
    EXPECT_TRUE(check.err.contains(QStringLiteral("can't write the report to standard output: No space left on device")))
        << check.err.toStdString();
}

TEST(CommandLine, WrongUsageAndConfigurationEndWithStatus2BeforeAnythingIsSent)
{
    E2eWorld world;
    START_WORLD(world);
    struct Case
    {
        QStringList arguments;
        const char *says;
    };
    const Case cases[] = {
        {{QStringLiteral("--system-type"), QStringLiteral("XX")}, "--system-type must be KH, AH, DC or Personal"},
        {{QStringLiteral("--timeout"), QStringLiteral("soon")}, "--timeout needs a number"},
        {{QStringLiteral("--no-such-option")}, "Unknown option"},
        {{QStringLiteral("--quiet"), QStringLiteral("--verbose")}, "exclude each other"},
        {{QStringLiteral("stray")}, "unexpected argument"},
        // The settings file given with --config is read before the one of runUpdate: a missing one stops.
        {{QStringLiteral("--config"), world.root() + QStringLiteral("/missing.conf")}, "can't read the settings file"},
        // A library below a volume prefix whose volume is not mounted.
        {{QStringLiteral("--base-dir"), QStringLiteral("/mnt/zelvo-e2e-unmounted-volume/library"), QStringLiteral("--system-type"),
          QStringLiteral("KH")},
         "is not usable"},
    };
    // A place where no library can be: the kernel's own tree, a regular file; with --check-only too.
    const QString file = world.root() + QStringLiteral("/a-regular-file");
    ASSERT_TRUE(WriteFile(file, "not a directory"));
    QList<Case> more(std::begin(cases), std::end(cases));
    for (const QStringList &look : {QStringList{}, QStringList{QStringLiteral("--check-only")}}) {
        more.append({QStringList{QStringLiteral("--base-dir"), QStringLiteral("/proc/zelvo"), QStringLiteral("--system-type"),
                                 QStringLiteral("KH")} + look,
                     "the base directory /proc/zelvo is not usable: /proc lies on the kernel's proc file system"});
        more.append({QStringList{QStringLiteral("--base-dir"), file, QStringLiteral("--system-type"), QStringLiteral("KH")} + look,
                     "is not usable: it is not a directory"});
    }
    for (const Case &c : more) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        UpdateRun run = world.runUpdate(c.arguments, 30000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2) << run.text().toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.says))) << run.err.toStdString();
    }
    // None of them reached the distribution server (the last one sends only the check-out of its end).
    for (const Datagram &d : world.datagrams())
        EXPECT_EQ(d.type, QStringLiteral("checkOut"));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/mnt/zelvo-e2e-unmounted-volume")));
}

namespace {
// Runs zelvo-update with a settings file of its own; the time limit is far beyond "at once" and far below
// the 300 s an unconfigured run used to wait.
ProgramResult RunWithSettings(const QString &settingsFile, const QStringList &arguments)
{
    // Goes around E2eWorld::runUpdate, so the file given here is the one settings file named on
    // the command line.
    return RunProgram(BinaryDir() + QStringLiteral("/src/cli/zelvo-update"),
                      QStringList{QStringLiteral("--config"), settingsFile} + arguments, 60000);
}
}

// The settings file names a support directory and a library but no distribution host, and no
// system configuration exists. The program has to refuse with both places named, before it creates
// either directory.
TEST(CommandLine, AnUnconfiguredRunSaysSoAndCreatesNothing)
{
    QTemporaryDir dir;
    const QString support = dir.filePath(QStringLiteral("support"));
    const QString library = dir.filePath(QStringLiteral("library"));
    const QString settings = dir.filePath(QStringLiteral("zelvo.conf"));
    // The two directories are only named here, never created by the test, so finding one after a
    // run means that the program made it.
    ASSERT_TRUE(WriteFile(settings, "[helper]\nmode=inprocess\n[paths]\nsupportDir=" + support.toUtf8()
                                        + "\ndefaultBaseDir=" + library.toUtf8() + "\n"));
    // The directories are checked after each round, so the --check-only run starts from the same
    // empty state as the plain one.
    for (const QStringList &arguments : {QStringList{}, QStringList{QStringLiteral("--check-only")}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        ProgramResult run = RunWithSettings(settings, arguments);
        ASSERT_TRUE(run.finished) << run.text().toStdString();
        EXPECT_EQ(run.exitCode, 2) << run.text().toStdString();
        // The message has to give the full path of both files, so a user knows where either
        // setting belongs.
        EXPECT_TRUE(run.err.contains("not configured: no distribution host (distribution/host in " + settings.toUtf8()
                                     + ") and no system configuration (" + support.toUtf8() + "/SystemConfig.xml)"))
            << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(support));
        EXPECT_FALSE(QFileInfo::exists(library));
    }
}

// Asks for a check of libraries that do not exist yet. The program may report what it would
// download, but must leave no directory behind and request nothing from the media server.
TEST(CommandLine, CheckOnlyCreatesNothing)
{
    E2eWorld world;
    START_WORLD(world);
    // The world's server settings, with a support directory and a default library that do not exist.
    const QString support = world.root() + QStringLiteral("/fresh-support");
    const QString library = world.root() + QStringLiteral("/fresh-library");
    QByteArray text = ReadFile(world.root() + QStringLiteral("/zelvo.conf"));
    // replace() does nothing when it finds no match. The runs would then use the world's own
    // support directory, and the checks for the new one would pass without meaning.
    ASSERT_TRUE(text.contains("supportDir=" + world.supportDir().toUtf8() + "\n"));
    text.replace("supportDir=" + world.supportDir().toUtf8() + "\n",
                 "supportDir=" + support.toUtf8() + "\ndefaultBaseDir=" + library.toUtf8() + "\n");
    const QString settings = world.root() + QStringLiteral("/fresh.conf");
    ASSERT_TRUE(WriteFile(settings, text));
    const QString other = world.root() + QStringLiteral("/other-library");
    // Taken before the runs and compared afterwards, so requests made while the world started do
    // not count.
    const qsizetype served = world.accessLog().size();
    struct Case
    {
        QStringList arguments;
        int exitCode;
        const char *out, *err;
    } cases[] = {
        // Without a system type there is nothing to check: refused at once.
        {{QStringLiteral("--check-only")}, 2, "", "no system type is chosen yet"},
        {{QStringLiteral("--check-only"), QStringLiteral("--system-type"), QStringLiteral("KH")}, 4,
         "To download: the database set", "is not laid out yet"},
        {{QStringLiteral("--check-only"), QStringLiteral("--base-dir"), other, QStringLiteral("--system-type"), QStringLiteral("KH")},
         4, "To download: the database set", "is not laid out yet"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        ProgramResult run = RunWithSettings(settings, c.arguments);
        ASSERT_TRUE(run.finished) << run.text().toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.text().toStdString();
        EXPECT_TRUE(run.out.contains(c.out)) << run.text().toStdString();
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(support));
        EXPECT_FALSE(QFileInfo::exists(library));
        // This directory is given on the command line in the last case, while the library above
        // comes from the settings; neither way of naming one may create it.
        EXPECT_FALSE(QFileInfo::exists(other));
    }
    EXPECT_EQ(world.accessLog().size(), served) << "nothing was fetched";
}

// Runs three updates of one library. The first holds it while waiting for approval, the second
// gives up after its time-out, and the third outwaits the first. The other two are started inside
// the callback of the first, because only then is the first certain to be running.
TEST(CommandLine, ASecondUpdateOfTheLibraryWaitsForTheFirstAndTouchesNothingOfIt)
{
    E2eWorld world;
    world.setRegistry(kNotApproved);
    START_WORLD(world);
    // Lies in the library's folder for temporary files and stands for a download of the first
    // update; a second update that cleared the folder at its start would remove it.
    const QString partial = world.baseDir() + QStringLiteral("/.TempFiles/partial download");
    // Filled inside the callback and checked after it, as are the variables below.
    UpdateRun second;
    QString waiterErr;
    int waiterCheckIns = -1;
    qint64 firstPid = 0;
    bool done = false;
    // The first update waits for an approval that never comes, holding the library.
    UpdateRun first = world.runUpdate(world.firstRunArguments(), 120000, [&](const QString &, QProcess &p) {
        if (!E2eWorld::Types(world.datagrams()).contains(QStringLiteral("checkIn")))
            return true;
        // Kept for the check after the run, because QProcess reports 0 as the process id once the
        // process has ended.
        firstPid = p.processId();
        // EXPECT and not ASSERT throughout the callback: a failed ASSERT returns without a value,
        // which a function returning bool does not allow.
        EXPECT_TRUE(WriteFile(partial, "of the first update"));
        // A second one gives up after its time-out.
        second = world.runUpdate({QStringLiteral("--timeout"), QStringLiteral("0.5")}, 60000);
        EXPECT_EQ(ReadFile(partial), "of the first update");
        // Still the one check-in of the first update: the second gave up before it spoke to the
        // distribution server.
        EXPECT_EQ(E2eWorld::Types(world.datagrams()).count(QStringLiteral("checkIn")), 1);

        // A third one waits, and goes on once the first has ended.
        QProcess waiter;
        waiter.setProcessChannelMode(QProcess::SeparateChannels);
        // Started directly, since it has to keep running while the test ends the first update. Its
        // 600 s time-out is far longer than the 60 s waits below, so it does not give up by
        // itself.
        waiter.start(BinaryDir() + QStringLiteral("/src/cli/zelvo-update"),
                     {QStringLiteral("--config"), world.root() + QStringLiteral("/zelvo.conf"), QStringLiteral("--timeout"),
                      QStringLiteral("600")});
        EXPECT_TRUE(WaitUntil([&] {
            // Each read returns only what has arrived since the last one, so the pieces are
            // collected; the message may come in more than one.
            waiterErr += QString::fromUtf8(waiter.readAllStandardError());
            return waiterErr.contains(QStringLiteral("Waiting for another update of this library (pid %1)").arg(p.processId()));
        }, 60000)) << waiterErr.toStdString();
        EXPECT_EQ(E2eWorld::Types(world.datagrams()).count(QStringLiteral("checkIn")), 1);
        ::kill(pid_t(p.processId()), SIGTERM);
        // The first update must have ended before a further check-in is awaited, since its end is
        // what releases the library.
        EXPECT_TRUE(p.waitForFinished(30000));
        // One check-in from the first update and one from the third make 2; the second sent none.
        EXPECT_TRUE(WaitUntil([&] { return E2eWorld::Types(world.datagrams()).count(QStringLiteral("checkIn")) == 2; }, 60000));
        waiterCheckIns = int(E2eWorld::Types(world.datagrams()).count(QStringLiteral("checkIn")));
        ::kill(pid_t(waiter.processId()), SIGTERM);
        EXPECT_TRUE(waiter.waitForFinished(30000));
        done = true;
        return false;
    });
    // Still false if the first update ended before its check-in was seen. The other updates would
    // then never have run, and second would hold no result.
    ASSERT_TRUE(done);
    ASSERT_TRUE(second.finished);
    // Giving up on a busy library is the general failure 1, not the 2 of wrong usage.
    EXPECT_EQ(second.exitCode, 1) << second.text().toStdString();
    EXPECT_TRUE(second.err.contains(QStringLiteral("another update of this library is running (pid %1)").arg(firstPid)))
        << second.err.toStdString();
    EXPECT_EQ(waiterCheckIns, 2);
}

// A media server that answers and then stalls holds no run beyond --max-time, and the run ends with the status
// of what failed: the server answered, so it is not one that cannot be reached.
TEST(CommandLine, TheTimeLimitEndsARunAgainstAStalledServerWithItsCause)
{
    HttpTestServer stalled;
    ASSERT_TRUE(stalled.isListening());
    stalled.setHandler([](const HttpTestRequest &) {
        // The answer begins as a good one of 100000 bytes and stalls after 10, so the connection
        // stands and data has come, but the file never gets complete.
        HttpTestResponse answer = HttpTestResponse::ok(QByteArray(100000, 'x'));
        answer.stallAfter = 10;
        return answer;
    });
    E2eWorld world;
    // Set before the start, so the world is set up with the stalling server as its media server.
    world.setMediaURL(stalled.baseURL());
    START_WORLD(world);
    UpdateRun run = world.runUpdate(world.firstRunArguments() + QStringList{QStringLiteral("--max-time"), QStringLiteral("2")});
    ASSERT_TRUE(run.finished);
    // Status 1 and not 5: a server that has begun to answer does not count as unreachable.
    EXPECT_EQ(run.exitCode, 1) << run.text().toStdString();
    EXPECT_TRUE(run.text().contains(QStringLiteral("the run's time ran out during the answer of 127.0.0.1:%1")
                                        .arg(stalled.port())))
        << run.text().toStdString();
    // An interrupted download would normally be tried again; once the 2 s are over, no further
    // request may go out.
    EXPECT_EQ(stalled.requestCount(), 1) << "no attempt after the limit";
}

// Files the run's time limit leaves unasked are no failures: one line counts them, and the record keeps them
// as left, not failed.
TEST(CommandLine, TheTimeLimitCountsTheFilesItLeftForTheNextRunOnce)
{
    E2eWorld world;
    START_WORLD(world);
    UpdateRun first = world.runUpdate(world.firstRunArguments());
    ASSERT_EQ(first.exitCode, 0) << first.text().toStdString();
    const int files = int(world.library().files().size());
    for (const SampleFile &f : world.library().files())
        QFile::remove(world.mediaDir() + QLatin1Char('/') + f.relativePath());
    // Slow enough that the limit comes during the first files.
    UpdateRun run = world.runUpdate({QStringLiteral("--max-time"), QStringLiteral("1.5"), QStringLiteral("--limit-rate"),
                                     QStringLiteral("2k")});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1) << run.text().toStdString();
    const QRegularExpression said(QStringLiteral("the run's time limit of 1.5 s ran out.*; (\\d+) files were left for the "
                                                 "next run"));
    const QRegularExpressionMatch m = said.match(run.err);
    ASSERT_TRUE(m.hasMatch()) << run.err.toStdString();
    const int left = m.captured(1).toInt();
    EXPECT_GT(left, 0);
    EXPECT_EQ(run.err.count(QStringLiteral("files were left for the next run")), 1) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("not downloaded:"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("no time left for the request"))) << run.err.toStdString();
    // Only what the limit cut is a failure.
    const int failedLines = int(run.err.count(QStringLiteral("  FAILED   ")));
    EXPECT_LE(failedLines, 1) << run.err.toStdString();
    UpdateRun status = world.runUpdate({QStringLiteral("--status"), QStringLiteral("--json")}, 20000);
    const QJsonObject record = QJsonDocument::fromJson(status.out.toUtf8()).object();
    EXPECT_EQ(record.value(QStringLiteral("failedCount")).toInt(), failedLines) << status.out.toStdString();
    EXPECT_EQ(record.value(QStringLiteral("filesLeft")).toInt(), left + failedLines) << status.out.toStdString();
    EXPECT_EQ(record.value(QStringLiteral("filesFetched")).toInt() + left + failedLines, files) << status.out.toStdString();
    EXPECT_TRUE(record.value(QStringLiteral("detail")).toString().contains(QStringLiteral("files were left for the next run")))
        << status.out.toStdString();
}
