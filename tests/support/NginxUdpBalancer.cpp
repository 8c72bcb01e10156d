/*
 * Generates a stream configuration from the upstream ports and their down marks, runs nginx on it
 * and follows its progress through the error log. start() resets the marks and draws a new port at
 * each attempt, so port() can change from one start to the next. takeOut() changes one mark,
 * writes the whole configuration again and signals the running master. Both rest on writeConfig(),
 * which reads mUpstreams, mDown and mPort as they are at that moment.
 */
#include "NginxUdpBalancer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QUdpSocket>

#include <csignal>

namespace {
quint16 FreeUdpPort()
{
    // Port 0 lets the kernel choose. The probe closes on return, which frees the port for nginx.
    QUdpSocket probe;
    if (!probe.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return 0;
    return probe.localPort();
}

// nginx binds its UDP port before it logs that it runs; the port taken is the sign.
bool PortTaken(quint16 port)
{
    QUdpSocket probe;
    return !probe.bind(QHostAddress(QStringLiteral("127.0.0.1")), port);
}
}

NginxUdpBalancer::~NginxUdpBalancer() { stop(); }

QString NginxUdpBalancer::modulePath()
{
    const QString path = QStringLiteral("/usr/lib/nginx/modules/ngx_stream_module.so");
    return QFile::exists(path) ? path : QString();
}

QString NginxUdpBalancer::config() const
{
    QFile f(mDir.path() + QStringLiteral("/nginx.conf"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList NginxUdpBalancer::accessLog() const
{
    QFile f(mDir.path() + QStringLiteral("/access.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool NginxUdpBalancer::writeConfig()
{
    const QString userLine = NginxProcess::userLine();
    QString servers;
    for (int i = 0; i < mUpstreams.size(); ++i)
        servers += QStringLiteral("    server 127.0.0.1:%1 max_fails=1 fail_timeout=10s%2;\n")
                       .arg(mUpstreams[i]).arg(mDown[i] ? QStringLiteral(" down") : QString());
    const QString d = mDir.path();
    // load_module stands first because nginx refuses it after blocks that already use the modules.
    // The error log needs the level "info", as takeOut() counts worker starts that nginx reports
    // below the default level. A session ends after one reply, or after two seconds without
    // traffic.
    const QString conf = QStringLiteral("load_module %1;\n").arg(modulePath()) + userLine + QStringLiteral(
        "worker_processes 1;\n"
        "pid %1/nginx.pid;\n"
        "error_log %1/error.log info;\n"
        "events { worker_connections 256; }\n"
        "stream {\n"
        "  log_format dist '$upstream_addr $status';\n"
        "  access_log %1/access.log dist;\n"
        "  upstream distservers {\n"
        "%2"
        "  }\n"
        "  server {\n"
        "    listen 127.0.0.1:%3 udp;\n"
        "    proxy_pass distservers;\n"
        "    proxy_responses 1;\n"
        "    proxy_timeout 2s;\n"
        "  }\n"
        "}\n").arg(d, servers).arg(mPort);
    QFile f(d + QStringLiteral("/nginx.conf"));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(conf.toUtf8()) == conf.toUtf8().size();
}

// Counts over the whole log, which starts afresh at each NginxProcess::start(); an unreadable log
// counts as 0.
int NginxUdpBalancer::logCount(const QString &what) const
{
    QFile f(mDir.path() + QStringLiteral("/error.log"));
    return f.open(QIODevice::ReadOnly) ? int(QString::fromUtf8(f.readAll()).count(what)) : 0;
}

bool NginxUdpBalancer::takeOut(int index)
{
    if (!mNginx.isRunning() || index < 0 || index >= mDown.size())
        return false;
    mDown[index] = true;
    const QString started = QStringLiteral("start worker process");
    // Counted before the signal, or a quick reload would already be included and the wait would
    // run to its limit. If the log holds 2 such texts now, the new worker is seen at 3 or more.
    const int workers = logCount(started);
    // SIGHUP makes the master read the file again, so the file must be complete first. The port is
    // unchanged, so clients keep their address.
    if (!writeConfig() || ::kill(pid_t(mNginx.pid()), SIGHUP) != 0)
        return false;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && logCount(started) <= workers)
        QThread::msleep(10);
    return logCount(started) > workers;
}

bool NginxUdpBalancer::start(const QList<quint16> &upstreams)
{
    mError.clear();
    if (NginxProcess::program().isEmpty() || modulePath().isEmpty()) {
        mError = QStringLiteral("nginx with its stream module (libnginx-mod-stream) is not installed");
        return false;
    }
    mUpstreams = upstreams;
    // A new start puts every upstream back in the turn, also those taken out before.
    mDown = QList<bool>(upstreams.size(), false);
    for (int attempt = 0; attempt < 5; ++attempt) {
        mPort = FreeUdpPort();
        if (!writeConfig()) {
            mError = QStringLiteral("cannot write the configuration");
            return false;
        }
        if (mNginx.start(mDir.path(), [this] { return PortTaken(mPort); }))
            return true;
        mError = mNginx.error();
        // A port found free can be taken by a parallel test before nginx binds it.
        if (!mNginx.portTaken())
            return false;
    }
    return false;
}

void NginxUdpBalancer::stop() { mNginx.stop(); }
