/*
 * Builds an App in an inner scope and checks that the four global manager pointers are set, with
 * the progress window hidden, while it lives and are null again once its scope ends.
 */
#include <gtest/gtest.h>

#include "Alert.h"
#include "App.h"
#include "DatabasesMgr.h"
#include "Downloader.h"
#include "ProgressWinCon.h"
#include "TestSupport.h"
#include "URLFinder.h"

TEST(AppFetch, ManagersExistAfterStartUpAndAreClearedAtTheEnd)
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
    }
    EXPECT_EQ(urlFinder, nullptr);
    EXPECT_EQ(databasesMgr, nullptr);
    EXPECT_EQ(progressWinCon, nullptr);
    EXPECT_EQ(downloader, nullptr);
}
