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
        ASSERT_TRUE(WriteFile(env.supportDir() + QStringLiteral("/SystemConfig.xml"),
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootElement>\n<systemType>KH  </systemType>\n"
                              "<languageAbbrev>ASL</languageAbbrev>\n<baseDir>"
                                  + base.toUtf8() + "</baseDir>\n</rootElement>\n"));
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
