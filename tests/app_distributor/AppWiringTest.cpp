#include <gtest/gtest.h>

#include "Alert.h"
#include "App.h"
#include "Distributor.h"
#include "Log.h"
#include "TestSupport.h"

TEST(AppDistributor, QuitBeforeAnyAddressIsKnownLogsTheFailedCheckOut)
{
    TestEnv env;
    AlertRecorder alerts;
    {
        App a;
        ASSERT_NE(distributor, nullptr);
        LogCapture log;
        EXPECT_TRUE(a.applicationShouldTerminate());
        // No address was ever resolved: the check-out fails and says so.
        EXPECT_TRUE(log.contains("Distributor::sendPacket error -1"));
    }
    EXPECT_EQ(distributor, nullptr);
}
