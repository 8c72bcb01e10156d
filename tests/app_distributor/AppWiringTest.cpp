#include <gtest/gtest.h>

#include "Alert.h"
#include "App.h"
#include "Distributor.h"
#include "Log.h"
#include "TestSupport.h"

TEST(AppDistributor, QuitBeforeAnyAddressIsKnownSendsNoCheckOutAndNoError)
{
    TestEnv env;
    AlertRecorder alerts;
    {
        App a;
        ASSERT_NE(distributor, nullptr);
        LogCapture log;
        EXPECT_TRUE(a.applicationShouldTerminate());
        // No address was ever resolved: there is nothing to check out of, and no error line.
        EXPECT_FALSE(log.contains("Distributor::sendPacket error -1"));
        EXPECT_TRUE(log.contains("Distributor check-out before any check-in: not sent"));
    }
    EXPECT_EQ(distributor, nullptr);
}
