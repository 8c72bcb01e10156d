// The download rate limit: the process's token bucket on a clock the test advances, and Downloaders
// reading through it from a real server.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "Clock.h"
#include "FetchFixture.h"
#include "HttpTestServer.h"
#include "Log.h"
#include "RateBucket.h"

TEST(RateBucket, GrantsBurstsThenCallsBackByTheClock)
{
    ManualClock clock;
    RateBucket bucket;
    EXPECT_EQ(bucket.take(&bucket, 123456, nullptr), 123456u) << "no limit";
    bucket.setRate(20000);
    ASSERT_EQ(bucket.burst(), 200u) << "a hundredth of a second's worth";
    ASSERT_EQ(bucket.capacity(), 400u);
    int resumed = 0;
    const int a = 0;
    EXPECT_EQ(bucket.take(&a, 5000, [&] { ++resumed; }), 200u) << "a full bucket, one grant at a time";
    EXPECT_EQ(bucket.take(&a, 5000, [&] { ++resumed; }), 200u);
    EXPECT_EQ(bucket.take(&a, 5000, [&] { ++resumed; }), 0u);
    EXPECT_TRUE(bucket.isQueued(&a));
    clock.advance(9);
    EXPECT_EQ(resumed, 0);
    clock.advance(1);
    EXPECT_EQ(resumed, 1) << "a grant's worth after 10 ms";
    EXPECT_EQ(bucket.take(&a, 5000, nullptr), 200u);

    // Bytes read without asking are a debt: the next grant waits for them too.
    bucket.charge(600);
    EXPECT_EQ(bucket.take(&a, 5000, [&] { ++resumed; }), 0u);
    clock.advance(39);
    EXPECT_EQ(resumed, 1);
    clock.advance(1);
    EXPECT_EQ(resumed, 2);

    // A reader that is forgotten is not called back.
    EXPECT_EQ(bucket.take(&a, 5000, nullptr), 200u);
    EXPECT_EQ(bucket.take(&a, 5000, [&] { ++resumed; }), 0u);
    bucket.forget(&a);
    clock.advance(1000);
    EXPECT_EQ(resumed, 2);
    EXPECT_EQ(clock.nextDue(), -1) << "nobody waits: no timer";

    // Grants stay within 32 KiB while that is at least 2 ms of the rate.
    EXPECT_EQ(RateBucket::BurstFor(8 << 20), 32768u);
    EXPECT_EQ(RateBucket::BurstFor(100000000), 200000u);
    EXPECT_EQ(RateBucket::BurstFor(50), 1u);
}

// However long nobody reads, the bucket holds no more than its capacity: after an hour's pause (and after
// a debt paid off meanwhile) a reader gets two grants at once, then the rate.
TEST(RateBucket, ALongPauseFillsTheBucketNoFurtherThanItsCapacity)
{
    ManualClock clock;
    RateBucket bucket;
    bucket.setRate(20000);
    const int a = 0;
    const struct
    {
        const char *name;
        uint64_t charged; // before the pause
        qint64 pauseMs;
    } pauses[] = {
        {"a second", 0, 1000},
        {"an hour", 0, 3600 * 1000},
        {"an hour after a debt", 50000, 3600 * 1000},
        {"a day", 0, 24 * 3600 * 1000},
    };
    for (const auto &p : pauses) {
        SCOPED_TRACE(p.name);
        while (bucket.take(&a, 5000, nullptr) > 0) {
        }
        bucket.forget(&a);
        bucket.charge(p.charged);
        clock.advance(p.pauseMs);
        uint64_t got = 0;
        int resumed = 0;
        for (uint64_t n; (n = bucket.take(&a, 5000, [&] { ++resumed; })) > 0;)
            got += n;
        EXPECT_EQ(got, bucket.capacity());
        // Then a grant's worth every 10 ms, as with no pause.
        clock.advance(9);
        EXPECT_EQ(resumed, 0);
        clock.advance(1);
        EXPECT_EQ(resumed, 1);
        EXPECT_EQ(bucket.take(&a, 5000, nullptr), bucket.burst());
        EXPECT_EQ(bucket.take(&a, 5000, [&] { ++resumed; }), 0u);
        bucket.forget(&a);
    }
}

// Readers that always want more share the rate in turn, and no 5 s window holds more than the rate's
// worth and one burst.
TEST(RateBucket, ReadersShareTheRateAndAnyFiveSecondsStayAtIt)
{
    ManualClock clock;
    RateBucket bucket;
    const uint64_t rate = 1 << 20;
    bucket.setRate(rate);
    struct Reader
    {
        uint64_t bytes = 0;
    };
    Reader readers[4];
    std::map<qint64, uint64_t> byMs;   // bytes granted at each instant
    std::function<void(Reader &)> read = [&](Reader &r) {
        for (;;) {
            const uint64_t n = bucket.take(&r, 64 * 1024, [&] { read(r); });
            if (n == 0)
                return;
            r.bytes += n;
            byMs[clock.now()] += n;
        }
    };
    for (Reader &r : readers)
        read(r);
    clock.advance(20000);
    uint64_t total = 0;
    for (const Reader &r : readers)
        total += r.bytes;
    EXPECT_GE(total, rate * 20 * 99 / 100);
    EXPECT_LE(total, rate * 20 + bucket.capacity());
    for (const Reader &r : readers) {
        EXPECT_GE(r.bytes, total / 4 - 2 * bucket.burst()) << "in turn";
        EXPECT_LE(r.bytes, total / 4 + 2 * bucket.burst());
    }
    for (qint64 start = 0; start + 5000 <= 20000; start += 100) {
        uint64_t window = 0;
        for (auto it = byMs.lower_bound(start); it != byMs.end() && it->first < start + 5000; ++it)
            window += it->second;
        EXPECT_LE(window, rate * 5 + bucket.capacity()) << start;
    }
}

// Readers are served in the order they began to wait: one that comes later while others wait queues
// behind them even when the bucket holds enough, and one whose turn comes while a debt empties the
// bucket keeps its place at the front.
TEST(RateBucket, ALaterReaderWaitsBehindThoseAlreadyWaiting)
{
    ManualClock clock;
    RateBucket bucket;
    bucket.setRate(20000); // a grant of 200 bytes every 10 ms
    std::vector<char> served;
    const char a = 'a', b = 'b', c = 'c';
    // c asks for less than a grant: the bucket holds that much before the timer calls a back.
    std::function<void(const char &)> read = [&](const char &who) {
        if (bucket.take(&who, &who == &c ? 50 : 200, [&] { read(who); }) > 0)
            served.push_back(who);
    };
    read(a);
    read(a);
    ASSERT_EQ(served, std::vector<char>({'a', 'a'}));
    read(a); // the bucket is empty: a waits, then b
    read(b);
    EXPECT_TRUE(bucket.isQueued(&a) && bucket.isQueued(&b));
    // Later, c finds enough for a grant before the timer has called anyone back: it waits behind them.
    clock.advance(5);
    read(c);
    EXPECT_TRUE(bucket.isQueued(&c));
    EXPECT_EQ(served.size(), 2u);
    clock.advance(5);
    EXPECT_EQ(served, std::vector<char>({'a', 'a', 'a'}));
    // A debt while b is next: b's turn comes with too little, and b stays ahead of c.
    bucket.charge(1000);
    clock.advance(10);
    EXPECT_EQ(served.size(), 3u);
    EXPECT_TRUE(bucket.isQueued(&b) && bucket.isQueued(&c));
    clock.advance(60);
    EXPECT_EQ(served, std::vector<char>({'a', 'a', 'a', 'b', 'c'}));
}

namespace {
class RateLimitTest : public ::testing::Test
{
protected:
    RateLimitTest() : lib(server.baseURL()) {}
    ~RateLimitTest() override { lib.env.settings().maxRate = 0; }

    HttpTestServer server;
    FetchLibrary lib;
};
}

// A Downloader under the limit reads no faster than the rate on the clock, in bursts, and waits by the
// clock in between; the time it waits is not slowness, even under a floor above the limit. With the
// limit taken away it reads at once.
TEST_F(RateLimitTest, ADownloaderReadsAtTheRate)
{
    ManualClock clock;
    const uint64_t rate = 100000;
    lib.env.settings().maxRate = rate;
    lib.env.settings().lowSpeedLimit = 150000;
    lib.env.settings().lowSpeedTime = 1;
    LogCapture log;
    const QByteArray body(300000, 'r');
    server.enqueue(HttpTestResponse::ok(body));
    RecordingDelegate owner;
    const QString temp = lib.config->tempFilesDir() + QStringLiteral("/r.mp4");
    lib.loader->download(server.baseURL() + QStringLiteral("r.mp4"), QStringLiteral("r.mp4"), lib.config->mediaDir(),
                         &owner, 1, body.size());
    RateBucket &bucket = RateBucket::shared();
    // A full bucket at the start, and what the network stack holds in the reply's bounded buffers when the
    // answer ends (read at once, the limit charged).
    const uint64_t slack = bucket.capacity() + 2 * uint64_t(Downloader::ReadBufferSizeFor(rate));
    while (!owner.ended() && clock.now() < 10000) {
        ASSERT_TRUE(WaitUntil([&] { return owner.ended() || bucket.isQueued(lib.loader.get()); }));
        EXPECT_LE(uint64_t(std::max<qint64>(QFileInfo(temp).size(), 0)), rate * uint64_t(clock.now()) / 1000 + slack)
            << clock.now();
        clock.advance(10);
    }
    ASSERT_TRUE(owner.ended());
    EXPECT_EQ(owner.sequence(), "sdc");
    EXPECT_GE(clock.now(), qint64((body.size() - slack) * 1000 / rate));
    EXPECT_LE(clock.now(), qint64(body.size() * 1000 / rate) + 100);
    EXPECT_EQ(ReadFile(lib.config->mediaDir() + QStringLiteral("/r.mp4")), body);
    EXPECT_FALSE(log.contains("slower than"));

    lib.env.settings().maxRate = 0;
    server.enqueue(HttpTestResponse::ok(body));
    RecordingDelegate free;
    lib.loader->download(server.baseURL() + QStringLiteral("r.mp4"), QStringLiteral("r.mp4"), lib.config->mediaDir(),
                         &free, 1, body.size());
    ASSERT_TRUE(lib.waitForEnd(free));
    EXPECT_EQ(free.sequence(), "sdc") << "no clock needed";
}
