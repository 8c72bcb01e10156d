// The transport against real peers: nginx over TLS with HTTP/2, a real proxy, an address that drops.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QSet>

#include "Clock.h"
#include "CurlReply.h"
#include "FetchFixture.h"
#include "HttpTestServer.h"
#include "NginxMediaServer.h"
#include "TestCertificates.h"
#include "TinyproxyProcess.h"
#include "UnreachableAddress.h"

namespace {
QString SongPath(int i) { return QStringLiteral("KH/ASL/Media/Songs/s_tr_%1.m4v").arg(i); }
QByteArray SongBytes(int i) { return QByteArray(30000 + 977 * i, char('a' + i % 26)); }

// Runs one Downloader per file at once and waits for all of them; the files' names in the library.
struct ParallelFill
{
    explicit ParallelFill(FetchLibrary &lib) : lib(lib) {}
    bool run(const QString &base, int files, const DownloadOptions &options = DownloadOptions())
    {
        owners.clear();
        loaders.clear();
        for (int i = 0; i < files; ++i) {
            owners.push_back(std::make_unique<RecordingDelegate>());
            loaders.push_back(std::make_unique<Downloader>(false));
        }
        for (int i = 0; i < files; ++i)
            loaders[i]->download(base + SongPath(i), QStringLiteral("s_tr_%1.m4v").arg(i), dir(), owners[i].get(), 1,
                                 SongBytes(i).size(), options);
        for (int i = 0; i < files; ++i)
            if (!lib.waitForEnd(*owners[i]))
                return false;
        return true;
    }
    QString dir() const { return lib.config->mediaDir() + QStringLiteral("/Songs"); }
    FetchLibrary &lib;
    std::vector<std::unique_ptr<RecordingDelegate>> owners;
    std::vector<std::unique_ptr<Downloader>> loaders;
};
}

// Over TLS the server's HTTP/2 carries transfers that run at once as streams of one connection, with the
// test authority named by SSL_CERT_FILE or by the settings; without it the server is not trusted, and the
// failure says so.
TEST(Transport, Http2StreamsShareOneConnectionAndOnlyAVouchedServerIsUsed)
{
    NginxMediaServer nginx;
    nginx.setTlsHttp2(true);
    const int files = 8;
    for (int i = 0; i < files; ++i)
        ASSERT_TRUE(nginx.writeFile(SongPath(i), SongBytes(i)));
    ASSERT_TRUE(nginx.start()) << qPrintable(nginx.error());
    FetchLibrary lib(nginx.baseURL());
    const NetworkOptions before = CurlReply::networkOptions();

    // Not vouched for: one attempt shows the cause.
    RecordingDelegate refused;
    DownloadOptions once;
    once.singleAttempt = true;
    lib.loader->download(nginx.baseURL() + SongPath(0), QStringLiteral("s_tr_0.m4v"), lib.config->mediaDir(), &refused,
                         1, SongBytes(0).size(), once);
    ASSERT_TRUE(lib.waitForEnd(refused));
    EXPECT_EQ(lib.loader->lastFailure().cause, DownloadFailure::Tls);
    EXPECT_TRUE(lib.loader->failureReason().startsWith(QStringLiteral("TLS with 127.0.0.1:%1 failed").arg(nginx.port())))
        << qPrintable(lib.loader->failureReason());

    // SSL_CERT_FILE, as OpenSSL's own tools read it.
    qputenv("SSL_CERT_FILE", nginx.caFile().toUtf8());
    ParallelFill fill(lib);
    // The first request learns that the server challenges and speaks HTTP/2; the rest run at once.
    ASSERT_TRUE(fill.run(nginx.baseURL(), 1));
    ASSERT_TRUE(fill.run(nginx.baseURL(), files));
    qunsetenv("SSL_CERT_FILE");
    for (int i = 0; i < files; ++i) {
        EXPECT_EQ(fill.owners[i]->sequence(), "sdc") << i;
        EXPECT_EQ(ReadFile(fill.dir() + QStringLiteral("/s_tr_%1.m4v").arg(i)), SongBytes(i)) << i;
    }
    ASSERT_TRUE(nginx.waitForRequests(files + 2));
    const QList<NginxMediaServer::Transfer> log = nginx.transfers();
    QSet<qint64> connections;
    int streams = 0;
    for (const NginxMediaServer::Transfer &t : log.mid(log.size() - files)) {
        EXPECT_EQ(t.protocol, QStringLiteral("HTTP/2.0")) << t.request.toStdString();
        EXPECT_EQ(t.status, 200);
        EXPECT_EQ(t.user, QString::fromUtf8(nginx.user()));
        connections.insert(t.connection);
        ++streams;
    }
    EXPECT_EQ(streams, files);
    EXPECT_EQ(connections.size(), 1) << "multiplexed on one connection";
    EXPECT_TRUE(CurlReply::multiplexes(QUrl(nginx.baseURL())));

    // The settings' authority does the same.
    NetworkOptions withCa = before;
    withCa.caFile = nginx.caFile();
    CurlReply::setNetworkOptions(withCa);
    RecordingDelegate again;
    lib.loader->download(nginx.baseURL() + SongPath(1), QStringLiteral("s_tr_1.m4v"), lib.config->mediaDir(), &again, 1,
                         SongBytes(1).size());
    ASSERT_TRUE(lib.waitForEnd(again));
    EXPECT_EQ(again.sequence(), "sdc");
    CurlReply::setNetworkOptions(before);
}

// Through a real proxy every request is in the proxy's log, the credential goes to the server only (never
// as the proxy's), and a host that no_proxy covers is reached directly.
// New TLS connections opened at once, before any answer: the server's first records (session tickets,
// HTTP/2 settings) wait on each socket before its request goes out, and are no stray answer.
TEST(Transport, NewTlsConnectionsAtOnceEachCarryTheirFirstRequest)
{
    for (const bool tls : {true, false}) {
        NginxMediaServer nginx;
        nginx.setTlsHttp2(tls);
        const int files = 16;
        for (int i = 0; i < files; ++i)
            ASSERT_TRUE(nginx.writeFile(SongPath(i), SongBytes(i)));
        ASSERT_TRUE(nginx.start()) << qPrintable(nginx.error());
        FetchLibrary lib(nginx.baseURL());
        qputenv("SSL_CERT_FILE", nginx.caFile().toUtf8());
        ParallelFill fill(lib);
        DownloadOptions once;
        once.singleAttempt = true;
        const bool ended = fill.run(nginx.baseURL(), files, once);
        qunsetenv("SSL_CERT_FILE");
        ASSERT_TRUE(ended) << tls;
        for (int i = 0; i < files; ++i) {
            EXPECT_EQ(fill.owners[i]->sequence(), "sdc") << tls << " " << i << " " << qPrintable(fill.loaders[i]->failureReason());
            EXPECT_EQ(ReadFile(fill.dir() + QStringLiteral("/s_tr_%1.m4v").arg(i)), SongBytes(i)) << tls << " " << i;
        }
    }
}

TEST(Transport, ARealProxyCarriesEveryRequestUnlessTheHostIsExempt)
{
    if (TinyproxyProcess::program().isEmpty())
        GTEST_SKIP() << "tinyproxy is not installed";
    TinyproxyProcess proxy;
    ASSERT_TRUE(proxy.start()) << qPrintable(proxy.error());
    NginxMediaServer nginx;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(nginx.writeFile(SongPath(i), SongBytes(i)));
    ASSERT_TRUE(nginx.start()) << qPrintable(nginx.error());
    FetchLibrary lib(nginx.baseURL());
    const NetworkOptions before = CurlReply::networkOptions();
    struct Case
    {
        const char *name;
        NetworkOptions options;
        QByteArray environment;   // http_proxy
        bool proxied;
    };
    const QList<Case> cases = {
        {"http_proxy", {}, proxy.proxyURL().toUtf8(), true},
        {"the settings' proxy", {proxy.proxyURL(), QString(), QString()}, QByteArray(), true},
        {"no_proxy covers the host", {proxy.proxyURL(), QStringLiteral("127.0.0.1"), QString()}, QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CurlReply::setNetworkOptions(c.options);
        if (!c.environment.isEmpty())
            qputenv("http_proxy", c.environment);
        const int loggedBefore = int(proxy.requestLines().size());
        for (int i = 0; i < 3; ++i) {
            RecordingDelegate one;
            lib.loader->download(nginx.baseURL() + SongPath(i), QStringLiteral("s_tr_%1.m4v").arg(i),
                                 lib.config->mediaDir(), &one, 1, SongBytes(i).size());
            ASSERT_TRUE(lib.waitForEnd(one));
            EXPECT_EQ(one.sequence(), "sdc");
            EXPECT_EQ(ReadFile(lib.config->mediaDir() + QStringLiteral("/s_tr_%1.m4v").arg(i)), SongBytes(i));
        }
        qunsetenv("http_proxy");
        const QStringList lines = proxy.requestLines().mid(loggedBefore);
        int forFiles = 0;
        for (const QString &line : lines)
            forFiles += line.contains(QStringLiteral("/KH/ASL/Media/Songs/s_tr_")) ? 1 : 0;
        // Each file once with the credential; a challenge before the first of them when none was sent yet.
        EXPECT_EQ(forFiles >= 3, c.proxied) << lines.join(QLatin1Char('\n')).toStdString();
        if (!c.proxied) {
            EXPECT_EQ(forFiles, 0);
        }
    }
    CurlReply::setNetworkOptions(before);
    // The server saw the credential as its own; the proxy was never offered one.
    for (const NginxMediaServer::Transfer &t : nginx.transfers()) {
        if (t.status == 200) {
            EXPECT_EQ(t.user, QString::fromUtf8(nginx.user()));
        }
    }
    QFile log(proxy.logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("Proxy-Authorization"));
}

// A name whose first address drops every connection attempt and whose second answers is reached at once
// through the second (happy eyeballs), not after the first has timed out.
TEST(Transport, ANameWhoseFirstAddressDropsIsReachedThroughTheNext)
{
    NginxMediaServer nginx;
    ASSERT_TRUE(nginx.writeFile(SongPath(0), SongBytes(0)));
    ASSERT_TRUE(nginx.start()) << qPrintable(nginx.error());
    UnreachableAddress dropped;
    if (!dropped.hold(nginx.port()))
        GTEST_SKIP() << qPrintable(dropped.error());
    const QString base = QStringLiteral("http://media.example.test:%1/").arg(nginx.port());
    FetchLibrary lib(base);
    CurlReply::setResolveOverrides({dropped.resolveEntry(QStringLiteral("media.example.test"))});
    // The core's clock stands still: only the address that answers can end this download.
    ManualClock clock;
    RecordingDelegate one;
    lib.loader->download(base + SongPath(0), QStringLiteral("s_tr_0.m4v"), lib.config->mediaDir(), &one, 1,
                         SongBytes(0).size());
    const bool ended = lib.waitForEnd(one, 20000);
    CurlReply::setResolveOverrides({});
    ASSERT_TRUE(ended) << "a sequential try would wait for the dropped address for minutes";
    EXPECT_EQ(one.sequence(), "sdc");
    EXPECT_EQ(ReadFile(lib.config->mediaDir() + QStringLiteral("/s_tr_0.m4v")), SongBytes(0));
}

// An https address is never left for plain http, whatever the server says: the target gets no request.
TEST(Transport, ARedirectFromHttpsToHttpIsRefused)
{
    QTemporaryDir dir;
    TestCertificates certificates;
    QString error;
    ASSERT_TRUE(CreateTestCertificates(dir.path(), &certificates, &error)) << qPrintable(error);
    HttpTestServer plain;
    ASSERT_TRUE(plain.isListening());
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("moved.xml")),
                          "HTTP/1.0 302 Found\r\nLocation: " + plain.baseURL().toUtf8() + "moved.xml\r\n"
                          "Content-Length: 0\r\n\r\n"));
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        port = probe.serverPort();
    }
    // openssl's own test server answers each request with the file of that name, which holds a whole answer.
    QProcess server;
    server.setWorkingDirectory(dir.path());
    server.start(QStringLiteral("openssl"), {QStringLiteral("s_server"), QStringLiteral("-quiet"), QStringLiteral("-HTTP"),
                                            QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port),
                                            QStringLiteral("-cert"), certificates.certFile, QStringLiteral("-key"),
                                            certificates.keyFile});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), port);
        return s.waitForConnected(200);
    }));
    const QString base = QStringLiteral("https://127.0.0.1:%1/").arg(port);
    FetchLibrary lib(base);
    const NetworkOptions before = CurlReply::networkOptions();
    NetworkOptions options = before;
    options.caFile = certificates.caFile;
    CurlReply::setNetworkOptions(options);
    RecordingDelegate one;
    DownloadOptions once;
    once.singleAttempt = true;
    lib.loader->download(base + QStringLiteral("moved.xml"), QStringLiteral("moved.xml"), lib.config->databasesDir(), &one,
                         1, Downloader::kUnlisted, once);
    const bool ended = lib.waitForEnd(one);
    CurlReply::setNetworkOptions(before);
    server.kill();
    server.waitForFinished();
    ASSERT_TRUE(ended);
    EXPECT_EQ(one.sequence().back(), 'f');
    EXPECT_EQ(lib.loader->lastFailure().cause, DownloadFailure::BadResponse);
    EXPECT_TRUE(lib.loader->failureReason().contains(QStringLiteral("refusing a redirect from https to http")))
        << qPrintable(lib.loader->failureReason());
    EXPECT_EQ(plain.requestCount(), 0);
}

// An obsolete folded header line continues the header before it (with one space for the fold) and never
// starts a header of its own; one with no header before it makes the answer unusable.
TEST(Transport, AFoldedHeaderLineContinuesTheHeaderBeforeIt)
{
    HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    struct Case
    {
        const char *name;
        QByteArray head;   // the lines between the status line and the end of the head
        bool usable;
        QList<QPair<QByteArray, QByteArray>> headers;   // expected among the reply's, with their values
        QByteArray contentRange;                        // expected value of Content-Range (null: none)
    };
    const QList<Case> cases = {
        {"a folded Content-Range", "X-Note: a\r\n Content-Range: bytes 0-4/5\r\n", true,
         {{"X-Note", "a Content-Range: bytes 0-4/5"}}, QByteArray()},
        {"a tab fold, then a header", "X-A: 1\r\n\tmore\r\nX-B: 2\r\n", true, {{"X-A", "1 more"}, {"X-B", "2"}},
         QByteArray()},
        {"a real Content-Range", "Content-Range: bytes 0-4/5\r\n", true, {}, "bytes 0-4/5"},
        {"a fold with no header before it", " Content-Range: bytes 0-4/5\r\n", false, {}, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestResponse answer;
        answer.raw = "HTTP/1.1 200 OK\r\n" + c.head + "Content-Length: 5\r\n\r\nhello";
        server.enqueue(answer);
        std::unique_ptr<CurlReply> reply(CurlReply::get(QUrl(server.baseURL() + QStringLiteral("f.xml")), {}));
        ASSERT_TRUE(reply);
        ASSERT_TRUE(WaitUntil([&] { return reply->isFinished(); }));
        if (!c.usable) {
            // Refused here or by libcurl itself (7.88 does, before the line reaches the reply).
            EXPECT_NE(reply->error(), CurlReply::Error::None);
            EXPECT_TRUE(reply->header("Content-Range").isNull());
            continue;
        }
        ASSERT_EQ(reply->error(), CurlReply::Error::None) << qPrintable(reply->errorString());
        EXPECT_EQ(reply->status(), 200);
        for (const auto &h : c.headers)
            EXPECT_EQ(reply->header(h.first.constData()), h.second) << h.first.constData();
        EXPECT_EQ(reply->header("Content-Range"), c.contentRange);
        EXPECT_EQ(reply->header("Content-Range").isNull(), c.contentRange.isNull());
        char body[8] = {};
        EXPECT_EQ(reply->read(body, sizeof body), 5);
        EXPECT_EQ(QByteArray(body, 5), QByteArray("hello"));
    }
}
