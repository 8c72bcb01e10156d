// The transfers/* deployment settings: records fetched at once, the rate limit and the room kept free.
#include <gtest/gtest.h>

#include "DeploymentSettings.h"
#include "TestSupport.h"

TEST(DeploymentSettings, ByteCountsWithSuffixes)
{
    const struct {
        const char *text;
        bool ok;
        quint64 bytes;
    } cases[] = {{"0", true, 0},
                 {"1234", true, 1234},
                 {"100M", true, quint64(100) << 20},
                 {"100MiB", true, quint64(100) << 20},
                 {"100MB", true, quint64(100) << 20},
                 {"64k", true, 65536},
                 {"1.5G", true, quint64(3) << 29},
                 {" 2 T ", true, quint64(2) << 40},
                 {"512B", true, 512},
                 {"", false, 0},
                 {"M", false, 0},
                 {"-1M", false, 0},
                 {"ten", false, 0},
                 {"10X", false, 0},
                 {"1e30", false, 0}};
    for (const auto &c : cases) {
        quint64 bytes = 7;
        EXPECT_EQ(ParseByteCount(QString::fromLatin1(c.text), &bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

TEST(DeploymentSettings, TransfersValuesAndTheirBounds)
{
    TestEnv env;
    const DeploymentSettings defaults;
    EXPECT_EQ(defaults.parallelTransfers, 1);
    EXPECT_EQ(defaults.freeSpaceMargin, quint64(100) << 20);
    EXPECT_EQ(defaults.maxRate, 0u) << "no limit";
    const struct {
        const char *parallel;
        const char *margin;
        const char *rate;
        int expectParallel;
        quint64 expectMargin;
        quint64 expectRate;
    } cases[] = {{"4", "1G", "2M", 4, quint64(1) << 30, quint64(2) << 20},
                 {"8", "0", "500k", 8, 0, 500 * 1024},
                 {"65", "lots", "fast", 1, quint64(100) << 20, 0},
                 {"0", "-5", "-1M", 1, quint64(100) << 20, 0}};
    for (const auto &c : cases) {
        const QString file = env.path("transfers.conf");
        ASSERT_TRUE(WriteFile(file, QByteArray("[transfers]\nparallel=") + c.parallel + "\nfreeSpaceMargin=" + c.margin
                                        + "\nmaxRate=" + c.rate + "\n"));
        DeploymentSettings read;
        QStringList warnings;
        ASSERT_TRUE(ReadDeploymentFile(file, read, &warnings));
        EXPECT_EQ(read.parallelTransfers, c.expectParallel) << c.parallel;
        EXPECT_EQ(read.freeSpaceMargin, c.expectMargin) << c.margin;
        EXPECT_EQ(read.maxRate, c.expectRate) << c.rate;
        EXPECT_EQ(warnings.filter(QStringLiteral("transfers/maxRate")).size(), c.expectRate ? 0 : 1) << c.rate;
    }
}
