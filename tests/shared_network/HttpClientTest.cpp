/*
 * Drives HttpClient over real sockets against servers on the loopback address, and checks the
 * body, status, error and end of a reply as well as what becomes of its connection. Single
 * requests go through Fetch, which reads a reply to its end and deletes it. The test with two
 * requests on one connection uses Watch, which records signals without waiting, so that both
 * replies can be observed together. Answers made with Raw carry their own status line and framing,
 * so that a test can break either. Replies belong to the caller, who deletes them while the state
 * their handlers write to still exists.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include "HttpClient.h"
#include "HttpTestServer.h"
#include "TestSupport.h"

namespace {
// What one request brought: the body as read, how it ended.
struct Outcome
{
    bool finished = false;
    int status = 0;
    QByteArray body;
    HttpReply::Error error = HttpReply::Error::None;
    // Counted rather than flagged, so that a reply that finishes twice shows up.
    int finishedSignals = 0;
};

Outcome Fetch(HttpClient &client, const QUrl &url, const HttpHeaders &headers = {}, int settleMs = 20)
{
    Outcome out;
    HttpReply *reply = client.get(url, headers);
    // get returns null for a request it will not make; the caller then sees a default Outcome,
    // with finished still false.
    if (!reply)
        return out;
    auto drain = [&out, reply] {
        char block[7];   // small, so that reads end inside chunks and across their framing
        for (qint64 n; (n = reply->read(block, sizeof block)) > 0;)
            out.body.append(block, n);
    };
    QObject::connect(reply, &HttpReply::readyRead, drain);
    QObject::connect(reply, &HttpReply::finished, [&out, reply, drain] {
        // Bytes may still be buffered when the reply ends, so the rest is read before the status
        // and error are taken.
        drain();
        out.status = reply->status();
        out.error = reply->error();
        out.finished = true;
        ++out.finishedSignals;
    });
    EXPECT_TRUE(WaitUntil([&] { return out.finished; }));
    // Nothing more comes after the end.
    Spin(settleMs);
    // The handlers hold out by reference, so the reply has to go before this function returns.
    delete reply;
    return out;
}

// With close set, the server ends the connection after the bytes, which is how a body without a
// stated length is completed and how a cut-off answer is made.
HttpTestResponse Raw(const QByteArray &bytes, bool close = false)
{
    HttpTestResponse r;
    r.raw = bytes;
    r.close = close;
    return r;
}
}

// Answers as servers send them, whole and in pieces of three bytes: the body, the status, the error and
// whether the connection is kept for the next request.
TEST(HttpClient, AnswersAreFramedAsTheyStateAndBadOnesFailWithoutCrashing)
{
    struct Case
    {
        const char *name;
        QByteArray answer;
        bool close;
        int status;
        QByteArray body;
        HttpReply::Error error;
        // Whether the connection is idle and reusable afterwards. That takes an answer that ended
        // cleanly and neither announced nor implied a close.
        bool kept;
    };
    // 70 KiB against a limit of 64 KiB, with no blank line to end the head and no close, so the
    // client has to give up on size alone.
    const QByteArray hugeHead = "HTTP/1.1 200 OK\r\n" + QByteArray(70 * 1024, 'h');
    const QByteArray hugeTrailer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" + QByteArray(70 * 1024, 't');
    using E = HttpReply::Error;
    // The status stays 0 until a whole head has been accepted: a bad status line or header reports
    // 0, while trouble found later, such as two lengths or a bad chunk size, still reports 200.
    // Body bytes that came before the fault are kept. For the chunk of size 3 holding abcdef, abc
    // is delivered, and the error comes because def stands where the line end should be.
    const QList<Case> cases = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello", E::None, true},
        {"chunked with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\n", false,
         200, "hello world", E::None, true},
        {"HTTP/1.0 until the close", "HTTP/1.0 200 OK\r\n\r\nuntil the end", true, 200, "until the end", E::None, false},
        {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, 200,
         "ok", E::None, true},
        {"no body", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, "", E::None, true},
        {"close announced", "HTTP/1.1 404 Not Found\r\nContent-Length: 1\r\nConnection: close\r\n\r\nx", true, 404, "x",
         E::None, false},
        {"not HTTP", "SSH-2.0-server\r\n\r\n", true, 0, "", E::BadResponse, false},
        {"status out of range", "HTTP/1.1 999 What\r\nContent-Length: 0\r\n\r\n", false, 0, "", E::BadResponse, false},
        {"header without a colon", "HTTP/1.1 200 OK\r\nno colon here\r\n\r\n", false, 0, "", E::BadResponse, false},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", false, 200, "",
         E::BadResponse, false},
        {"length that is not a number", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", false, 200, "", E::BadResponse, false},
        {"unknown coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxx", true, 200, "", E::BadResponse, false},
        {"chunk size not hexadecimal", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, 200, "",
         E::BadResponse, false},
        {"chunk size beyond 64 bits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffff\r\n", false,
         200, "", E::BadResponse, false},
        {"chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcdef\r\n0\r\n\r\n", false,
         200, "abc", E::BadResponse, false},
        {"closed inside the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, 200, "abc", E::RemoteClosed,
         false},
        {"closed inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true, 200, "hel",
         E::RemoteClosed, false},
        {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-Le", true, 0, "", E::RemoteClosed, false},
        {"head above 64 KiB", hugeHead, false, 0, "", E::HeadTooLarge, false},
        {"trailer above 64 KiB", hugeTrailer, false, 200, "", E::HeadTooLarge, false},
    };
    for (const Case &c : cases) {
        for (int pieces : {0, 3}) {
            SCOPED_TRACE(std::string(c.name) + (pieces ? " in pieces" : " whole"));
            // The 70 KiB answers go out whole only; in threes they would take over 23000 pieces.
            if (pieces && c.answer.size() > 4096)
                continue;
            // A new server and client for each run tie the idle count below to this one answer.
            HttpTestServer server;
            HttpTestResponse answer = Raw(c.answer, c.close);
            answer.chunkSize = pieces;
            server.enqueue(answer);
            HttpClient client;
            const Outcome out = Fetch(client, QUrl(server.baseURL() + QStringLiteral("f")));
            EXPECT_TRUE(out.finished);
            EXPECT_EQ(out.finishedSignals, 1);
            EXPECT_EQ(out.error, c.error);
            EXPECT_EQ(out.status, c.status);
            EXPECT_EQ(out.body, c.body);
            EXPECT_EQ(client.idleConnections(), c.kept ? 1 : 0);
        }
    }
}

// Requests reuse the connection an answer ended on; a kept connection the server closed in the meantime
// costs one more connection, not the request; a new connection that closes unanswered is an error.
TEST(HttpClient, KeptConnectionsServeTheNextRequestAndAStaleOneIsReplaced)
{
    HttpTestServer server;
    HttpClient client;
    const QUrl url(server.baseURL() + QStringLiteral("a%20b?q=1"));
    server.enqueue(HttpTestResponse::ok("one"));
    server.enqueue(HttpTestResponse::basicChallenge());
    server.enqueue(HttpTestResponse::ok("three"));
    EXPECT_EQ(Fetch(client, url).body, QByteArray("one"));
    // A 401 leaves the connection usable: the next request, now with credentials, goes out on it,
    // as the single connection counted below shows.
    EXPECT_EQ(Fetch(client, url).status, 401);
    const Outcome third = Fetch(client, url, {{"Authorization", "Basic eDp5"}, {"Range", "bytes=0-"}});
    EXPECT_EQ(third.body, QByteArray("three"));
    EXPECT_EQ(server.connectionCount(), 1);
    ASSERT_EQ(server.requestCount(), 3);
    const HttpTestRequest &sent = server.requests().last();
    EXPECT_EQ(sent.method, QByteArray("GET"));
    EXPECT_EQ(sent.target, QByteArray("/a%20b?q=1"));
    EXPECT_EQ(sent.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Basic eDp5"));
    EXPECT_EQ(sent.header("Range"), QByteArray("bytes=0-"));

    // The kept connection takes the request and closes without an answer, so the client sends it
    // again on a new one. That makes request 4 unanswered and request 5 answered, on two
    // connections in all.
    HttpTestResponse unanswered;
    unanswered.closeWithoutAnswer = true;
    server.enqueue(unanswered);
    server.enqueue(HttpTestResponse::ok("again"));
    const Outcome retried = Fetch(client, url);
    EXPECT_EQ(retried.error, HttpReply::Error::None);
    EXPECT_EQ(retried.body, QByteArray("again"));
    EXPECT_EQ(server.requestCount(), 5);
    EXPECT_EQ(server.connectionCount(), 2);

    // A client without a kept connection gets no second try: the close is reported, and the
    // request count rises only by one, from 5 to 6.
    HttpClient fresh;
    server.enqueue(unanswered);
    const Outcome lost = Fetch(fresh, url);
    EXPECT_EQ(lost.error, HttpReply::Error::RemoteClosed);
    EXPECT_EQ(server.requestCount(), 6);
}

TEST(HttpClient, RequestsThatCannotBeWrittenAreNotMade)
{
    HttpClient client;
    // Refusal comes straight from get as a null reply, so no server is needed. The cases are a
    // scheme other than HTTP, a missing host, a line break in a header value, which would start a
    // header of its own, and a space in a header name.
    EXPECT_EQ(client.get(QUrl(QStringLiteral("ftp://127.0.0.1/f")), {}), nullptr);
    EXPECT_EQ(client.get(QUrl(QStringLiteral("http:///f")), {}), nullptr);
    EXPECT_EQ(client.get(QUrl(QStringLiteral("http://127.0.0.1/f")), {{"X-Bad", "a\r\nHost: other"}}), nullptr);
    EXPECT_EQ(client.get(QUrl(QStringLiteral("http://127.0.0.1/f")), {{"Bad Name", "v"}}), nullptr);
}

// A server whose certificate no authority of the system vouches for gets no request: the credential a
// request would carry never reaches it.
TEST(HttpClient, AnHttpsServerWithAnUnvouchedCertificateIsRefused)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")),
                   QStringLiteral("-out"), dir.filePath(QStringLiteral("cert.pem"))});
    // Making an RSA key can take a while, hence 30 seconds. The wait also fails if openssl could
    // not be started, so a missing tool fails the test instead of skipping it.
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
    QFile keyFile(dir.filePath(QStringLiteral("key.pem"))), certFile(dir.filePath(QStringLiteral("cert.pem")));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    config.setLocalCertificate(QSslCertificate(certFile.readAll()));
    QSslServer server;
    server.setSslConfiguration(config);
    ASSERT_TRUE(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    QByteArray received;
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, [&] {
        while (QTcpSocket *s = server.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, [s, &received] { received += s->readAll(); });
    });
    HttpClient client;
    const Outcome out = Fetch(client, QUrl(QStringLiteral("https://127.0.0.1:%1/f").arg(server.serverPort())),
                              {{"Authorization", "Basic c2VjcmV0"}});
    // The certificate is rejected before a request is written, so no head can come back and the
    // status stays 0.
    EXPECT_EQ(out.error, HttpReply::Error::Tls);
    EXPECT_EQ(out.status, 0);
    EXPECT_FALSE(received.contains("secret") || received.contains("c2VjcmV0"));
}

// Answers cut, torn and garbled at random, whole and in pieces: every request ends once, with no more
// body than came and no fault the sanitizers see.
TEST(HttpClient, GarbledAnswersEndOnceWithoutFault)
{
    const QList<QByteArray> seeds = {
        "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 206 Partial\r\nContent-Range: bytes 0-1/9\r\nContent-Length: 2\r\n\r\nok",
        "HTTP/1.0 200 OK\r\nX: a\r\n folded\r\n\r\nbody until the close",
    };
    // The zero byte is part of the noise, so its length comes from sizeof, less one for the
    // terminator, and not from strlen.
    const char noise[] = "\r\n:; 0123456789abcdefABCDEF\t\x00\xff-";
    // A fixed start makes the sequence the same on each run, so a failing round can be repeated.
    // The arithmetic wraps at 32 bits.
    quint32 state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    HttpTestServer server;
    for (int round = 0; round < 160; ++round) {
        QByteArray answer = seeds[int(next() % quint32(seeds.size()))];
        for (int edits = int(next() % 4) + 1; edits > 0; --edits) {
            // One past the last byte is a valid place: insert then appends and truncate changes
            // nothing, while the overwrite has to check for it. The + 1 also avoids a remainder by
            // zero once a cut has emptied the answer.
            const int at = int(next() % quint32(answer.size() + 1));
            switch (next() % 3) {
            case 0: answer.insert(at, noise[next() % (sizeof noise - 1)]); break;
            case 1: if (at < answer.size()) answer[at] = noise[next() % (sizeof noise - 1)]; break;
            default: answer.truncate(at); break;
            }
        }
        SCOPED_TRACE(answer.toStdString());
        // The server closes after the answer, because an edit can leave a length that is never
        // reached, and the client would otherwise keep waiting.
        HttpTestResponse r = Raw(answer, true);
        r.chunkSize = round % 2 ? 3 : 0;
        server.enqueue(r);
        HttpClient client;
        const Outcome out = Fetch(client, QUrl(server.baseURL() + QStringLiteral("f")), {}, 2);
        EXPECT_EQ(out.finishedSignals, 1);
        // Removing the framing only takes bytes away, so the body cannot be longer than the whole
        // answer.
        EXPECT_LE(out.body.size(), answer.size());
    }
}

namespace {
// Collects what a reply signals, from the time of the call on.
struct Watch
{
    Outcome out;
    // Counts signals of all three kinds connected below, so that 0 shows the reply was silent.
    int signals = 0;
    // Connects and returns; the caller runs the event loop. The handlers keep a pointer to this
    // object, so it must not move or go away before the reply does.
    void on(HttpReply *reply)
    {
        auto drain = [this, reply] {
            char block[7];
            for (qint64 n; (n = reply->read(block, sizeof block)) > 0;)
                out.body.append(block, n);
        };
        QObject::connect(reply, &HttpReply::metaDataChanged, [this] { ++signals; });
        QObject::connect(reply, &HttpReply::readyRead, [this, drain] {
            ++signals;
            drain();
        });
        QObject::connect(reply, &HttpReply::finished, [this, reply, drain] {
            ++signals;
            drain();
            out.status = reply->status();
            out.error = reply->error();
            out.finished = true;
            ++out.finishedSignals;
        });
    }
};
}

// A request sent behind another on a kept connection: the server sees both before it answers the first;
// the second says nothing until claimed, then gets its own answer; an answer ahead that closes, breaks
// off or fails sends the second again on a new connection; a second given up leaves no connection kept.
TEST(HttpClient, ARequestBehindAnotherGetsItsOwnAnswerWhateverBecomesOfTheFirst)
{
    HttpTestResponse waits = HttpTestResponse::ok("first");
    // The server withholds this answer until another request has arrived, so the first reply can
    // only finish if the second request went out before it.
    waits.afterNextRequest = true;
    HttpTestResponse closes = waits;
    closes.close = true;
    HttpTestResponse breaks = waits;
    breaks.dropAfter = 2;
    HttpTestResponse both = Raw("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst"
                                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nsecond\r\n0\r\n\r\n");
    both.afterNextRequest = true;
    // The queue holds one entry per request, so the second request needs one even though its
    // answer already went out in the write before.
    HttpTestResponse silent = Raw(QByteArray(""));
    // The second answer begins in the first one's write and ends with the connection while it is held.
    HttpTestResponse split = Raw("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirstHTTP/1.1 200 OK\r\nContent-Le");
    split.afterNextRequest = true;
    HttpTestResponse rest = Raw("ngth: 6\r\n\r\nsecond", true);
    // The delay puts the rest of the second head, its body and the close into the 100 ms during
    // which that reply is held.
    rest.delayMs = 30;
    struct Case
    {
        const char *name;
        HttpTestResponse ahead;
        HttpTestResponse behind;
        bool giveUpSecond;
        const char *firstBody;
        HttpReply::Error firstError;
        // Connections the server accepted in all: 2 where the second request had to be sent again.
        int connections;
        // Idle connections at the end: 0 where the server closed the last one used, or where an
        // answer nobody claimed was still due on it.
        int idleAfter;
    };
    const Case cases[] = {
        {"both answered in turn", waits, HttpTestResponse::ok("second"), false, "first", HttpReply::Error::None, 1, 1},
        {"both in one write", both, silent, false, "first", HttpReply::Error::None, 1, 1},
        {"the second ends with the connection", split, rest, false, "first", HttpReply::Error::None, 1, 0},
        {"the first closes", closes, HttpTestResponse::ok("second"), false, "first", HttpReply::Error::None, 2, 1},
        {"the first breaks off", breaks, HttpTestResponse::ok("second"), false, "fi", HttpReply::Error::RemoteClosed, 2, 1},
        {"the second given up", waits, HttpTestResponse::ok("second"), true, "first", HttpReply::Error::None, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server;
        HttpClient client;
        const QUrl url(server.baseURL() + QStringLiteral("f"));
        server.enqueue(HttpTestResponse::ok("warm"));
        server.enqueue(c.ahead);
        server.enqueue(c.behind);
        // A spare, so that a request sent again still finds this answer if its first attempt used
        // up the entry before.
        server.enqueue(HttpTestResponse::ok("second"));
        // Only a connection known to stay open carries a second request.
        HttpReply *cold = client.get(url, {});
        ASSERT_TRUE(cold);
        EXPECT_EQ(client.getBehind(cold, url, {}), nullptr);
        Watch warm;
        warm.on(cold);
        ASSERT_TRUE(WaitUntil([&] { return warm.out.finished; }));
        delete cold;
        // The connection has now carried a full answer and is kept, so the next request goes out
        // on it and can take another behind it.
        ASSERT_EQ(client.idleConnections(), 1);

        HttpReply *ahead = client.get(url, {});
        ASSERT_TRUE(ahead);
        // A different address needs a different connection, so a request for it cannot go behind
        // this one.
        HttpTestServer elsewhere(QHostAddress(QStringLiteral("127.0.0.2")));
        EXPECT_EQ(client.getBehind(ahead, QUrl(elsewhere.baseURL() + QStringLiteral("g")), {}), nullptr);
        HttpReply *behind = client.getBehind(ahead, QUrl(server.baseURL() + QStringLiteral("g")), {{"X-Two", "2"}});
        ASSERT_TRUE(behind);
        EXPECT_TRUE(behind->isHeld());
        // Only one request can wait behind another; a further one is refused.
        EXPECT_EQ(client.getBehind(ahead, url, {}), nullptr);
        Watch first, second;
        first.on(ahead);
        if (c.giveUpSecond) {
            // The request still reaches the server, since the first answer waits for it. An answer
            // without a reader is then due on this connection, which therefore cannot be kept.
            delete behind;
            behind = nullptr;
        } else {
            second.on(behind);
        }
        ASSERT_TRUE(WaitUntil([&] { return first.out.finished; }));
        EXPECT_EQ(first.out.body, QByteArray(c.firstBody));
        EXPECT_EQ(first.out.error, c.firstError);
        delete ahead;
        if (!behind) {
            Spin(20);
            EXPECT_EQ(client.idleConnections(), c.idleAfter);
            continue;
        }
        // Long enough for the part delayed by 30 ms to arrive, so silence here comes from the
        // holding and not from a lack of data.
        Spin(100);
        EXPECT_EQ(second.signals, 0) << "a held reply spoke";
        // From here the reply may signal. What came in meanwhile is delivered now, even if its
        // connection has since closed.
        behind->claim();
        ASSERT_TRUE(WaitUntil([&] { return second.out.finished; }));
        EXPECT_EQ(second.out.error, HttpReply::Error::None);
        EXPECT_EQ(second.out.body, QByteArray("second"));
        EXPECT_EQ(second.out.finishedSignals, 1);
        delete behind;
        Spin(20);
        EXPECT_EQ(server.connectionCount(), c.connections);
        EXPECT_EQ(client.idleConnections(), c.idleAfter);
        // The warm-up, the first and the second request make three; one sent again can add
        // another. Whichever came last must carry the second request's own path and header.
        ASSERT_GE(server.requestCount(), 3);
        EXPECT_EQ(server.requests().last().path(), QByteArray("/g"));
        EXPECT_EQ(server.requests().last().header("X-Two"), QByteArray("2"));
    }
}
