#include <gtest/gtest.h>

#include <algorithm>

#include "Alert.h"
#include "App.h"
#include "DatabasesMgr.h"
#include "Downloader.h"
#include "ProgressWinCon.h"
#include "TestSupport.h"
#include "URLFinder.h"

TEST(AppFetch, ManagersCreatedInOrderAndClearedAtTheEnd)
{
    TestEnv env;
    AlertRecorder alerts;
    {
        App a;
        EXPECT_NE(urlFinder, nullptr);
        EXPECT_NE(databasesMgr, nullptr);
        EXPECT_NE(progressWinCon, nullptr);
        EXPECT_NE(downloader, nullptr);
        EXPECT_FALSE(progressWinCon->isVisible());
        const auto &order = a.startupOrder();
        auto at = [&](const char *name) {
            auto it = std::find(order.begin(), order.end(), QString::fromLatin1(name));
            EXPECT_NE(it, order.end()) << name;
            return it - order.begin();
        };
        EXPECT_LT(at("URLFinder"), at("LanguageMgr"));
        EXPECT_LT(at("setupSystemDir"), at("DatabasesMgr"));
        EXPECT_EQ(at("ProgressWinCon"), at("DatabasesMgr") + 1);
        EXPECT_EQ(at("Downloader"), at("ProgressWinCon") + 1);
        EXPECT_EQ(at("Distributor"), at("Downloader") + 1);
    }
    EXPECT_EQ(urlFinder, nullptr);
    EXPECT_EQ(databasesMgr, nullptr);
    EXPECT_EQ(progressWinCon, nullptr);
    EXPECT_EQ(downloader, nullptr);
}
