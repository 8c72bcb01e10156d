#include "DistributorFixture.h"

#include "Clock.h"

#include <syslog.h>

#include "Hash.h"
#include "JSONNode.h"
#include "Log.h"

namespace {
// The members shared by both queued requests. The text starts with a line break and ends without a
// comma, so a test can append either the closing brace or further members. The quotes in the
// fixture's system name appear here with a backslash before each, and the system type is padded
// with spaces to four characters.
const QByteArray kIdentification = "\r\n\t\"uuid\" : \"02:00:00:00:00:01\","
                                   "\r\n\t\"congregationName\" : \"Riverside\","
                                   "\r\n\t\"systemName\" : \"Hall \\\"A\\\"\","
                                   "\r\n\t\"systemType\" : \"KH  \","
                                   "\r\n\t\"languageAbbrev\" : \"ASL\"";
}

TEST_F(DistributorTest, RequestsAreByteExactAndOneResolutionSendsTheBurst)
{
    writeDatabase(config->systemDir(), "Languages.xml", "languages");
    writeDatabase(config->databasesDir(), "Publications.xml", "publications");
    writeDatabase(config->databasesDir(), "Lookup.xml", "lookup");
    // Bible.xml is missing: its member is left out.
    Distributor d;
    LogCapture log;
    d.checkIn();
    // Nothing has left yet: the queue is emptied only once receive() lets the event loop run, so
    // the second request can join the first.
    EXPECT_EQ(d.queuedMessageCount(), 1);
    d.requestMediaServer();
    EXPECT_EQ(d.queuedMessageCount(), 2);
    auto got = receive(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(d.queuedMessageCount(), 0);
    EXPECT_EQ(got[0].data(), "\r\n{\r\n\t\"msgType\" : \"checkIn\"," + kIdentification + "\r\n}\r\n");
    // The expected hashes are taken over the exact contents written above, so changing a file's
    // text needs the same change here.
    const QString languages = Hash::hashSHA256ForData(QByteArray("languages"));
    const QString publications = Hash::hashSHA256ForData(QByteArray("publications"));
    const QString lookup = Hash::hashSHA256ForData(QByteArray("lookup"));
    EXPECT_EQ(got[1].data(), "\r\n{\r\n\t\"msgType\" : \"mediaServer?\"," + kIdentification + ","
                                 "\r\n\t\"languagesHash\" : \"" + languages.toLatin1() + "\","
                                 "\r\n\t\"publicationsHash\" : \"" + publications.toLatin1() + "\","
                                 "\r\n\t\"lookupHash\" : \"" + lookup.toLatin1() + "\"\r\n}\r\n");
    EXPECT_TRUE(log.contains("languagesHash " + languages.toStdString()));
    // The log still names the missing file's hash, as (null), although the message has no such
    // member.
    EXPECT_TRUE(log.contains("bibleHash (null)"));
    // An IPv4 socket address structure takes 16 bytes; an IPv6 one would be longer.
    EXPECT_EQ(d.distServerAddr().size(), 16);

    // The address is known by now, so these four calls send at once, and the indexes below follow
    // the order of the calls.
    d.sendUpToDate(true);
    d.sendUpToDate(false);
    d.checkOut();
    d.send(QByteArray("authorization"));
    got = receive(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].data(), QByteArray("\r\n{\r\n\t\"msgType\" : \"setUpToDate\",\r\n\t\"uuid\" : \"02:00:00:00:00:01\","
                                        "\r\n\t\"flag\" : true\r\n}\r\n"));
    EXPECT_TRUE(got[1].data().contains("\r\n\t\"flag\" : false\r\n}"));
    EXPECT_EQ(got[2].data(), QByteArray("\r\n{\r\n\t\"msgType\" : \"checkOut\",\r\n\t\"uuid\" : \"02:00:00:00:00:01\"\r\n}\r\n"));
    // send() passes its bytes on as they are, without the braces and line breaks of the other
    // messages.
    EXPECT_EQ(got[3].data(), QByteArray("authorization"));
    EXPECT_TRUE(log.contains("distributor sendUpToDate 1"));
    EXPECT_TRUE(log.contains("distributor sendUpToDate 0"));
    EXPECT_FALSE(log.contains("sendPacket error"));
    EXPECT_EQ(distributor, &d);
}

TEST_F(DistributorTest, DirectSendsBeforeAnyAddress)
{
    env.settings().macAddress = QStringLiteral("not a mac");
    Distributor d;
    LogCapture log;
    // A check-out before any check-in leaves nothing: not sent, and no send error (only a debug trace).
    d.checkOut();
    EXPECT_EQ(log.priorityOf("Distributor check-out before any check-in: not sent"), LOG_DEBUG);
    d.sendUpToDate(true);
    EXPECT_EQ(log.count("Distributor::sendPacket error -1"), 1);
    log.clear();
    d.send(QByteArray("dropped"));
    EXPECT_TRUE(log.lines().empty());
    Spin(30);
    EXPECT_FALSE(peer.hasPendingDatagrams());
}

TEST_F(DistributorTest, RepliesFromTheServerChangeTheState)
{
    // Nothing is resent however long the replies take (a repeat of a resent request's answer would count
    // as its duplicate).
    ManualClock clock;
    Distributor d;
    int held = 0;
    QObject::connect(&d, &Distributor::distributionOnHold, [&] { ++held; });
    d.checkIn();
    ASSERT_EQ(receive(1).size(), 1u);

    LogCapture log;
    reply("\r\n{\r\n\t\"msgType\" : \"approval\",\r\n\t\"approved\" : true,\r\n\t\"enabled\" : false\r\n}\r\n");
    ASSERT_TRUE(WaitUntil([&] { return d.approved(); }));
    EXPECT_FALSE(d.enabled());
    reply("{\"msgType\":\"approval\",\"approved\":1,\"enabled\":\"yes\"}");
    ASSERT_TRUE(WaitUntil([&] { return d.enabled(); }));

    // Ignored: a type differing in case, no content, no object, a sender at another address.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    stranger.writeDatagram(QByteArray("{\"msgType\":\"onHold\"}"), QHostAddress::LocalHost, distributorPort());
    reply("{\"msgType\":\"MediaServer\",\"name\":\"wrong\",\"url\":\"http://wrong/\",\"dbStatus\":true}");
    reply(QByteArray());
    reply("no object here");
    reply("{\"msgType\":\"approval\",\"approved\":true,\"enabled\":0}");
    ASSERT_TRUE(WaitUntil([&] { return !d.enabled(); }));
    EXPECT_EQ(d.status(), 0u);
    EXPECT_TRUE(d.mediaServerName().isNull());
    EXPECT_EQ(held, 0);

    // A reply without dbStatus counts as obsolete databases.
    d.requestMediaServer();
    ASSERT_EQ(receive(1).size(), 1u);
    reply("{\"msgType\":\"mediaServer\",\"name\":\"Hall server\",\"url\":\"http://127.0.0.1:8080/\"}");
    ASSERT_TRUE(WaitUntil([&] { return d.status() == 2; }));
    EXPECT_FALSE(d.dbsUpToDate());
    EXPECT_EQ(d.mediaServerName(), QStringLiteral("Hall server"));
    EXPECT_EQ(d.mediaServerURL(), QStringLiteral("http://127.0.0.1:8080/"));
    EXPECT_TRUE(log.contains("Received media server url http://127.0.0.1:8080/"));
    EXPECT_EQ(log.count("Databases OBSOLETE"), 1);

    d.requestMediaServer();
    ASSERT_EQ(receive(1).size(), 1u);
    reply("\r\n{\r\n\t\"msgType\" : \"mediaServer\",\r\n\t\"dbStatus\" : true\r\n}\r\n");
    ASSERT_TRUE(WaitUntil([&] { return d.status() == 2; }));
    EXPECT_TRUE(d.dbsUpToDate());
    EXPECT_TRUE(d.mediaServerURL().isNull());
    EXPECT_TRUE(log.contains("Received media server url (null)"));
    EXPECT_EQ(log.count("Databases UP TO DATE"), 1);

    reply("{\"msgType\":\"onHold\"}");
    ASSERT_TRUE(WaitUntil([&] { return d.status() == 1; }));
    EXPECT_EQ(held, 1);
    // requestMediaServer resets the status; approval and the media server stay.
    d.requestMediaServer();
    EXPECT_EQ(d.status(), 0u);
    EXPECT_TRUE(d.approved());
}

TEST_F(DistributorTest, FailedResolutionIsRetriedAndSendsWhatWaited)
{
    env.settings().distributionHost = QString(); // fails at once, without a name server
    Distributor d;
    LogCapture log;
    d.checkIn();
    ASSERT_TRUE(WaitUntil([&] { return log.contains("myCFHostClientCallBack error"); }));
    d.requestMediaServer();
    EXPECT_EQ(d.queuedMessageCount(), 2);
    d.checkOut(); // no address yet: nothing to leave
    EXPECT_FALSE(log.contains("Distributor::sendPacket error -1"));
    // The network "comes back": the next retry resolves and sends both, in order.
    env.settings().distributionHost = QStringLiteral("localhost");
    auto got = receive(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].data().contains("\"checkIn\""));
    EXPECT_TRUE(got[1].data().contains("\"mediaServer?\""));
    EXPECT_EQ(d.queuedMessageCount(), 0);
    // localhost may resolve to ::1 first; the IPv4 address is the one kept.
    uint32_t address = 0;
    uint16_t port = 0;
    ASSERT_TRUE(UDPEndpoint::decodeSocketAddress(d.distServerAddr(), &address, &port));
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(port, peer.localPort());
    // One line per failure, none after the success.
    const int failures = log.count("myCFHostClientCallBack error");
    EXPECT_GE(failures, 1);
    Spin(150);
    EXPECT_EQ(log.count("myCFHostClientCallBack error"), failures);
}

TEST_F(DistributorTest, OnlyTheServersPortAnswersAndOnlyAnAskedMediaServerCounts)
{
    Distributor d;
    d.checkIn();
    ASSERT_EQ(receive(1).size(), 1u);
    LogCapture log;
    // Another local program on the server's address, from a port of its own.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress::LocalHost, 0));
    // The port is part of the text, so these lines can be counted apart from those about the
    // server, which shares the address.
    const std::string strangerLine = "Distributor ignored a datagram from 127.0.0.1:" + std::to_string(stranger.localPort());
    const QByteArray forged = "{\"msgType\":\"mediaServer\",\"name\":\"forged\",\"url\":\"http://127.0.0.1:1/\","
                              "\"dbStatus\":true}";
    reply("{\"msgType\":\"approval\",\"approved\":true,\"enabled\":true}", &stranger);
    reply(forged, &stranger);
    reply("{\"msgType\":\"onHold\"}", &stranger);
    // The server itself, but no media-server request is waiting.
    reply(forged);
    // An approval needs no request. Its enabled flag is the opposite of the stranger's, so the
    // checks below show which of the two was applied.
    reply("{\"msgType\":\"approval\",\"approved\":true,\"enabled\":false}");
    ASSERT_TRUE(WaitUntil([&] { return d.approved(); }));
    EXPECT_FALSE(d.enabled());
    EXPECT_EQ(d.status(), 0u);
    EXPECT_TRUE(d.mediaServerURL().isNull());
    EXPECT_EQ(log.count(strangerLine), 3);
    EXPECT_EQ(log.count("Distributor ignored a mediaServer reply without a request from 127.0.0.1:"
                        + std::to_string(peer.localPort())), 1);

    // While a request waits, the stranger is still ignored and the server's first answer counts once.
    d.requestMediaServer();
    ASSERT_EQ(receive(1).size(), 1u);
    reply(forged, &stranger);
    reply("{\"msgType\":\"mediaServer\",\"name\":\"Hall server\",\"url\":\"http://127.0.0.1:8080/\",\"dbStatus\":true}");
    // The first answer used up the request, so this one is ignored although it comes from the
    // server's own port; the name, the url and the single "Received" line below prove it.
    reply(forged);
    reply("{\"msgType\":\"approval\",\"approved\":true,\"enabled\":true}");
    ASSERT_TRUE(WaitUntil([&] { return d.enabled(); }));
    EXPECT_EQ(d.status(), 2u);
    EXPECT_EQ(d.mediaServerName(), QStringLiteral("Hall server"));
    EXPECT_EQ(d.mediaServerURL(), QStringLiteral("http://127.0.0.1:8080/"));
    EXPECT_EQ(log.count(strangerLine), 4);
    EXPECT_EQ(log.count("Received media server url"), 1);

    // A flood from the stranger is logged a few lines per update, not once each.
    for (int i = 0; i < 100; ++i)
        reply(forged, &stranger);
    reply("{\"msgType\":\"approval\",\"approved\":false,\"enabled\":true}");
    ASSERT_TRUE(WaitUntil([&] { return !d.approved(); }));
    // Six such lines exist before the flood: four for the stranger and two for server replies
    // without a request. The flood therefore adds ten, and the other 90 datagrams share the one
    // closing line, which says "ignores" and so isn't counted here.
    EXPECT_EQ(log.count("Distributor ignored"), 16);
    EXPECT_EQ(log.count("Distributor ignores further datagrams without logging them"), 1);
    EXPECT_EQ(d.mediaServerURL(), QStringLiteral("http://127.0.0.1:8080/"));
}

// The media server's address from a reply reaches the log escaped: a line feed in it starts no line.
TEST_F(DistributorTest, AReceivedAddressReachesTheLogOnOneLine)
{
    Distributor d;
    d.requestMediaServer();
    ASSERT_EQ(receive(1).size(), 1u);
    LogCapture log;
    reply("{\"msgType\":\"mediaServer\",\"url\":\"http://127.0.0.1:9/\nDistributor forged\",\"dbStatus\":true}");
    ASSERT_TRUE(WaitUntil([&] { return d.status() == 2; }));
    EXPECT_TRUE(log.contains("Received media server url http://127.0.0.1:9/\\x0aDistributor forged"));
    for (const std::string &line : log.lines())
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}
