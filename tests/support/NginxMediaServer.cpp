/*
 * Runs nginx out of one temporary directory and reads its logs back as the record of what clients
 * asked for. The setters only store choices; start() turns them into a password file, certificates
 * and nginx.conf, then hands the directory to mNginx. The file helpers need only the directory, so
 * they work before start() too. Each log reader parses its file afresh, and its parsing depends on
 * the log formats set in writeConfig().
 */
#include "NginxMediaServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>


namespace {
// Asks the system for an unused port, 0 on failure. The probe lets go of it on return, so the
// number is only a candidate, which is why start() retries.
quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return 0;
    return probe.serverPort();
}
}

NginxMediaServer::NginxMediaServer(const QByteArray &user, const QByteArray &password)
    : mUser(user), mPassword(password)
{
    // nginx creates the last directory of each temp path itself but not its parent, so "temp" must
    // exist before it starts.
    QDir(mDir.path()).mkpath(QStringLiteral("www"));
    QDir(mDir.path()).mkpath(QStringLiteral("temp"));
}

// Ends the process while mDir still exists; the member destructors, which remove the tree, run
// after this body.
NginxMediaServer::~NginxMediaServer() { stop(); }

QString NginxMediaServer::root() const { return mDir.path() + QStringLiteral("/www"); }

QString NginxMediaServer::baseURL(const QString &host) const
{
    return QStringLiteral("%1://%2:%3/").arg(mTls ? QStringLiteral("https") : QStringLiteral("http"), host).arg(mPort);
}

bool NginxMediaServer::HasIPv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

bool NginxMediaServer::isRunning() const { return mNginx.isRunning(); }

bool NginxMediaServer::writePasswordFile()
{
    // writeConfig() leaves out the auth_basic lines on the same test, so the two must stay in
    // step: a configuration that names htpasswd needs the file.
    if (mUser.isEmpty())
        return true;
    return NginxProcess::writePasswordFile(mDir.path() + QStringLiteral("/htpasswd"), mUser, mPassword, &mError);
}

bool NginxMediaServer::writeConfig()
{
    const QString d = mDir.path();
    const QString userLine = NginxProcess::userLine();
    QString auth;
    if (!mUser.isEmpty())
        auth = QStringLiteral("    auth_basic \"Zelvo media\";\n    auth_basic_user_file %1/htpasswd;\n").arg(d);
    QString listen = QStringLiteral("    listen 127.0.0.1:%1;\n").arg(mPort);
    // Shared by the IPv4 and IPv6 listen lines, since baseURL() gives one scheme and port for both
    // addresses.
    const QString tls = mHttp2 ? QStringLiteral(" ssl http2") : QStringLiteral(" ssl");
    if (mTls)
        listen = QStringLiteral("    listen 127.0.0.1:%1%2;\n"
                                "    ssl_certificate %3;\n"
                                "    ssl_certificate_key %4;\n")
                     .arg(QString::number(mPort), tls, mCertificates.certFile, mCertificates.keyFile);
    if (mTls && !mTlsProtocols.isEmpty())
        listen += QStringLiteral("    ssl_protocols %1;\n").arg(mTlsProtocols);
    if (mIPv6)
        listen += QStringLiteral("    listen [::1]:%1%2;\n").arg(mPort).arg(mTls ? tls : QString());
    // Each access_log applies to every request, so one request adds a line to all four logs.
    // servedRequests() and transfers() split theirs by position, so a changed format needs its
    // parser changed too; the request line stands last and quoted because it contains spaces. The
    // high keepalive_requests stops nginx from closing a busy connection by count, which would
    // show up as a new connection number.
    QString conf = userLine + QStringLiteral(
        "worker_processes 1;\n"
        "pid %1/nginx.pid;\n"
        "error_log %1/error.log;\n"
        "events { worker_connections 256; }\n"
        "http {\n"
        "  default_type application/octet-stream;\n"
        "  log_format zelvo '$status $request_method $request_uri $remote_user';\n"
        "  access_log %1/access.log zelvo;\n"
        "  log_format zelvoconn '$connection $status $request_uri $pipe';\n"
        "  access_log %1/connections.log zelvoconn;\n"
        "  log_format zelvotransfer '$connection $connection_requests $server_protocol $status $remote_user \"$request\"';\n"
        "  access_log %1/transfers.log zelvotransfer;\n"
        "  log_format zelvotls '$ssl_protocol';\n"
        "  access_log %1/tls.log zelvotls;\n"
        "  keepalive_requests 100000;\n"
        "  client_body_temp_path %1/temp/body;\n"
        "  proxy_temp_path %1/temp/proxy;\n"
        "  fastcgi_temp_path %1/temp/fastcgi;\n"
        "  uwsgi_temp_path %1/temp/uwsgi;\n"
        "  scgi_temp_path %1/temp/scgi;\n"
        "  sendfile on;\n"
        "  tcp_nopush on;\n"
        "  keepalive_timeout 30;\n"
        "  server {\n"
        "%2"
        "    root %1/www;\n"
        "%3"
        "  }\n"
        "}\n").arg(d, listen, auth);
    QFile f(d + QStringLiteral("/nginx.conf"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(conf.toUtf8());
    return true;
}

bool NginxMediaServer::start()
{
    // Setters called while nginx runs have no effect until a stop() and another start().
    if (isRunning())
        return true;
    mError.clear();
    if (!mDir.isValid()) {
        mError = QStringLiteral("no temporary directory");
        return false;
    }
    if (!writePasswordFile())
        return false;
    // Made once: a restart finds caFile set and keeps the authority, so clients that already trust
    // it still connect.
    if (mTls && mCertificates.caFile.isEmpty() && !CreateTestCertificates(mDir.path(), &mCertificates, &mError))
        return false;
    // Read before the loop, which assigns mPort itself. A nonzero port comes from an earlier
    // start(), and addresses already handed out depend on it.
    const bool keepPort = mPort != 0;
    // Accepting connections is the sign that it runs.
    auto accepting = [this] {
        // A bare TCP connection to the address that is configured in every mode. It sends no
        // request and so adds no access log line, but it uses up a connection number: tests should
        // compare those numbers, not expect them to start at 1.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), mPort);
        return probe.waitForConnected(200);
    };
    // A port found free can be taken by a parallel test before nginx binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!keepPort)
            mPort = FreeLoopbackPort();
        // Written again on each attempt because the port is part of the file.
        if (mPort == 0 || !writeConfig()) {
            mError = QStringLiteral("cannot prepare the configuration");
            return false;
        }
        if (mNginx.start(mDir.path(), accepting))
            return true;
        mError = mNginx.error();
        // Only a taken port is worth another try; any other failure would just repeat.
        if (!mNginx.portTaken())
            return false;
        // On a restart the old port may linger a moment.
        if (keepPort)
            QThread::msleep(200);
    }
    return false;
}

void NginxMediaServer::stop() { mNginx.stop(); }

bool NginxMediaServer::writeFile(const QString &relPath, const QByteArray &bytes) const
{
    QString full = root() + QLatin1Char('/') + relPath;
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure, though the truncated file stays behind.
    return f.write(bytes) == bytes.size();
}

bool NginxMediaServer::writeSparseFile(const QString &relPath, qint64 size) const
{
    QString full = root() + QLatin1Char('/') + relPath;
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Sets the length without writing data; the content reads back as zero bytes.
    return f.resize(size);
}

bool NginxMediaServer::removeFile(const QString &relPath) const
{
    return QFile::remove(root() + QLatin1Char('/') + relPath);
}

QStringList NginxMediaServer::accessLog() const
{
    QFile f(mDir.path() + QStringLiteral("/access.log"));
    // Before nginx has created the log this gives an empty list, the same as no requests.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList NginxMediaServer::tlsProtocols() const
{
    QFile f(mDir.path() + QStringLiteral("/tls.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Repeats are kept, one entry a request, so a count of entries is a count of requests.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QList<NginxMediaServer::Served> NginxMediaServer::servedRequests() const
{
    QList<Served> served;
    QFile f(mDir.path() + QStringLiteral("/connections.log"));
    if (!f.open(QIODevice::ReadOnly))
        return served;
    // The newline at the end of the log leaves an empty last piece, which the field count drops.
    // "17 200 /a.m4v p" reads as connection 17, status 200, target "/a.m4v", pipelined; nginx
    // writes "." instead of "p" for a request that was not.
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 3)
            served.append({fields[0].toLongLong(), fields[1].toInt(), QString::fromUtf8(fields[2]),
                           fields.value(3) == "p"});
    }
    return served;
}

QList<NginxMediaServer::Transfer> NginxMediaServer::transfers() const
{
    QList<Transfer> transfers;
    QFile f(mDir.path() + QStringLiteral("/transfers.log"));
    if (!f.open(QIODevice::ReadOnly))
        return transfers;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Five fields, then the request line in quotes (nginx escapes a quote inside it).
        const int quote = line.indexOf('"');
        // Drops the empty last piece and a line whose closing quote has not been written yet.
        if (quote < 0 || !line.endsWith('"'))
            continue;
        // Without trimmed() the space before the quote would make an empty sixth field. In `5 2
        // HTTP/1.1 200 - "GET /a HTTP/1.1"` the quote is at 19 of 36 characters, so the request is
        // the 15 characters from 20, and "-" becomes an empty user.
        const QList<QByteArray> fields = line.left(quote).trimmed().split(' ');
        if (fields.size() != 5)
            continue;
        transfers.append({fields[0].toLongLong(), fields[1].toInt(), QString::fromUtf8(fields[2]), fields[3].toInt(),
                          fields[4] == "-" ? QString() : QString::fromUtf8(fields[4]),
                          QString::fromUtf8(line.mid(quote + 1, line.size() - quote - 2))});
    }
    return transfers;
}

bool NginxMediaServer::waitForRequests(int count, int timeoutMs) const
{
    // The count covers the whole log, not just requests since the call: to wait for two more, pass
    // transfers().size() + 2 taken beforehand. The wait blocks this thread without running its
    // event loop, so a client that lives on the same thread makes no progress meanwhile.
    QDeadlineTimer deadline(timeoutMs);
    while (transfers().size() < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

QString NginxMediaServer::languagesListPath(const QString &d) { return d + QStringLiteral("/Languages.xml"); }

QString NginxMediaServer::databasePath(const QString &d, const QString &l, const QString &fileName)
{
    return d + QLatin1Char('/') + l + QStringLiteral("/Databases/") + fileName;
}

QString NginxMediaServer::markerFilePath(const QString &d, const QString &l, const QString &relPath,
                                         const QString &fileName)
{
    // Takes the name without its suffix: "KH", "ASL", "A/B" and "x" give
    // "KH/ASL/Databases/MarkerFiles/A/B/x.xml".
    return d + QLatin1Char('/') + l + QStringLiteral("/Databases/MarkerFiles/") + relPath + QLatin1Char('/') +
           fileName + QStringLiteral(".xml");
}

QString NginxMediaServer::mediaFilePath(const QString &d, const QString &l, const QString &relPath,
                                        const QString &fileNameWithSuffix)
{
    // Here the suffix is the caller's to supply: "x.m4v" in "A/B" gives "KH/ASL/Media/A/B/x.m4v".
    // There is no leading "/", so the result fits both writeFile() and the end of baseURL().
    return d + QLatin1Char('/') + l + QStringLiteral("/Media/") + relPath + QLatin1Char('/') + fileNameWithSuffix;
}
