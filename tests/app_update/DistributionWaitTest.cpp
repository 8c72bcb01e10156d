// What the update window says while the distribution server keeps it waiting, on the test's clock: the
// server's address, for how long, when the next resend goes, and after the time-out the command line's
// cause.
#include <gtest/gtest.h>

#include <QDir>

#include "App.h"
#include "Clock.h"
#include "Distributor.h"
#include "Log.h"
#include "LoopbackDistPeer.h"
#include "ProgressWinCon.h"
#include "TestSupport.h"
#include "UpdateMediaWinCon.h"

TEST(DistributionWait, TheWindowNamesWhatItWaitsForAndThenTheCause)
{
    const struct Step
    {
        qint64 atMs;       // after the awaited request first went out
        const char *text;  // %1 the server's address; empty: nothing about the wait
    } silent[] = {
        {500, ""},
        {1500, "Waiting for the distribution server %1: no answer to the check-in for 1 s (sent 2 times); asking again in 2 s"},
        {65500, "Waiting for the distribution server %1: no answer to the check-in for 1 min 5 s (sent 8 times); asking again in 10 s"},
        {299500, "Waiting for the distribution server %1: no answer to the check-in for 4 min 59 s (sent 23 times); asking again in 1 s"},
        {300500, "no answer from the distribution server %1 within 300 s"},
    }, refusing[] = {
        {500, "Waiting for the distribution server %1 to approve this installation (approved: no, enabled: yes)"},
        {299500, "Waiting for the distribution server %1 to approve this installation (approved: no, enabled: yes)"},
        {300500, "no approval from the distribution server %1 within 300 s (approved: no, enabled: yes)"},
    }, noMediaServer[] = {
        {1500, "Waiting for the distribution server %1: no answer to the media-server request for 1 s (sent 2 times); asking again in 2 s"},
        {300500, "no answer to the media-server request from the distribution server %1 within 300 s"},
    };
    const struct
    {
        const char *name;
        bool silent, approve;
        QStringList unanswered;
        const char *awaited;
        std::vector<Step> steps;
    } cases[] = {
        {"a silent server", true, true, {}, "checkIn", {std::begin(silent), std::end(silent)}},
        {"a server that does not approve", false, false, {}, "checkIn", {std::begin(refusing), std::end(refusing)}},
        {"a server that names no media server", false, true, {QStringLiteral("mediaServer?")}, "mediaServer?",
         {std::begin(noMediaServer), std::end(noMediaServer)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        LogCapture log;
        TestEnv env;
        LoopbackDistPeer peer;
        peer.silent = c.silent;
        peer.approve = c.approve;
        peer.unanswered = c.unanswered;
        const QString base = env.path(QStringLiteral("library"));
        ASSERT_TRUE(QDir().mkpath(base));
        ASSERT_TRUE(env.writeSystemConfig(base));
        App app;
        app.applicationDidFinishLaunching();
        const QString awaited = QString::fromLatin1(c.awaited);
        // The sequencer's ticks send the check-in, and after an approval the media-server request.
        clock.advance(100);
        if (awaited == QLatin1String("mediaServer?")) {
            ASSERT_TRUE(WaitUntil([] { return distributor->approved() && distributor->enabled(); }));
            clock.advance(100);
        }
        ASSERT_EQ(distributor->waiting().msgType, awaited);
        ASSERT_TRUE(WaitUntil([&] {
            return peer.count(awaited) == 1
                && (awaited == QLatin1String("checkIn") ? distributor->checkInSentMs() : distributor->waiting().sinceMs) >= 0;
        }));
        if (!c.approve) {
            ASSERT_TRUE(WaitUntil([] { return distributor->repliesReceived() > 0; }));
        }
        const qint64 sent = clock.now();
        const QString server = QStringLiteral("127.0.0.1:%1").arg(peer.port());
        for (const Step &s : c.steps) {
            SCOPED_TRACE(s.atMs);
            clock.advance(sent + s.atMs - clock.now());
            const QString text = updateMediaWinCon->downloadSourceFld()->text();
            if (*s.text)
                EXPECT_EQ(text.toStdString(), QString::fromLatin1(s.text).arg(server).toStdString());
            else
                EXPECT_FALSE(text.contains(server)) << text.toStdString();
        }
        // The window shows the text as it is, and it stays: nothing refreshes it after the time-out.
        const QString last = updateMediaWinCon->downloadSourceFld()->text();
        clock.advance(600000);
        EXPECT_EQ(updateMediaWinCon->downloadSourceFld()->text(), last);
        app.applicationShouldTerminate();
    }
}

// The busy indicator beside the source field moves while a request is unanswered, from half a second after
// it was asked, so that a prompt answer never flashes it; it is still, and so not shown, once the request
// is answered or given up.
TEST(DistributionWait, TheBusyIndicatorMovesOnlyWhileARequestIsUnanswered)
{
    struct Step
    {
        qint64 atMs;  // after the awaited request was asked
        bool moving;
    };
    const struct
    {
        const char *name;
        bool silent, approve;
        QStringList late;
        const char *awaited;
        std::vector<Step> steps;
        int starts;  // times it began to move
    } cases[] = {
        {"a prompt server", false, true, {}, "mediaServer?", {{0, false}, {500, false}, {5000, false}}, 0},
        {"a server that does not approve", false, false, {}, "checkIn", {{500, false}, {60000, false}}, 0},
        {"a silent server", true, true, {}, "checkIn",
         {{499, false}, {500, true}, {65000, true}, {299999, true}, {300000, false}, {400000, false}}, 1},
        {"a late answer to the media-server request", false, true, {QStringLiteral("mediaServer?")}, "mediaServer?",
         {{499, false}, {500, true}, {1500, true}}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        TestEnv env;
        LoopbackDistPeer peer;
        peer.silent = c.silent;
        peer.approve = c.approve;
        peer.late = c.late;
        const QString base = env.path(QStringLiteral("library"));
        ASSERT_TRUE(QDir().mkpath(base));
        ASSERT_TRUE(env.writeSystemConfig(base));
        App app;
        ProgressIndicator *busy = updateMediaWinCon->distributionBusyIndicator();
        EXPECT_TRUE(busy->isIndeterminate());
        EXPECT_FALSE(busy->isDisplayedWhenStopped());
        int starts = 0;
        bool was = busy->isAnimating();
        QObject::connect(busy, &ProgressIndicator::changed, [&] {
            starts += busy->isAnimating() && !was ? 1 : 0;
            was = busy->isAnimating();
        });
        app.applicationDidFinishLaunching();
        const QString awaited = QString::fromLatin1(c.awaited);
        // The start checks in on the run loop, before the clock moves.
        ASSERT_TRUE(WaitUntil([&] { return peer.count(QStringLiteral("checkIn")) == 1; }));
        clock.advance(100);
        if (awaited == QLatin1String("mediaServer?")) {
            ASSERT_TRUE(WaitUntil([] { return distributor->approved() && distributor->enabled(); }));
            clock.advance(100);
        }
        // The answer, when one comes at once, is in before the clock moves on.
        qint64 asked = clock.now();
        if (c.silent || !c.late.isEmpty()) {
            ASSERT_TRUE(WaitUntil([&] { return peer.count(awaited) == 1 && distributor->waiting().sinceMs >= 0; }));
            asked = distributor->waiting().askedMs;
        } else {
            ASSERT_TRUE(WaitUntil([] { return distributor->waiting().msgType.isEmpty(); }));
        }
        for (const Step &s : c.steps) {
            SCOPED_TRACE(s.atMs);
            clock.advance(asked + s.atMs - clock.now());
            EXPECT_EQ(busy->isAnimating(), s.moving);
        }
        if (peer.heldCount() > 0) {
            peer.releaseHeld(0);
            ASSERT_TRUE(WaitUntil([] { return distributor->status() == 2; }));
            EXPECT_FALSE(busy->isAnimating());
        }
        EXPECT_EQ(starts, c.starts);
        app.applicationShouldTerminate();
    }
}
