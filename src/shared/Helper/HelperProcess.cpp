/*
 * Runs an external program to its end or its deadline and puts the outcome into a ProgramResult.
 * RunProgram starts the child, drains its output through a pipe when asked to, and hands the
 * process to ReapWithin; both phases use the same deadline, so the limit covers them together.
 * FindSystemProgram supplies the absolute path RunProgram insists on, and description() turns the
 * result into one line for the log.
 */
#include "HelperProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

QString ProgramResult::description() const
{
    if (!started)
        return QStringLiteral("can't start: %1").arg(QString::fromLocal8Bit(strerror(error)));
    if (timedOut)
        return QStringLiteral("timed out");
    QString text = QString::fromLocal8Bit(output).simplified();
    if (text.isEmpty())
        text = status < 0 ? QStringLiteral("killed") : QStringLiteral("exit status %1").arg(status);
    // Log lines carry at most 255 bytes of it.
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > 255) {
        bytes.truncate(255);
        text = QString::fromUtf8(bytes);
    }
    return text;
}

// The first directory that holds an executable regular file wins, whatever PATH says. stat follows
// links, so a linked program counts.
QString FindSystemProgram(const QString &name)
{
    static const char *const dirs[] = {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"};
    for (const char *dir : dirs) {
        QByteArray path = QByteArray(dir) + QFile::encodeName(name);
        struct stat st;
        if (stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111))
            return QFile::decodeName(path);
    }
    return QString();
}

namespace {
// Looks every 2 ms, and at the child before the deadline, so one that has just ended still counts
// as finished. After the kill a blocking wait collects the process, or it would stay as a zombie.
int ReapWithin(pid_t pid, const QDeadlineTimer &deadline, bool &timedOut)
{
    int wstatus = 0;
    for (;;) {
        pid_t r = waitpid(pid, &wstatus, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            return -1;
        if (deadline.hasExpired()) {
            timedOut = true;
            kill(pid, SIGKILL);
            while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        usleep(2000);
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}
}

ProgramResult RunProgram(const QStringList &argv, int timeoutMs, bool captureOutput, bool keepInput)
{
    ProgramResult result;
    if (argv.isEmpty() || !argv.first().startsWith(QLatin1Char('/'))) {
        result.error = ENOENT;
        return result;
    }
    std::vector<QByteArray> args;
    for (const QString &a : argv)
        args.push_back(QFile::encodeName(a));
    std::vector<char *> cargv;
    // These pointers lead into args, which must stay unchanged until posix_spawn returns.
    for (QByteArray &a : args)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    char envPath[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char envLang[] = "LC_ALL=C";
    char *envp[] = {envPath, envLang, nullptr};

    int pipeFds[2] = {-1, -1};
    if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!keepInput)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    }
    // Nothing of this process (sockets, the library's files) leaks into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child would otherwise inherit blocked and ignored signals, which its program does not
    // expect.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, cargv[0], &actions, &attr, cargv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // While this process holds the write end, read would not see the end of the output.
    if (captureOutput)
        close(pipeFds[1]);
    if (rc != 0) {
        result.error = rc;
        if (captureOutput)
            close(pipeFds[0]);
        return result;
    }
    result.started = true;
    QDeadlineTimer deadline(timeoutMs);
    if (captureOutput) {
        char buffer[1024];
        for (;;) {
            struct pollfd p = {pipeFds[0], POLLIN, 0};
            int left = static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
            int n = poll(&p, 1, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            // Beyond 4096 bytes the output is read but dropped, so that the child does not block
            // on a full pipe. With 4000 bytes held, a read of 1024 adds 96.
            if (result.output.size() < 4096)
                result.output.append(buffer, static_cast<int>(qMin<ssize_t>(got, 4096 - result.output.size())));
        }
        close(pipeFds[0]);
    }
    result.status = ReapWithin(pid, deadline, result.timedOut);
    return result;
}
