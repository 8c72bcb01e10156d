// zelvo-update's time-out while the real distribution server answers but does not approve: the program
// runs in this process on the test's clock, so the reason follows from what arrived, not from how fast.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdio>

#include "App.h"
#include "CliOptions.h"
#include "Clock.h"
#include "DistServerProcess.h"
#include "Distributor.h"
#include "Log.h"
#include "Preferences.h"
#include "TerminalProgress.h"
#include "TestSupport.h"
#include "UpdateRunner.h"

namespace {
QString Shown(std::FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    QByteArray bytes;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, qsizetype(n));
    return QString::fromUtf8(bytes);
}
}

// The server knows another installation only. Once its refusal has arrived, the time-out ends the run
// with status 1 and that reason; the server saw one check-in (answered, so not resent) and the check-out.
TEST(CommandLine, NoApprovalWithinTheTimeOutEndsWithItsReason)
{
    ManualClock clock;
    LogCapture log;
    TestEnv env;
    const QString base = env.path(QStringLiteral("library"));
    ASSERT_TRUE(QDir().mkpath(base));
    ASSERT_TRUE(WriteFile(env.path(QStringLiteral("registry")), "02:00:00:00:00:99 approved enabled\n"));
    DistServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("--library"), base, QStringLiteral("--registry"), env.path(QStringLiteral("registry")),
                              QStringLiteral("--media-url"), QStringLiteral("http://127.0.0.1:9/media/")}))
        << server.output().toStdString();
    env.settings().distributionHost = QStringLiteral("127.0.0.1");
    env.settings().distributionPort = server.port();
    ASSERT_TRUE(env.writeSystemConfig(base));

    std::FILE *terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    {
        TerminalProgress out(terminal, TerminalProgress::Mode::Plain, 80);
        App app;
        prefs->setAutoStart(true);
        CliOptions options;
        options.timeoutSeconds = 0.5;
        UpdateRunner runner(options, out);
        runner.begin();
        app.applicationDidFinishLaunching();
        // The sequencer's first ticks send the check-in; then only the server's answer moves anything.
        for (int i = 0; i < 3; ++i)
            clock.advance(100);
        ASSERT_TRUE(WaitUntil([] { return distributor->repliesReceived() >= 1; })) << server.output().toStdString();
        for (int i = 0; i < 100 && !runner.isFinished(); ++i)
            clock.advance(100);
        ASSERT_TRUE(runner.isFinished());
        EXPECT_EQ(runner.exitCode(), kExitNotUpToDate);
        const QString shown = Shown(terminal);
        EXPECT_TRUE(shown.endsWith(QStringLiteral("zelvo-update: no approval from the distribution server 127.0.0.1:%1 "
                                                  "within 0.5 s (approved: no, enabled: no)\n")
                                       .arg(server.port())))
            << shown.toStdString();
        app.applicationShouldTerminate();
        ASSERT_TRUE(server.waitForOutput(QStringLiteral("checkOut from 127.0.0.1:"))) << server.output().toStdString();
    }
    std::fclose(terminal);
    const QString served = server.output();
    EXPECT_EQ(served.count(QStringLiteral("checkIn from 127.0.0.1:")), 1) << served.toStdString();
    EXPECT_FALSE(served.contains(QStringLiteral("mediaServer?"))) << served.toStdString();
    EXPECT_TRUE(QDir(base + QStringLiteral("/KH/ASL/Media")).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(server.stop());
}
