#include <gtest/gtest.h>

#include <algorithm>

#include "Alert.h"
#include "App.h"
#include "Distributor.h"
#include "Log.h"
#include "TestSupport.h"

TEST(AppDistributor, CreatedAtStartUpAndChecksOutAtShutdown)
{
    TestEnv env;
    AlertRecorder alerts;
    {
        App a;
        ASSERT_NE(distributor, nullptr);
        const auto &order = a.startupOrder();
        EXPECT_NE(std::find(order.begin(), order.end(), QStringLiteral("Distributor")), order.end());
        LogCapture log;
        EXPECT_TRUE(a.applicationShouldTerminate());
        ASSERT_FALSE(ShutdownTrace().empty());
        EXPECT_EQ(ShutdownTrace().front(), QStringLiteral("checkOut"));
        // No address was ever resolved: the check-out fails and says so.
        EXPECT_TRUE(log.contains("Distributor::sendPacket error -1"));
    }
    EXPECT_EQ(distributor, nullptr);
}
