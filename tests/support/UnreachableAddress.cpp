/*
 * Makes [::1] at one port swallow connection attempts by keeping a listener whose accept queue is
 * already full. hold() opens the listener, connects one filler socket to it and waits until the
 * kernel counts that connection as queued. Nothing accepts it, so both descriptors must stay open
 * for as long as the address is to be unreachable.
 */
#include "UnreachableAddress.h"

#include <QDeadlineTimer>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
sockaddr_in6 LoopbackSix(quint16 port)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(port);
    return a;
}

// Reads errno, so it has to run before release(), whose close() calls may change it.
QString ErrnoText(const char *what) { return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno))); }
}

UnreachableAddress::~UnreachableAddress() { release(); }

void UnreachableAddress::release()
{
    if (mFiller >= 0)
        ::close(mFiller);
    if (mListener >= 0)
        ::close(mListener);
    mFiller = mListener = -1;
    mPort = 0;
}

bool UnreachableAddress::hold(quint16 port)
{
    release();
    mError.clear();
    mListener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mListener < 0) {
        mError = ErrnoText("IPv6 socket");
        return false;
    }
    const int one = 1;
    ::setsockopt(mListener, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 a = LoopbackSix(port);
    // A backlog of 0 holds one finished handshake; the next SYN finds the queue full and is dropped.
    if (::bind(mListener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(mListener, 0) != 0) {
        mError = ErrnoText("[::1] listen");
        release();
        return false;
    }
    mFiller = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The socket is non-blocking, so EINPROGRESS is a normal answer while the handshake runs.
    if (mFiller < 0 || (::connect(mFiller, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS)) {
        mError = ErrnoText("[::1] connect");
        release();
        return false;
    }
    // Full once the filler's handshake sits in the queue: the listener's TCP_INFO counts it.
    QDeadlineTimer deadline(5000);
    for (;;) {
        tcp_info info{};
        socklen_t len = sizeof info;
        // For a listening socket Linux reports the queue's length in tcpi_unacked and its backlog
        // in tcpi_sacked: one queued connection against a backlog of 0 gives 1 > 0.
        if (::getsockopt(mListener, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_unacked > info.tcpi_sacked)
            break;
        if (deadline.hasExpired()) {
            mError = QStringLiteral("[::1] accept queue did not fill");
            release();
            return false;
        }
        QThread::msleep(1);
    }
    mPort = port;
    return true;
}

QString UnreachableAddress::resolveEntry(const QString &host, const QString &reachable) const
{
    return QStringLiteral("%1:%2:%3,%4").arg(host, QString::number(mPort), address(), reachable);
}
