/*
 * Runs one tinyproxy on a free loopback port and reads back from its log the requests it was sent.
 * start() chooses a port, writes a configuration for it, starts the program and polls until the
 * pid file names the child and the port accepts a connection. A port lost to another process leads
 * to a new attempt with a new port; other failures end start() with the reason in mError.
 * requestLines() then picks the requests out of the log, which is removed before each attempt.
 */
#include "TinyproxyProcess.h"

#include "ProgramRunner.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
// Listening on port 0 lets the system choose. The probe closes on return, which frees the port for
// tinyproxy but also for others, hence the attempts in start(). 0 means that no port was found.
quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return 0;
    return probe.serverPort();
}

const char kRequestMark[] = "]: Request (file descriptor ";
}

QString TinyproxyProcess::program()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(QStringLiteral("tinyproxy"), {QStringLiteral("/usr/bin"),
                                                                        QStringLiteral("/usr/sbin")});
}

QString TinyproxyProcess::proxyURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(mPort); }

bool TinyproxyProcess::writeConfig()
{
    const QString d = mDir.path();
    QByteArray conf;
    // As root, tinyproxy drops to the User and Group named here (nobody without them), who could not
    // write into the private directory: it keeps the current identity instead.
    if (geteuid() == 0) {
        struct passwd *pw = getpwuid(geteuid());
        struct group *gr = getgrgid(getegid());
        if (!pw || !gr)
            return false;
        conf += "User " + QByteArray(pw->pw_name) + "\nGroup " + QByteArray(gr->gr_name) + "\n";
    }
    conf += "Port " + QByteArray::number(mPort) + "\n"
            "Listen 127.0.0.1\n"
            "Timeout 600\n"
            "LogFile \"" + QFile::encodeName(d) + "/tinyproxy.log\"\n"
            "LogLevel Connect\n"
            "PidFile \"" + QFile::encodeName(d) + "/tinyproxy.pid\"\n"
            "MaxClients 256\n"
            "Allow 127.0.0.1\n"
            "DisableViaHeader Yes\n";
    QFile f(d + QStringLiteral("/tinyproxy.conf"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(conf) == conf.size();
}

bool TinyproxyProcess::start()
{
    // A second call keeps the running proxy with its port and log.
    if (isRunning())
        return true;
    mError.clear();
    const QString tinyproxy = program();
    if (tinyproxy.isEmpty()) {
        mError = QStringLiteral("tinyproxy not found (package tinyproxy)");
        return false;
    }
    if (!mDir.isValid()) {
        mError = QStringLiteral("no temporary directory");
        return false;
    }
    // A port found free can be taken before tinyproxy binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        mPort = FreeLoopbackPort();
        // Without this, the bind error of the last attempt would be read again below and taken for
        // a new one.
        QFile::remove(logPath());
        QFile::remove(mDir.path() + QStringLiteral("/tinyproxy.pid"));
        if (mPort == 0 || !writeConfig()) {
            mError = QStringLiteral("cannot prepare the configuration");
            return false;
        }
        mProcess = std::make_unique<QProcess>();
        mProcess->setProcessChannelMode(QProcess::MergedChannels);
        mProcess->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // -d keeps tinyproxy in the foreground, so the child is the server itself and its pid can
        // match the pid file.
        mProcess->start(tinyproxy, {QStringLiteral("-d"), QStringLiteral("-c"), mDir.path() + QStringLiteral("/tinyproxy.conf")});
        if (!mProcess->waitForStarted(10000)) {
            mError = QStringLiteral("tinyproxy did not start");
            mProcess.reset();
            return false;
        }
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && isRunning()) {
            // A port taken by a parallel test answers the probe while this tinyproxy fails to bind it.
            if (!PidFileNames(mDir.path() + QStringLiteral("/tinyproxy.pid"), *mProcess)) {
                QThread::msleep(10);
                continue;
            }
            QTcpSocket probe;
            probe.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), mPort);
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(10);
        }
        // A proxy that is just ending gets a moment to finish its output; one still running at the
        // deadline is ended by stop() below.
        mProcess->waitForFinished(100);
        mError = QStringLiteral("tinyproxy failed: ") + QString::fromLocal8Bit(mProcess->readAll());
        QFile log(logPath());
        if (log.open(QIODevice::ReadOnly))
            mError += QString::fromLocal8Bit(log.readAll().right(2000));
        // Matches tinyproxy's own wording or the system's. mError is set first and stop() leaves
        // it alone, so after the fifth taken port the caller still gets the last reason.
        const bool portTaken = mError.contains(QStringLiteral("listening socket"), Qt::CaseInsensitive) ||
                               mError.contains(QStringLiteral("Address already in use"));
        stop();
        if (!portTaken)
            return false;
    }
    return false;
}

void TinyproxyProcess::stop()
{
    if (!mProcess)
        return;
    StopProgram(*mProcess, 10000);
    mProcess.reset();
}

QStringList TinyproxyProcess::requestLines() const
{
    QStringList lines;
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const int mark = line.indexOf(kRequestMark);
        if (mark < 0)
            continue;
        // Searching from the mark on passes over an earlier "): " in the line, and the 3 skips
        // those characters. "[12]: Request (file descriptor 7): GET / HTTP/1.1" gives "GET /
        // HTTP/1.1"; a line cut off before "): " is left out.
        const int colon = line.indexOf("): ", mark);
        if (colon >= 0)
            lines.append(QString::fromUtf8(line.mid(colon + 3)));
    }
    return lines;
}
