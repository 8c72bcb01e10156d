// A TCP proxy on loopback that holds every chunk it reads for a fixed time before passing it on, in each
// direction: a distant server for the fill benchmark. Usage: zelvo-delay-proxy LISTEN_PORT UPSTREAM_PORT MS
// [SECONDS] [--cut-at BYTES] [--trace FILE]; it prints its port ("listening on 127.0.0.1:PORT") and ends
// after SECONDS (default 3600). --cut-at closes the first connection that has passed BYTES towards the
// client, once (a transfer cut in the middle); --trace writes "MS BYTES" every 100 ms: the bytes clients
// have acknowledged so far (what reached their side, not what waits in the proxy's send buffers). A direction holding 4 MiB reads no more until it has passed some on, so a slow
// client slows the server down as it would without the proxy.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

struct Chunk
{
    Clock::time_point due;
    std::string bytes;
    size_t sent = 0;
};

// One direction of a connection: what was read from `from`, waiting to be written to `to`.
struct Direction
{
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    bool readClosed = false;
    bool writeShut = false;
};

struct Link
{
    Direction up;    // client -> server
    Direction down;  // server -> client
    unsigned long long passedDown = 0;
};

constexpr size_t kMaxHeld = 4u << 20;

unsigned long long Acked(int fd)
{
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return 0;
    return info.tcpi_bytes_acked;
}

size_t Held(const Direction &d)
{
    size_t n = 0;
    for (const Chunk &c : d.queue)
        n += c.bytes.size() - c.sent;
    return n;
}

int Listen(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        std::perror("zelvo-delay-proxy: listen");
        std::exit(1);
    }
    return fd;
}

int ConnectUpstream(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Configure(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}
}

int main(int argc, char **argv)
{
    std::vector<const char *> args;
    unsigned long long cutAt = 0;
    FILE *trace = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cut-at") == 0 && i + 1 < argc)
            cutAt = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc)
            trace = std::fopen(argv[++i], "w");
        else
            args.push_back(argv[i]);
    }
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: zelvo-delay-proxy LISTEN_PORT UPSTREAM_PORT MS [SECONDS] [--cut-at BYTES] [--trace FILE]\n");
        return 2;
    }
    const int listenPort = std::atoi(args[0]);
    const int upstreamPort = std::atoi(args[1]);
    const auto hold = std::chrono::milliseconds(std::atoi(args[2]));
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(args.size() > 3 ? std::atoi(args[3]) : 3600);
    unsigned long long passedDown = 0;
    unsigned long long ackedClosed = 0;   // by the clients of links already closed
    auto nextTrace = start;
    const int listener = Listen(listenPort);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &len);
    std::printf("listening on 127.0.0.1:%d\n", ntohs(bound.sin_port));
    std::fflush(stdout);

    std::vector<std::unique_ptr<Link>> links;
    std::vector<char> buffer(256 * 1024);
    while (Clock::now() < end) {
        std::vector<pollfd> fds;
        std::vector<Direction *> owners;  // per fd entry: the direction it reads for (null: the listener)
        fds.push_back({listener, POLLIN, 0});
        owners.push_back(nullptr);
        Clock::time_point next = end;
        for (auto &link : links)
            for (Direction *d : {&link->up, &link->down}) {
                if (!d->readClosed && Held(*d) < kMaxHeld) {
                    fds.push_back({d->from, POLLIN, 0});
                    owners.push_back(d);
                }
                if (!d->queue.empty() && d->queue.front().due < next)
                    next = d->queue.front().due;
            }
        if (trace && nextTrace < next)
            next = nextTrace;
        // A full queue waits for its client: look again soon.
        for (auto &link : links)
            for (Direction *d : {&link->up, &link->down})
                if (!d->readClosed && Held(*d) >= kMaxHeld)
                    next = std::min(next, Clock::now() + std::chrono::milliseconds(1));
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        ::poll(fds.data(), nfds_t(fds.size()), int(std::max<long long>(0, std::min<long long>(wait + 1, 1000))));
        const Clock::time_point now = Clock::now();
        if (trace && now >= nextTrace) {
            unsigned long long acked = ackedClosed;
            for (auto &link : links)
                acked += Acked(link->down.to);
            std::fprintf(trace, "%lld %llu\n",
                         (long long)std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count(), acked);
            std::fflush(trace);
            nextTrace += std::chrono::milliseconds(100);
        }

        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = ConnectUpstream(upstreamPort);
                if (server < 0) {
                    ::close(client);
                } else {
                    Configure(client);
                    Configure(server);
                    auto link = std::make_unique<Link>();
                    link->up.from = client;
                    link->up.to = server;
                    link->down.from = server;
                    link->down.to = client;
                    links.push_back(std::move(link));
                }
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Direction *d = owners[i];
            const ssize_t got = ::read(d->from, buffer.data(), buffer.size());
            if (got > 0)
                d->queue.push_back({now + hold, std::string(buffer.data(), size_t(got)), 0});
            else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                d->readClosed = true;
        }
        // Pass on what has been held long enough, in order.
        for (auto &link : links)
            for (Direction *d : {&link->up, &link->down}) {
                while (!d->queue.empty() && d->queue.front().due <= now) {
                    Chunk &c = d->queue.front();
                    size_t len = c.bytes.size() - c.sent;
                    const bool down = d == &link->down;
                    if (down && cutAt && link->passedDown + len >= cutAt)
                        len = size_t(cutAt - link->passedDown);
                    const ssize_t put = len ? ::send(d->to, c.bytes.data() + c.sent, len, MSG_NOSIGNAL) : 0;
                    if (down && put > 0) {
                        link->passedDown += (unsigned long long)put;
                        passedDown += (unsigned long long)put;
                    }
                    if (down && cutAt && link->passedDown >= cutAt) {
                        // Cut once: both sides see the connection end in the middle of the body.
                        cutAt = 0;
                        link->up.queue.clear();
                        link->down.queue.clear();
                        link->up.readClosed = link->down.readClosed = true;
                        link->up.writeShut = link->down.writeShut = true;
                        break;
                    }
                    if (put < 0) {
                        if (errno == EAGAIN)
                            break;
                        d->queue.clear();
                        d->readClosed = true;
                        break;
                    }
                    c.sent += size_t(put);
                    if (c.sent < c.bytes.size())
                        break;
                    d->queue.pop_front();
                }
                if (d->readClosed && d->queue.empty() && !d->writeShut) {
                    ::shutdown(d->to, SHUT_WR);
                    d->writeShut = true;
                }
            }
        // A link whose both directions are over is closed.
        for (size_t i = 0; i < links.size();) {
            Link &l = *links[i];
            if (l.up.writeShut && l.down.writeShut) {
                ackedClosed += Acked(l.down.to);
                ::close(l.up.from);
                ::close(l.up.to);
                links.erase(links.begin() + long(i));
            } else {
                ++i;
            }
        }
    }
    return 0;
}
