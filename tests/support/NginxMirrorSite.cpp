/*
 * Turns the shipped nginx site into one a test can run, starts nginx on it and reads back what it
 * served. start() picks a port, then adaptedSite() puts that port and the fixture's own paths into
 * the site's text, which a small main configuration in mDir includes. NginxProcess runs nginx
 * there until the port accepts connections. requests() parses the access log in the same
 * directory, so it relies on the log path that adaptedSite() redirected.
 */
#include "NginxMirrorSite.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include "TestSupport.h"

NginxMirrorSite::NginxMirrorSite(const QByteArray &user, const QByteArray &password) : mUser(user), mPassword(password) {}

QString NginxMirrorSite::baseURL() const { return QStringLiteral("http://127.0.0.1:%1/").arg(mPort); }

QString NginxMirrorSite::ShippedSite()
{
    return QString::fromUtf8(ReadFile(SourceDir() + QStringLiteral("/packaging/nginx/zelvo-mirror.conf")));
}

QString NginxMirrorSite::adaptedSite(const QString &baseDir)
{
    QString site = ShippedSite();
    const QString d = mDir.path();
    const struct
    {
        QString from;
        QString to;
    } changes[] = {
        {QStringLiteral("    listen 8470;\n"), QStringLiteral("    listen 127.0.0.1:%1;\n").arg(mPort)},
        {QStringLiteral("    listen [::]:8470;\n"), QString()},
        {QStringLiteral("root /srv/zelvo;"), QStringLiteral("root %1;").arg(baseDir)},
        {QStringLiteral("/etc/zelvo/mirror.htpasswd;"), d + QStringLiteral("/htpasswd;")},
        {QStringLiteral("/var/log/nginx/"), d + QLatin1Char('/')},
    };
    for (const auto &c : changes) {
        // A text not found would leave a system path or the fixed port in the site, so it ends the
        // work with an empty result, which start() takes as failure.
        if (!site.contains(c.from)) {
            mError = QStringLiteral("the shipped site no longer holds \"%1\"").arg(c.from.trimmed());
            return QString();
        }
        site.replace(c.from, c.to);
    }
    return site;
}

bool NginxMirrorSite::start(const QString &baseDir)
{
    mError.clear();
    if (!mDir.isValid()) {
        mError = QStringLiteral("no temporary directory");
        return false;
    }
    if (!NginxProcess::writePasswordFile(mDir.path() + QStringLiteral("/htpasswd"), mUser, mPassword, &mError))
        return false;
    // Read before the loop, because the loop sets mPort itself. A first start draws a new port at
    // each attempt; a later one tries the same port again, so addresses already handed out stay
    // valid.
    const bool keepPort = mPort != 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!keepPort) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
                return false;
            mPort = probe.serverPort();
        }
        // Made anew at each attempt, since the port is part of the text.
        const QString site = adaptedSite(baseDir);
        if (site.isEmpty())
            return false;
        const QString d = mDir.path();
        const QString conf = NginxProcess::userLine() + QStringLiteral(
            "worker_processes 1;\n"
            "pid %1/nginx.pid;\n"
            "error_log %1/error.log;\n"
            "events { worker_connections 256; }\n"
            "http {\n"
            "  client_body_temp_path %1/body;\n"
            "  proxy_temp_path %1/proxy;\n"
            "  fastcgi_temp_path %1/fastcgi;\n"
            "  uwsgi_temp_path %1/uwsgi;\n"
            "  scgi_temp_path %1/scgi;\n"
            "  include %1/zelvo-mirror.conf;\n"
            "}\n").arg(d);
        if (!WriteFile(d + QStringLiteral("/zelvo-mirror.conf"), site.toUtf8())
            || !WriteFile(d + QStringLiteral("/nginx.conf"), conf.toUtf8())) {
            mError = QStringLiteral("cannot write the configuration");
            return false;
        }
        auto accepting = [this] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), mPort);
            return probe.waitForConnected(200);
        };
        if (mNginx.start(d, accepting))
            return true;
        mError = mNginx.error();
        // Another attempt helps only against a taken port; a configuration error would come back
        // the same.
        if (!mNginx.portTaken())
            return false;
    }
    return false;
}

QList<NginxMirrorSite::Request> NginxMirrorSite::requests() const
{
    static const QRegularExpression line(QStringLiteral("^\\S+ - (\\S+) \\[[^\\]]*\\] \"(\\S+) (\\S+)[^\"]*\" (\\d+) "));
    QList<Request> list;
    for (const QByteArray &l : ReadFile(mDir.path() + QStringLiteral("/zelvo-mirror.access.log")).split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(l));
        if (m.hasMatch())
            list.append({m.captured(1), m.captured(2), QUrl::fromPercentEncoding(m.captured(3).toUtf8()),
                         m.captured(4).toInt()});
    }
    return list;
}
