// Files the real programs write by name (the metrics files, the log files) next to what another account
// may have put at that name: a symbolic link, a FIFO, a second hard link, a file or a directory of its own.
// Nothing is written through it, no run waits on it, and the file the programs keep is replaced whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DistServerProcess.h"
#include "HelperTestSupport.h"
#include "JSONNode.h"
#include "Log.h"
#include "ProgramRunner.h"
#include "TestSupport.h"

namespace {
QString UpdateProgram() { return BinaryDir() + QStringLiteral("/src/cli/zelvo-update"); }

QByteArray Native(const QString &path) { return QFile::encodeName(path); }

uid_t Nobody()
{
    const struct passwd *pw = getpwnam("nobody");
    return pw ? pw->pw_uid : uid_t(65534);
}

// A run of zelvo-update against a distribution server whose name does not resolve: it ends at its short
// time-out with its status and writes the metrics all the same.
ProgramResult FailingUpdate(const QString &dir, const QString &metrics)
{
    const QString config = dir + QStringLiteral("/zelvo.conf");
    const QString text = QStringLiteral("[distribution]\nhost=zelvo-dist.invalid\n[paths]\nsupportDir=%1/support\n"
                                        "[timing]\nresolveRetry=60\n[monitoring]\ntextfile=%2\n")
                             .arg(dir, metrics);
    if (!WriteFile(config, text.toUtf8()))
        return {};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELVO_LOG_DIR"), dir + QStringLiteral("/log"));
    return RunProgram(UpdateProgram(),
                      {QStringLiteral("--config"), config, QStringLiteral("--base-dir"), dir + QStringLiteral("/library"),
                       QStringLiteral("--system-type"), QStringLiteral("KH"), QStringLiteral("--language"),
                       QStringLiteral("ASL"), QStringLiteral("--timeout"), QStringLiteral("0.1")},
                      60000, env);
}

// zelvo-distserver from its start to its end (SIGTERM), with its metrics file; false with a message.
bool DistServerRun(const QString &dir, const QString &metrics, QString *said)
{
    QDir().mkpath(dir + QStringLiteral("/served"));
    DistServerProcess server;
    if (!server.start({QStringLiteral("--media-url"), QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("--library"),
                       dir + QStringLiteral("/served"), QStringLiteral("--approve-all"), QStringLiteral("--metrics"), metrics})) {
        *said = server.output();
        return false;
    }
    const bool stopped = server.stop();
    *said = server.output();
    return stopped;
}
}

// A symbolic link planted at the metrics file's name (by another account, as root can show) pointing at a
// root-only file outside: the link is replaced by the metrics, its target keeps its bytes and mode.
TEST(NamedFiles, AMetricsFileReplacesALinkAtItsNameNeverItsTarget)
{
    const struct
    {
        const char *program;
        std::function<bool(const QString &dir, const QString &metrics, QString *said)> run;
    } programs[] = {
        {"zelvo-update",
         [](const QString &dir, const QString &metrics, QString *said) {
             const ProgramResult r = FailingUpdate(dir, metrics);
             *said = r.text();
             // No answer from the distribution server: its own status, not a usage error.
             return r.finished && r.exitCode == 3;
         }},
        {"zelvo-distserver", DistServerRun},
    };
    for (const auto &p : programs) {
        SCOPED_TRACE(p.program);
        SharedTempDir dir;
        const QString exporter = dir.path(QStringLiteral("exporter"));
        ASSERT_TRUE(QDir().mkpath(exporter));
        const QString secret = dir.path(QStringLiteral("root-only"));
        ASSERT_TRUE(WriteFile(secret, "root's own\n"));
        ASSERT_EQ(chmod(Native(secret).constData(), 0600), 0);
        const QString metrics = exporter + QStringLiteral("/zelvo.prom");
        ASSERT_EQ(symlink(Native(secret).constData(), Native(metrics).constData()), 0);
        if (RunningAsRoot()) {
            ASSERT_EQ(lchown(Native(metrics).constData(), Nobody(), Nobody()), 0);
        }

        QString said;
        ASSERT_TRUE(p.run(dir.path(), metrics, &said)) << said.toStdString();
        EXPECT_EQ(ReadFile(secret), QByteArray("root's own\n"));
        EXPECT_EQ(StatOf(secret).st_mode & 07777, 0600u);
        const struct stat st = StatOf(metrics);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is still there";
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_TRUE(ReadFile(metrics).contains("# TYPE ")) << ReadFile(metrics).toStdString();
        // Nothing left beside it.
        EXPECT_EQ(QDir(exporter).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("zelvo.prom")});
    }
}

// The file is replaced whole, never written in place: a reader that holds the old file still reads all of
// the old bytes after the next write, and the name leads to another file.
TEST(NamedFiles, AMetricsFileIsReplacedWholeNeverRewrittenInPlace)
{
    SharedTempDir dir;
    const QString metrics = dir.path(QStringLiteral("zelvo.prom"));
    const struct
    {
        const char *program;
        std::function<bool(QString *said)> run;
    } programs[] = {
        {"zelvo-update",
         [&](QString *said) {
             const ProgramResult r = FailingUpdate(dir.path(), metrics);
             *said = r.text();
             return r.finished && r.exitCode == 3;
         }},
        {"zelvo-distserver", [&](QString *said) { return DistServerRun(dir.path(), metrics, said); }},
    };
    for (const auto &p : programs) {
        SCOPED_TRACE(p.program);
        QString said;
        ASSERT_TRUE(p.run(&said)) << said.toStdString();
        const QByteArray before = ReadFile(metrics);
        ASSERT_FALSE(before.isEmpty());
        const int held = ::open(Native(metrics).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        struct stat old;
        ASSERT_EQ(fstat(held, &old), 0);

        ASSERT_TRUE(p.run(&said)) << said.toStdString();
        QByteArray kept(before.size() + 4096, '\0');
        const ssize_t n = pread(held, kept.data(), size_t(kept.size()), 0);
        ::close(held);
        ASSERT_GE(n, 0);
        kept.resize(n);
        EXPECT_EQ(kept, before) << "the old file changed under its reader";
        const struct stat now = StatOf(metrics);
        EXPECT_NE(now.st_ino, old.st_ino);
        EXPECT_TRUE(ReadFile(metrics).contains("# TYPE "));
    }
}

// What stands at the log file's name decides whether zelvo-update uses it: only a regular file of its
// own with one link, in a directory of its own or root's. Anything else: one warning, the lines on
// standard error, nothing written there and no wait. A rotation name it cannot take: one warning, and the
// file starts anew in place within its bound.
TEST(NamedFiles, TheLogFileIsUsedOnlyWhenItIsTheProgramsOwn)
{
    if (LogSinkFor(kJournalSocket, kSyslogSocket) != LogSink::StandardError)
        GTEST_SKIP() << "this machine has a system log: the log file is not used";
    const bool root = RunningAsRoot();
    struct Case
    {
        const char *name;
        bool needsRoot;
        // Puts what the case needs at or around the log file; the reader it holds open, or -1.
        std::function<int(const QString &logDir, const QString &logFile, const QString &dir)> prepare;
        const char *warning; // in the one warning on standard error; null: none
        bool linesInFile;
        // What else must hold afterwards.
        std::function<void(const QString &logDir, const QString &logFile, const QString &dir)> check;
    };
    const Case cases[] = {
        {"a regular file of its own", false, [](const QString &, const QString &, const QString &) { return -1; }, nullptr,
         true, [](const QString &, const QString &, const QString &) {}},
        {"a symbolic link", false,
         [](const QString &, const QString &logFile, const QString &dir) {
             EXPECT_TRUE(WriteFile(dir + QStringLiteral("/target"), "kept\n"));
             EXPECT_EQ(symlink(Native(dir + QStringLiteral("/target")).constData(), Native(logFile).constData()), 0);
             return -1;
         },
         "it is a symbolic link", false,
         [](const QString &, const QString &, const QString &dir) {
             EXPECT_EQ(ReadFile(dir + QStringLiteral("/target")), QByteArray("kept\n"));
         }},
        {"a FIFO nobody reads", false,
         [](const QString &, const QString &logFile, const QString &) {
             EXPECT_EQ(mkfifo(Native(logFile).constData(), 0600), 0);
             return -1;
         },
         "it is a FIFO", false, [](const QString &, const QString &, const QString &) {}},
        {"a FIFO someone reads", false,
         [](const QString &, const QString &logFile, const QString &) {
             EXPECT_EQ(mkfifo(Native(logFile).constData(), 0600), 0);
             return ::open(Native(logFile).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         },
         "it is a FIFO", false, [](const QString &, const QString &, const QString &) {}},
        {"a second hard link of another file", false,
         [](const QString &, const QString &logFile, const QString &dir) {
             EXPECT_TRUE(WriteFile(dir + QStringLiteral("/other"), "other file\n"));
             EXPECT_EQ(link(Native(dir + QStringLiteral("/other")).constData(), Native(logFile).constData()), 0);
             return -1;
         },
         "it has 2 hard links", false,
         [](const QString &, const QString &, const QString &dir) {
             EXPECT_EQ(ReadFile(dir + QStringLiteral("/other")), QByteArray("other file\n"));
         }},
        {"a file of another account", true,
         [](const QString &, const QString &logFile, const QString &) {
             EXPECT_TRUE(WriteFile(logFile, "theirs\n"));
             EXPECT_EQ(chown(Native(logFile).constData(), Nobody(), Nobody()), 0);
             return -1;
         },
         "it belongs to another account", false,
         [](const QString &, const QString &logFile, const QString &) { EXPECT_EQ(ReadFile(logFile), QByteArray("theirs\n")); }},
        {"a directory of another account", true,
         [](const QString &logDir, const QString &, const QString &) {
             EXPECT_EQ(chown(Native(logDir).constData(), Nobody(), Nobody()), 0);
             return -1;
         },
         "its directory belongs to another account", false,
         [](const QString &logDir, const QString &, const QString &) { EXPECT_TRUE(QDir(logDir).isEmpty()); }},
        {"a directory at the rotation name", false,
         [](const QString &, const QString &logFile, const QString &) {
             EXPECT_TRUE(WriteFile(logFile, QByteArray(kLogFileLimit - 10, 'x') + "\n"));
             EXPECT_EQ(chmod(Native(logFile).constData(), 0600), 0);
             EXPECT_TRUE(QDir().mkpath(logFile + QStringLiteral(".1")));
             return -1;
         },
         "can't be moved to", true,
         [](const QString &, const QString &logFile, const QString &) {
             EXPECT_LT(QFileInfo(logFile).size(), 64 * 1024) << "the file grew past its bound";
             EXPECT_FALSE(ReadFile(logFile).contains("xxxx"));
             EXPECT_TRUE(ReadFile(logFile).contains("can't be moved to"));
             EXPECT_TRUE(QFileInfo(logFile + QStringLiteral(".1")).isDir());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root)
            continue;
        SharedTempDir dir;
        const QString logDir = dir.path(QStringLiteral("log"));
        ASSERT_TRUE(QDir().mkpath(logDir));
        ASSERT_EQ(chmod(Native(logDir).constData(), 0700), 0);
        const QString logFile = logDir + QStringLiteral("/zelvo-update.log");
        const int reader = c.prepare(logDir, logFile, dir.path());
        // A bad value gives a log line; without a distribution host the run then ends as not configured.
        const QString config = dir.path(QStringLiteral("zelvo.conf"));
        ASSERT_TRUE(WriteFile(config, QStringLiteral("[paths]\nsupportDir=%1\n[timing]\ntick=soon\n")
                                          .arg(dir.path(QStringLiteral("support")))
                                          .toUtf8()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZELVO_LOG_DIR"), logDir);
        const ProgramResult run = RunProgram(UpdateProgram(), {QStringLiteral("--config"), config}, 60000, env);
        ASSERT_TRUE(run.finished) << "the run waited on the log file";
        EXPECT_EQ(run.exitCode, 2) << run.text().toStdString();
        const QString err = QString::fromUtf8(run.err);
        const QString line = QStringLiteral("]: DeploymentSettings ");
        if (c.warning) {
            EXPECT_EQ(err.count(QString::fromLatin1(c.warning)), 1) << err.toStdString();
        } else {
            EXPECT_FALSE(err.contains(QStringLiteral("Log file"))) << err.toStdString();
        }
        EXPECT_EQ(err.contains(line), !c.linesInFile) << err.toStdString();
        if (c.linesInFile) {
            EXPECT_TRUE(ReadFile(logFile).contains(line.toUtf8())) << ReadFile(logFile).right(2000).toStdString();
        }
        if (reader >= 0) {
            char byte;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "a line went into the FIFO";
            ::close(reader);
        }
        c.check(logDir, logFile, dir.path());
    }
}

namespace {
// One check-in to the server and its answer's type, or empty when none came.
QString CheckInAnswer(quint16 port)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0))
        return QString();
    auto request = JSONNode::createRoot();
    request->addString(QStringLiteral("checkIn"), QStringLiteral("msgType"));
    request->addString(QStringLiteral("02:00:00:00:00:01"), QStringLiteral("uuid"));
    request->addString(QStringLiteral("KH  "), QStringLiteral("systemType"));
    request->addString(QStringLiteral("ASL"), QStringLiteral("languageAbbrev"));
    QByteArray packed;
    request->pack(packed);
    socket.writeDatagram(packed, QHostAddress::LocalHost, port);
    if (!socket.waitForReadyRead(10000))
        return QString();
    QByteArray answer(int(socket.pendingDatagramSize()), '\0');
    socket.readDatagram(answer.data(), answer.size());
    return QJsonDocument::fromJson(answer).object().value(QStringLiteral("msgType")).toString();
}
}

// zelvo-distserver --log: after logrotate has moved the file, SIGHUP opens the name again only as the
// server's own regular file; a link or a FIFO there leaves the old file in use, says why in it, and the
// server answers on. At the start such a name is refused with the reason.
TEST(NamedFiles, TheDistServersLogIsReopenedOnlyAsItsOwnFile)
{
    const struct
    {
        const char *name;
        std::function<void(const QString &log, const QString &dir)> plant; // after the move; null: nothing
        const char *reason; // null: reopened
    } cases[] = {
        {"nothing (the server creates it)", nullptr, nullptr},
        {"a symbolic link",
         [](const QString &log, const QString &dir) {
             EXPECT_TRUE(WriteFile(dir + QStringLiteral("/target"), "kept\n"));
             EXPECT_EQ(symlink(Native(dir + QStringLiteral("/target")).constData(), Native(log).constData()), 0);
         },
         "it is a symbolic link"},
        {"a FIFO", [](const QString &log, const QString &) { EXPECT_EQ(mkfifo(Native(log).constData(), 0600), 0); },
         "it is a FIFO"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SharedTempDir dir;
        ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("served"))));
        const QString log = dir.path(QStringLiteral("distserver.log"));
        const QString moved = log + QStringLiteral(".1");
        DistServerProcess server;
        ASSERT_TRUE(server.start({QStringLiteral("--media-url"), QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("--library"),
                                  dir.path(QStringLiteral("served")), QStringLiteral("--approve-all"), QStringLiteral("--log"),
                                  log, QStringLiteral("--verbose"), QStringLiteral("--metrics"),
                                  dir.path(QStringLiteral("missing/distserver.prom"))}))
            << server.output().toStdString();
        ASSERT_EQ(::rename(Native(log).constData(), Native(moved).constData()), 0);
        if (c.plant)
            c.plant(log, dir.path());
        ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
        ASSERT_TRUE(server.waitForOutput(c.reason ? QStringLiteral("cannot reopen log file") : QStringLiteral("log reopened")))
            << server.output().toStdString();
        EXPECT_EQ(CheckInAnswer(server.port()), QStringLiteral("approval"));
        EXPECT_TRUE(server.stop()) << server.output().toStdString();
        const QString inUse = c.reason ? moved : log;
        EXPECT_TRUE(ReadFile(inUse).contains("checkIn from 127.0.0.1:")) << ReadFile(inUse).toStdString();
        EXPECT_TRUE(ReadFile(inUse).contains("stopped (signal 15)"));
        // A lower module's line (the metrics file's) is in the server's file too.
        EXPECT_TRUE(ReadFile(inUse).contains(" zelvo-distserver: Metrics can't write ")) << ReadFile(inUse).toStdString();
        if (c.reason) {
            EXPECT_TRUE(ReadFile(moved).contains(c.reason)) << ReadFile(moved).toStdString();
            EXPECT_FALSE(QFileInfo(log).isFile() && !QFileInfo(log).isSymLink());
        }
        if (QFileInfo::exists(dir.path(QStringLiteral("target")))) {
            EXPECT_EQ(ReadFile(dir.path(QStringLiteral("target"))), QByteArray("kept\n"));
        }

        // The same name at the start: refused with the reason, before anything is served.
        if (c.reason) {
            const ProgramResult start = RunProgram(DistServerProcess::programPath(),
                                                   {QStringLiteral("--media-url"), QStringLiteral("http://127.0.0.1:9/"),
                                                    QStringLiteral("--library"), dir.path(QStringLiteral("served")),
                                                    QStringLiteral("--approve-all"), QStringLiteral("--port"), QStringLiteral("0"),
                                                    QStringLiteral("--log"), log},
                                                   30000);
            ASSERT_TRUE(start.finished);
            EXPECT_EQ(start.exitCode, 2) << start.text().toStdString();
            EXPECT_TRUE(start.err.contains(c.reason)) << start.text().toStdString();
        }
    }
}
