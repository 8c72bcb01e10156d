// Where the log's lines go: the journal, syslog or standard error, and what the journal receives.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "HelperTestSupport.h"
#include "Log.h"
#include "ProgramRunner.h"
#include "TestSupport.h"

namespace {
// A bound datagram socket at a path: a log daemon's end.
class DatagramListener
{
public:
    // Failure is not reported here: a failed socket() or bind() only leaves bound() false, so
    // tests check it before going on. Binding creates the socket file, so the path must not exist
    // yet.
    explicit DatagramListener(const QString &path)
    {
        mFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        // The address starts zeroed and one byte is held back, so the copy stays NUL-terminated.
        // On Linux sun_path has 108 bytes, which leaves 107 for the path; a longer one would be
        // cut.
        std::strncpy(address.sun_path, p.constData(), sizeof address.sun_path - 1);
        mBound = mFd >= 0 && bind(mFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~DatagramListener() { close(); }
    bool bound() const { return mBound; }
    // Closing leaves the socket file behind without a listener.
    void close()
    {
        // The descriptor is reset to -1 below, so a test may close early and the destructor's
        // second call does nothing.
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
    }
    // One datagram, waiting at most timeoutMs; empty when none came.
    QByteArray receive(int timeoutMs)
    {
        pollfd p{mFd, POLLIN, 0};
        // A timeout of 0 only looks at what is already queued. After close() the descriptor is -1,
        // which poll ignores, so the wait runs out and the result is empty.
        if (poll(&p, 1, timeoutMs) != 1)
            return {};
        // One recv takes one whole datagram, and whatever does not fit the buffer is lost, hence a
        // buffer far larger than a log line needs.
        QByteArray data(64 * 1024, '\0');
        const ssize_t n = recv(mFd, data.data(), data.size(), MSG_DONTWAIT);
        // An error and a zero-length datagram both come back empty, the same as no datagram.
        return n > 0 ? data.left(int(n)) : QByteArray();
    }

private:
    int mFd = -1;
    bool mBound = false;
};

// The fields of one entry in the journal's native form (plain "NAME=value" lines).
QMap<QString, QString> JournalFields(const QByteArray &datagram)
{
    QMap<QString, QString> fields;
    for (const QByteArray &line : datagram.split('\n')) {
        const int eq = line.indexOf('=');
        // Only the first '=' separates, so "A=b=c" gives A the value "b=c". Lines without '=' or
        // with nothing before it are skipped, and a repeated name keeps its last value.
        if (eq > 0)
            fields.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return fields;
}

// Runs the program in a private mount namespace where /run is empty except for the given directory at
// /run/systemd/journal (none: no journal) and /dev/log, if a socket, is hidden.
ProgramResult RunWithPrivateLogSockets(const QString &journalDir, const QString &program, const QStringList &arguments)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        return {};
    // The tmpfs goes first because it covers everything under /run, including a journal directory
    // made earlier. Exit code 97 marks a mount that failed, apart from the program's own codes.
    // After the shift, exec replaces the shell, so the exit code and standard error are the
    // program's.
    const QString script = QStringLiteral(
        "mount -t tmpfs tmpfs /run || exit 97\n"
        "if [ -S /dev/log ]; then mount --bind /dev/null /dev/log || exit 97; fi\n"
        "if [ -n \"$1\" ]; then mkdir -p /run/systemd/journal && mount --bind \"$1\" /run/systemd/journal || exit 97; fi\n"
        "shift\n"
        "exec \"$@\"\n");
    // The word "sh" after the script becomes $0, which makes journalDir $1 and the program $2.
    // Private propagation keeps these mounts from reaching the rest of the machine.
    QStringList args = {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("/bin/sh"),
                        QStringLiteral("-c"), script, QStringLiteral("sh"), journalDir, program};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These variables announce sockets passed by systemd. If the test run inherited them, the
    // helper could believe it had a socket to serve.
    env.remove(QStringLiteral("LISTEN_FDS"));
    env.remove(QStringLiteral("LISTEN_PID"));
    return RunProgram(unshare, args + arguments, 30000, env);
}

// Whether this test may make private mounts (root with the right to a mount namespace).
bool PrivateMountsWork()
{
    // Tries the real setup with a program that does nothing, so a missing unshare, a refused
    // namespace and a failed mount all give false.
    ProgramResult r = RunWithPrivateLogSockets(QString(), QStringLiteral("/bin/true"), {});
    return r.finished && r.exitCode == 0;
}
}

TEST(Log, SinkIsTheFirstSocketThatTakesAConnection)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString journal = dir.filePath(QStringLiteral("journal.sock"));
    const QString syslogPath = dir.filePath(QStringLiteral("log.sock"));
    const QString stale = dir.filePath(QStringLiteral("stale.sock"));
    const QString plainFile = dir.filePath(QStringLiteral("plain"));
    const QString missing = dir.filePath(QStringLiteral("missing.sock"));
    DatagramListener journalListener(journal), syslogListener(syslogPath), staleListener(stale);
    ASSERT_TRUE(journalListener.bound() && syslogListener.bound() && staleListener.bound());
    // The file stays but nobody listens, so a connection is refused. This tells a check for a live
    // listener from a check that the file merely exists.
    staleListener.close();
    ASSERT_TRUE(QFile::exists(stale));
    QFile f(plainFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // 200 characters in the name alone exceed what sun_path can hold, so no valid address can be
    // made from it.
    const QString tooLong = dir.filePath(QString(200, QLatin1Char('x')));

    struct Case
    {
        const char *name;
        QString journal, syslog;
        LogSink expected;
    } cases[] = {
        {"both", journal, syslogPath, LogSink::Journal},
        {"journal only", journal, missing, LogSink::Journal},
        {"syslog only", missing, syslogPath, LogSink::Syslog},
        {"stale journal socket", stale, syslogPath, LogSink::Syslog},
        {"no socket at all", missing, missing, LogSink::StandardError},
        {"socket files without listeners", stale, stale, LogSink::StandardError},
        {"plain files", plainFile, plainFile, LogSink::StandardError},
        {"paths too long", tooLong, QString(), LogSink::StandardError},
    };
    for (const Case &c : cases) {
        // The encoded temporaries live until the end of the whole expression, so both pointers
        // stay valid during the call.
        EXPECT_EQ(LogSinkFor(QFile::encodeName(c.journal).constData(), QFile::encodeName(c.syslog).constData()), c.expected)
            << c.name;
    }
}

TEST(Log, LinesCarryTheProgramsPriorityOrTheirOwn)
{
    // The capture has to exist before the first line is logged, and it keeps entries in the order
    // written.
    LogCapture log;
    Log("NuvekHelper serving version %u", 113u);
    LogAt(LOG_INFO, "XMLFile %s", "quiet");
    LogLineAt(LOG_WARNING, "a warning");
    LogLine("as it stands");
    EXPECT_EQ(log.priorityOf("NuvekHelper serving version 113"), LOG_NOTICE);
    EXPECT_EQ(log.priorityOf("XMLFile quiet"), LOG_INFO);
    EXPECT_EQ(log.priorityOf("a warning"), LOG_WARNING);
    EXPECT_EQ(log.priorityOf("as it stands"), LOG_NOTICE);
    EXPECT_EQ(log.priorityOf("never written"), -1);
    // Asserted rather than expected, because the next line indexes the entries.
    ASSERT_EQ(log.entries().size(), 4u);
    EXPECT_EQ(log.entries()[1].text, "XMLFile quiet");
}

TEST(Log, WithoutALogSocketTheProgramsLinesGoToStandardError)
{
    // The helper without a socket to serve logs one line and ends.
    const QString helper = HelperProgramPath();
    ProgramResult run;
    // With no log socket on the machine the helper can run directly; otherwise the sockets must be
    // hidden first, or the line would go to them.
    if (LogSinkFor(kJournalSocket, kSyslogSocket) == LogSink::StandardError) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LISTEN_FDS"));
        run = RunProgram(helper, {}, 30000, env);
    } else {
        if (!PrivateMountsWork())
            GTEST_SKIP() << "this machine has a log socket and no private mounts to hide it";
        run = RunWithPrivateLogSockets(QString(), helper, {});
    }
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1) << run.text().toStdString();
    // The name must start a line and carry a process number, as in "NuvekHelper[123]: NuvekHelper
    // no socket to serve".
    static const QRegularExpression line(QStringLiteral("(^|\\n)NuvekHelper\\[\\d+\\]: NuvekHelper no socket to serve"));
    EXPECT_TRUE(line.match(QString::fromUtf8(run.err)).hasMatch()) << run.err.toStdString();
}

TEST(Log, TheJournalGetsTheLineWithItsFields)
{
    if (!PrivateMountsWork())
        GTEST_SKIP() << "no private mounts here to give the program a journal of the test's own";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file must be called "socket": the directory is mounted at /run/systemd/journal, so the
    // program finds it as /run/systemd/journal/socket. It is bound before the run so that
    // datagrams queue until they are read.
    DatagramListener journal(dir.filePath(QStringLiteral("socket")));
    ASSERT_TRUE(journal.bound());
    ProgramResult run = RunWithPrivateLogSockets(dir.path(), HelperProgramPath(), {});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1) << run.text().toStdString();
    // Nothing of the log on standard error: the journal took it.
    EXPECT_FALSE(run.err.contains("NuvekHelper[")) << run.err.toStdString();

    QList<QMap<QString, QString>> entries;
    // The first read allows ten seconds; later ones do not wait, since the program has ended and
    // its datagrams are already queued.
    for (QByteArray d = journal.receive(10000); !d.isEmpty(); d = journal.receive(0))
        entries << JournalFields(d);
    ASSERT_FALSE(entries.isEmpty());
    // Without this flag the loop would pass when no entry held the expected message.
    bool found = false;
    for (const auto &fields : entries) {
        if (!fields.value(QStringLiteral("MESSAGE")).startsWith(QStringLiteral("NuvekHelper no socket to serve")))
            continue;
        found = true;
        // 5 is LOG_NOTICE, the priority a plain Log call gives.
        EXPECT_EQ(fields.value(QStringLiteral("PRIORITY")), QStringLiteral("5"));
        EXPECT_EQ(fields.value(QStringLiteral("SYSLOG_IDENTIFIER")), QStringLiteral("NuvekHelper"));
        // The journal takes the facility number without the priority bits: LOG_USER is 8, and 8 >>
        // 3 is 1.
        EXPECT_EQ(fields.value(QStringLiteral("SYSLOG_FACILITY")), QStringLiteral("1"));
        // toInt gives 0 for a missing or non-numeric field, so those fail here too.
        EXPECT_GT(fields.value(QStringLiteral("SYSLOG_PID")).toInt(), 1);
        EXPECT_EQ(fields.value(QStringLiteral("ZELVO_VERSION")), QStringLiteral(ZELVO_VERSION));
        EXPECT_FALSE(fields.contains(QStringLiteral("CODE_FILE")));
    }
    EXPECT_TRUE(found);
}

// A server's own file takes every line stamped, whatever the system log; when its name is moved the lines
// follow the open file until it is reopened, and a name that is not a file of its own is refused on reopening
// with the old file kept.
TEST(Log, AnOwnFileTakesEveryLineAndIsReopenedOnlyAsItsOwnFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("own.log"))).toStdString();
    const std::string moved = path + ".1";
    ASSERT_TRUE(LogUseOwnFile(path));
    EXPECT_EQ(LogCurrentSink(), LogSink::File);
    EXPECT_EQ(LogCurrentFile(), path);
    Log("own first");
    // A rename leaves the open descriptor on the same file, so "own second" lands in own.log.1.
    ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);
    Log("own second");
    // The link leads to the very file still open, so following it would look like success; the
    // reopen must judge the name itself.
    ASSERT_EQ(symlink(moved.c_str(), path.c_str()), 0);
    std::string problem;
    EXPECT_FALSE(LogReopenOwnFile(&problem));
    EXPECT_EQ(problem, "it is a symbolic link");
    Log("own third");
    // With the link gone the name is free, and reopening creates a new file there for "own
    // fourth".
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_TRUE(LogReopenOwnFile(&problem));
    Log("own fourth");
    // An empty name ends the use of the own file, so later tests in this process do not log into
    // the temporary directory.
    ASSERT_TRUE(LogUseOwnFile(std::string()));
    EXPECT_NE(LogCurrentFile(), path);

    const QString before = QString::fromUtf8(ReadFile(QString::fromStdString(moved)));
    const QString after = QString::fromUtf8(ReadFile(QString::fromStdString(path)));
    static const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\S+: own "));
    QStringList lines = before.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines += after.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines)
        EXPECT_TRUE(stamped.match(line).hasMatch()) << line.toStdString();
    // The moved file holds the first, second and third lines, the third because the refused reopen
    // kept it open. The counts also catch empty files, for which the loop above checks nothing.
    EXPECT_EQ(before.count(QStringLiteral(": own ")), 3) << before.toStdString();
    EXPECT_TRUE(before.contains(QStringLiteral(": own third\n"))) << before.toStdString();
    EXPECT_EQ(after.count(QStringLiteral(": own ")), 1) << after.toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral(": own fourth\n"))) << after.toStdString();
}
