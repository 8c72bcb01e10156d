#include "UDPEndpoint.h"

#include "Log.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

std::unique_ptr<UDPEndpoint> UDPEndpoint::createWithHandler(UDPEndpointHandler *handler, uint16_t port,
                                                            uint32_t bindAddress)
{
    // The native socket is made here so that a failed bind reports its error number.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
    if (fd < 0) {
        if (errno != 0)
            Log("UDPEndpoint bind Error %d", errno);
        return nullptr;
    }
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(bindAddress);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != 0)
            Log("UDPEndpoint bind Error %d", error);
        return nullptr;
    }
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);

    std::unique_ptr<UDPEndpoint> endpoint(new UDPEndpoint);
    endpoint->mHandler = handler;
    endpoint->mLocalPort = ntohs(local.sin_port);
    endpoint->mLocalAddress = ntohl(local.sin_addr.s_addr);
    auto *socket = new QUdpSocket(endpoint.get());
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::BoundState, QIODevice::ReadWrite)) {
        Log("UDPEndpoint ERRORS IN initWithHandler");
        delete socket;
        ::close(fd);
        return endpoint;
    }
    endpoint->mSocketRef = socket;
    connect(socket, &QUdpSocket::readyRead, endpoint.get(), &UDPEndpoint::readPending);
    return endpoint;
}

UDPEndpoint::~UDPEndpoint()
{
    if (mSocketRef) {
        mSocketRef->disconnect(this);
        mSocketRef->close();
    }
}

void UDPEndpoint::readPending()
{
    while (mSocketRef && mSocketRef->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = mSocketRef->receiveDatagram();
        if (!datagram.isValid())
            break;
        if (!mHandler)
            continue;
        bool ok = false;
        const uint32_t source = datagram.senderAddress().toIPv4Address(&ok);
        mHandler->handleUDPFrame(ok ? source : 0, static_cast<uint16_t>(datagram.senderPort()), mLocalAddress,
                                 mLocalPort, datagram.data());
    }
}

QByteArray UDPEndpoint::socketAddress(uint32_t address, uint16_t port)
{
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return QByteArray(reinterpret_cast<const char *>(&sa), sizeof sa);
}

bool UDPEndpoint::decodeSocketAddress(const QByteArray &sockaddr, uint32_t *address, uint16_t *port)
{
    if (sockaddr.size() < qsizetype(sizeof(sockaddr_in)))
        return false;
    sockaddr_in sa;
    std::memcpy(&sa, sockaddr.constData(), sizeof sa);
    if (sa.sin_family != AF_INET)
        return false;
    if (address)
        *address = ntohl(sa.sin_addr.s_addr);
    if (port)
        *port = ntohs(sa.sin_port);
    return true;
}

void UDPEndpoint::sendTo(const QByteArray &sockaddr, const QByteArray &data)
{
    uint32_t address = 0;
    uint16_t port = 0;
    if (decodeSocketAddress(sockaddr, &address, &port))
        sendToIPAddr(address, port, data);
}

void UDPEndpoint::sendToIPAddr(uint32_t address, uint16_t port, const QByteArray &data)
{
    if (mSocketRef)
        mSocketRef->writeDatagram(data, QHostAddress(address), port);
}
