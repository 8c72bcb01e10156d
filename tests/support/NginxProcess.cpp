/*
 * Runs one nginx in the foreground as a child process and calls it ready only when its pid file
 * names that child and the caller's probe holds. start() ends an earlier run, then polls until the
 * server is ready, has ended or is out of time. A failed run leaves the error log's text in
 * mError, where portTaken() looks for the bind error. The configuration must be in the directory
 * before start() is called; userLine() and writePasswordFile() supply pieces for it.
 */
#include "NginxProcess.h"

#include "ProgramRunner.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

QString NginxProcess::program()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (!found.isEmpty())
        return found;
    // The sbin directories are often not on an ordinary user's PATH, so they are searched by name.
    return QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"),
                                                                    QStringLiteral("/usr/local/sbin"),
                                                                    QStringLiteral("/sbin")});
}

QString NginxProcess::userLine()
{
    // An nginx master that is not root cannot change identity and would only warn about a user
    // line.
    if (geteuid() != 0)
        return QString();
    struct passwd *pw = getpwuid(geteuid());
    struct group *gr = getgrgid(getegid());
    if (!pw || !gr)
        return QString();
    return QStringLiteral("user %1 %2;\n").arg(QString::fromLocal8Bit(pw->pw_name), QString::fromLocal8Bit(gr->gr_name));
}

bool NginxProcess::writePasswordFile(const QString &path, const QByteArray &user, const QByteArray &password,
                                     QString *error)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        *error = QStringLiteral("openssl not found");
        return false;
    }
    // The password goes through standard input, never on a command line.
    QProcess p;
    p.start(openssl, {QStringLiteral("passwd"), QStringLiteral("-apr1"), QStringLiteral("-stdin")});
    if (!p.waitForStarted(10000)) {
        *error = QStringLiteral("openssl did not start");
        return false;
    }
    p.write(password + '\n');
    // With -stdin openssl reads passwords until the end of input, so without this close it would
    // wait for another line until the time limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
        *error = QStringLiteral("openssl passwd failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    const QByteArray hash = p.readAllStandardOutput().trimmed();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(user + ':' + hash + '\n') <= 0) {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

bool NginxProcess::start(const QString &dir, const std::function<bool()> &ready)
{
    stop();
    mError.clear();
    const QString nginx = program();
    if (nginx.isEmpty()) {
        mError = QStringLiteral("nginx not found (package nginx-light)");
        return false;
    }
    const QString errorLog = dir + QStringLiteral("/error.log");
    // nginx appends to its log: a bind error left by an earlier run would make portTaken() true
    // for an unrelated failure.
    QFile::remove(errorLog);
    // Every configuration of the fixtures names DIR/nginx.pid.
    const QString pidFile = dir + QStringLiteral("/nginx.pid");
    QFile::remove(pidFile);
    mProcess = std::make_unique<QProcess>();
    mProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child before nginx is executed, and the setting survives that. The kernel ties
    // it to the thread that started the child, so start() belongs on a thread that outlives the
    // server.
    mProcess->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // "daemon off;" keeps the started process as the nginx master, so the pid QProcess knows is
    // the one in the pid file.
    mProcess->start(nginx, {QStringLiteral("-p"), dir, QStringLiteral("-e"), errorLog, QStringLiteral("-c"),
                            dir + QStringLiteral("/nginx.conf"), QStringLiteral("-g"), QStringLiteral("daemon off;")});
    if (!mProcess->waitForStarted(10000)) {
        mError = QStringLiteral("nginx did not start");
        mProcess.reset();
        return false;
    }
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && isRunning()) {
        // A port taken by a parallel test answers the probe while this nginx fails to bind it.
        if (PidFileNames(pidFile, *mProcess) && ready())
            return true;
        // Sees a failed start at once (nginx gives up binding a taken port after its own tries).
        mProcess->waitForFinished(10);
    }
    stop();
    QFile log(errorLog);
    mError = QStringLiteral("nginx failed: ")
             + (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
    return false;
}

void NginxProcess::stop()
{
    if (!mProcess)
        return;
    StopProgram(*mProcess, 10000);
    mProcess.reset();
}
