// zelvo-fakepublisher: a small stand-in for the publisher's media-links service, for the demo and the
// end-to-end tests. It answers GET /apps/E_GETPUBMEDIALINKS from a catalogue and serves the files it
// names below /files/, on loopback, one request per connection, and logs every request.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>

#include "PublisherCatalog.h"

namespace {

// Answers each connection in three steps: accept() gathers bytes until the request head is
// complete, handle() chooses the answer, and reply() sends it, closes the connection and logs it.
// loadCatalog() has to run before listen(), or lookups find no items. The log stream belongs to
// the caller and must stay open as long as the object.
class FakePublisher : public QObject
{
public:
    FakePublisher(const QString &dir, FILE *log) : mDir(dir), mLog(log)
    {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied each time.
        connect(&mServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = mServer.nextPendingConnection())
                accept(s);
        });
    }

    // Fills the catalogue from catalog.json. A document without "items" gives an empty catalogue
    // and still succeeds; a second call would add the items again.
    bool loadCatalog(QString *error)
    {
        QFile f(mDir + QStringLiteral("/catalog.json"));
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("can't read %1").arg(f.fileName());
            return false;
        }
        QJsonParseError parseError;
        QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
        // A failed parse leaves a null document, so this catches broken JSON as well as a top
        // level that is not an object.
        if (!doc.isObject()) {
            *error = QStringLiteral("%1: %2").arg(f.fileName(), parseError.errorString());
            return false;
        }
        // Keeps book and track as numbers for the sort, because the item holds the book as text,
        // where "19" would come before "2".
        struct Entry
        {
            int book;
            int track;
            PublisherItem item;
        };
        QList<Entry> entries;
        for (const QJsonValue &v : doc.object().value(QStringLiteral("items")).toArray()) {
            QJsonObject o = v.toObject();
            const QString file = o.value(QStringLiteral("file")).toString();
            // toInt() gives 0 for a missing member, so book 0 means an entry that is not a Bible
            // chapter. Its booknum and track then stay undefined and are left out of the reply.
            Entry e{o.value(QStringLiteral("booknum")).toInt(), o.value(QStringLiteral("track")).toInt(), {}};
            e.item.pub = o.value(QStringLiteral("pub")).toString();
            e.item.issue = o.value(QStringLiteral("issue")).toString();
            e.item.label = o.value(QStringLiteral("label")).toString();
            e.item.title = file;
            if (e.book) {
                // The real service sends the book as a string and the chapter as a number.
                e.item.booknum = QString::number(e.book);
                e.item.track = e.track;
            }
            // Encoding keeps names with spaces, "#" or "?" whole: "a b.mp4" becomes
            // "/files/a%20b.mp4", which handle() decodes again. The leading "/" makes the
            // catalogue put the request's own host in front.
            e.item.url = QStringLiteral("/files/") + QString::fromUtf8(QUrl::toPercentEncoding(file));
            QFileInfo info(mDir + QStringLiteral("/files/") + file);
            // A file that is not there is still listed, with size 0; a negative size would drop
            // the member from the reply.
            e.item.fileSize = info.exists() ? info.size() : 0;
            entries.append(e);
        }
        // The service lists Bible items ordered by book, then chapter.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            // Entries that compare equal, such as two resolutions of one chapter, keep the order
            // of catalog.json, which is why the sort must be stable.
            return a.book != b.book ? a.book < b.book : a.track < b.track;
        });
        for (const Entry &e : entries)
            mCatalog.add(e.item);
        return true;
    }

    bool listen(const QHostAddress &address, quint16 port) { return mServer.listen(address, port); }
    // The port in use, which the system has chosen when 0 was asked for.
    quint16 port() const { return mServer.serverPort(); }

private:
    void accept(QTcpSocket *socket)
    {
        QPointer<QTcpSocket> guard(socket);
        // Shared with the readyRead handler, so what has arrived so far survives from one call to
        // the next.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Bounds the memory that one connection can take while its request head is incomplete.
            if (buffer->size() > 65536) {
                socket->abort();
                return;
            }
            // A head may arrive in several pieces; until the blank line is there, the handler just
            // waits for more.
            int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            handle(socket, buffer->left(end));
            buffer->clear();
        });
        // A client that never completes its request is dropped.
        QTimer::singleShot(30000, socket, [guard] {
            if (guard)
                guard->abort();
        });
    }

    // For a HEAD request the body is passed in as well and only left out of the output, so
    // Content-Length and the logged size are those a GET would give.
    void reply(QTcpSocket *socket, const QByteArray &requestLine, int status, const QByteArray &type,
               const QByteArray &body, bool head)
    {
        static const QHash<int, QByteArray> reasons = {{200, "OK"}, {400, "Bad Request"}, {404, "Not Found"},
                                                       {405, "Method Not Allowed"}};
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasons.value(status, "Error") + "\r\n";
        out += "Content-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size())
               + "\r\nConnection: close\r\n\r\n";
        if (!head)
            out += body;
        socket->write(out);
        // Closes only after the bytes queued by write() have been sent; abort() here would lose
        // them.
        socket->disconnectFromHost();
        // A line reads "GET /files/a.mp4 HTTP/1.1 200 7000": request line, status, body size.
        std::fprintf(mLog, "%s %d %lld\n", requestLine.constData(), status, static_cast<long long>(body.size()));
        // Without the flush, lines for a log file would wait in the stdio buffer and a reader
        // would see them late.
        std::fflush(mLog);
    }

    // Takes the request head without its closing blank line. Every path through it ends in exactly
    // one reply(), which also closes the connection.
    void handle(QTcpSocket *socket, const QByteArray &head)
    {
        // A request without header lines has no line break left, and then the whole head is the
        // request line.
        const QByteArray requestLine = head.left(head.indexOf("\r\n") < 0 ? head.size() : head.indexOf("\r\n"));
        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() != 3 || !parts[2].startsWith("HTTP/")) {
            reply(socket, requestLine, 400, "text/plain", "bad request\n", false);
            return;
        }
        const bool isHead = parts[0] == "HEAD";
        if (parts[0] != "GET" && !isHead) {
            reply(socket, requestLine, 405, "text/plain", "method not allowed\n", false);
            return;
        }
        // Used when the request has no Host header. Otherwise the header's value goes into the
        // reply's URLs, so they lead back through the address the client used. The trimming also
        // removes the "\r" that splitting at "\n" leaves.
        QByteArray host = "127.0.0.1:" + QByteArray::number(port());
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("host:"))
                host = line.mid(5).trimmed();
        }
        const QUrl url(QString::fromLatin1(parts[1]));
        // Decoded before the name is checked, so an encoded "%2F" counts as a slash and the
        // request is refused below.
        const QString path = url.path(QUrl::FullyDecoded);
        if (path == QLatin1String(PublisherCatalog::kLookupPath)) {
            const QByteArray body = mCatalog.answer(QUrlQuery(url), QStringLiteral("http://") + QString::fromLatin1(host));
            // Null means that no item matched, which is answered with 404 and an empty JSON
            // object.
            if (body.isNull())
                reply(socket, requestLine, 404, "application/json", "{}", isHead);
            else
                reply(socket, requestLine, 200, "application/json", body, isHead);
            return;
        }
        if (path.startsWith(QLatin1String("/files/"))) {
            // Cuts off the seven characters of "/files/": "/files/a.mp4" leaves "a.mp4".
            const QString name = path.mid(7);
            // One plain file name only: nothing outside the files directory is served.
            if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String("..")
                && name != QLatin1String(".") && !name.contains(QChar(0))) {
                QFile f(mDir + QStringLiteral("/files/") + name);
                // A directory, a missing file or one that cannot be opened falls through to the
                // 404 at the end.
                if (QFileInfo(f.fileName()).isFile() && f.open(QIODevice::ReadOnly)) {
                    // The whole file is read into memory, for HEAD too, because reply() takes the
                    // length from the body.
                    reply(socket, requestLine, 200, "video/mp4", f.readAll(), isHead);
                    return;
                }
            }
        }
        reply(socket, requestLine, 404, "text/plain", "not found\n", isHead);
    }

    QTcpServer mServer;
    QString mDir;
    FILE *mLog;
    PublisherCatalog mCatalog;
};
}

// Loads the catalogue before listening and writes the port file only after, so whoever waits for
// that file can connect at once. Exits with 2 for bad arguments or files that cannot be used, and
// with 1 when the address cannot be listened on.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvo-fakepublisher"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A stand-in for the publisher's media-links service."));
    parser.addHelpOption();
    QCommandLineOption dir(QStringLiteral("dir"), QStringLiteral("Directory with catalog.json and files/."),
                           QStringLiteral("DIR"));
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port (0: any free port)."), QStringLiteral("N"),
                            QStringLiteral("0"));
    QCommandLineOption bind(QStringLiteral("bind"), QStringLiteral("Address to listen on."), QStringLiteral("ADDRESS"),
                            QStringLiteral("127.0.0.1"));
    QCommandLineOption portFile(QStringLiteral("port-file"), QStringLiteral("Write the port here once listening."),
                                QStringLiteral("FILE"));
    QCommandLineOption logFile(QStringLiteral("log"), QStringLiteral("Append one line per request here (default stdout)."),
                               QStringLiteral("FILE"));
    parser.addOptions({dir, port, bind, portFile, logFile});
    // parse(), unlike process(), does not print errors or exit by itself, so the error text, the
    // exit code and --help are handled here.
    if (!parser.parse(application.arguments())) {
        std::fprintf(stderr, "zelvo-fakepublisher: %s\n", qUtf8Printable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    bool ok = false;
    uint portValue = parser.value(port).toUInt(&ok);
    QHostAddress address(parser.value(bind));
    // The range is checked before the cast to quint16 further down, which would turn 65536 into 0,
    // that is, any free port.
    if (!parser.isSet(dir) || !ok || portValue > 65535 || address.isNull()) {
        std::fprintf(stderr, "zelvo-fakepublisher: --dir DIR is required; --port and --bind must be valid\n");
        return 2;
    }
    FILE *log = stdout;
    if (parser.isSet(logFile)) {
        log = std::fopen(qUtf8Printable(parser.value(logFile)), "a");
        if (!log) {
            std::fprintf(stderr, "zelvo-fakepublisher: can't open %s\n", qUtf8Printable(parser.value(logFile)));
            return 2;
        }
    }
    FakePublisher server(parser.value(dir), log);
    QString error;
    if (!server.loadCatalog(&error)) {
        std::fprintf(stderr, "zelvo-fakepublisher: %s\n", qUtf8Printable(error));
        return 2;
    }
    if (!server.listen(address, static_cast<quint16>(portValue))) {
        std::fprintf(stderr, "zelvo-fakepublisher: can't listen on %s:%u\n", qUtf8Printable(parser.value(bind)), portValue);
        return 1;
    }
    if (parser.isSet(portFile)) {
        // Written under a temporary name and then renamed, so a reader polling for the port file
        // does not find it empty or half written.
        QFile f(parser.value(portFile) + QStringLiteral(".part"));
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::number(server.port()) + '\n') < 0) {
            std::fprintf(stderr, "zelvo-fakepublisher: can't write %s\n", qUtf8Printable(parser.value(portFile)));
            return 2;
        }
        f.close();
        // QFile::rename() does not replace an existing file, so one left by an earlier run has to
        // go first.
        QFile::remove(parser.value(portFile));
        f.rename(parser.value(portFile));
    }
    std::fprintf(stderr, "zelvo-fakepublisher: listening on %s:%u\n", qUtf8Printable(parser.value(bind)), server.port());
    return application.exec();
}
