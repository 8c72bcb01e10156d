// One IPv4 UDP socket bound to a local port; every datagram goes, whole and with its addresses, to one handler.
#pragma once

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <memory>

class QUdpSocket;

class UDPEndpointHandler
{
public:
    virtual ~UDPEndpointHandler() = default;
    // Addresses and ports in host byte order; destAddr is 0 when the socket is bound to any address.
    virtual void handleUDPFrame(uint32_t srcAddr, uint16_t srcPort, uint32_t destAddr, uint16_t destPort,
                                const QByteArray &data) = 0;
};

class UDPEndpoint : public QObject
{
    Q_OBJECT
public:
    // The bound endpoint, or null (and "UDPEndpoint bind Error %d") when the socket cannot be created or
    // bound. port 0 lets the system choose; bindAddress 0 is any local address. The handler is not owned and
    // may be null (datagrams are then dropped).
    static std::unique_ptr<UDPEndpoint> createWithHandler(UDPEndpointHandler *handler, uint16_t port,
                                                          uint32_t bindAddress = 0);
    ~UDPEndpoint() override;

    // Sends data as one datagram to the IPv4 socket address held in sockaddr (a struct sockaddr_in).
    void sendTo(const QByteArray &sockaddr, const QByteArray &data);
    void sendToIPAddr(uint32_t address, uint16_t port, const QByteArray &data);

    UDPEndpointHandler *handler() const { return mHandler; }
    // Null when wrapping the native socket failed.
    QUdpSocket *socketRef() const { return mSocketRef; }
    uint16_t localPort() const { return mLocalPort; }
    uint32_t localAddress() const { return mLocalAddress; }

    // An IPv4 socket address (struct sockaddr_in as bytes) and back; port and address in host order.
    static QByteArray socketAddress(uint32_t address, uint16_t port);
    static bool decodeSocketAddress(const QByteArray &sockaddr, uint32_t *address, uint16_t *port);

private:
    UDPEndpoint() = default;
    void readPending();

    UDPEndpointHandler *mHandler = nullptr;
    QUdpSocket *mSocketRef = nullptr;
    uint16_t mLocalPort = 0;
    uint32_t mLocalAddress = 0;
};
