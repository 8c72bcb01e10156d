// Two zelvo-distserver instances on the same library and registry behind nginx's UDP balancer: the
// real zelvo-update through it while one instance ends, and many installations at once through it.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <memory>

#include "E2eWorld.h"
#include "JSONNode.h"
#include "TestSupport.h"

namespace {
std::string Text(const QStringList &list) { return list.join(QStringLiteral(", ")).toStdString(); }

QByteArray DistClientCheckIn(int installation)
{
    auto request = JSONNode::createRoot();
    request->addString(QStringLiteral("checkIn"), QStringLiteral("msgType"));
    request->addString(QStringLiteral("02:00:00:00:01:%1").arg(installation, 2, 16, QLatin1Char('0')).toUpper(), QStringLiteral("uuid"));
    QByteArray packed;
    request->pack(packed);
    return packed;
}

}

TEST(BalancedDistribution, UpdateGoesOnWhenOneInstanceEndsHalfWay)
{
    E2eWorld world;
    world.setDistInstances(2);
    QString problem;
    ASSERT_TRUE(world.start(&problem)) << problem.toStdString();

    // Once the check has reported the fresh library, the first instance is taken out of the balancer's
    // turn and ends; the second update (check-in, media server, report) goes to the one left.
    bool stopped = false;
    UpdateRun run = world.runUpdate(world.firstRunArguments() << QStringLiteral("--verbose"), 120000,
                                    [&](const QString &err, QProcess &) {
                                        if (!err.contains(QStringLiteral("distributor sendUpToDate 0")))
                                            return true;
                                        stopped = world.balancer().takeOut(0) && world.stopDistInstance(0);
                                        return false;
                                    });
    ASSERT_TRUE(stopped) << run.text().toStdString();
    ASSERT_TRUE(run.finished) << run.text().toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.text().toStdString();
    EXPECT_TRUE(world.libraryMatches(world.library()));

    // Both took part. Every request that wants an answer (check-in, media server) is resent until it gets
    // one, so between them they answered all of them: the first update's three and the confirming update's
    // two, its media-server request by the one left. The reports and check-outs get no answer and are not
    // resent; through the balancer's sessions, which may still lead to the one that ended, and in whatever
    // order the balancer hands them on, they say nothing about the update going on.
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList all = E2eWorld::Types(world.datagramsOf(0)) + E2eWorld::Types(world.datagramsOf(1));
        return all.count(QStringLiteral("checkIn")) >= 2 && all.count(QStringLiteral("mediaServer?")) >= 3;
    })) << Text(E2eWorld::Types(world.datagramsOf(0))) << " / " << Text(E2eWorld::Types(world.datagramsOf(1)));
    const QStringList first = E2eWorld::Types(world.datagramsOf(0));
    const QStringList second = E2eWorld::Types(world.datagramsOf(1));
    EXPECT_FALSE(first.isEmpty());
    EXPECT_TRUE(second.contains(QStringLiteral("mediaServer?"))) << Text(second);
}

TEST(BalancedDistribution, EachReplyReachesItsRequester)
{
    E2eWorld world;
    // Installation i is approved when i is even, enabled when i % 3 != 0.
    constexpr int kInstallations = 24;
    QString registry;
    for (int i = 0; i < kInstallations; ++i) {
        registry += QStringLiteral("02:00:00:00:01:%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
        registry += i % 2 == 0 ? QStringLiteral(" approved") : QString();
        registry += i % 3 != 0 ? QStringLiteral(" enabled") : QString();
        registry += QLatin1Char('\n');
    }
    world.setRegistry(registry);
    world.setDistInstances(2);
    QString problem;
    ASSERT_TRUE(world.start(&problem)) << problem.toStdString();
    EXPECT_TRUE(world.balancer().config().contains(QStringLiteral("proxy_responses 1;")));

    // Every installation asks at once, each from its own port; each gets the answer about itself.
    std::vector<std::unique_ptr<QUdpSocket>> sockets;
    for (int i = 0; i < kInstallations; ++i) {
        sockets.push_back(std::make_unique<QUdpSocket>());
        ASSERT_TRUE(sockets.back()->bind(QHostAddress::LocalHost, 0));
        sockets.back()->writeDatagram(DistClientCheckIn(i), QHostAddress::LocalHost, world.balancer().port());
    }
    std::vector<QList<QByteArray>> replies(kInstallations);
    const bool all = WaitUntil([&] {
        bool done = true;
        for (int i = 0; i < kInstallations; ++i) {
            while (sockets[size_t(i)]->hasPendingDatagrams())
                replies[size_t(i)] << sockets[size_t(i)]->receiveDatagram().data();
            done = done && !replies[size_t(i)].isEmpty();
        }
        return done;
    });
    EXPECT_TRUE(all);
    for (int i = 0; i < kInstallations; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(replies[size_t(i)].size(), 1);
        std::unique_ptr<JSONNode> reply = JSONNode::createRootWithData(replies[size_t(i)].first());
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->stringForKey(QStringLiteral("msgType")), QStringLiteral("approval"));
        EXPECT_EQ(reply->booleanForKey(QStringLiteral("approved")), i % 2 == 0);
        EXPECT_EQ(reply->booleanForKey(QStringLiteral("enabled")), i % 3 != 0);
    }
    // Both instances answered a share.
    EXPECT_FALSE(world.datagramsOf(0).isEmpty());
    EXPECT_FALSE(world.datagramsOf(1).isEmpty());
    EXPECT_EQ(world.datagramsOf(0).size() + world.datagramsOf(1).size(), kInstallations);

    // An instance that ends without being taken out first costs the one request that reaches it: nginx
    // leaves the instance out after that failure, and the other answers the rest.
    ASSERT_TRUE(world.stopDistInstance(1));
    const int answeredBefore = int(world.datagramsOf(0).size());
    int answered = 0;
    for (int i = 0; i < 6; ++i) {
        QUdpSocket socket;
        ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
        socket.writeDatagram(DistClientCheckIn(0), QHostAddress::LocalHost, world.balancer().port());
        if (!WaitUntil([&] { return socket.hasPendingDatagrams(); }))
            continue;
        std::unique_ptr<JSONNode> reply = JSONNode::createRootWithData(socket.receiveDatagram().data());
        answered += reply && reply->stringForKey(QStringLiteral("msgType")) == QLatin1String("approval");
    }
    EXPECT_GE(answered, 5);
    EXPECT_EQ(int(world.datagramsOf(0).size()) - answeredBefore, answered);
}
