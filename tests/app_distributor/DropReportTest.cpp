// The distribution server's report of drops when many addresses flood it at once: the server in this
// process on the test's clock, its sources real sockets on loopback addresses of their own.
#include <gtest/gtest.h>

#include <QDir>
#include <QHostAddress>
#include <QUdpSocket>
#include <cstdio>
#include <memory>

#include "Clock.h"
#include "DistServer.h"
#include "JSONNode.h"
#include "TestSupport.h"

namespace {
QByteArray CheckIn(int n)
{
    auto r = JSONNode::createRoot();
    r->addString(QStringLiteral("checkIn"), QStringLiteral("msgType"));
    r->addString(QStringLiteral("02:00:00:00:01:%1").arg(n, 2, 16, QLatin1Char('0')), QStringLiteral("uuid"));
    r->addString(QStringLiteral("KH  "), QStringLiteral("systemType"));
    r->addString(QStringLiteral("ASL"), QStringLiteral("languageAbbrev"));
    QByteArray packed;
    r->pack(packed);
    return packed;
}

int Count(const QString &text, const QString &what) { return int(text.count(what)); }
}

// 25 addresses over their rate at once: each gets its first line at once; a minute later the report
// names the 20 lowest with what each held back since, and sums the other 5 in one line; a quiet minute
// after, nothing more.
TEST(DistServer, TheDropReportNamesTwentyAddressesAndSumsTheRest)
{
    TestEnv env;
    ManualClock clock(1000);
    ASSERT_TRUE(QDir().mkpath(env.path(QStringLiteral("served"))));
    DistServerOptions options;
    options.libraryDir = env.path(QStringLiteral("served"));
    options.mediaURL = QStringLiteral("http://127.0.0.1:9/media/");
    options.approveAll = true;
    options.port = 0;
    OwnLogFile log{"zelvo-distserver"};
    ASSERT_TRUE(log.opened());
    auto server = std::make_unique<DistServer>(options);
    ASSERT_TRUE(server->start());
    const uint32_t burst = DistServerOptions::SourceBurst(options.sourceRate);

    constexpr int kSources = 25;
    // Source j holds back 1 + j % 3 datagrams after the one its first line counts.
    auto heldBack = [](int j) { return uint64_t(1 + j % 3); };
    uint64_t dropped = 0;
    for (int j = 0; j < kSources; ++j) {
        QUdpSocket source;
        ASSERT_TRUE(source.bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + j)), 0));
        const QByteArray checkIn = CheckIn(j);
        const uint64_t sent = burst + 1 + heldBack(j);
        for (uint64_t i = 0; i < sent; ++i)
            source.writeDatagram(checkIn, QHostAddress::LocalHost, server->port());
        dropped += 1 + heldBack(j);
        ASSERT_TRUE(WaitUntil([&] { return server->droppedDatagrams() == dropped; })) << j << ": " << server->droppedDatagrams();
    }
    QString text = log.text();
    EXPECT_EQ(Count(text, QStringLiteral("dropping datagrams from 127.0.0.")), kSources) << qPrintable(text);
    EXPECT_EQ(Count(text, QStringLiteral("dropped ")), 0) << qPrintable(text);

    clock.advance(60000);
    text = log.text();
    uint64_t summed = 0;
    for (int j = 0; j < kSources; ++j) {
        const QString line = QStringLiteral("dropped %1 datagrams from 127.0.0.%2 in the last minute: more than %3 a minute")
                                 .arg(heldBack(j))
                                 .arg(10 + j)
                                 .arg(options.sourceRate);
        EXPECT_EQ(Count(text, line), j < 20 ? 1 : 0) << qPrintable(line);
        if (j >= 20)
            summed += heldBack(j);
    }
    EXPECT_EQ(Count(text, QStringLiteral("dropped %1 datagrams from 5 more addresses in the last minute: more than %2 a minute")
                              .arg(summed)
                              .arg(options.sourceRate)),
              1)
        << qPrintable(text);
    EXPECT_EQ(Count(text, QStringLiteral("dropped ")), 21) << qPrintable(text);

    clock.advance(60000);
    EXPECT_EQ(Count(log.text(), QStringLiteral("dropped ")), 21);
    server.reset();
}
