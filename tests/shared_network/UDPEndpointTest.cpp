/*
 * Exercises UDPEndpoint over real loopback sockets: delivery of whole datagrams to a handler,
 * sending to a numeric address or an encoded socket address, and a bind that fails. The tests bind
 * port 0, so the system picks free ports, and a plain QUdpSocket plays the other end. Datagrams
 * arrive some time after they are sent, so results are waited for with WaitUntil before they are
 * checked.
 */
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "Log.h"
#include "TestSupport.h"
#include "UDPEndpoint.h"

namespace {
struct Frame
{
    uint32_t srcAddr;
    uint16_t srcPort;
    uint32_t destAddr;
    uint16_t destPort;
    QByteArray data;
};

class Recorder : public UDPEndpointHandler
{
public:
    void handleUDPFrame(uint32_t srcAddr, uint16_t srcPort, uint32_t destAddr, uint16_t destPort,
                        const QByteArray &data) override
    {
        frames.push_back({srcAddr, srcPort, destAddr, destPort, data});
    }
    std::vector<Frame> frames;
};

constexpr uint32_t kLoopback = 0x7F000001;
}

TEST(UDPEndpoint, ReceivesWholeDatagramsWithAddresses)
{
    // Declared before the endpoint, so it is destroyed after it and the endpoint's handler pointer
    // stays valid.
    Recorder recorder;
    auto endpoint = UDPEndpoint::createWithHandler(&recorder, 0);
    ASSERT_TRUE(endpoint);
    ASSERT_TRUE(endpoint->socketRef());
    EXPECT_EQ(endpoint->handler(), &recorder);
    EXPECT_NE(endpoint->localPort(), 0);

    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    // Close to the 65507 bytes that an IPv4 datagram can carry, to show that a large one arrives
    // as a single frame.
    const QByteArray big(60000, 'x');
    peer.writeDatagram(QByteArray("first"), QHostAddress::LocalHost, endpoint->localPort());
    peer.writeDatagram(big, QHostAddress::LocalHost, endpoint->localPort());
    ASSERT_TRUE(WaitUntil([&] { return recorder.frames.size() == 2; }));
    for (const Frame &f : recorder.frames) {
        EXPECT_EQ(f.srcAddr, kLoopback);
        EXPECT_EQ(f.srcPort, peer.localPort());
        EXPECT_EQ(f.destAddr, 0u);
        EXPECT_EQ(f.destPort, endpoint->localPort());
    }
    EXPECT_EQ(recorder.frames[0].data, QByteArray("first"));
    EXPECT_EQ(recorder.frames[1].data, big);
}

TEST(UDPEndpoint, SendsToAddressAndSocketAddress)
{
    auto endpoint = UDPEndpoint::createWithHandler(nullptr, 0);
    ASSERT_TRUE(endpoint);
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    endpoint->sendToIPAddr(kLoopback, peer.localPort(), QByteArray("one"));
    endpoint->sendTo(UDPEndpoint::socketAddress(kLoopback, peer.localPort()), QByteArray("two"));
    // Five bytes are no socket address, so this send must put nothing on the wire.
    endpoint->sendTo(QByteArray("short"), QByteArray("dropped"));
    std::vector<QNetworkDatagram> got;
    ASSERT_TRUE(WaitUntil([&] {
        while (peer.hasPendingDatagrams())
            got.push_back(peer.receiveDatagram());
        return got.size() >= 2;
    }));
    // The wait above ends at two datagrams; this pause and the second drain let a wrongly sent
    // third one show up before the exact count.
    Spin(50);
    while (peer.hasPendingDatagrams())
        got.push_back(peer.receiveDatagram());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data(), QByteArray("one"));
    EXPECT_EQ(got[1].data(), QByteArray("two"));
    EXPECT_EQ(got[0].senderPort(), endpoint->localPort());

    // Without a handler, arriving datagrams are dropped and the endpoint keeps working.
    peer.writeDatagram(QByteArray("ignored"), QHostAddress::LocalHost, endpoint->localPort());
    Spin(50);
    endpoint->sendToIPAddr(kLoopback, peer.localPort(), QByteArray("three"));
    ASSERT_TRUE(WaitUntil([&] { return peer.hasPendingDatagrams(); }));
    EXPECT_EQ(peer.receiveDatagram().data(), QByteArray("three"));

    uint32_t address = 0;
    uint16_t port = 0;
    EXPECT_TRUE(UDPEndpoint::decodeSocketAddress(UDPEndpoint::socketAddress(0x0A000001, 12422), &address, &port));
    EXPECT_EQ(address, 0x0A000001u);
    EXPECT_EQ(port, 12422);
}

TEST(UDPEndpoint, PortInUseFailsWithBindError)
{
    auto first = UDPEndpoint::createWithHandler(nullptr, 0);
    ASSERT_TRUE(first);
    LogCapture log;
    // The first endpoint still holds the port, so this bind must fail; 98 is EADDRINUSE on Linux.
    auto second = UDPEndpoint::createWithHandler(nullptr, first->localPort());
    EXPECT_FALSE(second);
    EXPECT_TRUE(log.contains("UDPEndpoint bind Error 98"));

    auto bound = UDPEndpoint::createWithHandler(nullptr, 0, kLoopback);
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->localAddress(), kLoopback);
}
