// What a download must satisfy beyond its listed size, and a credential for one more origin.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "Clock.h"
#include "FetchFixture.h"
#include "Hash.h"
#include "HttpTestServer.h"
#include "Log.h"

namespace {
class DownloadOptionsTest : public ::testing::Test
{
protected:
    DownloadOptionsTest() : lib(server.baseURL()) {}
    // Which origins have challenged is remembered for the whole process. Without this a later test
    // could find its credential sent from the first request on.
    ~DownloadOptionsTest() override { Downloader::forgetChallengedOrigins(); }

    // Must stay before lib, whose initializer reads the server's base URL.
    HttpTestServer server;
    FetchLibrary lib;
};
}

// Each case downloads over an existing file. An accepted body replaces it after one request; a
// refused one ends with its cause, without an alert, and leaves the old bytes in place.
TEST_F(DownloadOptionsTest, DigestBoundAndSingleAttemptDecideBeforeTheFileIsReplaced)
{
    const QByteArray body = "<marker>the one</marker>";
    const QByteArray digest = Hash::hashSHA256ForData(body).toLatin1();
    struct Case
    {
        const char *name;
        DownloadOptions options;
        // kUnlisted when no size is known beforehand, otherwise the exact number of bytes that
        // must arrive.
        int64_t listed;
        DownloadFailure failure;   // None: the file replaces the old one
        int requests;
    };
    DownloadOptions right, rightLower, wrong, small, once, onceWrong;
    right.sha256 = digest;
    rightLower.sha256 = digest.toLower();
    // Sixty-four hex digits have the form of a SHA-256 but are not this body's.
    wrong.sha256 = QByteArray(64, 'A');
    wrong.singleAttempt = true;
    // The body has 24 bytes, so the bound is 23. Unlisted, the body is one byte too long; listed
    // at 24 it passes, because the bound then does not count.
    small.maxSize = uint64_t(body.size() - 1);
    small.singleAttempt = true;
    once.singleAttempt = true;
    onceWrong = right;
    const QList<Case> cases = {
        {"the digest asked for", right, Downloader::kUnlisted, DownloadFailure::None, 1},
        {"the digest in lower case", rightLower, Downloader::kUnlisted, DownloadFailure::None, 1},
        {"another digest, one attempt", wrong, Downloader::kUnlisted, DownloadFailure::DigestMismatch, 1},
        {"a body above the bound, one attempt", small, Downloader::kUnlisted, DownloadFailure::SizeMismatch, 1},
        {"the listed size wins over the bound", small, int64_t(body.size()), DownloadFailure::None, 1},
        {"another size than listed, one attempt", once, int64_t(body.size() + 1), DownloadFailure::SizeMismatch, 1},
    };
    server.setHandler([&](const HttpTestRequest &) { return HttpTestResponse::ok(body); });
    const QString file = lib.config->markerFilesDir() + QStringLiteral("/Songs/s.xml");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(file, "the good old file"));
        server.clearRequests();
        lib.alerts.clear();
        RecordingDelegate owner;
        LogCapture log;
        lib.loader->download(server.baseURL() + QStringLiteral("s.xml"), QStringLiteral("s.xml"),
                             lib.config->markerFilesDir() + QStringLiteral("/Songs"), &owner, 0, c.listed, c.options);
        ASSERT_TRUE(lib.waitForEnd(owner));
        EXPECT_FALSE(lib.loader->isWaiting()) << "no pause before another attempt";
        EXPECT_EQ(server.requestCount(), c.requests);
        EXPECT_TRUE(lib.alerts.alerts().isEmpty());
        if (c.failure == DownloadFailure::None) {
            // The sequence has one letter per event: s for a start, d for data, c for completion
            // and f for failure, with data events in a row folded into one.
            EXPECT_EQ(owner.sequence().back(), 'c');
            EXPECT_EQ(ReadFile(file), body);
            continue;
        }
        EXPECT_EQ(owner.count('s'), 1);
        EXPECT_EQ(owner.sequence().back(), 'f');
        EXPECT_EQ(lib.loader->lastFailure().cause, c.failure);
        EXPECT_EQ(ReadFile(file), QByteArray("the good old file"));
        if (c.failure == DownloadFailure::DigestMismatch) {
            EXPECT_TRUE(lib.loader->failureReason().startsWith(QStringLiteral("digest mismatch")))
                << lib.loader->failureReason().toStdString();
            EXPECT_EQ(log.count("Downloader digest mismatch for s.xml"), 1);
        }
    }
}

// Without singleAttempt the same wrong body is fetched six times, with a pause before each of the
// five retries, and one alert follows.
TEST_F(DownloadOptionsTest, ADigestMismatchIsRetriedLikeAnyFailedAttempt)
{
    ManualClock clock;
    server.setHandler([](const HttpTestRequest &) { return HttpTestResponse::ok("not what was asked"); });
    RecordingDelegate owner;
    DownloadOptions options;
    options.sha256 = QByteArray(64, 'B');
    lib.loader->download(server.baseURL() + QStringLiteral("KH/Languages.xml"), QStringLiteral("Languages.xml"),
                         lib.config->systemDir(), &owner, 1, Downloader::kUnlisted, options);
    while (!owner.ended()) {
        ASSERT_TRUE(WaitUntil([&] { return owner.ended() || lib.loader->isWaiting(); }));
        // Jumps straight to the next due timer, so the pause ends at once whatever its length.
        if (lib.loader->isWaiting())
            clock.advance(clock.nextDue() - clock.now());
    }
    EXPECT_EQ(owner.count('s'), 6);
    EXPECT_EQ(owner.sequence().back(), 'f');
    EXPECT_EQ(lib.loader->lastFailure().cause, DownloadFailure::DigestMismatch);
    EXPECT_EQ(server.requestCount(), 6);
    ASSERT_EQ(lib.alerts.alerts().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(lib.config->systemDir() + QStringLiteral("/Languages.xml")));
}

TEST_F(DownloadOptionsTest, AnOriginCredentialGoesToItsOriginAloneAndLeavesWhenRemoved)
{
    // A second loopback address gives this server an origin of its own beside the media server's.
    HttpTestServer hall(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(hall.isListening()) << "127.0.0.2 must be usable on loopback";
    hall.setHandler(HttpTestServer::basicAuthHandler("hall", "hall-secret", "from the hall"));
    server.setHandler(HttpTestServer::basicAuthHandler("zelvo-media", "media-secret", "from the volunteer"));
    const QUrl hallOrigin(hall.baseURL());
    Downloader::setOriginCredential(hallOrigin, QStringLiteral("hall"), QStringLiteral("hall-secret"));

    struct Case
    {
        const char *name;
        HttpTestServer *to;
        QByteArray user;   // the credential it must see; empty: none, and the download fails
    };
    const QList<Case> cases = {
        {"the hall, twice (challenged, then up front)", &hall, "hall"},
        {"the hall again", &hall, "hall"},
        {"the media server", &server, "zelvo-media"},
        {"the hall once its credential is removed", &hall, ""},
    };
    // The cases build on each other and must keep their order: the first meets the challenge, the
    // second starts from what was learned there, and the last takes the credential away before it
    // downloads.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Null strings for both remove the credential. This origin has challenged before, so the
        // case also shows that nothing remembered is still sent.
        if (c.user.isEmpty())
            Downloader::setOriginCredential(hallOrigin, QString(), QString());
        hall.clearRequests();
        server.clearRequests();
        RecordingDelegate owner;
        DownloadOptions once;
        // The last case is meant to fail, and a single attempt lets it end without retries.
        once.singleAttempt = true;
        lib.loader->download(c.to->baseURL() + QStringLiteral("f.xml"), QStringLiteral("f.xml"),
                             lib.config->databasesDir(), &owner, 1, Downloader::kUnlisted, once);
        ASSERT_TRUE(lib.waitForEnd(owner));
        EXPECT_EQ(owner.sequence().back(), c.user.isEmpty() ? 'f' : 'c');
        for (const HttpTestServer *s : {&hall, &server}) {
            for (const HttpTestRequest &r : s->requests()) {
                QByteArray user;
                // A request without a credential proves nothing here, as the first one to an
                // origin goes out bare. One that carries a credential must have gone to the case's
                // own server under the case's own user.
                if (!r.basicCredential(&user, nullptr))
                    continue;
                EXPECT_EQ(s, c.to);
                EXPECT_EQ(user, c.user);
            }
        }
    }
    EXPECT_TRUE(lib.alerts.alerts().isEmpty());
}
