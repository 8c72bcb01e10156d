#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QMap>
#include <QSet>
#include <QTcpServer>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <algorithm>
#include <QFile>
#include <QFileInfo>

#include "FetchFixture.h"
#include "HttpTestServer.h"
#include "Hash.h"
#include "Log.h"
#include "NginxMediaServer.h"
#include "Clock.h"

namespace {
class DownloaderTest : public ::testing::Test
{
protected:
    DownloaderTest() : lib(server.baseURL()) {}

    // target() fits only downloads into databasesDir. temp() is the scratch path of the same name,
    // where the bytes are written before the finished file is put in its place.
    QString target(const QString &name) const { return lib.config->databasesDir() + QLatin1Char('/') + name; }
    QString temp(const QString &name) const { return lib.config->tempFilesDir() + QLatin1Char('/') + name; }
    // The ref comes back in the events, and 7 is the default that the retry test looks for.
    void fetch(const QString &url, const QString &name, const QString &dir, uint64_t ref = 7)
    {
        lib.loader->download(url, name, dir, &owner, ref);
    }

    // Must stay before lib, whose initializer reads the server's base URL. owner serves tests with
    // a single download; those with several take a fresh RecordingDelegate each, because events
    // add up in it.
    HttpTestServer server;
    FetchLibrary lib;
    RecordingDelegate owner;
};

// The whole body's length is announced, but the connection closes after the given number of bytes,
// so the client sees a transfer cut short. A negative dropAfter means no cut.
HttpTestResponse Dropped(const QByteArray &body, qint64 after)
{
    HttpTestResponse r = HttpTestResponse::ok(body);
    r.dropAfter = after;
    return r;
}

// Runs a download on the manual clock to its end: each pause before a retry passes at once; while an
// attempt waits for a timer of its own (the head deadline, the speed floor), time moves stepMs at a time
// once `due` holds (never when stepMs is 0).
void DriveToEnd(ManualClock &clock, const RecordingDelegate &owner, const Downloader &loader,
                const std::function<bool()> &due = nullptr, int stepMs = 0)
{
    while (!owner.ended()) {
        // Waits in real time for the network while the manual clock stands still, so no timer of
        // the downloader fires in between. A fatal assertion here leaves only this helper, and the
        // calling test goes on to its own checks.
        ASSERT_TRUE(WaitUntil([&] { return owner.ended() || loader.isWaiting() || (stepMs > 0 && due && due()); }));
        if (owner.ended())
            return;
        if (loader.isWaiting())
            clock.advance(clock.nextDue() - clock.now());
        else
            clock.advance(stepMs);
    }
}
}

TEST(DownloaderURL, EscapesOnce)
{
    struct Case
    {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"http://h:80/KH/ASL/Media/a b.mp4", "http://h:80/KH/ASL/Media/a%20b.mp4"},
        {"http://h/Song #12.mp4", "http://h/Song%20%2312.mp4"},
        {"http://h/already%20escaped%23.mp4", "http://h/already%20escaped%23.mp4"},
        {"http://h/mixed%20and more.xml", "http://h/mixed%20and%20more.xml"},
        {"http://h/q.xml?a=1&b=2", "http://h/q.xml%3Fa=1%26b=2"},
        {"http://h/<>{}|\\^~[]`;@$\"", "http://h/%3C%3E%7B%7D%7C%5C%5E%7E%5B%5D%60%3B%40%24%22"},
        {"http://h/100%.mp4", "http://h/100%25.mp4"},
        {"http://h/bad%zz%2", "http://h/bad%25zz%252"},
        {"http://h/\xC3\xA9t\xC3\xA9.mp4", "http://h/%C3%A9t%C3%A9.mp4"},
        {"http://h/keep-_.!*'(),+=:/x", "http://h/keep-_.!*'(),+=:/x"},
        // Scheme, host and port as written; the path escaped behind them.
        {"http://[::1]:8080/KH/a b[1].xml", "http://[::1]:8080/KH/a%20b%5B1%5D.xml"},
        {"https://[fe80::1%25eth0]/x", "https://[fe80::1%25eth0]/x"},
        {"http://[::1]", "http://[::1]"},
        {"http://h:81?a", "http://h:81%3Fa"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EscapedURLString(QString::fromUtf8(c.in)), QByteArray(c.out)) << c.in;
}

TEST_F(DownloaderTest, FailsSixTimesThenGivesUpWithOneFailureAndTheAlert)
{
    ManualClock clock;
    lib.env.settings().retryPause = 30;
    server.setHandler([](const HttpTestRequest &) { return HttpTestResponse::withStatus(404, "missing"); });
    LogCapture log;
    QList<qint64> starts;
    owner.hook = [&](const DownloadEvent &e) {
        if (e.kind == 's')
            starts.append(clock.now());
    };
    fetch(server.baseURL() + QStringLiteral("KH/Languages.xml"), QStringLiteral("Languages.xml"),
          lib.config->databasesDir());
    while (!owner.ended()) {
        ASSERT_TRUE(WaitUntil([&] { return owner.ended() || lib.loader->isWaiting(); }));
        if (owner.ended())
            break;
        clock.advance(29999);
        EXPECT_EQ(owner.count('s'), starts.size());
        ASSERT_TRUE(lib.loader->isWaiting()) << "no attempt before the pause is over";
        clock.advance(1);
    }
    EXPECT_EQ(starts, (QList<qint64>{0, 30000, 60000, 90000, 120000, 150000}));
    clock.advance(300000);
    EXPECT_EQ(clock.nextDue(), -1) << "nothing more to come";
    EXPECT_EQ(server.requestCount(), 6);
    EXPECT_EQ(owner.sequence(), "ssssssf");
    for (const DownloadEvent &e : owner.events)
        EXPECT_EQ(e.ref, 7u);
    EXPECT_EQ(log.count("Download failed, httpResponse.statusCode 404"), 6);
    EXPECT_EQ(lib.loader->tries(), 6u);
    ASSERT_EQ(lib.alerts.alerts().size(), 1);
    EXPECT_EQ(lib.alerts.alerts()[0].style, AlertStyle::Critical);
    EXPECT_EQ(lib.alerts.alerts()[0].message, QStringLiteral("Download failed"));
    EXPECT_EQ(lib.alerts.alerts()[0].button, QStringLiteral("OK"));
    EXPECT_EQ(lib.alerts.alerts()[0].info.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Download failed even after retries, try again later"));
    // Under the text, the cause of the last attempt.
    EXPECT_EQ(lib.alerts.alerts()[0].info.section(QLatin1Char('\n'), 1), QStringLiteral("HTTP 404 Not Found for /KH/Languages.xml"));
    EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("Languages.xml"))));
}

// Each attempt starts the file over. Bytes left from a cut attempt of 150000 would show as a file
// longer than the short final body.
TEST_F(DownloaderTest, EveryAttemptRewritesTheFileFromItsStart)
{
    struct Case
    {
        const char *name;
        // Served in this order, one for each attempt; the last is the body that must reach the
        // target.
        QList<HttpTestResponse> answers;
    };
    const QByteArray longBody(200000, 'L');
    // The cut answers carry no ETag, so the next attempt asks for the whole file and not for its
    // rest. The refusal in the third case has a body of 3 MiB, which must not end up in the file.
    const QList<Case> cases = {
        {"two failures, then the file", {HttpTestResponse::withStatus(500, "oops"), Dropped(longBody, 150000),
                                          HttpTestResponse::ok("final body")}},
        {"a drop mid-body, then a shorter file", {Dropped(longBody, 120000), HttpTestResponse::ok("short")}},
        {"a refusal with a body larger than the read buffer",
         {HttpTestResponse::withStatus(500, QByteArray(3 << 20, 'e')), HttpTestResponse::ok("small")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate one;
        server.clearRequests();
        for (const HttpTestResponse &r : c.answers)
            server.enqueue(r);
        LogCapture log;
        lib.loader->download(server.baseURL() + QStringLiteral("KH/ASL/Databases/Bible.xml"),
                             QStringLiteral("Bible.xml"), lib.config->databasesDir(), &one, 3);
        ASSERT_TRUE(lib.waitForEnd(one));
        EXPECT_EQ(server.requestCount(), c.answers.size());
        // Data events from a dropped attempt come before the later ones; the sequence folds them.
        std::string seq = one.sequence();
        // Earlier attempts may or may not have delivered data, so only the end of the sequence is
        // fixed: data, then completion.
        EXPECT_EQ(seq.substr(seq.size() - 2), "dc");
        EXPECT_EQ(one.count('s'), c.answers.size());
        EXPECT_EQ(ReadFile(target(QStringLiteral("Bible.xml"))), c.answers.last().body);
        EXPECT_FALSE(QFileInfo::exists(temp(QStringLiteral("Bible.xml"))));
        // The count belongs to the last attempt alone. In the second case it ends at 5, the length
        // of "short", and not at 120005.
        EXPECT_EQ(one.events.last().current, static_cast<uint64_t>(c.answers.last().body.size()));
        // Only a cut connection logs this line. A status of 500 is an answer, so the third case,
        // which has no cut, must not log it.
        const bool dropped = std::any_of(c.answers.begin(), c.answers.end(),
                                         [](const HttpTestResponse &r) { return r.dropAfter >= 0; });
        EXPECT_EQ(log.contains("Connection failed! Error - "), dropped) << "a drop is a connection failure";
    }
}

// With no Content-Length the expected length goes from 1 before the response to 0 after it. A
// caller that divides by it has to expect the zero.
TEST_F(DownloaderTest, NoContentLengthReportsAtOnceAndEndsWithZero)
{
    HttpTestResponse r = HttpTestResponse::ok("streamed without a length");
    r.contentLength = false;
    server.enqueue(r);
    fetch(server.baseURL() + QStringLiteral("x.xml"), QStringLiteral("x.xml"), lib.config->databasesDir());
    ASSERT_TRUE(lib.waitForEnd(owner));
    ASSERT_GE(owner.events.size(), 3);
    EXPECT_EQ(owner.events[0].kind, 's');
    EXPECT_EQ(owner.events[0].expected, 1u) << "a fraction reads 0 until a response arrives";
    // The response is reported as a data event of its own before any byte is counted, so current
    // and expected both read 0.
    EXPECT_EQ(owner.events[1].kind, 'd');
    EXPECT_EQ(owner.events[1].expected, 0u);
    EXPECT_EQ(owner.events[1].current, 0u);
    EXPECT_EQ(owner.events.last().kind, 'c');
    // Both lengths read 0 at the end although 25 bytes were written, so progress cannot be taken
    // from them for such a body.
    EXPECT_EQ(lib.loader->expectedLength(), 0u);
    EXPECT_EQ(lib.loader->currentLength(), 0u);
    EXPECT_EQ(ReadFile(target(QStringLiteral("x.xml"))), QByteArray("streamed without a length"));
}

// Three pieces of 100000 bytes, 20 ms apart, give at least three data events. Their current length
// may stand still between two events but must not fall, and the last one reaches 300000.
TEST_F(DownloaderTest, LengthsFollowTheFilePosition)
{
    HttpTestResponse r = HttpTestResponse::ok(QByteArray(300000, 'x'));
    r.chunkSize = 100000;
    r.chunkDelayMs = 20;
    server.enqueue(r);
    LogCapture log;
    fetch(server.baseURL() + QStringLiteral("m.mp4"), QStringLiteral("m.mp4"), lib.config->mediaDir());
    ASSERT_TRUE(lib.waitForEnd(owner));
    EXPECT_TRUE(log.contains("didReceiveResponse expectedLength 300000"));
    uint64_t last = 0;
    int data = 0;
    for (const DownloadEvent &e : owner.events) {
        if (e.kind != 'd')
            continue;
        ++data;
        EXPECT_EQ(e.expected, 300000u);
        EXPECT_GE(e.current, last);
        last = e.current;
    }
    EXPECT_GE(data, 3);
    EXPECT_EQ(last, 300000u);
    EXPECT_EQ(QFileInfo(lib.config->mediaDir() + QStringLiteral("/m.mp4")).size(), 300000);
}

TEST_F(DownloaderTest, CredentialOfferedThreeTimesThenDenied)
{
    server.setHandler(HttpTestServer::basicAuthHandler("zelvo-media", "another-password", "secret file"));
    // The alert names the settings file this process read.
    lib.env.settings().sourceFile = lib.env.path(QStringLiteral("site.conf"));
    LogCapture log;
    fetch(server.baseURL() + QStringLiteral("KH/Languages.xml"), QStringLiteral("Languages.xml"),
          lib.config->systemDir());
    ASSERT_TRUE(lib.waitForEnd(owner));
    Spin(300);   // several retry pauses: nothing more may come
    EXPECT_EQ(owner.sequence(), "sf");
    ASSERT_EQ(server.requestCount(), 4);
    EXPECT_TRUE(server.requests()[0].header("Authorization").isNull());
    for (int i = 1; i < 4; ++i) {
        QByteArray user, password;
        ASSERT_TRUE(server.requests()[i].basicCredential(&user, &password));
        EXPECT_EQ(user, QByteArray("zelvo-media"));
        EXPECT_EQ(password, QByteArray("media-secret"));
    }
    EXPECT_EQ(log.count("didReceiveAuthenticationChallenge"), 4);
    EXPECT_TRUE(log.contains("didReceiveAuthenticationChallenge previousFailureCount 3"));
    ASSERT_EQ(lib.alerts.alerts().size(), 1);
    // Said once, with who mends it where, and no setting's name.
    EXPECT_EQ(lib.alerts.alerts()[0].info,
              QStringLiteral("The media server refused this installation's password. Ask the administrator to check %1.")
                  .arg(lib.env.path(QStringLiteral("site.conf"))));
    EXPECT_TRUE(log.contains("refused the credential of mediaServer/user"));
    for (const std::string &line : log.lines()) {
        EXPECT_EQ(line.find("media-secret"), std::string::npos) << line;
        EXPECT_EQ(line.find(QByteArray("zelvo-media:media-secret").toBase64().toStdString()), std::string::npos);
    }
}

// A challenge that is answered costs one more request within the same attempt. The owner sees a
// single start, and the 401 reaches it neither as a failure nor as data.
TEST_F(DownloaderTest, RightCredentialOnTheSecondRequestOnly)
{
    server.setHandler(HttpTestServer::basicAuthHandler("zelvo-media", "media-secret", "the languages"));
    fetch(server.baseURL() + QStringLiteral("KH/Languages.xml"), QStringLiteral("Languages.xml"),
          lib.config->systemDir());
    ASSERT_TRUE(lib.waitForEnd(owner));
    EXPECT_EQ(owner.sequence(), "sdc");
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_TRUE(server.requests()[0].header("Authorization").isNull());
    EXPECT_TRUE(server.requests()[1].basicCredential(nullptr, nullptr));
    EXPECT_EQ(ReadFile(lib.config->systemDir() + QStringLiteral("/Languages.xml")), QByteArray("the languages"));
    EXPECT_TRUE(lib.alerts.alerts().isEmpty());
}

// The credential belongs to one origin, that is host and port together. A 401 from any other
// server is an ordinary HTTP failure: nothing is offered, and the download uses up its six
// attempts.
TEST_F(DownloaderTest, OtherHostsNeverSeeTheCredential)
{
    HttpTestServer other(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(other.isListening()) << "127.0.0.2 must be usable on loopback";
    // This server and the one on the other port would accept the media server's credential. If it
    // leaked, the download would succeed, and the sequence would show it as well as the headers.
    other.setHandler(HttpTestServer::basicAuthHandler("zelvo-media", "media-secret", "elsewhere"));

    struct Case
    {
        const char *name;
        // Prepares the media server before the download. The two cases that go straight to another
        // server need nothing from it.
        std::function<void()> script;
        QString url;
    };
    HttpTestServer samePort;   // the media server's host, another port
    ASSERT_TRUE(samePort.isListening());
    samePort.setHandler(HttpTestServer::basicAuthHandler("zelvo-media", "media-secret", "elsewhere"));
    const QString otherURL = other.baseURL() + QStringLiteral("file.mp4");
    const QList<Case> cases = {
        {"a challenge from another host", [] {}, otherURL},
        {"a challenge from another port of the media server's host", [] {},
         samePort.baseURL() + QStringLiteral("file.mp4")},
        {"a redirect from the media server to another host",
         [&] { server.setHandler([&](const HttpTestRequest &) { return HttpTestResponse::redirect(otherURL.toUtf8()); }); },
         server.baseURL() + QStringLiteral("file.mp4")},
        {"a redirect after the media server accepted the credential",
         [&] {
             // The redirect comes only after the credential was accepted, the moment at which a
             // client could carry the header on to the next host. Status 307 keeps the method of
             // the request.
             server.setHandler([&](const HttpTestRequest &r) {
                 if (!r.basicCredential(nullptr, nullptr))
                     return HttpTestResponse::basicChallenge();
                 return HttpTestResponse::redirect(otherURL.toUtf8(), 307);
             });
         },
         server.baseURL() + QStringLiteral("file.mp4")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        other.clearRequests();
        samePort.clearRequests();
        c.script();
        RecordingDelegate one;
        LogCapture log;
        lib.loader->download(c.url, QStringLiteral("file.mp4"), lib.config->mediaDir(), &one, 1);
        ASSERT_TRUE(lib.waitForEnd(one));
        EXPECT_EQ(one.sequence(), "ssssssf");
        // One of the two servers is the case's goal and the other counts 0, so the sum is one
        // request for each of the six attempts.
        ASSERT_EQ(other.requestCount() + samePort.requestCount(), 6);
        for (const HttpTestRequest &r : other.requests() + samePort.requests())
            EXPECT_TRUE(r.header("Authorization").isNull());
        EXPECT_EQ(log.count("Download failed, httpResponse.statusCode 401"), 6);
        EXPECT_FALSE(log.contains("didReceiveAuthenticationChallenge previousFailureCount"));
    }
}

// The redirect limit is per download: many redirected downloads in a row each succeed at once.
TEST_F(DownloaderTest, RedirectLimitBelongsToOneDownload)
{
    server.setHandler([&](const HttpTestRequest &r) {
        if (r.path().startsWith("/moved"))
            return HttpTestResponse::redirect(server.baseURL().toUtf8() + "file.mp4");
        return HttpTestResponse::ok("body");
    });
    // A redirect count carried from one download to the next would stand at 25 after the last
    // round. Counted per download it stays at 1.
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        RecordingDelegate one;
        lib.loader->download(server.baseURL() + QStringLiteral("moved"), QStringLiteral("file.mp4"),
                             lib.config->mediaDir(), &one, 1);
        ASSERT_TRUE(lib.waitForEnd(one));
        EXPECT_EQ(one.sequence(), "sdc");
    }
}

// Cancelled once during a retry pause and once from within a callback. In both cases the sequence
// simply stops: the owner is told neither of a failure nor of a completion, so a caller must not
// wait for one.
TEST_F(DownloaderTest, CancelEndsEverythingWithoutAnotherCallback)
{
    // During the pause before a retry.
    {
        // The manual clock lives for this part only; the second part runs in real time and waits
        // with Spin.
        ManualClock clock;
        lib.env.settings().retryPause = 30;
        server.setHandler([](const HttpTestRequest &) { return HttpTestResponse::withStatus(503); });
        fetch(server.baseURL() + QStringLiteral("a.xml"), QStringLiteral("a.xml"), lib.config->databasesDir());
        ASSERT_TRUE(WaitUntil([&] { return lib.loader->isWaiting(); }));
        LogCapture log;
        // One second before the retry is due, so the cancel falls into a pause that is still
        // running. The 60 s after it would have set the retry off.
        clock.advance(29000);
        lib.loader->cancel();
        EXPECT_TRUE(log.contains("Downloader cancel"));
        clock.advance(60000);
        EXPECT_EQ(clock.nextDue(), -1);
    }
    EXPECT_EQ(owner.sequence(), "s");
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(lib.loader->isWaiting());
    // The open file is let go, while the file itself stays in the scratch directory.
    EXPECT_EQ(lib.loader->fileHandle(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(temp(QStringLiteral("a.xml")))) << "cancel keeps the temporary file";

    // From inside a data callback, in the middle of the body.
    HttpTestResponse slow = HttpTestResponse::ok(QByteArray(400000, 'b'));
    slow.chunkSize = 50000;
    slow.chunkDelayMs = 20;
    server.enqueue(slow);
    RecordingDelegate second;
    // Cancels at the first data event that reports bytes, while the downloader is still inside its
    // own delivery. When the callback returns it must neither go on with the ended transfer nor
    // report again.
    second.hook = [&](const DownloadEvent &e) {
        if (e.kind == 'd' && e.current > 0)
            lib.loader->cancel();
    };
    lib.loader->download(server.baseURL() + QStringLiteral("b.mp4"), QStringLiteral("b.mp4"), lib.config->mediaDir(),
                         &second, 1);
    // The eight pieces, 20 ms apart, would be through in about 160 ms, so a late event would show
    // well within this time.
    Spin(800);
    EXPECT_EQ(second.sequence(), "sd");
    EXPECT_EQ(second.count('d'), 1);
    EXPECT_FALSE(QFileInfo::exists(lib.config->mediaDir() + QStringLiteral("/b.mp4")));
}

TEST_F(DownloaderTest, TargetsReplacedCreatedOrLeftAtTheTemporaryPath)
{
    // Two levels are missing, so the parent directory has to be made as well.
    const QString dir = lib.config->mediaDir() + QStringLiteral("/new/deeper");
    ASSERT_FALSE(QFileInfo::exists(dir));
    server.enqueue(HttpTestResponse::ok("into a new directory"));
    fetch(server.baseURL() + QStringLiteral("n.mp4"), QStringLiteral("n.mp4"), dir);
    ASSERT_TRUE(lib.waitForEnd(owner));
    EXPECT_EQ(ReadFile(dir + QStringLiteral("/n.mp4")), QByteArray("into a new directory"));

    // The directory made for the file before has gone since, and the scratch directory holds a stale file
    // at the next one's name, a link to a file elsewhere: the file is put in place, the other stays as it was.
    ASSERT_TRUE(QDir(lib.config->mediaDir() + QStringLiteral("/new")).removeRecursively());
    const QString elsewhere = lib.config->mediaDir() + QStringLiteral("/elsewhere.mp4");
    ASSERT_TRUE(WriteFile(elsewhere, "not to be touched"));
    // A hard link shares its bytes with the other name. Truncating or writing the stale scratch
    // file in place would change elsewhere.mp4 too, so the old name must give way to a new file.
    ASSERT_EQ(::link(QFile::encodeName(elsewhere).constData(), QFile::encodeName(temp(QStringLiteral("m.mp4"))).constData()), 0);
    server.enqueue(HttpTestResponse::ok("again into the new directory"));
    RecordingDelegate again;
    lib.loader->download(server.baseURL() + QStringLiteral("m.mp4"), QStringLiteral("m.mp4"), dir, &again, 3);
    ASSERT_TRUE(lib.waitForEnd(again));
    EXPECT_EQ(again.sequence(), "sdc");
    EXPECT_EQ(ReadFile(dir + QStringLiteral("/m.mp4")), QByteArray("again into the new directory"));
    EXPECT_EQ(ReadFile(elsewhere), QByteArray("not to be touched"));

    // 5000 old bytes against 11 new ones: a target that was written over without being replaced or
    // shortened would keep a long tail.
    ASSERT_TRUE(WriteFile(target(QStringLiteral("Lookup.xml")), QByteArray(5000, 'o')));
    server.enqueue(HttpTestResponse::ok("replacement"));
    RecordingDelegate replace;
    lib.loader->download(server.baseURL() + QStringLiteral("Lookup.xml"), QStringLiteral("Lookup.xml"),
                         lib.config->databasesDir(), &replace, 4);
    ASSERT_TRUE(lib.waitForEnd(replace));
    EXPECT_EQ(replace.sequence(), "sdc");
    EXPECT_EQ(ReadFile(target(QStringLiteral("Lookup.xml"))), QByteArray("replacement"));

    // A null directory means that there is no target. The download still completes, targetPath()
    // is null and the file stays where it was written.
    server.enqueue(HttpTestResponse::ok("stays in the scratch directory"));
    RecordingDelegate noDir;
    lib.loader->download(server.baseURL() + QStringLiteral("t.xml"), QStringLiteral("t.xml"), QString(), &noDir, 0);
    ASSERT_TRUE(lib.waitForEnd(noDir));
    EXPECT_EQ(noDir.events.last().kind, 'c');
    EXPECT_TRUE(lib.loader->targetPath().isNull());
    EXPECT_EQ(ReadFile(temp(QStringLiteral("t.xml"))), QByteArray("stays in the scratch directory"));
}

// Compares the path as the server received it. Escaping twice would turn Song%2012.mp4 into
// Song%252012.mp4, and an unescaped # would end the path there, since the rest would count as a
// fragment.
TEST_F(DownloaderTest, URLsAreRequestedEscapedOnce)
{
    server.setHandler([](const HttpTestRequest &) { return HttpTestResponse::ok("x"); });
    const QString base = server.baseURL() + QStringLiteral("KH/ASL/Media/");
    struct Case
    {
        QString url;
        QByteArray path;
    };
    const QList<Case> cases = {
        {base + QStringLiteral("Song 12.mp4"), "/KH/ASL/Media/Song%2012.mp4"},
        {base + QStringLiteral("Song #12.mp4"), "/KH/ASL/Media/Song%20%2312.mp4"},
        {base + QStringLiteral("Song%2012.mp4"), "/KH/ASL/Media/Song%2012.mp4"},
        {base + QStringLiteral("a?b=c&d"), "/KH/ASL/Media/a%3Fb=c%26d"},
    };
    for (const Case &c : cases) {
        RecordingDelegate one;
        server.clearRequests();
        // With a null directory the result stays in the scratch directory, as only the request
        // matters here.
        lib.loader->download(c.url, QStringLiteral("f.mp4"), QString(), &one, 1);
        ASSERT_TRUE(lib.waitForEnd(one));
        ASSERT_EQ(server.requestCount(), 1);
        EXPECT_EQ(server.requests()[0].target, c.path);
    }
}

// Dot names, names with a directory part and an empty name are refused inside download() itself.
// The sequence is therefore read right after the call, without waiting, and no request goes out.
TEST_F(DownloaderTest, BadFileNamesEndAtOnceAndRemoveNothing)
{
    // This file and the sibling below lie where the names a/b and ../sibling.xml would lead from
    // the scratch directory, so a name that slipped through would show as a changed or missing
    // file.
    const QString keep = lib.config->tempFilesDir() + QStringLiteral("/a/b");
    ASSERT_TRUE(WriteFile(keep, "keep me"));
    const QString sibling = lib.baseDir() + QStringLiteral("/sibling.xml");
    ASSERT_TRUE(WriteFile(sibling, "keep me too"));
    for (const QString &name : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("a/b"),
                                QStringLiteral("../sibling.xml"), QString()}) {
        RecordingDelegate one;
        lib.loader->download(server.baseURL() + QStringLiteral("x"), name, lib.config->databasesDir(), &one, 2);
        EXPECT_EQ(one.sequence(), "f") << qPrintable(name);
    }
    Spin(100);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(ReadFile(keep), QByteArray("keep me"));
    EXPECT_EQ(ReadFile(sibling), QByteArray("keep me too"));
    EXPECT_TRUE(QFileInfo(lib.config->tempFilesDir()).isDir());
}

// A time-out takes the path of a failed attempt, with a pause and a retry, and not that of a
// cancel, after which nothing more would happen.
TEST_F(DownloaderTest, TimeOutIsAFailedAttemptNotACancel)
{
    ManualClock clock;
    HttpTestResponse silent;
    // A negative delay means that the server does not answer at all.
    silent.delayMs = -1;
    server.enqueue(silent);
    server.enqueue(HttpTestResponse::ok("after the time-out"));
    LogCapture log;
    fetch(server.baseURL() + QStringLiteral("slow.xml"), QStringLiteral("slow.xml"), lib.config->databasesDir());
    // The request has to be in before the clock moves, so that the time-out falls on the wait for
    // the answer.
    ASSERT_TRUE(WaitUntil([&] { return server.requestCount() == 1; }));
    // Checks both sides of the limit: one millisecond before it the attempt still runs, and
    // exactly at it the attempt has failed and the retry pause has begun.
    clock.advance(lib.loader->timeoutMs() - 1);
    EXPECT_FALSE(lib.loader->isWaiting()) << "the head may take 30 s";
    clock.advance(1);
    EXPECT_TRUE(lib.loader->isWaiting());
    EXPECT_TRUE(log.contains("Connection failed! Error - The request timed out."));
    DriveToEnd(clock, owner, *lib.loader);
    EXPECT_EQ(owner.count('s'), 2);
    EXPECT_EQ(owner.events.last().kind, 'c');
    EXPECT_EQ(ReadFile(target(QStringLiteral("slow.xml"))), QByteArray("after the time-out"));
}

// The request sent ahead goes out at once, beside the one still waiting for its answer, so that a distant
// server's two round trips of a record overlap; its answer waits for the download that takes it.
TEST_F(DownloaderTest, ARequestSentAheadGoesOutBesideTheCurrentOne)
{
    // Only the marker's answer is held back, by 300 ms, which leaves time for the second request
    // to arrive before the first is answered.
    server.setHandler([](const HttpTestRequest &r) {
        HttpTestResponse answer = HttpTestResponse::ok("file " + r.path());
        if (r.path() == "/marker.xml")
            answer.delayMs = 300;
        return answer;
    });
    const QString dir = lib.config->databasesDir();
    RecordingDelegate marker;
    lib.loader->download(server.baseURL() + QStringLiteral("marker.xml"), QStringLiteral("marker.xml"), dir, &marker, 0);
    // Must follow the marker's download(): a download of another address drops a request that was
    // sent ahead.
    lib.loader->sendAhead(server.baseURL() + QStringLiteral("media.m4v"));
    ASSERT_TRUE(WaitUntil([&] { return server.requestCount() == 2; }));
    EXPECT_FALSE(marker.ended()) << "both requests are out before the first answer";
    ASSERT_TRUE(lib.waitForEnd(marker));
    EXPECT_TRUE(lib.loader->hasRequestAhead());
    RecordingDelegate media;
    lib.loader->download(server.baseURL() + QStringLiteral("media.m4v"), QStringLiteral("media.m4v"), dir, &media, 1);
    ASSERT_TRUE(lib.waitForEnd(media));
    EXPECT_EQ(media.sequence(), "sdc");
    EXPECT_EQ(ReadFile(dir + QStringLiteral("/media.m4v")), QByteArray("file /media.m4v"));
    // The second download took the waiting answer, so no third request was made. Each of the two
    // had a connection of its own, because the first was still busy.
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.connectionCount(), 2);
}

// The next download's request goes out once the file has come whole, on the same connection, and waits for
// the download that takes it; a download of something else drops it.
TEST_F(DownloaderTest, TheNextRequestGoesOutOnceTheFileHasComeAndWaitsForItsDownload)
{
    server.setHandler([](const HttpTestRequest &r) { return HttpTestResponse::ok("file " + r.path()); });
    const QString dir = lib.config->databasesDir();
    DownloadOptions options;
    // The downloader sends this one itself once the body is whole, so no call to sendAhead is
    // needed.
    options.nextURL = server.baseURL() + QStringLiteral("next.xml");
    RecordingDelegate first;
    lib.loader->download(server.baseURL() + QStringLiteral("media.m4v"), QStringLiteral("media.m4v"), dir, &first, 1,
                         Downloader::kUnlisted, options);
    ASSERT_TRUE(lib.waitForEnd(first));
    EXPECT_EQ(first.sequence(), "sdc");
    EXPECT_TRUE(lib.loader->hasRequestAhead()) << "asked for before the file was put in place";
    ASSERT_TRUE(WaitUntil([&] { return server.requestCount() == 2; }));
    RecordingDelegate next;
    lib.loader->download(options.nextURL, QStringLiteral("next.xml"), dir, &next, 0);
    ASSERT_TRUE(lib.waitForEnd(next));
    EXPECT_EQ(ReadFile(dir + QStringLiteral("/next.xml")), QByteArray("file /next.xml"));
    EXPECT_EQ(ReadFile(dir + QStringLiteral("/media.m4v")), QByteArray("file /media.m4v"));
    EXPECT_EQ(server.requestCount(), 2);
    // The next request goes out after the first body has been read to its end, so the same
    // connection can carry it, unlike a request sent beside a running one.
    EXPECT_EQ(server.connectionCount(), 1);

    // A failed file asks for nothing; one that came asks for what the next download then does not take.
    server.setHandler([](const HttpTestRequest &r) {
        return r.path() == "/gone.m4v" ? HttpTestResponse::withStatus(404) : HttpTestResponse::ok("file " + r.path());
    });
    DownloadOptions once = options;
    // The 404 then ends the download at once, without pauses in real time.
    once.singleAttempt = true;
    RecordingDelegate gone;
    lib.loader->download(server.baseURL() + QStringLiteral("gone.m4v"), QStringLiteral("gone.m4v"), dir, &gone, 1,
                         Downloader::kUnlisted, once);
    ASSERT_TRUE(lib.waitForEnd(gone));
    EXPECT_FALSE(lib.loader->hasRequestAhead());
    LogCapture log;
    RecordingDelegate again;
    // This succeeds and so asks for next.xml again. The download after it is of other.xml, which
    // must drop the waiting request and fetch its own bytes, not take the answer meant for
    // next.xml.
    lib.loader->download(server.baseURL() + QStringLiteral("media.m4v"), QStringLiteral("media.m4v"), dir, &again, 1,
                         Downloader::kUnlisted, options);
    ASSERT_TRUE(lib.waitForEnd(again));
    RecordingDelegate other;
    lib.loader->download(server.baseURL() + QStringLiteral("other.xml"), QStringLiteral("other.xml"), dir, &other, 0);
    ASSERT_TRUE(lib.waitForEnd(other));
    EXPECT_EQ(ReadFile(dir + QStringLiteral("/other.xml")), QByteArray("file /other.xml"));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/gone.m4v")));
    EXPECT_TRUE(log.contains("Downloader drops the request sent ahead for " + options.nextURL.toStdString()));

    // Decided from the file as it came: its bytes name the next request, or none.
    QList<QByteArray> looked;
    DownloadOptions decided;
    // Called with the bytes of a body that has come whole. It returns the next address, or a null
    // string when nothing should be asked for.
    decided.nextURLFor = [&](const QByteArray &body) {
        looked.append(body);
        return body == "file /next.xml" ? server.baseURL() + QStringLiteral("after.xml") : QString();
    };
    for (const char *name : {"next.xml", "media.m4v"}) {
        RecordingDelegate decidedBy;
        lib.loader->download(server.baseURL() + QLatin1String(name), QLatin1String(name), dir, &decidedBy, 0,
                             Downloader::kUnlisted, decided);
        ASSERT_TRUE(lib.waitForEnd(decidedBy));
        // The bytes of next.xml name after.xml, so a request waits after the first round. The
        // second round downloads something else, which drops it, and gets a null string for its
        // own bytes, so nothing waits any more.
        EXPECT_EQ(lib.loader->hasRequestAhead(), std::string(name) == "next.xml") << name;
    }
    EXPECT_EQ(looked, QList<QByteArray>({"file /next.xml", "file /media.m4v"}));
    // A body larger than a marker file is not kept for it.
    server.setHandler([](const HttpTestRequest &) { return HttpTestResponse::ok(QByteArray(70 * 1024, 'x')); });
    RecordingDelegate large;
    lib.loader->download(server.baseURL() + QStringLiteral("large.bin"), QStringLiteral("large.bin"), dir, &large, 0,
                         Downloader::kUnlisted, decided);
    ASSERT_TRUE(lib.waitForEnd(large));
    // At 70 KiB the body is more than is kept in memory. The callback still runs, as the third
    // entry, but with an empty array, so a callback must be ready for one. The file on disk is
    // complete all the same.
    ASSERT_EQ(looked.size(), 3);
    EXPECT_TRUE(looked.last().isEmpty());
    EXPECT_EQ(QFileInfo(dir + QStringLiteral("/large.bin")).size(), 70 * 1024);
}

// Neither case can be helped by trying again, so each fails inside the call, before any request,
// with no pause and no alert.
TEST_F(DownloaderTest, UnusableURLOrTemporaryFileFailsWithoutRetry)
{
    LogCapture log;
    fetch(QStringLiteral("ftp://example/x.xml"), QStringLiteral("x.xml"), lib.config->databasesDir());
    EXPECT_EQ(owner.sequence(), "f");
    EXPECT_TRUE(log.contains("Error creating NSURLConnection for ftp://example/x.xml"));

    // The temporary file's place is taken by a directory.
    ASSERT_TRUE(QDir().mkpath(temp(QStringLiteral("busy.xml")) + QStringLiteral("/inside")));
    RecordingDelegate second;
    lib.loader->download(server.baseURL() + QStringLiteral("busy.xml"), QStringLiteral("busy.xml"),
                         lib.config->databasesDir(), &second, 1);
    EXPECT_EQ(second.sequence(), "f");
    EXPECT_TRUE(log.contains("Error creating file " + temp(QStringLiteral("busy.xml")).toStdString()));
    Spin(100);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(lib.alerts.alerts().isEmpty());
}

// A body of another size than stated or listed never replaces the file; without a stated length the
// transfer stops at the listed size (or, with none listed, at the bound).
TEST_F(DownloaderTest, BodiesOfTheWrongSizeLeaveTheTargetAsItWas)
{
    // Each case downloads over an old file, either with a listed size of 20000 or unlisted under a
    // bound of 100000. A refused case must fail alike in all six attempts.
    struct Case
    {
        const char *name;
        HttpTestResponse answer;
        int64_t listed;
        const char *line;   // the size line of each attempt
        const char *ok;     // non-null: the download succeeds with this body
    };
    // Lets the header promise another length than the body has: 20000 stated with 15000 sent ends
    // 5000 short.
    auto stated = [](qint64 length, const QByteArray &body) {
        HttpTestResponse r = HttpTestResponse::ok(body);
        r.statedLength = length;
        return r;
    };
    // Leaves the length out, so the size is known only once the body has ended.
    auto unstated = [](const QByteArray &body) {
        HttpTestResponse r = HttpTestResponse::ok(body);
        r.contentLength = false;
        return r;
    };
    // Sends without end, so only the downloader's own limit can stop the transfer.
    auto endless = [] {
        HttpTestResponse r;
        r.contentLength = false;
        r.endless = true;
        return r;
    };
    const QByteArray exact(20000, 'm');
    // The expected lines show when a check falls: at the header if the stated length does not fit
    // (25000 against 20000), during the transfer if the body runs past its limit, and at the end
    // if it stopped short (15000). The last two cases sit exactly on their limit and must pass.
    const QList<Case> cases = {
        {"ends short of its Content-Length", stated(20000, QByteArray(15000, 'm')), 20000,
         "body ends short of its Content-Length, expected 20000 bytes, received 15000", nullptr},
        {"Content-Length differs from the listed size", HttpTestResponse::ok(QByteArray(25000, 'm')), 20000,
         "Content-Length differs from the listed size, expected 20000 bytes, received 25000", nullptr},
        {"no length, shorter than listed", unstated(QByteArray(15000, 'm')), 20000,
         "body differs from the listed size, expected 20000 bytes, received 15000", nullptr},
        {"no length, without end", endless(), 20000, "body exceeds its size, expected 20000 bytes, received ", nullptr},
        {"no length, unlisted, without end", endless(), Downloader::kUnlisted,
         "body exceeds its size, expected 100000 bytes, received ", nullptr},
        {"unlisted, stated above the bound", HttpTestResponse::ok(QByteArray(100001, 'm')), Downloader::kUnlisted,
         "Content-Length above the bound, expected 100000 bytes, received 100001", nullptr},
        {"no length, exactly the listed size", unstated(exact), 20000, nullptr, "exact"},
        {"unlisted, exactly at the bound", unstated(QByteArray(100000, 'm')), Downloader::kUnlisted, nullptr, "bound"},
    };
    // Small enough to test the edge cheaply: 100001 bytes are refused and 100000 are taken.
    lib.loader->setMaxUnlistedSize(100000);
    const QString file = lib.config->mediaDir() + QStringLiteral("/Songs/s.mp4");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(file, "the good old file"));
        server.clearRequests();
        server.setHandler([&](const HttpTestRequest &) { return c.answer; });
        RecordingDelegate one;
        qint64 largestTemp = 0;
        // Looks at the scratch file on each event, since a body written past its limit and removed
        // afterwards would leave no trace at the end.
        one.hook = [&](const DownloadEvent &) { largestTemp = std::max(largestTemp, QFileInfo(temp("s.mp4")).size()); };
        LogCapture log;
        lib.alerts.clear();
        lib.loader->download(server.baseURL() + QStringLiteral("s.mp4"), QStringLiteral("s.mp4"),
                             lib.config->mediaDir() + QStringLiteral("/Songs"), &one, 1, c.listed);
        ASSERT_TRUE(lib.waitForEnd(one));
        // The listed size where there is one, otherwise the 100000 set above. Even the endless
        // body must not make the scratch file larger than this.
        const uint64_t bound = c.listed >= 0 ? uint64_t(c.listed) : 100000u;
        EXPECT_LE(uint64_t(largestTemp), bound);
        if (c.ok) {
            EXPECT_EQ(one.sequence().back(), 'c');
            EXPECT_EQ(uint64_t(QFileInfo(file).size()), bound);
            EXPECT_FALSE(log.contains("size mismatch"));
            continue;
        }
        EXPECT_EQ(one.count('s'), 6);
        EXPECT_EQ(one.sequence().back(), 'f');
        // Requests are not counted: a request on a kept connection that the server has just closed goes
        // again on a new one.
        EXPECT_EQ(log.count(std::string("Downloader size mismatch for s.mp4: ") + c.line), 6);
        EXPECT_EQ(ReadFile(file), QByteArray("the good old file"));
        ASSERT_EQ(lib.alerts.alerts().size(), 1);
        EXPECT_EQ(lib.alerts.alerts()[0].info.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Download failed even after retries, try again later"));
    }
}

// A server that is too slow fails the attempt: a head that does not arrive within the time-out, a head
// above 64 KiB, a body below the speed floor for the whole window.
TEST_F(DownloaderTest, SlowOrBloatedAnswersFailTheAttempt)
{
    // Each answer is wrong in a way of its own and must cost one attempt at a time, six in all,
    // each with a line that names the reason.
    struct Case
    {
        const char *name;
        HttpTestResponse answer;
        double floorTime;   // 0: no speed floor
        const char *line;
    };
    // Thirty headers make a head of about 2.2 KB, which takes over 5 s at 16 bytes every 40 ms. It
    // is still arriving when the clock reaches the time-out, and the bytes that trickle in must
    // not extend the deadline.
    HttpTestResponse trickledHead = HttpTestResponse::ok("body");
    for (int i = 0; i < 30; ++i)
        trickledHead.headers.append({"X-Filler-" + QByteArray::number(i), QByteArray(60, 'h')});
    trickledHead.chunkHead = true;
    trickledHead.chunkSize = 16;
    trickledHead.chunkDelayMs = 40;
    // Eighty headers of 1000 bytes each come to more than 80000 bytes, above the 65536 of 64 KiB.
    HttpTestResponse largeHead = HttpTestResponse::ok("body");
    for (int i = 0; i < 80; ++i)
        largeHead.headers.append({"X-Filler-" + QByteArray::number(i), QByteArray(1000, 'h')});
    // At 10 bytes a piece the body needs 5000 pieces, so it is far from its end when the clock has
    // passed 0.3 s. The floor of 1000 bytes a second asks for 300 bytes in that window.
    HttpTestResponse slowBody = HttpTestResponse::ok(QByteArray(50000, 'b'));
    slowBody.chunkSize = 10;
    slowBody.chunkDelayMs = 40;
    const QList<Case> cases = {
        {"a head that trickles in", trickledHead, 0, "Connection failed! Error - The request timed out. "},
        {"a head above 64 KiB", largeHead, 0, "Connection failed! Error - response head too large ("},
        {"a body below the floor", slowBody, 0.3, "Connection failed! Error - slower than 1000 bytes/s for 0.3 s "},
    };
    ManualClock clock;
    lib.env.settings().lowSpeedLimit = 1000;
    const QString file = lib.config->databasesDir() + QStringLiteral("/Bible.xml");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(file, "the good old file"));
        server.setHandler([&](const HttpTestRequest &) { return c.answer; });
        server.clearRequests();
        // The slow body keeps sending within the time-out: only the floor can end it.
        lib.loader->setTimeoutMs(c.floorTime > 0 ? 30000 : 300);
        lib.env.settings().lowSpeedTime = c.floorTime;
        RecordingDelegate one;
        LogCapture log;
        lib.loader->download(server.baseURL() + QStringLiteral("Bible.xml"), QStringLiteral("Bible.xml"),
                             lib.config->databasesDir(), &one, 3);
        // Time moves for the trickled head once its request is in, for the slow body once it has begun.
        const bool head = c.floorTime == 0 && c.answer.chunkHead;
        // The trickled head gets its whole time-out in one step of 300 ms and the slow body gets
        // steps of 100 ms. The large head gets none: it must fail by its size while the clock
        // stands still.
        DriveToEnd(clock, one, *lib.loader, [&] {
            // Each attempt makes one request. If the clock moved before the count had caught up
            // with the starts, the time-out could fall before the server had the new request.
            return head ? server.requestCount() >= one.count('s') : lib.loader->currentLength() > 0;
        }, head ? 300 : c.floorTime > 0 ? 100 : 0);
        EXPECT_EQ(one.count('s'), 6);
        EXPECT_EQ(one.sequence().back(), 'f');
        EXPECT_EQ(log.count(c.line), 6);
        EXPECT_EQ(ReadFile(file), QByteArray("the good old file"));
    }
}

// The floor and the head deadline leave a transfer alone that keeps moving above the floor.
TEST_F(DownloaderTest, ASteadyTransferAboveTheFloorCompletes)
{
    // Pieces of 2000 bytes, 100 ms apart on the clock, against a floor of 10,000 bytes a second over
    // 1 s and a time-out of 300 ms: 15 s in all.
    ManualClock clock;
    HttpTestResponse steady = HttpTestResponse::ok(QByteArray(300000, 's'));
    // 300000 bytes in pieces of 2000 make 150 pieces. At 100 ms of clock time each that is 15 s,
    // long enough for the floor to judge the transfer many times over.
    steady.chunkSize = 2000;
    steady.chunkDelayMs = 1;
    server.enqueue(steady);
    lib.env.settings().lowSpeedLimit = 10000;
    lib.env.settings().lowSpeedTime = 1;
    // Far below the 15 s of the transfer, so this would end the download if it limited the whole
    // of it and not just the wait for the head or for more bytes.
    lib.loader->setTimeoutMs(300);
    LogCapture log;
    fetch(server.baseURL() + QStringLiteral("m.mp4"), QStringLiteral("m.mp4"), lib.config->mediaDir());
    uint64_t seen = 0;
    while (!owner.ended()) {
        // The clock moves only after at least 2000 more bytes are in. On the clock that is 20000
        // bytes a second or more, twice the floor, however fast the machine is.
        ASSERT_TRUE(WaitUntil([&] { return owner.ended() || lib.loader->currentLength() >= seen + 2000; }));
        seen = lib.loader->currentLength();
        clock.advance(100);
    }
    EXPECT_EQ(owner.sequence(), "sdc");
    EXPECT_GE(clock.now(), 1000) << "the floor has judged";
    EXPECT_FALSE(log.contains("slower than"));
    EXPECT_FALSE(log.contains("timed out"));
}

// Once the media server's origin has challenged, every later request to it, from any Downloader of the
// process, carries the credential from the start; a refusal of it still counts, three end the download.
TEST_F(DownloaderTest, CredentialGoesUpFrontOnceTheOriginHasChallenged)
{
    server.setHandler(HttpTestServer::basicAuthHandler("zelvo-media", "media-secret", "the file"));
    auto carried = [&](int i) { return server.requests()[i].basicCredential(nullptr, nullptr); };
    fetch(server.baseURL() + QStringLiteral("a.xml"), QStringLiteral("a.xml"), lib.config->databasesDir());
    ASSERT_TRUE(lib.waitForEnd(owner));
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_FALSE(carried(0));

    // The next file, and a file of a second Downloader: one request each, with the credential.
    server.clearRequests();
    RecordingDelegate next;
    lib.loader->download(server.baseURL() + QStringLiteral("b.xml"), QStringLiteral("b.xml"),
                         lib.config->databasesDir(), &next, 2);
    ASSERT_TRUE(lib.waitForEnd(next));
    EXPECT_EQ(next.sequence(), "sdc");
    Downloader second;
    RecordingDelegate other;
    second.download(server.baseURL() + QStringLiteral("c.xml"), QStringLiteral("c.xml"), lib.config->databasesDir(),
                    &other, 3);
    ASSERT_TRUE(lib.waitForEnd(other));
    EXPECT_EQ(other.sequence(), "sdc");
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_TRUE(carried(0));
    EXPECT_TRUE(carried(1));

    // The credential is refused from now on: offered three times in all, then the denial.
    server.clearRequests();
    server.setHandler(HttpTestServer::basicAuthHandler("zelvo-media", "changed", "the file"));
    LogCapture log;
    RecordingDelegate denied;
    lib.loader->download(server.baseURL() + QStringLiteral("d.xml"), QStringLiteral("d.xml"),
                         lib.config->databasesDir(), &denied, 4);
    ASSERT_TRUE(lib.waitForEnd(denied));
    Spin(200);
    EXPECT_EQ(denied.sequence(), "sf");
    ASSERT_EQ(server.requestCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(carried(i)) << i;
    EXPECT_EQ(log.count("didReceiveAuthenticationChallenge"), 3);
    EXPECT_TRUE(log.contains("didReceiveAuthenticationChallenge previousFailureCount 3"));
    ASSERT_EQ(lib.alerts.alerts().size(), 1);
    EXPECT_EQ(lib.alerts.alerts()[0].info, CredentialRefusedText());
    EXPECT_TRUE(lib.alerts.alerts()[0].info.endsWith(QStringLiteral("check /etc/zelvo/zelvo.conf.")));

    // Another origin still gets no credential until it asks, and then only if it is the media server's.
    HttpTestServer elsewhere;
    elsewhere.setHandler([](const HttpTestRequest &) { return HttpTestResponse::ok("x"); });
    RecordingDelegate plain;
    lib.loader->download(elsewhere.baseURL() + QStringLiteral("e.xml"), QStringLiteral("e.xml"),
                         lib.config->databasesDir(), &plain, 5);
    ASSERT_TRUE(lib.waitForEnd(plain));
    ASSERT_EQ(elsewhere.requestCount(), 1);
    EXPECT_TRUE(elsewhere.requests()[0].header("Authorization").isNull());
}

// A challenge and a redirect are read to their end, so the keep-alive connection carries the next request.
TEST_F(DownloaderTest, ChallengesAndRedirectsKeepTheConnection)
{
    server.setHandler([&](const HttpTestRequest &r) {
        if (!r.basicCredential(nullptr, nullptr))
            return HttpTestResponse::basicChallenge();
        // Reached only with a credential, so the credential has to survive this redirect within
        // the same origin. If it did not, there.xml would be challenged again and the total would
        // pass six.
        if (r.path() == "/moved.xml")
            return HttpTestResponse::redirect(server.baseURL().toUtf8() + "there.xml");
        return HttpTestResponse::ok("there");
    });
    for (const char *name : {"moved.xml", "moved.xml", "direct.xml"}) {
        SCOPED_TRACE(name);
        RecordingDelegate one;
        lib.loader->download(server.baseURL() + QString::fromLatin1(name), QStringLiteral("f.xml"),
                             lib.config->databasesDir(), &one, 1);
        ASSERT_TRUE(lib.waitForEnd(one));
        EXPECT_EQ(one.sequence(), "sdc");
    }
    // challenge, credential + redirect, target; redirect, target; target: each answer read to its end, all
    // on one connection.
    EXPECT_EQ(server.requestCount(), 6);
    EXPECT_EQ(server.connectionCount(), 1);
}

// Fetches six files in turn through one Downloader, as a fill of the library does, and reads from
// the server's own log how many requests and connections it took.
TEST(DownloaderAgainstNginx, AFillUsesOneConnectionAndOneRequestPerFile)
{
    NginxMediaServer nginx;
    QList<QByteArray> bodies;
    for (int i = 0; i < 6; ++i) {
        // Every file has its own length and letter (2000 times a, 2700 times b and so on), so a
        // body taken for another file's shows in the comparison.
        bodies.append(QByteArray(2000 + 700 * i, char('a' + i)));
        ASSERT_TRUE(nginx.writeFile(QStringLiteral("KH/ASL/Media/Songs/s_bk_%1.m4v").arg(i), bodies.last()));
    }
    ASSERT_TRUE(nginx.start()) << qPrintable(nginx.error());
    FetchLibrary lib(nginx.baseURL());
    for (int i = 0; i < bodies.size(); ++i) {
        RecordingDelegate one;
        const QString name = QStringLiteral("s_bk_%1.m4v").arg(i);
        lib.loader->download(nginx.baseURL() + QStringLiteral("KH/ASL/Media/Songs/") + name, name,
                             lib.config->mediaDir() + QStringLiteral("/Songs"), &one, 1, bodies[i].size());
        ASSERT_TRUE(lib.waitForEnd(one));
        ASSERT_EQ(one.sequence(), "sdc");
        EXPECT_EQ(ReadFile(lib.config->mediaDir() + QStringLiteral("/Songs/") + name), bodies[i]);
    }
    // The first request meets the challenge; every later one carries the credential from the start, all
    // on the one connection the challenge came on.
    const QList<NginxMediaServer::Served> served = nginx.servedRequests();
    QStringList statuses;
    QSet<qint64> connections;
    for (const NginxMediaServer::Served &s : served) {
        statuses.append(QString::number(s.status));
        connections.insert(s.connection);
    }
    // Seven answers for six files: a 401 and a 200 for the first, then one 200 for each of the
    // others.
    EXPECT_EQ(statuses.join(QLatin1Char(' ')), QStringLiteral("401 200 200 200 200 200 200"));
    EXPECT_EQ(connections.size(), 1);
}

// A media file's request sent beside its marker file's: the download of that address takes the answer (one
// request), also when it has wholly arrived before; a download of another address drops it.
TEST(DownloaderAgainstNginx, ARequestSentAheadIsTakenByItsDownloadOrDropped)
{
    NginxMediaServer nginx;
    QList<QByteArray> bodies;
    // Files 0 to 2 are asked for ahead; file 3 is the one then downloaded in place of file 2.
    for (int i = 0; i < 4; ++i) {
        bodies.append(QByteArray(3000 + 900 * i, char('k' + i)));
        ASSERT_TRUE(nginx.writeFile(QStringLiteral("KH/ASL/Media/Songs/s_sg_%1.m4v").arg(i), bodies.last()));
        ASSERT_TRUE(nginx.writeFile(QStringLiteral("KH/ASL/Databases/MarkerFiles/Songs/s_sg_%1.xml").arg(i),
                                    "<root/>"));
    }
    ASSERT_TRUE(nginx.start()) << qPrintable(nginx.error());
    FetchLibrary lib(nginx.baseURL());
    const QString base = nginx.baseURL() + QStringLiteral("KH/ASL/");
    auto media = [&](int i) { return base + QStringLiteral("Media/Songs/s_sg_%1.m4v").arg(i); };
    // Starts one download, sends a second request beside it if an address is given, and waits for
    // the first alone. The second answer stays with the loader for the next call to take or drop.
    auto fetch = [&](const QString &url, const QString &name, int64_t size, const QString &aheadURL) {
        RecordingDelegate one;
        lib.loader->download(url, name, lib.config->mediaDir() + QStringLiteral("/Songs"), &one, 0, size);
        if (!aheadURL.isNull())
            lib.loader->sendAhead(aheadURL);
        EXPECT_TRUE(lib.waitForEnd(one));
        EXPECT_EQ(one.sequence(), "sdc") << qPrintable(name);
    };
    // The first request meets the challenge: the request sent ahead without the credential is dropped.
    fetch(base + QStringLiteral("Databases/MarkerFiles/Songs/s_sg_0.xml"), QStringLiteral("s_sg_0.xml"), -1, media(0));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        fetch(base + QStringLiteral("Databases/MarkerFiles/Songs/s_sg_%1.xml").arg(i), QStringLiteral("s_sg_%1.xml").arg(i),
              -1, media(i));
        EXPECT_TRUE(lib.loader->hasRequestAhead());
        // Once, the answer has come whole before the download takes it.
        if (i == 1)
            Spin(50);
        // The last one is not the file asked for ahead.
        const int take = i == 2 ? 3 : i;
        // Rounds 0 and 1 download the file that was asked for ahead. Round 2 downloads s_sg_3
        // while the request for s_sg_2 is waiting, so that one is dropped and s_sg_3 needs a
        // request of its own.
        fetch(media(take), QStringLiteral("s_sg_%1.m4v").arg(take), bodies[take].size(), QString());
        EXPECT_FALSE(lib.loader->hasRequestAhead());
        EXPECT_EQ(ReadFile(lib.config->mediaDir() + QStringLiteral("/Songs/s_sg_%1.m4v").arg(take)), bodies[take]);
    }
    QMap<QString, int> requests;
    QSet<qint64> connections;
    for (const NginxMediaServer::Served &s : nginx.servedRequests()) {
        // A 401 is left out, so the bare request for s_sg_0.m4v from before the loop does not add
        // to its count. s_sg_2.m4v is not checked below, because its answer was dropped.
        if (s.status == 200)
            ++requests[s.target.section(QLatin1Char('/'), -1)];
        connections.insert(s.connection);
    }
    for (const char *name : {"s_sg_0.m4v", "s_sg_1.m4v", "s_sg_3.m4v"})
        EXPECT_EQ(requests.value(QString::fromLatin1(name)), 1) << name;
    // The marker files' connection and the one beside it, and one more after the dropped answer closed it.
    EXPECT_LE(connections.size(), 3);
}

// Each failed attempt's line names its cause, and the download's end gives callers the cause to act on.
TEST_F(DownloaderTest, FailuresNameTheirCause)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        closedPort = probe.serverPort();
    }
    HttpTestResponse silent;
    silent.delayMs = -1;
    HttpTestResponse slow = HttpTestResponse::ok(QByteArray(50000, 'b'));
    slow.chunkSize = 10;
    slow.chunkDelayMs = 40;
    struct Case
    {
        const char *name;
        QString url;
        std::function<HttpTestResponse(const HttpTestRequest &)> answer;
        DownloadFailure cause;
        const char *text;
        std::string line;   // in each attempt's line
        QString sentence;   // what the user is shown
    };
    const QString here = server.baseURL() + QStringLiteral("f.xml");
    const QList<Case> cases = {
        {"connection refused", QStringLiteral("http://127.0.0.1:%1/f.xml").arg(closedPort), nullptr,
         DownloadFailure::ConnectionRefused, "connection refused", "(cause: connection refused)",
         QStringLiteral("connection refused by 127.0.0.1:%1").arg(closedPort)},
        {"host not found", QStringLiteral("http://nohost.invalid/f.xml"), nullptr, DownloadFailure::HostNotFound,
         "host not found", "(cause: host not found)", QStringLiteral("host not found: nohost.invalid:80")},
        {"time-out", here, [&](const HttpTestRequest &) { return silent; }, DownloadFailure::TimedOut, "time-out",
         ("The request timed out. " + here + " (cause: time-out)").toStdString(),
         QStringLiteral("no answer from 127.0.0.1:%1").arg(server.port())},
        {"too slow", here, [&](const HttpTestRequest &) { return slow; }, DownloadFailure::TooSlow, "too slow",
         "(cause: too slow)", QStringLiteral("127.0.0.1:%1 is too slow (slower than 1000 bytes/s").arg(server.port())},
        {"HTTP status", here, [](const HttpTestRequest &) { return HttpTestResponse::withStatus(503); },
         DownloadFailure::HttpStatus, "HTTP status 503", "Download failed, httpResponse.statusCode 503",
         QStringLiteral("HTTP 503 Service Unavailable for /f.xml")},
        {"size", here, [](const HttpTestRequest &) { return HttpTestResponse::ok("ten bytes."); },
         DownloadFailure::SizeMismatch, "size mismatch", "Downloader size mismatch for f.xml",
         QStringLiteral("size mismatch: Content-Length differs from the listed size: expected 4 bytes, received 10")},
        {"denied", here, HttpTestServer::basicAuthHandler("zelvo-media", "changed", "x"), DownloadFailure::Denied,
         "denied", "didReceiveAuthenticationChallenge previousFailureCount 3",
         QStringLiteral("the media server refused this installation's password")},
    };
    ManualClock clock;
    lib.env.settings().lowSpeedLimit = 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setHandler(c.answer);
        server.clearRequests();
        const bool slowCase = c.cause == DownloadFailure::TooSlow;
        const bool silentCase = c.cause == DownloadFailure::TimedOut;
        lib.env.settings().lowSpeedTime = slowCase ? 0.3 : 0;
        lib.loader->setTimeoutMs(300);
        RecordingDelegate one;
        LogCapture log;
        lib.loader->download(c.url, QStringLiteral("f.xml"), lib.config->databasesDir(), &one, 2,
                             c.cause == DownloadFailure::SizeMismatch ? 4 : Downloader::kUnlisted);
        // Time moves only for the cases that wait for it: the silent server once the request is in, the
        // slow one once its body has begun.
        DriveToEnd(clock, one, *lib.loader, [&] {
            return silentCase ? server.requestCount() >= one.count('s') : lib.loader->currentLength() > 0;
        }, silentCase ? 300 : slowCase ? 100 : 0);
        EXPECT_EQ(one.sequence().back(), 'f');
        EXPECT_EQ(lib.loader->lastFailure().cause, c.cause);
        EXPECT_EQ(DownloadFailureText(lib.loader->lastFailure().cause, lib.loader->lastFailure().httpStatus),
                  QString::fromLatin1(c.text));
        EXPECT_TRUE(lib.loader->failureReason().startsWith(c.sentence)) << qPrintable(lib.loader->failureReason());
        const int attempts = c.cause == DownloadFailure::Denied ? 1 : c.cause == DownloadFailure::ConnectionRefused ? 3 : 6;
        EXPECT_EQ(log.count(c.line), attempts);
        if (c.cause != DownloadFailure::Denied) {
            EXPECT_TRUE(log.contains("Downloader f.xml failed after " + std::to_string(attempts) + " attempts: "
                                     + c.sentence.toStdString()));
            // Each retry's line names the cause and the pause.
            EXPECT_TRUE(log.contains("Downloader f.xml attempt 1 failed: " + c.sentence.toStdString()));
        }
        if (c.cause == DownloadFailure::ConnectionRefused)
            Downloader::forgetChallengedOrigins();
    }
    // A file that cannot be opened, a name that is not one.
    RecordingDelegate bad;
    lib.loader->download(here, QStringLiteral("../f.xml"), lib.config->databasesDir(), &bad, 2);
    EXPECT_EQ(lib.loader->lastFailure().cause, DownloadFailure::BadFileName);
    // The next download starts without a cause.
    server.setHandler([](const HttpTestRequest &) { return HttpTestResponse::ok("fine"); });
    RecordingDelegate fine;
    lib.loader->download(here, QStringLiteral("f.xml"), lib.config->databasesDir(), &fine, 2);
    ASSERT_TRUE(lib.waitForEnd(fine));
    EXPECT_EQ(lib.loader->lastFailure().cause, DownloadFailure::None);
}

// A port where nothing listens answers at once: three attempts a tenth of the pause apart, and the next
// file of that origin one attempt; a server that answers keeps the whole schedule.
TEST_F(DownloaderTest, ARefusedConnectionEndsAfterThreeQuickAttemptsAndTheNextFileAfterOne)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        closedPort = probe.serverPort();
    }
    Downloader::forgetChallengedOrigins();
    ManualClock clock;
    lib.env.settings().retryPause = 30;
    const QString refusing = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort);
    server.setHandler([](const HttpTestRequest &) { return HttpTestResponse::withStatus(503); });
    struct Case
    {
        const char *name;
        QString url;
        QList<qint64> starts;   // of the attempts, on the manual clock from the download's start
        std::string line;       // the first retry's log line ends so ("" when there is none)
    };
    const QList<Case> cases = {
        {"the first file from a refusing port", refusing + QStringLiteral("a.xml"), {0, 3000, 6000}, "; next attempt in 3 s"},
        {"the next file from it", refusing + QStringLiteral("b.xml"), {0}, ""},
        {"a server that answers 503", server.baseURL() + QStringLiteral("c.xml"), {0, 30000, 60000, 90000, 120000, 150000},
         "; next attempt in 30 s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate one;
        LogCapture log;
        lib.alerts.clear();
        const qint64 begun = clock.now();
        QList<qint64> starts;
        one.hook = [&](const DownloadEvent &e) {
            if (e.kind == 's')
                starts.append(clock.now() - begun);
        };
        lib.loader->download(c.url, QStringLiteral("f.xml"), lib.config->databasesDir(), &one, 2);
        DriveToEnd(clock, one, *lib.loader);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(one.sequence().back(), 'f');
        if (!c.line.empty()) {
            EXPECT_TRUE(log.contains(c.line)) << c.line;
        }
        EXPECT_EQ(lib.alerts.alerts().size(), 1) << "one alert, with the cause under it";
    }
    Downloader::forgetChallengedOrigins();
}

// Checks the mapping by itself, without a download. A full disk and an exceeded quota are the same
// class, while an I/O error counts as a file error. A server that closes early is a lost
// connection, and a head that is too large is a bad response.
TEST(DownloaderFailure, ClassesOfSystemAndNetworkErrors)
{
    EXPECT_EQ(DownloadFailureForWriteError(ENOSPC), DownloadFailure::DiskFull);
    EXPECT_EQ(DownloadFailureForWriteError(EDQUOT), DownloadFailure::DiskFull);
    EXPECT_EQ(DownloadFailureForWriteError(EIO), DownloadFailure::FileError);
    EXPECT_EQ(DownloadFailureText(DownloadFailure::DiskFull), QStringLiteral("disk full"));
    EXPECT_EQ(DownloadFailureForHttpError(CurlReply::Error::HostNotFound), DownloadFailure::HostNotFound);
    EXPECT_EQ(DownloadFailureForHttpError(CurlReply::Error::RemoteClosed), DownloadFailure::ConnectionLost);
    EXPECT_EQ(DownloadFailureForHttpError(CurlReply::Error::HeadTooLarge), DownloadFailure::BadResponse);
    EXPECT_EQ(DownloadFailureForHttpError(CurlReply::Error::Tls), DownloadFailure::Tls);
}

namespace {
// Takes the response by value, so the caller's own stays unchanged and calls can be nested around
// other builders.
HttpTestResponse WithHeader(HttpTestResponse r, const QByteArray &name, const QByteArray &value)
{
    r.headers.append({name, value});
    return r;
}

// Builds a 206 whose range fits its body: 100000 bytes from 200000 of 300000 give "bytes
// 200000-299999/300000". The last position is inclusive, hence the - 1.
HttpTestResponse Part(qint64 first, qint64 total, const QByteArray &body)
{
    HttpTestResponse r = HttpTestResponse::withStatus(206, body);
    r.headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(first + body.size() - 1)
                                           + '/' + QByteArray::number(total)});
    return r;
}
}

// A cut transfer whose first answer gave a validator asks for the rest and appends a 206 that continues
// the file; any other answer starts the file afresh, and what the target gets is always the whole file.
TEST_F(DownloaderTest, ACutTransferAsksForTheRest)
{
    QByteArray whole(300000, '\0');
    for (int i = 0; i < whole.size(); ++i)
        whole[i] = char('a' + i % 23);
    const QByteArray etag = "\"v1\"";
    const QByteArray date = "Tue, 15 Dec 2026 10:00:00 GMT";
    const QByteArray rest = whole.mid(200000);
    auto cut = [&](const QByteArray &name, const QByteArray &value) { return WithHeader(Dropped(whole, 200000), name, value); };
    const HttpTestResponse ok = WithHeader(HttpTestResponse::ok(whole), "ETag", etag);
    // Answers by the request, not by their order: on a connection the server has just closed the network
    // stack may send a request again by itself.
    struct Case
    {
        const char *name;
        HttpTestResponse first;    // to the first request for the whole file
        HttpTestResponse ranged;   // to a request for the rest
        QByteArray ifRange;        // of the request for the rest; null: none is made
        bool refetch;              // a request for the whole file follows the one for the rest
        const char *line;          // in the log
    };
    const QList<Case> cases = {
        {"ETag", cut("ETag", etag), WithHeader(Part(200000, 300000, rest), "ETag", etag), etag, false,
         "Downloader resuming f.mp4 at byte 200000 of 300000"},
        {"a date alone is no strong validator", cut("Last-Modified", date), ok, QByteArray(), false,
         "Connection failed! Error - "},
        {"a weak ETag alone is no validator", cut("ETag", "W/\"v1\""), ok, QByteArray(), false,
         "Connection failed! Error - "},
        {"the whole file instead", cut("ETag", etag), ok, etag, false,
         "Downloader resume of f.mp4 refused: the server sends the whole file"},
        {"206 with a wrong start", cut("ETag", etag), Part(100000, 300000, whole.mid(100000)), etag, true,
         "Downloader resume of f.mp4 refused: the part starts at byte 100000, not 200000; fetching it from the start"},
        {"206 longer than announced", cut("ETag", etag),
         WithHeader(HttpTestResponse::withStatus(206, rest + QByteArray(50000, 'x')), "Content-Range",
                    "bytes 200000-299999/300000"),
         etag, true, "Downloader resume of f.mp4 refused: its Content-Length 150000 is not the rest's 100000"},
        {"206 of another total", cut("ETag", etag), Part(200000, 400000, rest), etag, true,
         "refused: the part covers bytes 200000-299999 of 400000, not the rest of 300000"},
        // Only the total differs: the part runs to its own end, states its length and names the entity tag.
        {"206 to the end of another total", cut("ETag", etag),
         WithHeader(Part(200000, 350000, rest + QByteArray(50000, 'x')), "ETag", etag), etag, true,
         "refused: the part covers bytes 200000-349999 of 350000, not the rest of 300000"},
        {"validator changed", cut("ETag", etag), WithHeader(Part(200000, 300000, rest), "ETag", "\"v2\""), etag, true,
         "Downloader resume of f.mp4 refused: the entity tag changed"},
        {"206 without a validator", cut("ETag", etag), Part(200000, 300000, rest), etag, true,
         "Downloader resume of f.mp4 refused: the part names no entity tag"},
        {"416", cut("ETag", etag), HttpTestResponse::withStatus(416), etag, true,
         "Downloader resume of f.mp4 refused: HTTP status 416"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        int plain = 0;
        server.setHandler([&](const HttpTestRequest &r) {
            if (!r.header("Range").isNull())
                return c.ranged;
            return plain++ == 0 ? c.first : ok;
        });
        RecordingDelegate one;
        LogCapture log;
        lib.loader->download(server.baseURL() + QStringLiteral("f.mp4"), QStringLiteral("f.mp4"), lib.config->mediaDir(),
                             &one, 1, whole.size());
        ASSERT_TRUE(lib.waitForEnd(one));
        EXPECT_EQ(one.sequence().back(), 'c');
        EXPECT_EQ(one.count('s'), 2) << "one failed attempt, one retry";
        EXPECT_EQ(ReadFile(lib.config->mediaDir() + QStringLiteral("/f.mp4")), whole);
        const QList<HttpTestRequest> &requests = server.requests();
        ASSERT_GE(requests.size(), 2);
        EXPECT_TRUE(requests[0].header("Range").isNull());
        const auto ranged = std::find_if(requests.begin(), requests.end(),
                                         [](const HttpTestRequest &r) { return !r.header("Range").isNull(); });
        if (c.ifRange.isNull()) {
            EXPECT_EQ(ranged, requests.end());
        } else {
            ASSERT_NE(ranged, requests.end());
            EXPECT_EQ(ranged->header("Range"), QByteArray("bytes=200000-"));
            EXPECT_EQ(ranged->header("If-Range"), c.ifRange);
            EXPECT_EQ(std::any_of(ranged + 1, requests.end(), [](const HttpTestRequest &r) { return r.header("Range").isNull(); }),
                      c.refetch);
        }
        EXPECT_TRUE(log.contains(c.line));
        // The progress never counts a byte twice.
        for (const DownloadEvent &e : one.events)
            EXPECT_LE(e.current, uint64_t(whole.size()));
    }
}

// An interrupted file of at least 1 MiB stays in the scratch directory with its record through the next
// run's renewal, and the next download of the same URL asks nginx for the rest; a file changed on the
// server meanwhile comes whole, and so does one whose partial is not what this program left: recorded for
// another size than the record lists, or changed in its mode, its links or its owner by someone else.
TEST(DownloaderAgainstNginx, AnInterruptedFileResumesInTheNextRun)
{
    // Three MiB. The cut below comes at 3 << 19, which is 1.5 MiB, so what is left lies above the
    // 1 MiB from which a partial file is kept.
    const qint64 size = 3 << 20;
    const QString rel = QStringLiteral("KH/ASL/Media/Songs/s_bk_1.m4v");
    // The term i / 4093 shifts the sequence by one every 4093 bytes, so it does not repeat at
    // short distances. The seeds 'A' and 'a' give files that differ in every byte, so an old
    // beginning with a new rest cannot pass for either.
    auto pattern = [size](char seed) {
        QByteArray b(size, '\0');
        for (qint64 i = 0; i < size; ++i)
            b[i] = char(seed + (i * 7 + i / 4093) % 101);
        return b;
    };
    // What happens to the partial file between the two runs: its mode becomes 0644, it gets a
    // second hard link, or it gets another owner.
    enum class Tamper { None, Mode, Link, Owner };
    struct Case
    {
        const char *name;
        bool changed;        // the file on the server changes meanwhile
        qint64 newSize;      // its new size (the record's), when it changes
        Tamper tamper;       // what someone does to the partial meanwhile
        const char *lastStatus;
        const char *line;    // in the log of the next run
    };
    const std::string resuming = "Downloader resuming s_bk_1.m4v at byte ";
    QList<Case> cases = {
        {"unchanged", false, size, Tamper::None, "206", resuming.c_str()},
        {"changed on the server", true, size, Tamper::None, "200", resuming.c_str()},
        {"listed at another size", true, size + 4096, Tamper::None, "200", "Downloader drops the partial s_bk_1.m4v: its record"},
        {"readable by others", false, size, Tamper::Mode, "200", "Downloader drops the partial s_bk_1.m4v: not a file"},
        {"linked elsewhere", false, size, Tamper::Link, "200", "Downloader drops the partial s_bk_1.m4v: not a file"},
    };
    // Giving a file to another user needs root, so this case is added only then.
    if (geteuid() == 0)
        cases.append({"another user's", false, size, Tamper::Owner, "200", "Downloader drops the partial s_bk_1.m4v: not a file"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NginxMediaServer nginx;
        const QByteArray first = pattern('A');
        ASSERT_TRUE(nginx.writeFile(rel, first));
        ASSERT_TRUE(nginx.start()) << qPrintable(nginx.error());
        FetchLibrary lib(nginx.baseURL());
        const QString url = nginx.baseURL() + rel;
        const QString dir = lib.config->mediaDir() + QStringLiteral("/Songs");
        RecordingDelegate cut;
        // Cancels once half of the file is in, which leaves the partial file and its record in the
        // scratch directory as an interrupted run would.
        cut.hook = [&](const DownloadEvent &e) {
            if (e.kind == 'd' && e.current >= uint64_t(3 << 19))
                lib.loader->cancel();
        };
        lib.loader->download(url, QStringLiteral("s_bk_1.m4v"), dir, &cut, 1, size);
        // No callback follows a cancel, so the missing connection is the sign that it has taken
        // place.
        ASSERT_TRUE(WaitUntil([&] { return !lib.loader->connection(); }));
        const qint64 kept = QFileInfo(lib.config->tempFilesDir() + QStringLiteral("/s_bk_1.m4v")).size();
        ASSERT_GE(kept, qint64(3 << 19));
        ASSERT_LT(kept, size);
        QByteArray expected = first;
        if (c.changed) {
            // The new content keeps the old length, except in the case with the new listing, where
            // 4096 bytes of z are added.
            expected = pattern('a');
            expected.resize(c.newSize, 'z');
            ASSERT_TRUE(nginx.writeFile(rel, expected));
            QFile touched(nginx.root() + QLatin1Char('/') + rel);
            ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
            // nginx forms its ETag from the modification time and the size. A file of the same
            // size written within the same second would keep its tag, so the time is moved a
            // minute ahead.
            ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        }

        // The next run: a new Downloader after the scratch directory's renewal.
        lib.loader.reset();
        // The renewal must leave the partial file with all its bytes, as the next line checks.
        lib.config->setupDirs();
        const QString partial = lib.config->tempFilesDir() + QStringLiteral("/s_bk_1.m4v");
        ASSERT_EQ(QFileInfo(partial).size(), kept);
        const QByteArray partialPath = QFile::encodeName(partial);
        switch (c.tamper) {
        case Tamper::None: break;
        case Tamper::Mode: ASSERT_EQ(::chmod(partialPath.constData(), 0644), 0); break;
        // The second name shares the same bytes, so appending the rest to this file would change
        // the other one too.
        case Tamper::Link: ASSERT_EQ(::link(partialPath.constData(), (partialPath + ".planted").constData()), 0); break;
        // A group of -1 leaves the group as it is, so only the owner changes.
        case Tamper::Owner: ASSERT_EQ(::chown(partialPath.constData(), 65534, gid_t(-1)), 0); break;
        }
        lib.loader = std::make_unique<Downloader>();
        RecordingDelegate again;
        LogCapture log;
        lib.loader->download(url, QStringLiteral("s_bk_1.m4v"), dir, &again, 1, c.newSize);
        ASSERT_TRUE(lib.waitForEnd(again));
        EXPECT_EQ(again.sequence(), "sdc");
        EXPECT_EQ(ReadFile(dir + QStringLiteral("/s_bk_1.m4v")), expected);
        EXPECT_TRUE(log.contains(c.line));
        // A partial file that was tampered with or listed at another size is dropped before the
        // request, so no resume is logged. One that changed on the server at the same size still
        // starts as a resume; its tag no longer fits, and nginx answers 200 with the whole file.
        if (c.tamper != Tamper::None || c.newSize != size)
            EXPECT_FALSE(log.contains(resuming));
        else
            EXPECT_TRUE(log.contains(resuming + std::to_string(kept) + " of " + std::to_string(size)));
        // What lands in the library is this program's, whoever owned the partial.
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(dir + QStringLiteral("/s_bk_1.m4v")).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, geteuid());
        // The mask covers the rights of others. The partial file with mode 0644 must not pass its
        // mode on to the finished one.
        EXPECT_EQ(st.st_mode & 0007, 0u);
        const QList<NginxMediaServer::Served> served = nginx.servedRequests();
        ASSERT_FALSE(served.isEmpty());
        EXPECT_EQ(QString::number(served.last().status), QLatin1String(c.lastStatus));
        // The record goes once the download is complete, so a later run finds nothing to resume.
        EXPECT_FALSE(QFileInfo::exists(lib.config->tempFilesDir() + QStringLiteral("/s_bk_1.m4v.resume")));
    }
}

namespace {
// Written out by hand, so that two complete answers can stand back to back in the bytes of one
// reply.
QByteArray RawAnswer(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}
}

// A server that sends one answer too many on a kept connection, at once behind a body or a moment later
// on the idle connection, never has one file's bytes taken for another's: the connection is not used again.
TEST_F(DownloaderTest, AnAnswerTooManyNeverLandsInTheNextFile)
{
    // With 0 the stray answer comes directly behind the proper one, so it may already be read
    // along with it. With 20 it comes 20 ms later, when the connection is idle and looks ready for
    // the next request.
    for (int lateMs : {0, 20}) {
        SCOPED_TRACE(lateMs);
        server.clearRequests();
        server.setHandler([lateMs](const HttpTestRequest &r) {
            const QByteArray own = RawAnswer("own bytes of " + r.path());
            HttpTestResponse answer;
            answer.raw = own + RawAnswer("stray bytes after " + r.path());
            if (lateMs > 0) {
                // The first piece is exactly the proper answer, so the delay falls between the two
                // answers and not inside one.
                answer.chunkSize = int(own.size());
                answer.chunkDelayMs = lateMs;
            }
            return answer;
        });
        for (int i = 0; i < 4; ++i) {
            const QString name = QStringLiteral("m%1.xml").arg(i);
            RecordingDelegate one;
            lib.loader->download(server.baseURL() + name, name, lib.config->databasesDir(), &one, 0);
            ASSERT_TRUE(lib.waitForEnd(one));
            EXPECT_EQ(one.sequence(), "sdc");
            EXPECT_EQ(ReadFile(target(name)), "own bytes of /" + name.toUtf8());
            // The stray answer of the late kind arrives while the connection waits.
            Spin(2 * lateMs);
        }
        // One request for each of the four files: a stray answer neither stands in for a request
        // nor causes a second one.
        EXPECT_EQ(server.requestCount(), 4);
    }
}

// A marker file is held against its record's digest in the scratch directory: a wrong one is a failed
// attempt ("digest mismatch") and never replaces the library's copy; an unlisted file has its own bound.
TEST_F(DownloaderTest, MarkerFilesAreCheckedBeforeTheyReplaceAnything)
{
    ManualClock clock;
    const QByteArray good = "<rootElement><useJW>0</useJW></rootElement>";
    const QString name = QStringLiteral("s_bk_1.xml");
    ASSERT_TRUE(WriteFile(target(name), "the previous marker"));
    struct Case
    {
        const char *name;
        QByteArray served;
        uint64_t maxSize;
        DownloadFailure cause;   // None: the file is taken
    };
    // One added space is enough to change the digest. The body of 2 MiB is above the marker bound,
    // so it is refused for its size and its digest does not decide.
    const QList<Case> cases = {
        {"the listed digest", good, Downloader::kMaxMarkerSize, DownloadFailure::None},
        {"other bytes", good + " ", Downloader::kMaxMarkerSize, DownloadFailure::DigestMismatch},
        {"above the marker bound", QByteArray(2 << 20, 'x'), Downloader::kMaxMarkerSize, DownloadFailure::SizeMismatch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(target(name), "the previous marker"));
        server.setHandler([&](const HttpTestRequest &) { return HttpTestResponse::ok(c.served); });
        DownloadOptions options;
        options.maxSize = c.maxSize;
        // The digest is that of the good text in every case, whatever the server sends.
        options.sha256 = Hash::hashSHA256ForData(good).toLatin1();
        RecordingDelegate one;
        lib.loader->download(server.baseURL() + name, name, lib.config->databasesDir(), &one, 0, Downloader::kUnlisted,
                             options);
        DriveToEnd(clock, one, *lib.loader);
        EXPECT_EQ(lib.loader->lastFailure().cause, c.cause);
        if (c.cause == DownloadFailure::None) {
            EXPECT_EQ(one.sequence(), "sdc");
            EXPECT_EQ(ReadFile(target(name)), good);
        } else {
            EXPECT_EQ(one.count('s'), 6);
            EXPECT_EQ(ReadFile(target(name)), QByteArray("the previous marker"));
        }
    }
    // The loop ended with the oversized body, and its reason can be read until the next download
    // starts.
    EXPECT_TRUE(lib.loader->failureReason().startsWith(QStringLiteral("size mismatch")));
    // One attempt only when the caller has another source, and no alert for it.
    server.setHandler([&](const HttpTestRequest &) { return HttpTestResponse::ok("wrong"); });
    // The failed cases above have already raised alerts, so the check is against the number so far
    // and not against zero.
    const qsizetype alertsBefore = lib.alerts.alerts().size();
    DownloadOptions once;
    once.sha256 = Hash::hashSHA256ForData(good).toLatin1();
    once.singleAttempt = true;
    RecordingDelegate single;
    lib.loader->download(server.baseURL() + name, name, lib.config->databasesDir(), &single, 0, Downloader::kUnlisted, once);
    ASSERT_TRUE(lib.waitForEnd(single));
    EXPECT_EQ(single.sequence(), "sdf");
    EXPECT_EQ(lib.loader->failureReason().left(15), QStringLiteral("digest mismatch"));
    EXPECT_EQ(lib.alerts.alerts().size(), alertsBefore);
}

// The run's time limit ends an attempt that a server keeps open without sending, and no pause outlives it;
// the cause says the server answered (it is not one that cannot be reached).
TEST_F(DownloaderTest, TheRunsTimeLimitEndsAStalledTransfer)
{
    ManualClock clock;
    HttpTestResponse stalled;
    stalled.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nten bytes.";
    server.setHandler([&](const HttpTestRequest &) { return stalled; });
    lib.loader->setTimeoutMs(30000);
    lib.env.settings().retryPause = 30;
    Downloader::setRunDeadline(clock.now() + 45000);
    RecordingDelegate one;
    lib.loader->download(server.baseURL() + QStringLiteral("f.m4v"), QStringLiteral("f.m4v"), lib.config->mediaDir(),
                         &one, 1, 100000);
    ASSERT_TRUE(WaitUntil([&] { return lib.loader->currentLength() == 10; }));
    // Nothing for 30 s: a failed attempt (stalled); the pause would end past the limit, so it is the last.
    clock.advance(30000);
    Downloader::setRunDeadline(-1);
    ASSERT_TRUE(one.ended());
    EXPECT_EQ(one.sequence(), "sdf");
    EXPECT_EQ(lib.loader->lastFailure().cause, DownloadFailure::Stalled);
    EXPECT_FALSE(IsUnreachableFailure(lib.loader->lastFailure().cause));
    EXPECT_TRUE(lib.alerts.alerts().isEmpty());

    // A limit that falls within an attempt cuts it at that instant; a server that began its answer, be it
    // only with its status line, answered.
    struct Case
    {
        const char *name;
        QByteArray raw;
        DownloadFailure cause;
        QString sentence;
    };
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(server.port());
    const QList<Case> cases = {
        {"a body that stops", stalled.raw, DownloadFailure::TimeLimit,
         QStringLiteral("the run's time ran out during the answer of ") + peer},
        {"a head that stops", "HTTP/1.1 200 OK\r\nX-Note: one line\r\n", DownloadFailure::TimeLimit,
         QStringLiteral("the run's time ran out during the answer of %1 (its head never ended)").arg(peer)},
        {"no answer", QByteArray(), DownloadFailure::TimedOut,
         QStringLiteral("no answer from %1 (no answer before the run's time ran out)").arg(peer)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.setHandler([&](const HttpTestRequest &) {
            HttpTestResponse answer;
            answer.raw = c.raw;
            answer.delayMs = c.raw.isEmpty() ? -1 : 0;
            return answer;
        });
        Downloader::setRunDeadline(clock.now() + 5000);
        RecordingDelegate two;
        lib.loader->download(server.baseURL() + QStringLiteral("f.m4v"), QStringLiteral("f.m4v"), lib.config->mediaDir(),
                             &two, 1, 100000);
        // Time moves once what the server sends has come.
        ASSERT_TRUE(WaitUntil([&] {
            return c.raw.isEmpty() ? server.requestCount() == 1
                                   : lib.loader->connection() && lib.loader->connection()->status() == 200
                                         && (c.raw.contains("\r\n\r\n") ? lib.loader->currentLength() == 10 : true);
        }));
        clock.advance(5000);
        Downloader::setRunDeadline(-1);
        ASSERT_TRUE(two.ended());
        EXPECT_EQ(lib.loader->lastFailure().cause, c.cause);
        EXPECT_EQ(lib.loader->failureReason(), c.sentence);
        EXPECT_EQ(server.requestCount(), 1);
    }
}

// A finished file that cannot be put in its place fails with the cause, and what was there stays.
TEST_F(DownloaderTest, AFileThatCannotTakeItsPlaceFailsAndTheTargetStays)
{
    server.setHandler([](const HttpTestRequest &) { return HttpTestResponse::ok("new bytes"); });
    // A directory that is not empty where the file goes: rename(2) cannot replace it.
    const QString place = target(QStringLiteral("Bible.xml"));
    ASSERT_TRUE(QDir().mkpath(place));
    ASSERT_TRUE(WriteFile(place + QStringLiteral("/kept"), "kept"));
    fetch(server.baseURL() + QStringLiteral("Bible.xml"), QStringLiteral("Bible.xml"), lib.config->databasesDir());
    ASSERT_TRUE(lib.waitForEnd(owner));
    EXPECT_EQ(owner.sequence().back(), 'f');
    EXPECT_EQ(lib.loader->lastFailure().cause, DownloadFailure::FileError);
    // The reason names the path, which shows the reader of the message what stands in the way.
    EXPECT_TRUE(lib.loader->failureReason().contains(place)) << qPrintable(lib.loader->failureReason());
    EXPECT_EQ(ReadFile(place + QStringLiteral("/kept")), QByteArray("kept"));
}

// A request that cannot be made as asked (another scheme, a header that would split the request) is not made.
TEST(CurlReply, RequestsThatCannotBeMadeAsAskedAreNotMade)
{
    // get() returns null for a request that it will not make, so callers have to check the result.
    // Here that is another scheme, a URL without a host, and a line break in a header value or a
    // user name, which would otherwise begin a header line of its own.
    EXPECT_EQ(CurlReply::get(QUrl(QStringLiteral("ftp://127.0.0.1/")), {}), nullptr);
    EXPECT_EQ(CurlReply::get(QUrl(QStringLiteral("http:///nohost")), {}), nullptr);
    EXPECT_EQ(CurlReply::get(QUrl(QStringLiteral("http://127.0.0.1/")), {{"X-Bad", "a\r\nInjected: 1"}}), nullptr);
    EXPECT_EQ(CurlReply::get(QUrl(QStringLiteral("http://127.0.0.1/")), {}, 0, "user\nX: y", "p"), nullptr);
}

// A reader that always leaves some bytes unread (as the rate limit's grants do) holds a bounded buffer, not
// the body read so far.
TEST(CurlReply, AReaderThatNeverTakesAllKeepsABoundedBuffer)
{
    HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    // Sixteen times the 512 KiB allowed below, so a buffer that kept what had already been read
    // would go far past the limit.
    QByteArray body(8 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 7 % 251);
    server.enqueue(HttpTestResponse::ok(body));
    CurlReply *reply = CurlReply::get(QUrl(server.baseURL() + QStringLiteral("big")), {}, 0, {}, {}, false, 32 * 1024);
    ASSERT_NE(reply, nullptr);
    QByteArray got;
    qint64 mostBuffered = 0;
    bool done = false;
    QObject::connect(reply, &CurlReply::readyRead, reply, [&] {
        char piece[20000];
        // Asks for at most one byte less than is there, so the buffer is not emptied by this
        // reader and its used space cannot be won back by waiting for that moment. With a single
        // byte available it asks for 0.
        const qint64 n = reply->read(piece, std::min<qint64>(sizeof piece, reply->bytesAvailable() - 1));
        got.append(piece, qsizetype(std::max<qint64>(n, 0)));
        mostBuffered = std::max(mostBuffered, reply->bufferedBytes());
    });
    QObject::connect(reply, &CurlReply::finished, reply, [&] { done = true; });
    ASSERT_TRUE(WaitUntil([&] { return done; }, 20000));
    // The slot above leaves at least one byte unread each time, so the end of the body is still in
    // the buffer when the reply has finished. This loop takes it until read() returns 0 or less.
    char piece[65536];
    for (qint64 n; (n = reply->read(piece, sizeof piece)) > 0;)
        got.append(piece, qsizetype(n));
    EXPECT_EQ(reply->error(), CurlReply::Error::None);
    // Compared as a bool, so a failure prints the size and not the 8 MiB of both arrays.
    EXPECT_TRUE(got == body) << got.size();
    EXPECT_LE(mostBuffered, 512 * 1024);
    // The caller owns the reply. Deleting it also ends both connections, whose lambdas refer to
    // locals of this test.
    delete reply;
}
