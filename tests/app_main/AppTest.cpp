#include <gtest/gtest.h>

#include <QDir>
#include <syslog.h>

#include "Alert.h"
#include "App.h"
#include "Log.h"
#include "NuvekHelperMgr.h"
#include "TestSupport.h"

TEST(App, StartupCreatesSupportDirAndTearsDown)
{
    TestEnv env;
    AlertRecorder alerts;
    {
        App a;
        EXPECT_EQ(app, &a);
        EXPECT_EQ(a.supportDir(), env.supportDir());
        EXPECT_TRUE(QDir(env.supportDir()).exists());
        ASSERT_FALSE(a.startupOrder().empty());
        EXPECT_EQ(a.startupOrder().front(), QStringLiteral("NuvekHelperMgr"));
        ASSERT_NE(helperMgr, nullptr);
        EXPECT_EQ(helperMgr->groupName(), QStringLiteral("kandro-users"));
        EXPECT_FALSE(helperMgr->posixUserName().isEmpty());
        EXPECT_FALSE(a.repositoryURL().isEmpty());
        LogCapture log;
        a.applicationDidFinishLaunching();
        EXPECT_TRUE(log.contains("applicationDidFinishLaunching"));
        EXPECT_TRUE(a.applicationShouldTerminate());
    }
    EXPECT_EQ(app, nullptr);
    EXPECT_EQ(helperMgr, nullptr);
}

TEST(App, FirstStartLogsNoErrorAmongItsNotices)
{
    // No settings files, no Languages.xml: what a first start finds is no failure.
    TestEnv env;
    AlertRecorder alerts;
    LogCapture log;
    {
        App a;
        a.applicationDidFinishLaunching();
        EXPECT_TRUE(a.applicationShouldTerminate());
    }
    int missingNoted = 0;
    for (const LogEntry &e : log.entries()) {
        if (e.text.find("Error") == std::string::npos)
            continue;
        EXPECT_GT(e.priority, LOG_NOTICE) << e.text;
        missingNoted += e.text.find("No such file or directory") != std::string::npos;
    }
    // The settings files and the languages file, each noted once at the info level.
    EXPECT_GE(missingNoted, 3);
}

TEST(App, GeneralStringsAndAlerts)
{
    TestEnv env;
    AlertRecorder alerts;
    App a;
    EXPECT_EQ(a.generalStr(QStringLiteral("missing key")), QStringLiteral("Unknown general string"));
    EXPECT_EQ(a.generalStr(QStringLiteral("ok")), QStringLiteral("OK"));
    a.runCriticalAlertWithMsgKey(QStringLiteral("downloadFailed"), QStringLiteral("%@ literal"), QStringLiteral("ok"));
    a.runAlertWithMsgKey(QStringLiteral("downloadFailed"), QStringLiteral("nokey"), QStringLiteral("ok"));
    ASSERT_EQ(alerts.alerts().size(), 2);
    EXPECT_EQ(alerts.alerts()[0].style, AlertStyle::Critical);
    EXPECT_EQ(alerts.alerts()[0].info, QStringLiteral("%@ literal"));
    EXPECT_EQ(alerts.alerts()[0].button, QStringLiteral("OK"));
    EXPECT_EQ(alerts.alerts()[1].style, AlertStyle::Informational);
    EXPECT_EQ(alerts.alerts()[1].info, QStringLiteral("Unknown general string"));
}
