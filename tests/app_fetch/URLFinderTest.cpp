/*
 * Runs URLFinder lookups against a fake publisher service and checks the address each one answers,
 * the lines it logs and the query it sends. The fixture points the publisher base address in the
 * settings at that service, and its two helpers wait for the callback so that a test can read the
 * answer as a return value. Tests stock the service with items under a publication code and a file
 * format before they ask. Error statuses, an unreadable body, a time-out, a cancelled lookup and a
 * deleted receiver are provoked through the service, the finder's own calls and a manual clock.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <optional>

#include "Clock.h"
#include "FakePublisherService.h"
#include "Log.h"
#include "TestSupport.h"
#include "URLFinder.h"

namespace {
class URLFinderTest : public ::testing::Test
{
protected:
    // The members are built before this body runs, so the finder already exists when the address
    // is set; the tests rely on it being read when a lookup starts.
    URLFinderTest() { env.settings().publisherBaseURL = service.baseURL(); }

    // Runs a lookup to its answer.
    std::optional<QString> bible(uint32_t book, uint32_t chapter, const QString &pubID)
    {
        // Two kinds of "nothing" are kept apart: an empty optional means the callback has not run,
        // while a null QString inside it means the lookup answered without an address.
        std::optional<QString> answer;
        finder.urlForBibleBook(book, chapter, pubID, nullptr, [&](const QString &url) { answer = url; });
        WaitUntil([&] { return answer.has_value(); });
        return answer;
    }
    std::optional<QString> file(const QString &fileName, const QString &pubID, const QString &issue)
    {
        std::optional<QString> answer;
        finder.urlForFileName(fileName, pubID, issue, nullptr, [&](const QString &url) { answer = url; });
        WaitUntil([&] { return answer.has_value(); });
        return answer;
    }

    // Declared first, so the environment is built before the service and the finder and outlives
    // both.
    TestEnv env;
    FakePublisherService service;
    URLFinder finder;
};

// Book and track are JSON values so that a test can send them either as numbers or as texts, such
// as 1 and "1".
FakePublisherItem Item(QJsonValue book, QJsonValue track, const QString &label, const QString &url)
{
    return {book, track, label, url};
}
}

TEST(URLFinderResolution, Labels)
{
    // The number is taken from wherever it stands in the label, so leading blanks and a leading
    // letter do not matter; a label without digits counts as 0.
    EXPECT_EQ(URLFinder::resolution(QStringLiteral("720p")), 720u);
    EXPECT_EQ(URLFinder::resolution(QStringLiteral("1080p")), 1080u);
    EXPECT_EQ(URLFinder::resolution(QStringLiteral("  240p")), 240u);
    EXPECT_EQ(URLFinder::resolution(QStringLiteral("p360")), 360u);
    EXPECT_EQ(URLFinder::resolution(QStringLiteral("HD")), 0u);
    EXPECT_EQ(URLFinder::resolution(QString()), 0u);
}

TEST_F(URLFinderTest, ChapterWalk)
{
    struct Case
    {
        const char *name;
        QList<FakePublisherItem> items;
        const char *expected;   // null: no address
        // Part of an expected log line; most cases give only its tail with the resolution and the
        // file name.
        const char *logged;
    };
    // A later match replaces the earlier one only when its resolution is higher: 480 then 720 ends
    // at 720, while 720 then 720 keeps first.mp4. In the higher book case the 1080p item stands
    // behind an item of book 2, so it is not reached and 480 stays the result.
    const QList<Case> cases = {
        {"480p before 720p", {Item(1, 3, "480p", "http://p/a_480.mp4"), Item(1, 3, "720p", "http://p/a_720.mp4")},
         "http://p/a_720.mp4", "URLFinder book 1 chapter 3 res 720 url a_720.mp4"},
        {"720p before 480p", {Item(1, 3, "720p", "http://p/b_720.mp4"), Item(1, 3, "480p", "http://p/b_480.mp4")},
         "http://p/b_720.mp4", "res 720 url b_720.mp4"},
        {"equal resolutions keep the first",
         {Item(1, 3, "720p", "http://p/first.mp4"), Item("1", "3", "720p", "http://p/second.mp4")},
         "http://p/first.mp4", "res 720 url first.mp4"},
        {"other chapters and numeric texts",
         {Item(1, 2, "1080p", "http://p/ch2.mp4"), Item("1", "3", "240p", "http://p/ch3.mp4")},
         "http://p/ch3.mp4", "res 240 url ch3.mp4"},
        {"the walk stops at a higher book",
         {Item(1, 3, "480p", "http://p/seen.mp4"), Item(2, 3, "720p", "http://p/book2.mp4"),
          Item(1, 3, "1080p", "http://p/unseen.mp4")},
         "http://p/seen.mp4", "res 480 url seen.mp4"},
        {"no match", {Item(1, 4, "720p", "http://p/other.mp4"), Item(2, 3, "720p", "http://p/book2.mp4")}, nullptr,
         "URLFinder book 1 chapter 3 res 0 url"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The service keeps the items of earlier cases, so every case gets its own code, pub0,
        // pub1 and so on, and finds only its own items.
        QString pub = QStringLiteral("pub%1").arg(n++);
        for (const FakePublisherItem &item : c.items)
            service.addItem(pub, QStringLiteral("MP4"), item);
        LogCapture log;
        auto answer = bible(1, 3, pub);
        ASSERT_TRUE(answer.has_value());
        if (c.expected)
            EXPECT_EQ(*answer, QString::fromLatin1(c.expected));
        else
            EXPECT_TRUE(answer->isNull());
        EXPECT_TRUE(log.contains(c.logged)) << log.lines().back();
        EXPECT_TRUE(log.contains(QStringLiteral("urlForBibleBook 1 chapter 3 pubID %1").arg(pub).toStdString()));
    }
    // The query: book and chapter, the fixed format and language, the Bible flag.
    QUrlQuery q = service.queries().back();
    // Every case asks for book 1 chapter 3, so the last query can stand for all of them.
    EXPECT_EQ(q.queryItemValue(QStringLiteral("booknum")), QStringLiteral("1"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("track")), QStringLiteral("3"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("fileformat")), QStringLiteral("MP4,M4V"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("langwritten")), QStringLiteral("ASL"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("isBible")), QStringLiteral("1"));
}

TEST_F(URLFinderTest, DefaultPublicationAndM4VWhenMP4IsEmpty)
{
    // Only the M4V list has an item, so the address can come from nowhere else. The null
    // publication code in the lookup must turn into bi12 for the item to be found.
    service.addItem(QStringLiteral("bi12"), QStringLiteral("M4V"), Item(40, 1, "720p", "http://p/mat1.m4v"));
    auto answer = bible(40, 1, QString());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QStringLiteral("http://p/mat1.m4v"));
    EXPECT_EQ(service.queries().back().queryItemValue(QStringLiteral("pub")), QStringLiteral("bi12"));
    EXPECT_EQ(*bible(40, 1, QStringLiteral("")), QStringLiteral("http://p/mat1.m4v"));
}

TEST_F(URLFinderTest, FileLookup)
{
    // The blanks and the ampersand make the encoding visible: sent as it is, the ampersand would
    // end the value and start a new parameter.
    const QString pub = QStringLiteral("zl & co");
    service.addItem(pub, QStringLiteral("MP4"), Item(0, 1, "720p", "http://p/x/other_r720P.mp4"));
    // This item and the next share a file name in different directories. The first one is expected
    // although the second has the higher resolution label, because a file lookup goes by name
    // alone.
    service.addItem(pub, QStringLiteral("MP4"), Item(0, 2, "480p", "http://p/first/zl_ASL_01_r480P.mp4"));
    service.addItem(pub, QStringLiteral("MP4"), Item(0, 3, "720p", "http://p/second/zl_ASL_01_r480P.mp4"));
    service.addItem(pub, QStringLiteral("MP4"), Item(0, 4, "720p", "http://p/issue/mg_ASL_202301.mp4"),
                    QStringLiteral("202301"));

    LogCapture log;
    EXPECT_EQ(*file(QStringLiteral("zl_ASL_01_r480P.mp4"), pub, QString()),
              QStringLiteral("http://p/first/zl_ASL_01_r480P.mp4"));
    EXPECT_TRUE(log.contains("URLFinder found file zl_ASL_01_r480P.mp4 url zl_ASL_01_r480P.mp4"));
    // Exact, case-sensitive match only.
    EXPECT_TRUE(file(QStringLiteral("ZL_ASL_01_r480P.mp4"), pub, QString())->isNull());
    // With an issue the query carries it; without one it has no issue parameter at all.
    EXPECT_EQ(*file(QStringLiteral("mg_ASL_202301.mp4"), pub, QStringLiteral("202301")),
              QStringLiteral("http://p/issue/mg_ASL_202301.mp4"));
    // The raw text is needed because decoded values would hide the encoding. The entries follow
    // the order of the three lookups above, so the one with an issue is the last.
    const QList<QByteArray> raw = service.rawQueries();
    ASSERT_EQ(raw.size(), 3);
    EXPECT_FALSE(raw[0].contains("issue"));
    EXPECT_FALSE(raw[1].contains("issue"));
    EXPECT_TRUE(raw[2].endsWith("&issue=202301"));
    // The publication code is one percent-encoded query value.
    EXPECT_TRUE(raw[0].startsWith("pub=zl%20%26%20co&fileformat=MP4,M4V&langwritten=ASL")) << raw[0].constData();

    // The one-argument form looks the file up under its name without the extension.
    service.addItem(QStringLiteral("bkst_ASL"), QStringLiteral("MP4"), Item(0, 0, "", "http://p/bkst_ASL.mp4"));
    std::optional<QString> answer;
    finder.urlForFileName(QStringLiteral("bkst_ASL.mp4"), nullptr, [&](const QString &url) { answer = url; });
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QStringLiteral("http://p/bkst_ASL.mp4"));
    EXPECT_EQ(service.queries().back().queryItemValue(QStringLiteral("pub")), QStringLiteral("bkst_ASL"));
}

TEST_F(URLFinderTest, FailuresGiveNull)
{
    // A matching item is in stock, so a null answer below can only come from the status or the
    // body.
    service.addItem(QStringLiteral("bi12"), QStringLiteral("MP4"), Item(1, 1, "720p", "http://p/gen1.mp4"));
    for (int status : {404, 500}) {
        service.setStatus(status);
        LogCapture log;
        EXPECT_TRUE(bible(1, 1, QString())->isNull());
        EXPECT_TRUE(log.contains("urlForBibleBook ERROR statusCode " + std::to_string(status)));
        EXPECT_TRUE(file(QStringLiteral("gen1.mp4"), QStringLiteral("bi12"), QString())->isNull());
        EXPECT_TRUE(log.contains("urlForFileName ERROR statusCode " + std::to_string(status)));
    }
    service.setStatus(200);
    // With status 200 the reply gets as far as the JSON parser and fails there; the lookup still
    // logs its result line, with resolution 0.
    service.setRawBody("{\"files\": {\"ASL\": [unparsable");
    LogCapture log;
    EXPECT_TRUE(bible(1, 1, QString())->isNull());
    EXPECT_TRUE(log.contains(" - error "));
    EXPECT_TRUE(log.contains("URLFinder book 1 chapter 1 res 0 url"));
}

TEST_F(URLFinderTest, TimeOutAndCancelEndLookups)
{
    HttpTestResponse silent;
    silent.delayMs = -1;
    service.server().enqueue(silent);
    // Set before the lookup starts, since the limit belongs to the request that follows.
    finder.setTimeoutMs(200);
    LogCapture log;
    std::optional<QString> answer;
    {
        // The time-out counts from the request, to the millisecond.
        ManualClock clock;
        finder.urlForBibleBook(1, 1, QString(), nullptr, [&](const QString &url) { answer = url; });
        ASSERT_TRUE(WaitUntil([&] { return service.server().requestCount() == 1; }));
        // The clock moves only after the request has reached the server. 199 of the 200 ms leave
        // the lookup open, and one more ends it; processing events in between gives a time-out
        // that fires too early the chance to show.
        clock.advance(199);
        QCoreApplication::processEvents();
        EXPECT_FALSE(answer.has_value());
        EXPECT_FALSE(log.contains(" - error The request timed out."));
        clock.advance(1);
        ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }));
    }
    EXPECT_TRUE(answer->isNull());
    EXPECT_TRUE(log.contains(" - error The request timed out."));

    // A cancelled lookup never answers, also when the reply comes later.
    HttpTestResponse late = HttpTestResponse::ok("{}");
    late.delayMs = 100;
    service.server().enqueue(late);
    // Raised so that the 200 ms limit from above cannot end this lookup during the wait; only the
    // cancel can.
    finder.setTimeoutMs(30000);
    bool called = false;
    finder.urlForBibleBook(1, 1, QString(), nullptr, [&](const QString &) { called = true; });
    ASSERT_TRUE(WaitUntil([&] { return service.server().requestCount() == 2; }));
    finder.cancel();
    // The lookup is dropped within the cancel call itself, before any event is processed.
    EXPECT_EQ(finder.pendingLookups(), 0);
    // Waits well past the 100 ms after which the late reply is due, so that it has the chance to
    // reach the callback.
    Spin(300);
    EXPECT_FALSE(called);

    // Nor does one whose receiver is gone.
    service.addItem(QStringLiteral("bi12"), QStringLiteral("MP4"), Item(1, 1, "720p", "http://p/gen1.mp4"));
    auto *receiver = new QObject;
    finder.urlForBibleBook(1, 1, QString(), receiver, [&](const QString &) { called = true; });
    // The receiver goes before the event loop has run, so the reply finds it deleted. The lookup
    // still has to finish and leave the pending count at 0.
    delete receiver;
    ASSERT_TRUE(WaitUntil([&] { return finder.pendingLookups() == 0; }));
    EXPECT_FALSE(called);
}
