// A flood from one source address against the real zelvo-distserver while installations at other addresses
// ask as they do: one thread on a core of its own (--flood-core, default 0; the server and the installations
// run on the other cores allowed) sends check-ins from 127.0.0.2 as fast as it can; 40 installations
// (127.0.0.10 and on) each send a check-in and a media-server request every 6 s (20 datagrams a minute,
// more than a real one sends) and time the answer. Reported: what the installations lost and their p50/p99,
// what the flood got answered, the server's CPU, datagrams the kernel dropped for a full receive buffer,
// and the log's growth during the flood (lines, bytes, and lines a second of the flooding source, over the
// whole run and after its first 10 s).
//
// With --nat N, N installations more sit behind one address (127.0.0.5, a hall or carrier-grade NAT), each on a
// port of its own, and each runs one whole update (check-in, two media-server requests, the report, the
// check-out) starting at a moment spread over the first --nat-spread seconds (default 60), resending as the
// client does (1, 2, 4, 8 s, then every 15 s); a run whose request goes unanswered for 60 s is lost.
// --flood-from-nat sends the flood from another port of that same address.
//
//   bench_distflood [--seconds S] [--flood-core N] [--source-rate N] [--debug] [--no-flood]
//                   [--nat N] [--nat-spread S] [--flood-from-nat] [--address-rate N]
//
// --source-rate 0 --debug is the server as it was before the limit per source (no limit, every datagram
// whole in the log), for comparison.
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
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Hash.h"
#include "JSONNode.h"
#include "TestSupport.h"

namespace {
using Clock = std::chrono::steady_clock;

QByteArray Request(const char *type, const QString &uuid, const QStringList &hashes)
{
    auto r = JSONNode::createRoot();
    r->addString(QString::fromLatin1(type), QStringLiteral("msgType"));
    r->addString(uuid, QStringLiteral("uuid"));
    r->addString(QStringLiteral("Hall of the bench"), QStringLiteral("congregationName"));
    r->addString(QStringLiteral("Bench system"), QStringLiteral("systemName"));
    r->addString(QStringLiteral("KH  "), QStringLiteral("systemType"));
    r->addString(QStringLiteral("ASL"), QStringLiteral("languageAbbrev"));
    const char *members[4] = {"languagesHash", "publicationsHash", "bibleHash", "lookupHash"};
    for (int i = 0; i < hashes.size() && i < 4; ++i)
        r->addString(hashes[i], QString::fromLatin1(members[i]));
    QByteArray packed;
    r->pack(packed);
    return packed;
}

int SocketFrom(uint32_t from, uint16_t serverPort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(from);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(serverPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    return fd;
}

double CpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return fields.size() > 12 ? double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK)) : 0;
}

// Lines about the flooding address (its own, or the shared one behind which installations answer too: then
// the lines of dropping and counting only).
int FloodLines(const QByteArray &text, bool shared)
{
    int n = 0;
    for (const QByteArray &line : text.split('\n'))
        n += shared ? line.contains("from 127.0.0.5: more than") || line.contains("datagrams from 127.0.0.5 in")
                    : line.contains("127.0.0.2:") || line.contains("127.0.0.2 ");
    return n;
}

// Udp RcvbufErrors of /proc/net/snmp: datagrams the kernel dropped because a socket's buffer was full.
long ReceiveBufferErrors()
{
    QFile f(QStringLiteral("/proc/net/snmp"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    QList<QByteArray> names;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.startsWith("Udp: "))
            continue;
        const QList<QByteArray> fields = line.split(' ');
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        for (int i = 0; i < fields.size() && i < names.size(); ++i)
            if (names[i] == "RcvbufErrors")
                return fields[i].toLong();
    }
    return 0;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    double seconds = 60;
    int floodCore = 0;
    QString sourceRate = QStringLiteral("30");
    QString addressRate;
    bool debug = false, noFlood = false, floodFromNat = false;
    int natInstallations = 0;
    double natSpread = 60;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--flood-core" && i + 1 < argc)
            floodCore = std::atoi(argv[++i]);
        else if (a == "--source-rate" && i + 1 < argc)
            sourceRate = QString::fromLatin1(argv[++i]);
        else if (a == "--address-rate" && i + 1 < argc)
            addressRate = QString::fromLatin1(argv[++i]);
        else if (a == "--debug")
            debug = true;
        else if (a == "--no-flood")
            noFlood = true;
        else if (a == "--nat" && i + 1 < argc)
            natInstallations = std::atoi(argv[++i]);
        else if (a == "--nat-spread" && i + 1 < argc)
            natSpread = std::atof(argv[++i]);
        else if (a == "--flood-from-nat")
            floodFromNat = true;
    }

    TestEnv env;
    const QString library = env.path(QStringLiteral("library"));
    const QStringList paths = {library + QStringLiteral("/KH/Languages.xml"), library + QStringLiteral("/KH/ASL/Databases/Publications.xml"),
                               library + QStringLiteral("/KH/ASL/Databases/Bible.xml"), library + QStringLiteral("/KH/ASL/Databases/Lookup.xml")};
    QStringList hashes;
    for (const QString &p : paths) {
        const QByteArray content = "<rootElement>" + QFileInfo(p).fileName().toUtf8() + "</rootElement>\n";
        WriteFile(p, content);
        hashes << Hash::hashSHA256ForData(content);
    }
    const QString log = env.path(QStringLiteral("distserver.log"));
    QStringList args = {QStringLiteral("--library"), library, QStringLiteral("--approve-all"), QStringLiteral("--media-url"),
                        QStringLiteral("http://127.0.0.1:9/media/"), QStringLiteral("--port"), QStringLiteral("0"),
                        QStringLiteral("--log"), log, QStringLiteral("--source-rate"), sourceRate};
    if (debug)
        args << QStringLiteral("--debug");
    if (!addressRate.isEmpty())
        args << QStringLiteral("--address-rate") << addressRate;
    // The flood has its core to itself; the server and the installations share the others allowed.
    cpu_set_t others;
    CPU_ZERO(&others);
    sched_getaffinity(0, sizeof others, &others);
    if (CPU_COUNT(&others) > 1)
        CPU_CLR(floodCore, &others);
    QProcess server;
    server.setChildProcessModifier([others] { sched_setaffinity(0, sizeof others, &others); });
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(BinaryDir() + QStringLiteral("/src/distserver/zelvo-distserver"), args);
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatch m;
    for (int i = 0; i < 1000 && !(m = listening.match(QString::fromUtf8(ReadFile(log)))).hasMatch(); ++i)
        QThread::msleep(10);
    if (!m.hasMatch()) {
        std::fprintf(stderr, "zelvo-distserver did not start\n");
        return 1;
    }
    const uint16_t port = uint16_t(m.captured(1).toUInt());

    constexpr uint32_t kNatAddress = 0x7F000005;
    std::atomic<bool> stop{false};
    std::atomic<long> floodSent{0}, floodAnswered{0};
    // The flood: one thread, one core, one source.
    std::thread flood([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(floodCore, &set);
        sched_setaffinity(0, sizeof set, &set);
        const int fd = SocketFrom(floodFromNat ? kNatAddress : 0x7F000002, port);
        const QByteArray request = Request("checkIn", QStringLiteral("02:00:00:00:00:02"), {});
        char buffer[2048];
        while (!noFlood && !stop.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 64; ++i)
                if (::send(fd, request.constData(), size_t(request.size()), MSG_DONTWAIT) > 0)
                    floodSent.fetch_add(1, std::memory_order_relaxed);
            while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
                floodAnswered.fetch_add(1, std::memory_order_relaxed);
        }
        ::close(fd);
    });

    // The installations: each a check-in and a media-server request every 2 s, spread over the 2 s.
    constexpr int kInstallations = 40;
    std::vector<std::vector<double>> latencies(kInstallations);
    std::vector<long> lost(kInstallations, 0), asked(kInstallations, 0);
    std::vector<std::thread> installations;
    const auto began = Clock::now();
    const double cpuBefore = CpuSeconds(server.processId());
    const long overflowsBefore = ReceiveBufferErrors();
    const qint64 logBefore = QFileInfo(log).size();
    const int linesBefore = int(ReadFile(log).count('\n'));
    for (int i = 0; i < kInstallations; ++i) {
        installations.emplace_back([&, i] {
            sched_setaffinity(0, sizeof others, &others);
            const int fd = SocketFrom(0x7F00000A + uint32_t(i), port);
            timeval timeout = {1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            const QString uuid = QStringLiteral("02:00:00:00:01:%1").arg(i, 2, 16, QLatin1Char('0'));
            const QByteArray requests[2] = {Request("checkIn", uuid, {}), Request("mediaServer?", uuid, hashes)};
            std::this_thread::sleep_for(std::chrono::milliseconds(6000 * i / kInstallations));
            char buffer[2048];
            for (auto next = Clock::now(); !stop.load(); next += std::chrono::seconds(6)) {
                std::this_thread::sleep_until(next);
                for (const QByteArray &r : requests) {
                    const auto t0 = Clock::now();
                    ::send(fd, r.constData(), size_t(r.size()), 0);
                    ++asked[size_t(i)];
                    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) {
                        ++lost[size_t(i)];
                        continue;
                    }
                    latencies[size_t(i)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                }
            }
            ::close(fd);
        });
    }
    // The installations behind one address: one whole update each, with the client's resends.
    std::vector<std::thread> natRuns;
    std::vector<double> natDurations(size_t(natInstallations), -1);
    std::vector<int> natResends(size_t(natInstallations), 0);
    for (int i = 0; i < natInstallations; ++i) {
        natRuns.emplace_back([&, i] {
            sched_setaffinity(0, sizeof others, &others);
            const int fd = SocketFrom(kNatAddress, port);
            const QString uuid = QStringLiteral("02:00:00:00:%1:%2").arg(2 + i / 256, 2, 16, QLatin1Char('0'))
                                     .arg(i % 256, 2, 16, QLatin1Char('0'));
            QStringList stale = hashes;
            stale[3] = Hash::hashSHA256ForData(QByteArray("an older Lookup.xml"));
            const struct
            {
                QByteArray request;
                bool answered;
            } steps[] = {
                {Request("checkIn", uuid, {}), true},
                {Request("mediaServer?", uuid, stale), true},
                {Request("mediaServer?", uuid, hashes), true},
                {Request("setUpToDate", uuid, {}), false},
                {Request("checkOut", uuid, {}), false},
            };
            std::this_thread::sleep_for(std::chrono::duration<double>(natSpread * i / std::max(1, natInstallations)));
            const auto start = Clock::now();
            char buffer[2048];
            for (const auto &step : steps) {
                ::send(fd, step.request.constData(), size_t(step.request.size()), 0);
                if (!step.answered)
                    continue;
                bool answered = false;
                double waited = 0;
                for (int resend = 0; !answered && waited < 60; ++resend) {
                    const double pause = resend < 4 ? double(1 << resend) : 15;
                    timeval timeout = {long(pause), 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
                    if (::recv(fd, buffer, sizeof buffer, 0) > 0) {
                        answered = true;
                        break;
                    }
                    waited += pause;
                    if (waited < 60) {
                        ::send(fd, step.request.constData(), size_t(step.request.size()), 0);
                        ++natResends[size_t(i)];
                    }
                }
                if (!answered) {
                    ::close(fd);
                    return;
                }
            }
            natDurations[size_t(i)] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            ::close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const int floodLinesAt10 = FloodLines(ReadFile(log), floodFromNat);
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, seconds - 10)));
    for (auto &t : natRuns)
        t.join();
    stop = true;
    flood.join();
    for (auto &t : installations)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    const double cpu = CpuSeconds(server.processId()) - cpuBefore;
    const QByteArray text = ReadFile(log);
    const qint64 logBytes = QFileInfo(log).size() - logBefore;
    const int lines = int(text.count('\n')) - linesBefore;
    const int floodLines = FloodLines(text, floodFromNat);
    const long overflows = ReceiveBufferErrors() - overflowsBefore;
    server.terminate();
    server.waitForFinished(10000);

    std::vector<double> all;
    long lostAll = 0, askedAll = 0;
    for (int i = 0; i < kInstallations; ++i) {
        all.insert(all.end(), latencies[size_t(i)].begin(), latencies[size_t(i)].end());
        lostAll += lost[size_t(i)];
        askedAll += asked[size_t(i)];
    }
    const double p99 = Percentile(all, 0.99);
    std::printf("source-rate %s%s%s, %.1f s, %s\n", qPrintable(sourceRate),
                addressRate.isEmpty() ? "" : qPrintable(QStringLiteral(" address-rate %1").arg(addressRate)),
                debug ? " --debug" : "", elapsed,
                noFlood ? "no flood" : qPrintable(QStringLiteral("flood on core %1").arg(floodCore)));
    std::printf("flood: %.0f datagrams/s sent, %.1f answered/s\n", double(floodSent) / elapsed, double(floodAnswered) / elapsed);
    std::printf("installations: %ld asked, %ld lost, p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", askedAll, lostAll,
                Percentile(all, 0.5), p99, Percentile(all, 1.0));
    std::printf("server CPU %.2f s (%.0f %% of one core)\n", cpu, 100 * cpu / elapsed);
    std::printf("kernel: %ld datagrams dropped for a full receive buffer\n", overflows);
    std::printf("log: %d lines, %.1f KB (%.1f KB/s); lines of the flooding source %.2f a second, %.2f after the first 10 s\n",
                lines, double(logBytes) / 1024, double(logBytes) / 1024 / elapsed, double(floodLines) / elapsed,
                double(floodLines - floodLinesAt10) / std::max(1.0, elapsed - 10));
    std::vector<double> natDone;
    long natResent = 0;
    for (int i = 0; i < natInstallations; ++i) {
        if (natDurations[size_t(i)] >= 0)
            natDone.push_back(natDurations[size_t(i)]);
        natResent += natResends[size_t(i)];
    }
    const long natLost = natInstallations - long(natDone.size());
    if (natInstallations > 0)
        std::printf("behind one address: %d installations over %.0f s, %ld runs lost, %ld resends, whole run p50 %.3f ms, "
                    "p99 %.3f ms%s\n",
                    natInstallations, natSpread, natLost, natResent, Percentile(natDone, 0.5), Percentile(natDone, 0.99),
                    floodFromNat ? ", the flood from the same address" : "");
    const bool met = lostAll == 0 && natLost == 0 && p99 <= 5.0 && double(floodLines) / elapsed <= 1.0;
    std::printf("floor (nothing lost, no run lost behind one address, p99 <= 5 ms, <= 1 line a second of the flooding "
                "source): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
