/*
 * Checks how MACAddress parses and prints six-byte addresses, how it picks the primary interface,
 * and how an override from the settings and a cache come into it. The choice is tested on made-up
 * interfaces and on text laid out like /proc/net/route on Linux, so it does not depend on the
 * machine. The last test asks the real system and skips its final checks where no hardware address
 * exists.
 */
#include <gtest/gtest.h>

#include "Log.h"
#include "MACAddress.h"
#include "TestSupport.h"

namespace {
QByteArray Mac(const char *text) { return MACAddress::addressFromString(QString::fromLatin1(text)); }

const char *kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
}

TEST(MACAddress, TextForms)
{
    const QByteArray bytes("\x0A\x1B\x2C\x3D\x4E\x5F", 6);
    EXPECT_EQ(MACAddress::stringFromAddress(bytes), QStringLiteral("0A:1B:2C:3D:4E:5F"));
    EXPECT_EQ(MACAddress::hexStringFromAddress(bytes), QStringLiteral("0A1B2C3D4E5F"));
    EXPECT_TRUE(MACAddress::stringFromAddress(QByteArray("\x01\x02", 2)).isNull());

    struct Case
    {
        const char *text;
        bool valid;
    };
    // Letter case, a leading space and a 0x prefix make no difference. There must be six groups,
    // none empty, all hexadecimal and within a byte, so 100, which is 256, is refused.
    const Case cases[] = {
        {"0A:1B:2C:3D:4E:5F", true}, {"0a:1b:2c:3d:4e:5f", true}, {" 0x0a:1b:2c:3d:4e:5f", true},
        {"0A:1B:2C:3D:4E", false},   {"0A:1B:2C:3D:4E:5F:60", false}, {"0A:1B:2C:3D:4E:100", false},
        {"0A:1B::3D:4E:5F", false},  {"zz:1B:2C:3D:4E:5F", false},    {"", false},
    };
    for (const Case &c : cases) {
        const QByteArray a = Mac(c.text);
        if (c.valid)
            EXPECT_EQ(a, bytes) << c.text;
        else
            EXPECT_TRUE(a.isNull()) << c.text;
    }
}

TEST(MACAddress, PrimaryInterfaceRule)
{
    const QByteArray eth0 = Mac("02:00:00:00:00:0A"), eth1 = Mac("02:00:00:00:00:0B");
    const QList<MACInterfaceInfo> interfaces = {
        {QStringLiteral("lo"), QByteArray(6, '\0'), true},
        {QStringLiteral("tun0"), QByteArray(), false},
        {QStringLiteral("eth0"), eth0, false},
        {QStringLiteral("eth1"), eth1, false},
    };
    // A default route has a zero destination and mask, so eth0's first row does not count although
    // it leads the table. Of the two default routes, eth1's comes first and has the lower metric,
    // 100 against 600. In the flags, 1 means up and 2 a gateway, so 0003 counts while 0002 further
    // down does not.
    const QByteArray viaEth1 = QByteArray(kRouteHeader)
                               + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                                 "eth1\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                 "eth0\t00000000\t010200C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
    EXPECT_EQ(MACAddress::defaultRouteInterface(viaEth1), QStringLiteral("eth1"));
    EXPECT_EQ(MACAddress::choosePrimary(viaEth1, interfaces), eth1);
    // No default route: the first non-loopback interface with an address.
    EXPECT_EQ(MACAddress::choosePrimary(QByteArray(kRouteHeader), interfaces), eth0);
    // A default route through an interface without a hardware address falls back the same way.
    const QByteArray viaTun = QByteArray(kRouteHeader) + "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n";
    EXPECT_EQ(MACAddress::choosePrimary(viaTun, interfaces), eth0);
    // A route that is down does not count.
    const QByteArray down = QByteArray(kRouteHeader) + "eth1\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
    EXPECT_EQ(MACAddress::defaultRouteInterface(down), QString());
    // The route names eth1, but the list holds just the loopback and an interface without an
    // address, so nothing is left to fall back on.
    EXPECT_TRUE(MACAddress::choosePrimary(viaEth1, {interfaces[0], interfaces[1]}).isNull());
    EXPECT_TRUE(MACAddress::choosePrimary(QByteArray("garbage\n\n\t\t"), {}).isNull());
}

TEST(MACAddress, OverrideAndCache)
{
    TestEnv env;
    env.settings().macAddress = QStringLiteral("0a:1b:2c:3d:4e:5f");
    EXPECT_EQ(MACAddress::primaryAddressString(), QStringLiteral("0A:1B:2C:3D:4E:5F"));
    EXPECT_EQ(MACAddress::primaryAddressHexString(), QStringLiteral("0A1B2C3D4E5F"));

    // The settings are looked at again on later calls: an override that cannot be parsed gives way
    // to the system's address, not to the value returned before.
    env.settings().macAddress = QStringLiteral("not a mac");
    LogCapture log;
    const QString first = MACAddress::primaryAddressString();
    const int searches = MACAddress::systemSearchCount();
    const QString second = MACAddress::primaryAddressString();
    // Two calls, one message. This is checked before the skip because it holds on any machine.
    EXPECT_EQ(log.count("MACAddress ignoring identity/macAddress not a mac"), 1);
    if (first.isNull())
        GTEST_SKIP() << "this machine has no interface with a hardware address";
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.size(), 17);
    // The second call must be answered from the cache, so the count taken after the first one has
    // not moved.
    EXPECT_EQ(MACAddress::systemSearchCount(), searches);
    EXPECT_TRUE(MACAddress::addresses().contains(MACAddress::primaryAddress()));
}
