// The transport against real peers: nginx over TLS with HTTP/2, a real proxy, an address that drops.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QFile>
#include <QSignalSpy>

#include "Clock.h"
#include "CurlReply.h"
#include "FetchFixture.h"
#include "HttpTestServer.h"
#include "Log.h"
#include "NginxMediaServer.h"
#include "TestCertificates.h"
#include "TinyproxyProcess.h"
#include "TlsHttp1Relay.h"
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

namespace {
// A TLS relay that speaks HTTP/2 to the client and passes its streams on to nginx over TLS, frame by frame;
// on request it puts one PING frame of its own between two of nginx's frames, and keeps the client's
// acknowledgement of it from nginx. One client connection at a time.
class Http2PingRelay
{
public:
    static constexpr char kPayload[9] = "relaypng";

    bool start(const TestCertificates &own, quint16 upstreamPort)
    {
        QSslConfiguration conf;
        if (!ServerTlsConfiguration(own, &conf))
            return false;
        conf.setAllowedNextProtocols({QByteArrayLiteral("h2")});
        mServer.setSslConfiguration(conf);
        QObject::connect(&mServer, &QSslServer::pendingConnectionAvailable, &mServer, [this, upstreamPort] {
            while (QTcpSocket *next = mServer.nextPendingConnection())
                accept(static_cast<QSslSocket *>(next), upstreamPort);
        });
        return mServer.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    }
    quint16 port() const { return mServer.serverPort(); }
    int connections() const { return mConnections; }
    int acks() const { return mAcks; }
    // While held, nginx's frames wait here.
    void hold(bool on)
    {
        mHold = on;
        forwardDown();
    }
    int heldBytes() const { return int(mDownBuffer.size()); }
    // The PING goes to the client at the next frame boundary, at once when nothing is half sent or held,
    // flushed to the client's socket before this returns.
    void sendPing()
    {
        mPingWanted = true;
        forwardDown();
        if (mClient)
            mClient->flush();
    }
    // The client's end of the relay's connection holds bytes it has not read, as the kernel lists it.
    bool clientHoldsUnread() const
    {
        if (!mClient)
            return false;
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        auto hex = [](quint16 p) { return ':' + QByteArray::number(p, 16).toUpper().rightJustified(4, '0'); };
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 5 && fields[1].endsWith(hex(mClient->peerPort())) && fields[2].endsWith(hex(port())))
                return fields[4].split(':').value(1).toULongLong(nullptr, 16) > 0;
        }
        return false;
    }

private:
    void accept(QSslSocket *client, quint16 upstreamPort)
    {
        ++mConnections;
        mClient = client;
        mUp = new QSslSocket(client);
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setAllowedNextProtocols({QByteArrayLiteral("h2")});
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        mUp->setSslConfiguration(conf);
        mUpBuffer.clear();
        mDownBuffer.clear();
        QObject::connect(mUp, &QSslSocket::encrypted, client, [this] { forwardUp(); });
        QObject::connect(mUp, &QSslSocket::readyRead, client, [this] {
            mDownBuffer += mUp->readAll();
            forwardDown();
        });
        QObject::connect(client, &QSslSocket::readyRead, client, [this] {
            mUpBuffer += mClient->readAll();
            forwardUp();
        });
        mUp->connectToHostEncrypted(QStringLiteral("127.0.0.1"), upstreamPort);
    }
    // Whole frames from nginx go down; the PING goes between two of them.
    void forwardDown()
    {
        if (!mClient)
            return;
        QByteArray out;
        if (mHold) {
            if (mPingWanted) {
                mPingWanted = false;
                mClient->write(QByteArray("\x00\x00\x08\x06\x00\x00\x00\x00\x00", 9) + QByteArray(kPayload, 8));
            }
            return;
        }
        while (mDownBuffer.size() >= 9) {
            const qsizetype length = (uchar(mDownBuffer[0]) << 16) | (uchar(mDownBuffer[1]) << 8) | uchar(mDownBuffer[2]);
            if (mDownBuffer.size() < 9 + length)
                break;
            out += mDownBuffer.left(9 + length);
            mDownBuffer.remove(0, 9 + length);
        }
        if (mPingWanted && mDownBuffer.isEmpty()) {
            mPingWanted = false;
            out += QByteArray("\x00\x00\x08\x06\x00\x00\x00\x00\x00", 9) + QByteArray(kPayload, 8);
        }
        if (!out.isEmpty())
            mClient->write(out);
    }
    // The client's frames go up, all but its acknowledgement of the relay's PING.
    void forwardUp()
    {
        if (!mUp || !mUp->isEncrypted())
            return;
        QByteArray out;
        if (!mPrefaceSent) {
            if (mUpBuffer.size() < 24)
                return;
            out += mUpBuffer.left(24);
            mUpBuffer.remove(0, 24);
            mPrefaceSent = true;
        }
        while (mUpBuffer.size() >= 9) {
            const qsizetype length = (uchar(mUpBuffer[0]) << 16) | (uchar(mUpBuffer[1]) << 8) | uchar(mUpBuffer[2]);
            if (mUpBuffer.size() < 9 + length)
                break;
            const QByteArray frame = mUpBuffer.left(9 + length);
            mUpBuffer.remove(0, 9 + length);
            if (uchar(frame[3]) == 0x6 && (uchar(frame[4]) & 0x1) && frame.mid(9) == QByteArray(kPayload, 8))
                ++mAcks;
            else
                out += frame;
        }
        if (!out.isEmpty())
            mUp->write(out);
    }

    QSslServer mServer;
    QPointer<QSslSocket> mClient;
    QPointer<QSslSocket> mUp;
    QByteArray mUpBuffer, mDownBuffer;
    bool mPrefaceSent = false;
    bool mPingWanted = false;
    bool mHold = false;
    int mConnections = 0;
    int mAcks = 0;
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

// An HTTP/2 connection may hold frames before a request goes on it (here a PING that came while another
// stream was open and that the client has not read yet): they are no answer nobody asked for, and the next
// transfer goes on the same connection as another stream, the PING answered.
TEST(Transport, AnHttp2ConnectionThatHoldsAFrameCarriesTheNextStream)
{
    NginxMediaServer nginx;
    nginx.setTlsHttp2(true);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(nginx.writeFile(SongPath(i), SongBytes(i)));
    ASSERT_TRUE(nginx.start()) << qPrintable(nginx.error());
    QTemporaryDir dir;
    TestCertificates own;
    QString error;
    ASSERT_TRUE(CreateTestCertificates(dir.path(), &own, &error)) << qPrintable(error);
    Http2PingRelay relay;
    ASSERT_TRUE(relay.start(own, nginx.port()));
    const QString base = QStringLiteral("https://127.0.0.1:%1/").arg(relay.port());
    FetchLibrary lib(base);
    qputenv("SSL_CERT_FILE", own.caFile.toUtf8());
    const QString songs = lib.config->mediaDir() + QStringLiteral("/Songs");
    auto start = [&](Downloader &loader, RecordingDelegate &owner, int i) {
        loader.download(base + SongPath(i), QStringLiteral("s_tr_%1.m4v").arg(i), songs, &owner, 1, SongBytes(i).size());
    };
    // The first file learns that the server challenges and speaks HTTP/2.
    Downloader first(false), second(false), third(false);
    RecordingDelegate one, two, three;
    start(first, one, 0);
    ASSERT_TRUE(lib.waitForEnd(one));
    ASSERT_TRUE(CurlReply::multiplexes(QUrl(base)));
    // A stream stays open with its answer held by the relay.
    relay.hold(true);
    start(second, two, 1);
    ASSERT_TRUE(WaitUntil([&] { return relay.heldBytes() >= SongBytes(1).size(); }));
    // The PING lies unread on the client's socket as the next stream's request goes out: no event is
    // served in between.
    relay.sendPing();
    QElapsedTimer waited;
    waited.start();
    while (!relay.clientHoldsUnread() && waited.elapsed() < 10000)
        QThread::yieldCurrentThread();
    ASSERT_TRUE(relay.clientHoldsUnread());
    start(third, three, 2);
    relay.hold(false);
    const bool ended = lib.waitForEnd(two) && lib.waitForEnd(three);
    qunsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(ended);
    for (const RecordingDelegate *owner : {&one, &two, &three})
        EXPECT_EQ(owner->sequence(), "sdc");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadFile(songs + QStringLiteral("/s_tr_%1.m4v").arg(i)), SongBytes(i)) << i;
    EXPECT_EQ(relay.connections(), 1);
    EXPECT_TRUE(WaitUntil([&] { return relay.acks() == 1; }));
}

// A TLS server's goodbye on a kept HTTP/1.1 connection (close_notify: under TLS 1.2 an alert record, under
// TLS 1.3 a record too small for any answer), wherever it is seen, is no answer nobody asked for: nothing
// the connection carried is tainted, and the next file goes on a new connection. An encrypted answer
// nobody asked for, seen at the same points, still taints what the connection carried after its first.
TEST(Transport, ATlsServersGoodbyeOnAKeptConnectionTaintsNothing)
{
    enum class Seen { BehindTheAnswer, WhileIdle, BeforeTheNextRequest, AtTheRunsEnd };
    using Act = TlsHttp1Relay::Act;
    struct Case
    {
        const char *name;
        QSsl::SslProtocol protocol;
        Act act;
        Seen seen;
        const char *where;   // for a stray: where the notice says it was seen
    };
    const Case cases[] = {
        {"TLS 1.2 goodbye behind the answer", QSsl::TlsV1_2, Act::Goodbye, Seen::BehindTheAnswer, nullptr},
        {"TLS 1.2 goodbye while idle", QSsl::TlsV1_2, Act::Goodbye, Seen::WhileIdle, nullptr},
        {"TLS 1.2 goodbye before the next request", QSsl::TlsV1_2, Act::Goodbye, Seen::BeforeTheNextRequest, nullptr},
        {"TLS 1.2 goodbye at the run's end", QSsl::TlsV1_2, Act::Goodbye, Seen::AtTheRunsEnd, nullptr},
        {"TLS 1.3 goodbye behind the answer", QSsl::TlsV1_3, Act::Goodbye, Seen::BehindTheAnswer, nullptr},
        {"TLS 1.3 goodbye while idle", QSsl::TlsV1_3, Act::Goodbye, Seen::WhileIdle, nullptr},
        {"TLS 1.3 goodbye before the next request", QSsl::TlsV1_3, Act::Goodbye, Seen::BeforeTheNextRequest, nullptr},
        {"TLS 1.3 goodbye at the run's end", QSsl::TlsV1_3, Act::Goodbye, Seen::AtTheRunsEnd, nullptr},
        {"TLS 1.2 stray while idle", QSsl::TlsV1_2, Act::Stray, Seen::WhileIdle, "while it was idle"},
        {"TLS 1.3 stray while idle", QSsl::TlsV1_3, Act::Stray, Seen::WhileIdle, "while it was idle"},
        {"TLS 1.2 stray before the next request", QSsl::TlsV1_2, Act::Stray, Seen::BeforeTheNextRequest,
         "before a request went on it"},
        {"TLS 1.3 stray at the run's end", QSsl::TlsV1_3, Act::Stray, Seen::AtTheRunsEnd, "after the last answer"},
    };
    NginxMediaServer nginx;
    nginx.setTlsHttp2(true);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(nginx.writeFile(SongPath(i), SongBytes(i)));
    ASSERT_TRUE(nginx.start()) << qPrintable(nginx.error());
    QTemporaryDir dir;
    TestCertificates own;
    QString error;
    ASSERT_TRUE(CreateTestCertificates(dir.path(), &own, &error)) << qPrintable(error);
    qputenv("SSL_CERT_FILE", own.caFile.toUtf8());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TlsHttp1Relay relay;
        ASSERT_TRUE(relay.start(own, nginx.port(), c.protocol));
        const QString base = QStringLiteral("https://127.0.0.1:%1/").arg(relay.port());
        FetchLibrary lib(base);
        const QString songs = lib.config->mediaDir() + QStringLiteral("/Songs");
        Downloader first(false), second(false), third(false);
        Downloader *loaders[3] = {&first, &second, &third};
        RecordingDelegate owners[3];
        auto fetch = [&](int i) {
            loaders[i]->download(base + SongPath(i), QStringLiteral("s_tr_%1.m4v").arg(i), songs, &owners[i], 1,
                                SongBytes(i).size());
        };
        QSignalSpy taints(&CurlTaint::shared(), &CurlTaint::tainted);
        LogCapture log;
        if (c.seen == Seen::BehindTheAnswer)
            relay.actBehind(SongPath(1).toUtf8(), 1, c.act);
        // Two files on one kept connection: the second is one it carried after its first.
        fetch(0);
        ASSERT_TRUE(lib.waitForEnd(owners[0]));
        // The first file may have needed more than one connection (a handshake that timed out under load):
        // what counts is that the second went on a kept one and the third on a new one.
        const int kept = relay.connections();
        fetch(1);
        ASSERT_TRUE(lib.waitForEnd(owners[1]));
        EXPECT_EQ(relay.connections(), kept);
        QList<quint64> atEnd;
        if (c.seen != Seen::BehindTheAnswer) {
            relay.actNow(c.act);
            // The records lie unread on the client's socket; no event is served until the point of the row.
            QElapsedTimer waited;
            waited.start();
            while (!relay.clientHoldsUnread() && waited.elapsed() < 10000)
                QThread::yieldCurrentThread();
            ASSERT_TRUE(relay.clientHoldsUnread());
            if (c.seen == Seen::WhileIdle)
                QCoreApplication::processEvents();
            if (c.seen == Seen::AtTheRunsEnd)
                atEnd = CurlReply::checkIdleConnections();
        }
        fetch(2);
        ASSERT_TRUE(lib.waitForEnd(owners[2]));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(owners[i].sequence(), "sdc") << i;
            EXPECT_EQ(ReadFile(songs + QStringLiteral("/s_tr_%1.m4v").arg(i)), SongBytes(i)) << i;
        }
        EXPECT_EQ(relay.lastProtocol(), c.protocol);
        // The third file went on a new connection.
        EXPECT_EQ(relay.connections(), kept + 1);
        if (c.act == Act::Goodbye) {
            EXPECT_EQ(taints.count(), 0);
            EXPECT_TRUE(atEnd.isEmpty());
            EXPECT_FALSE(log.contains("nobody asked for"));
        } else {
            EXPECT_TRUE(WaitUntil([&] { return taints.count() == 1; }));
            EXPECT_EQ(log.count(std::string("(seen ") + c.where + ")"), 1);
            EXPECT_EQ(atEnd.isEmpty(), c.seen != Seen::AtTheRunsEnd);
        }
    }
    qunsetenv("SSL_CERT_FILE");
}

// A request ended before its answer has been read (a request sent ahead that the next download does not
// take) leaves the rest of that answer on its connection as libcurl closes it: that answer was asked for,
// so nothing the connection carried is tainted and its server's connections are kept as before.
TEST(Transport, AnAnswerEndedBeforeItWasReadTaintsNothing)
{
    HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    server.setHandler([](const HttpTestRequest &r) {
        return HttpTestResponse::ok(r.path() == "/large.m4v" ? QByteArray(4 * 1024 * 1024, 'l') : "small " + r.path());
    });
    QSignalSpy taints(&CurlTaint::shared(), &CurlTaint::tainted);
    LogCapture log;
    auto get = [&](const char *path) {
        std::unique_ptr<CurlReply> reply(CurlReply::get(QUrl(server.baseURL() + QLatin1String(path)), {}));
        EXPECT_TRUE(reply && WaitUntil([&] { return reply->isFinished(); })) << path;
        return reply ? reply->error() == CurlReply::Error::None && reply->status() == 200 : false;
    };
    ASSERT_TRUE(get("first.xml"));
    // The second transfer of that kept connection, held with a small buffer: libcurl stops reading once it
    // is full, and the rest of the answer waits on the socket.
    std::unique_ptr<CurlReply> large(
        CurlReply::get(QUrl(server.baseURL() + QStringLiteral("large.m4v")), {}, 0, {}, {}, true, 16 * 1024));
    ASSERT_TRUE(large);
    ASSERT_TRUE(WaitUntil([&] { return large->bufferedBytes() >= 16 * 1024; }));
    EXPECT_FALSE(large->isFinished());
    large->abort();
    large.reset();
    ASSERT_TRUE(get("second.xml"));
    ASSERT_TRUE(get("third.xml"));
    EXPECT_EQ(server.requestCount(), 4);
    // The dropped answer's connection closed; the two after it share one.
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_EQ(taints.count(), 0);
    EXPECT_FALSE(log.contains("nobody asked for"));
}
