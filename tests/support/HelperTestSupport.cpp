/*
 * Surrounds the helper's tests with real accounts, directories, child processes and a fake daemon.
 * Accounts are made and removed with the system's own tools, which takes root, and their names
 * carry the pid of the test process so that a later run can tell leftovers from accounts in use.
 * The daemon binds its socket in the constructor and answers on a worker thread until the
 * destructor wakes it; its request counter is atomic because the test reads it from another
 * thread.
 */
#include "HelperTestSupport.h"

#include "NuvekHelperConnection.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

bool RunningAsRoot() { return geteuid() == 0; }

struct stat StatOf(const QString &path)
{
    struct stat st;
    memset(&st, 0, sizeof st);
    // The result is not checked: when lstat fails, the caller gets the zeroed structure.
    lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

bool Exists(const QString &path)
{
    struct stat st;
    // lstat looks at the link itself, so a dangling symbolic link counts as existing.
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Everything below dir as it stands: names, types, owners, modes, sizes, times, contents and link targets.
QStringList TreeSnapshot(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString p = it.next();
        struct stat st = StatOf(p);
        QString extra = S_ISLNK(st.st_mode) ? QFileInfo(p).symLinkTarget()
                        : S_ISREG(st.st_mode) ? QString::number(qHash(ReadFile(p)))
                                              : QString();
        // Paths are relative to dir, so trees under different roots can be compared. The mode is
        // octal with its type bits: a directory with 0755 shows as 40755, a regular file with 0644
        // as 100644.
        out << QStringLiteral("%1 %2 %3:%4 %5 %6.%7 %8")
                   .arg(p.mid(dir.size()))
                   .arg(st.st_mode, 0, 8)
                   .arg(st.st_uid)
                   .arg(st.st_gid)
                   .arg(st.st_size)
                   .arg(st.st_mtim.tv_sec)
                   .arg(st.st_mtim.tv_nsec)
                   .arg(extra);
    }
    // Directory order is not fixed, so two snapshots of the same tree compare equal only when
    // sorted.
    out.sort();
    return out;
}

namespace {
const char kAccountPrefix[] = "zht";

void RunQuietly(const QStringList &argv)
{
    QProcess p;
    p.start(argv.first(), argv.mid(1));
    p.waitForFinished(30000);
}

// Accounts of earlier runs whose process is gone (a crash skips the destructor).
void RemoveLeftovers()
{
    for (const char *file : {"/etc/passwd", "/etc/group"}) {
        QFile f(QString::fromLatin1(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n')) {
            QByteArray name = line.left(line.indexOf(':'));
            if (!name.startsWith(kAccountPrefix))
                continue;
            bool ok = false;
            // For "zht4321xu000042" the part after the prefix is "4321xu000042", and the text
            // before its first "x" gives pid 4321. sizeof counts the terminating zero, hence the
            // minus one.
            pid_t pid = static_cast<pid_t>(name.mid(int(sizeof kAccountPrefix) - 1).split('x').first().toInt(&ok));
            // Signal 0 only probes. ESRCH alone proves that the process is gone; EPERM, for one,
            // means that it runs under another user, and its account must stay.
            if (!ok || pid <= 0 || (kill(pid, 0) == 0 || errno != ESRCH))
                continue;
            if (QByteArray(file) == "/etc/passwd")
                RunQuietly({QStringLiteral("/usr/sbin/userdel"), QString::fromUtf8(name)});
            else
                RunQuietly({QStringLiteral("/usr/sbin/groupdel"), QString::fromUtf8(name)});
        }
    }
}
}

gid_t GroupId(const QString &group)
{
    struct group *gr = getgrnam(group.toUtf8().constData());
    // The value -1 stands for "no such group" and is what the callers here compare with.
    return gr ? gr->gr_gid : static_cast<gid_t>(-1);
}

bool IsGroupMember(const QString &user, const QString &group)
{
    struct group *gr = getgrnam(group.toUtf8().constData());
    if (!gr)
        return false;
    QByteArray name = user.toUtf8();
    // gr_mem lists supplementary members only; a user who has this as primary group alone is not
    // found.
    for (char **m = gr->gr_mem; m && *m; ++m)
        if (name == *m)
            return true;
    return false;
}

QString ThrowawayAccounts::freshName(const char *kind)
{
    // zht<pid>x<kind><random>: short enough for the account tools, unique across parallel tests.
    return QStringLiteral("%1%2x%3%4")
        .arg(QLatin1String(kAccountPrefix))
        .arg(getpid())
        .arg(QLatin1String(kind))
        .arg(QRandomGenerator::global()->generate() % 1000000, 6, 10, QLatin1Char('0'));
}

ThrowawayAccounts::ThrowawayAccounts()
{
    // Without root nothing is created and mOk stays false, so tests must ask ok() before they use
    // the names.
    if (!RunningAsRoot())
        return;
    // Leftovers are swept once per process, however many fixtures it creates.
    static bool swept = false;
    if (!swept) {
        swept = true;
        RemoveLeftovers();
    }
    mGroup = freshName("g");
    mUser = freshName("u");
    QProcess p;
    p.start(QStringLiteral("/usr/sbin/groupadd"), {mGroup});
    p.waitForFinished(30000);
    if (p.exitCode() != 0)
        return;
    // Noted as soon as it exists, so the destructor removes it even when a later step returns
    // early.
    mGroups << mGroup;
    // No home directory (-M) and no group of the user's own name (-N); the user is deliberately
    // not put into mGroup.
    p.start(QStringLiteral("/usr/sbin/useradd"),
            {QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-g"), QStringLiteral("nogroup"),
             QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), mUser});
    p.waitForFinished(30000);
    if (p.exitCode() != 0)
        return;
    mUsers << mUser;
    struct passwd *pw = getpwnam(mUser.toUtf8().constData());
    if (!pw)
        return;
    mUid = pw->pw_uid;
    mGid = GroupId(mGroup);
    mOk = mGid != static_cast<gid_t>(-1);
}

QString ThrowawayAccounts::unusedGroupName()
{
    QString name = freshName("n");
    // Listed before anything creates it; the destructor looks each group up and skips those that
    // never came into being.
    mGroups << name;
    return name;
}

QString ThrowawayAccounts::otherUser()
{
    QString name = freshName("o");
    RunQuietly({QStringLiteral("/usr/sbin/useradd"), QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-g"),
                QStringLiteral("nogroup"), QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), name});
    mUsers << name;
    return name;
}

ThrowawayAccounts::~ThrowawayAccounts()
{
    // Users go first, since groupdel refuses a group that is still some user's primary group.
    for (const QString &u : mUsers)
        RunQuietly({QStringLiteral("/usr/sbin/userdel"), u});
    for (const QString &g : mGroups)
        if (GroupId(g) != static_cast<gid_t>(-1))
            RunQuietly({QStringLiteral("/usr/sbin/groupdel"), g});
}

SharedTempDir::SharedTempDir()
{
    // mkdtemp writes the final name into this buffer, so it has to be writable.
    QByteArray templ = QFile::encodeName(QDir::tempPath()) + "/zelvo-helper-XXXXXX";
    if (mkdtemp(templ.data())) {
        // mkdtemp creates the directory with 0700, which would shut out the other users that tests
        // run programs as.
        chmod(templ.constData(), 0755);
        mPath = QFile::decodeName(templ);
    }
}

SharedTempDir::~SharedTempDir()
{
    // When mkdtemp failed the path is empty, and a QDir on an empty path means the current
    // directory, which must not be deleted.
    if (mPath.isEmpty())
        return;
    // Tests leave symbolic links and read-only trees behind; QDir removes links, never their targets.
    QDir(mPath).removeRecursively();
}

ProgramRun RunTestProgram(const QStringList &argv, const QString &asUser, int timeoutMs, const QStringList &extraEnv)
{
    ProgramRun run;
    QStringList args = argv;
    if (!asUser.isEmpty()) {
        struct passwd *pw = getpwnam(asUser.toUtf8().constData());
        QString gid = pw ? QString::number(pw->pw_gid) : QStringLiteral("nogroup");
        // setpriv switches user and groups and then becomes the program itself, so its exit status
        // is the program's. --init-groups reads the memberships at this moment, so one added just
        // before the run counts.
        args = QStringList{QStringLiteral("/usr/bin/setpriv"), QStringLiteral("--reuid=") + asUser,
                           QStringLiteral("--regid=") + gid, QStringLiteral("--init-groups"), QStringLiteral("--")}
               + argv;
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Splits at the first "=" only: "A=b=c" sets A to "b=c".
    for (const QString &e : extraEnv)
        env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(env);
    // The other user may have no access to the directory the test runs in; "/" is open to
    // everyone.
    p.setWorkingDirectory(QStringLiteral("/"));
    p.start(args.first(), args.mid(1));
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        run.err = QStringLiteral("timed out");
        return run;
    }
    // A program that died by a signal has no exit code of its own and yields -1, as a timeout
    // does.
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

QString HelperProgramPath() { return BinaryDir() + QStringLiteral("/src/NuvekHelper/NuvekHelper"); }

StandInHelperServer::StandInHelperServer(const QString &socketPath, const QString &answer, bool hang)
    : mAnswer{answer}, mHang(hang)
{
    start(socketPath);
}

StandInHelperServer::StandInHelperServer(const QString &socketPath, const QStringList &answer, const QString &versionAnswer)
    : mAnswer(answer), mVersionAnswer(versionAnswer), mHang(false)
{
    start(socketPath);
}

void StandInHelperServer::start(const QString &socketPath)
{
    mFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    QByteArray p = QFile::encodeName(socketPath);
    // The structure is zeroed and one byte is left free, so the path is always terminated; a
    // longer path is cut.
    memcpy(addr.sun_path, p.constData(), qMin<size_t>(p.size(), sizeof addr.sun_path - 1));
    // Done before the worker starts: once the constructor returns, clients can connect and wait in
    // the backlog.
    if (bind(mFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(mFd, 8) != 0) {
        close(mFd);
        mFd = -1;
        return;
    }
    if (!mWorker.open())
        return;
    mWorker.start([this] { run(); });
}

StandInHelperServer::~StandInHelperServer()
{
    // The worker polls mFd, so it must have ended before the descriptor is closed and its number
    // can be reused.
    mWorker.stop();
    if (mFd >= 0)
        close(mFd);
}

void StandInHelperServer::run()
{
    for (;;) {
        // The second descriptor lets the destructor end a poll that has no timeout.
        struct pollfd p[2] = {{mFd, POLLIN, 0}, {mWorker.wakeFd(), POLLIN, 0}};
        // After EINTR both revents are still zero, so the loop simply polls again.
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        // A hung daemon takes the connection into its backlog and never looks at it.
        if (mHang) {
            // Waits for the wake-up only; polling the listening socket again would return at once
            // for the connection left there.
            struct pollfd w = {mWorker.wakeFd(), POLLIN, 0};
            poll(&w, 1, -1);
            return;
        }
        int c = accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        QByteArray request;
        // One deadline covers both receiving and answering, so a silent client cannot hold the
        // worker for good.
        QDeadlineTimer deadline(5000);
        if (HelperReceive(c, request, deadline) == WireResult::Ok) {
            ++mRequests;
            // Without a version answer, "version" is treated like any other request and gets
            // mAnswer.
            const bool version = request == "version" && !mVersionAnswer.isNull();
            HelperSend(c, HelperEncode(version ? QStringList{mVersionAnswer} : mAnswer), deadline);
        }
        close(c);
    }
}
