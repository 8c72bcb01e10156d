// Load on the real zelvo-distserver: clients on loopback, each with one request outstanding, send
// "checkIn" and "mediaServer?" datagrams (with the served databases' digests, and with a stale one) and
// time each answer. A library of 100,000 records (Lookup.xml of about 55 MB) and a registry of 100,000
// installations. The kinds of load take turns in every round; the figures are medians of the rounds.
//
//   bench_distserver [--rounds N] [--seconds S] [--registry-lines N] [--records N]
//
// Also: the wait of the first request after a database changed (its digest is taken afresh) and after
// the registry changed (it is read again).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Hash.h"
#include "JSONNode.h"
#include "MediaBenchLibrary.h"
#include "TestSupport.h"

namespace {
using Clock = std::chrono::steady_clock;

// CheckIn carries no digests, Current carries those of the served files, and Stale differs from
// Current in the Lookup.xml digest alone.
enum class Kind { CheckIn, Current, Stale };
const char *KindName(Kind k)
{
    return k == Kind::CheckIn ? "checkIn" : k == Kind::Current ? "mediaServer? current" : "mediaServer? stale";
}

// Spreads the 32 bits of i over the last four octets: 1000 is 0x3E8 and gives 02:00:00:00:03:E8.
// The registry and the requests both take their addresses from here, so the two agree.
QString Mac(int i)
{
    return QStringLiteral("02:00:%1:%2:%3:%4")
        .arg((i >> 24) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((i >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((i >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Except for CheckIn, which ignores them, hashes must hold four digests in the order of the member
// names below.
QByteArray Request(Kind kind, const QString &uuid, const QStringList &hashes)
{
    auto r = JSONNode::createRoot();
    r->addString(kind == Kind::CheckIn ? QStringLiteral("checkIn") : QStringLiteral("mediaServer?"), QStringLiteral("msgType"));
    r->addString(uuid, QStringLiteral("uuid"));
    r->addString(QStringLiteral("Hall of the bench"), QStringLiteral("congregationName"));
    r->addString(QStringLiteral("Bench system"), QStringLiteral("systemName"));
    r->addString(QStringLiteral("KH  "), QStringLiteral("systemType"));
    r->addString(QStringLiteral("ASL"), QStringLiteral("languageAbbrev"));
    if (kind != Kind::CheckIn) {
        const char *members[4] = {"languagesHash", "publicationsHash", "bibleHash", "lookupHash"};
        for (int i = 0; i < 4; ++i) {
            QString h = hashes[i];
            // Index 3 is lookupHash. The replacement has 64 characters, the length of a SHA-256
            // digest in hex, so the request keeps its size and only the comparison turns out
            // differently.
            if (kind == Kind::Stale && i == 3)
                h = QString(64, QLatin1Char('0'));
            r->addString(h, QString::fromLatin1(members[i]));
        }
    }
    QByteArray packed;
    r->pack(packed);
    return packed;
}

// What the reply must hold for the kind of request.
const char *Expected(Kind kind)
{
    // Compared as plain text, spaces around the colon included, so a change in how the server lays
    // out its JSON would count every answer as wrong.
    return kind == Kind::CheckIn ? "\"approved\" : true" : kind == Kind::Current ? "\"dbStatus\" : true" : "\"dbStatus\" : false";
}

// Result of one Load. Wrong answers are still included in the rate and the latencies; lost ones
// are in neither. With no answers at all the figures stay 0.
struct Run
{
    double perSecond = 0;
    double p50Ms = 0, p99Ms = 0;
    long lost = 0, wrong = 0;
};

// Connecting a datagram socket lets send and recv go without an address and makes the kernel pass
// on datagrams from the server alone. The caller closes the descriptor.
int ConnectedSocket(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A receive gives up after one second. Without this a single lost datagram would block its
    // client for good, and the join in Load with it.
    timeval timeout = {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    return fd;
}

// Runs the clients as threads for the given time. Each waits for its answer before it sends again,
// so the number of clients is also the largest number of requests under way, and a slower server
// receives fewer requests.
Run Load(uint16_t port, Kind kind, int clients, double seconds, const QStringList &hashes)
{
    // One slot per client: each thread writes only its own, so no lock is needed, and the totals
    // are read after the join.
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::vector<long> lost(static_cast<size_t>(clients), 0), wrong(static_cast<size_t>(clients), 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const auto began = Clock::now();
    for (int c = 0; c < clients; ++c) {
        // Spreads the clients over the registry: client 15 asks as installation 14955. The
        // remainder keeps the number below 100,000, the default count of registry lines.
        const QByteArray request = Request(kind, Mac(c * 997 % 100000), hashes);
        // The client number and request are copied because both change or end with the loop pass.
        // The rest is taken by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, c, request] {
            const int fd = ConnectedSocket(port);
            char buffer[2048];
            const char *expected = Expected(kind);
            while (!stop.load(std::memory_order_relaxed)) {
                const auto t0 = Clock::now();
                ::send(fd, request.constData(), size_t(request.size()), 0);
                // One byte is kept free for the zero that strstr needs.
                const ssize_t n = ::recv(fd, buffer, sizeof buffer - 1, 0);
                const auto t1 = Clock::now();
                // A timeout or error counts as lost and leaves no latency, so the percentiles
                // describe answered requests only.
                if (n <= 0) {
                    ++lost[size_t(c)];
                    continue;
                }
                buffer[n] = 0;
                if (!std::strstr(buffer, expected))
                    ++wrong[size_t(c)];
                latencies[size_t(c)].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
            ::close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Each thread finishes the exchange it is in before it looks at the flag, which can take up to
    // the receive timeout.
    stop = true;
    for (auto &t : threads)
        t.join();
    // Taken after the join, so the time covers the last answers too and the rate is not overstated
    // by dividing through the nominal seconds.
    const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    std::vector<double> all;
    Run run;
    for (int c = 0; c < clients; ++c) {
        all.insert(all.end(), latencies[size_t(c)].begin(), latencies[size_t(c)].end());
        run.lost += lost[size_t(c)];
        run.wrong += wrong[size_t(c)];
    }
    std::sort(all.begin(), all.end());
    run.perSecond = double(all.size()) / elapsed;
    if (!all.empty()) {
        run.p50Ms = all[all.size() / 2];
        // With 200 answers this is index 198 of the sorted list, the second largest.
        run.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    return run;
}

// Sorts its own copy, so the rounds keep their order for the caller. An even count takes the upper
// of the middle two: 1, 2, 3, 4 gives 3. An empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One request, timed: the wait of the first installation after a change.
double OneRequestMs(uint16_t port, Kind kind, const QStringList &hashes)
{
    const int fd = ConnectedSocket(port);
    // Replaces the one second of ConnectedSocket, since this answer may have to wait for a large
    // file to be read and hashed.
    timeval timeout = {30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const QByteArray request = Request(kind, Mac(1), hashes);
    char buffer[2048];
    // The socket and the request are ready before the clock starts, so the figure is the round
    // trip alone. It is -1 when no answer came.
    const auto t0 = Clock::now();
    ::send(fd, request.constData(), size_t(request.size()), 0);
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    const auto t1 = Clock::now();
    ::close(fd);
    return n > 0 ? std::chrono::duration<double, std::milli>(t1 - t0).count() : -1;
}

// Writes a file beside the target and renames it over the target. The rename is atomic within a
// directory, so the server sees either the old file or the whole new one. When writing fails the
// old file stays in place.
bool Replace(const QString &path, const QByteArray &content)
{
    const QString next = path + QStringLiteral(".next");
    QFile f(next);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    // Closing flushes what QFile still buffers; the rename must not publish a file that lacks its
    // end.
    f.close();
    return ::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) == 0;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 5, registryLines = 100000, records = 100000;
    double seconds = 1.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray a = argv[i];
        if (a == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--registry-lines")
            registryLines = std::atoi(argv[i + 1]);
        else if (a == "--records")
            records = std::atoi(argv[i + 1]);
    }

    bench::Library library(records, false);
    const QString systemDir = library.base + QStringLiteral("/KH");
    const QStringList paths = {systemDir + QStringLiteral("/Languages.xml"), library.databasesDir + QStringLiteral("/Publications.xml"),
                               library.databasesDir + QStringLiteral("/Bible.xml"), library.databasesDir + QStringLiteral("/Lookup.xml")};
    WriteFile(paths[0], "<rootElement><Languages><Language><abbrev>ASL</abbrev></Language></Languages></rootElement>\n");
    WriteFile(paths[1], "<rootElement><Publications><Publication>bk</Publication></Publications></rootElement>\n");
    WriteFile(paths[2], "<rootElement><Books><Book>sg</Book></Books></rootElement>\n");
    QStringList hashes;
    for (const QString &p : paths)
        hashes << Hash::hashSHA256ForData(ReadFile(p));

    const QString registry = library.dir.path() + QStringLiteral("/registry");
    QByteArray text;
    text.reserve(qsizetype(registryLines) * 36);
    for (int i = 0; i < registryLines; ++i)
        text += Mac(i).toLatin1() + " approved enabled\n";
    WriteFile(registry, text);

    const QString log = library.dir.path() + QStringLiteral("/distserver.log");
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(BinaryDir() + QStringLiteral("/src/distserver/zelvo-distserver"),
                 {QStringLiteral("--library"), library.base, QStringLiteral("--registry"), registry, QStringLiteral("--media-url"),
                  QStringLiteral("http://127.0.0.1:9/media/"), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log"), log,
                  // The load comes from one address: neither limit of a source applies.
                  QStringLiteral("--source-rate"), QStringLiteral("0"), QStringLiteral("--address-rate"), QStringLiteral("0")});
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatch m;
    for (int i = 0; i < 1000 && !(m = listening.match(QString::fromUtf8(ReadFile(log)))).hasMatch(); ++i)
        QThread::msleep(10);
    if (!m.hasMatch()) {
        std::fprintf(stderr, "zelvo-distserver did not start\n");
        return 1;
    }
    const uint16_t port = uint16_t(m.captured(1).toUInt());
    // The first answers take the digests and read the registry.
    std::printf("first mediaServer? after start: %.1f ms\n", OneRequestMs(port, Kind::Current, hashes));

    const Kind kinds[] = {Kind::CheckIn, Kind::Current, Kind::Stale};
    const int clientCounts[] = {1, 4, 16};
    // [clients][kind] -> per round
    std::vector<double> rate[3][3], p50[3][3], p99[3][3];
    long lost = 0, wrong = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int ci = 0; ci < 3; ++ci) {
            for (int k = 0; k < 3; ++k) {
                const int kind = (k + r) % 3; // each kind goes first in turn
                const Run run = Load(port, kinds[kind], clientCounts[ci], seconds, hashes);
                rate[ci][kind].push_back(run.perSecond);
                p50[ci][kind].push_back(run.p50Ms);
                p99[ci][kind].push_back(run.p99Ms);
                lost += run.lost;
                wrong += run.wrong;
            }
        }
    }

    std::printf("\n%d records (Lookup.xml %lld bytes), %d registry lines, %d rounds of %.1f s, lost %ld, wrong %ld\n\n",
                records, static_cast<long long>(library.lookupSize), registryLines, rounds, seconds, lost, wrong);
    std::printf("| Clients | Request | Answers/s | p50 | p99 | Rate / checkIn |\n|---|---|---|---|---|---|\n");
    bool floor = lost == 0 && wrong == 0;
    for (int ci = 0; ci < 3; ++ci) {
        const double base = Median(rate[ci][0]);
        for (int k = 0; k < 3; ++k) {
            const double rt = Median(rate[ci][k]);
            std::printf("| %d | %s | %.0f | %.3f ms | %.3f ms | %.2f |\n", clientCounts[ci], KindName(kinds[k]), rt,
                        Median(p50[ci][k]), Median(p99[ci][k]), rt / base);
            if (clientCounts[ci] == 4 && k > 0)
                floor = floor && rt >= 0.8 * base && Median(p99[ci][k]) <= 5.0;
        }
    }

    // After a change: the database replaced, the registry rewritten; the first request waits for them.
    std::vector<double> afterDatabase, afterRegistry;
    const QByteArray lookup = ReadFile(paths[3]);
    for (int r = 0; r < rounds; ++r) {
        Replace(paths[3], lookup);
        afterDatabase.push_back(OneRequestMs(port, Kind::Current, hashes));
        Replace(registry, text);
        afterRegistry.push_back(OneRequestMs(port, Kind::CheckIn, hashes));
    }
    std::printf("\nfirst answer after Lookup.xml changed: %.1f ms; after the registry changed: %.1f ms (medians)\n",
                Median(afterDatabase), Median(afterRegistry));
    std::printf("floor (4 clients: mediaServer? >= 0.8 of checkIn, p99 <= 5 ms, nothing lost or wrong): %s\n",
                floor ? "met" : "NOT met");

    server.terminate();
    server.waitForFinished(10000);
    return floor ? 0 : 1;
}
