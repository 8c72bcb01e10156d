// A 2 GiB file from nginx on loopback, fetched by the Downloader and by curl side by side: throughput of
// each and the peak resident memory of this process while the Downloader runs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <vector>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "Distributor.h"
#include "Downloader.h"
#include "Log.h"
#include "NginxMediaServer.h"
#include "NuvekHelperMgr.h"
#include "SystemConfig.h"
#include "TestSupport.h"

namespace {
constexpr qint64 kFileSize = 2LL * 1024 * 1024 * 1024;
const QString kRelPath = QStringLiteral("KH/ASL/Media/Bible/big.m4v");

struct Setup
{
    TestEnv env;
    NginxMediaServer server;
    std::unique_ptr<NuvekHelperMgr> helper;
    std::unique_ptr<SystemConfig> config;
    std::unique_ptr<Distributor> dist;
    std::unique_ptr<Downloader> loader;
    QString url;
    std::vector<double> curlRates;
    std::vector<double> ourRates;
    std::vector<double> newConnectionRates;
    double peakMiB = 0;
};
Setup *setup = nullptr;

// Kernel counters of this process, in KiB.
long StatusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts a new peak (VmHWM) from the present resident size.
void ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Every run starts with no dirty pages of an earlier one waiting to be written.
void Settle() { sync(); }

class Owner : public DownloaderDelegate
{
public:
    QEventLoop loop;
    bool ok = false;
    void downloadStarted(uint64_t) override {}
    void dataReceived(uint64_t) override {}
    void downloadComplete(uint64_t) override { ok = true; loop.quit(); }
    void downloadFailed(uint64_t) override { loop.quit(); }
};

void BM_Curl(benchmark::State &state)
{
    const QString out = setup->config->tempFilesDir() + QStringLiteral("/curl.m4v");
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    for (auto _ : state) {
        Settle();
        QProcess p;
        QElapsedTimer t;
        t.start();
        // The credential goes through standard input, not the command line.
        p.start(curl, {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-K"), QStringLiteral("-"),
                       QStringLiteral("-o"), out, setup->url});
        p.write("user = \"" + setup->server.user() + ':' + setup->server.password() + "\"\n");
        p.closeWriteChannel();
        p.waitForFinished(-1);
        double seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (p.exitCode() != 0 || QFileInfo(out).size() != kFileSize) {
            state.SkipWithError("curl failed");
            break;
        }
        setup->curlRates.push_back(kFileSize / seconds);
        QFile::remove(out);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// state.range(0): 1 when every download gets a Downloader of its own (a new connection, as curl's), 0 when
// the process's Downloader carries on on its kept-alive connection.
void BM_Downloader(benchmark::State &state)
{
    const QString out = setup->config->tempFilesDir() + QStringLiteral("/big.m4v");
    for (auto _ : state) {
        Settle();
        if (state.range(0))
            setup->loader = std::make_unique<Downloader>();
        Owner owner;
        ResetPeak();
        const long before = StatusKiB("VmRSS:");
        QElapsedTimer t;
        t.start();
        // A media file: its record lists the size (an unlisted file stops at 1 GiB).
        setup->loader->download(setup->url, QStringLiteral("big.m4v"), QString(), &owner, 1, kFileSize);
        owner.loop.exec();
        double seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        const long peak = StatusKiB("VmHWM:");
        if (!owner.ok || QFileInfo(out).size() != kFileSize) {
            state.SkipWithError("download failed");
            break;
        }
        (state.range(0) ? setup->newConnectionRates : setup->ourRates).push_back(kFileSize / seconds);
        setup->peakMiB = std::max(setup->peakMiB, peak / 1024.0);
        state.counters["rss_before_MiB"] = before / 1024.0;
        state.counters["peak_rss_MiB"] = peak / 1024.0;
        QFile::remove(out);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

BENCHMARK(BM_Curl)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Downloader)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    LogSetSyslog(false);
    LogSetMirror(false);
    // The two programs take turns, so that neither gets the quieter moments of the machine.
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    Setup s;
    setup = &s;
    if (!s.server.writeSparseFile(kRelPath, kFileSize) || !s.server.start()) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(s.server.error()));
        return 1;
    }
    s.env.settings().mediaServerUser = QString::fromUtf8(s.server.user());
    s.env.settings().mediaServerPassword = QString::fromUtf8(s.server.password());
    s.helper.reset(NuvekHelperMgr::createWithGroupName(QStringLiteral("kandro-users")));
    QDir().mkpath(s.env.supportDir());
    QDir().mkpath(s.env.path(QStringLiteral("library")));
    s.config = std::make_unique<SystemConfig>();
    s.config->setSystemType(kSystemTypeKH);
    s.config->setLanguageAbbrev(QStringLiteral("ASL"));
    s.config->setBaseDir(s.env.path(QStringLiteral("library")));
    s.config->setupSystemDir();
    s.dist = std::make_unique<Distributor>();
    s.dist->setMediaServerURL(s.server.baseURL());
    s.loader = std::make_unique<Downloader>();
    s.url = s.server.baseURL() + kRelPath;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!s.curlRates.empty() && !s.ourRates.empty()) {
        const double ours = Median(s.ourRates);
        const double curl = Median(s.curlRates);
        const double fresh = s.newConnectionRates.empty() ? 0 : Median(s.newConnectionRates);
        std::printf("median throughput: Downloader %.0f MB/s (new connection each: %.0f MB/s), curl %.0f MB/s, "
                    "ratio %.2f (%.2f); Downloader peak RSS %.1f MiB\n",
                    ours / 1e6, fresh / 1e6, curl / 1e6, ours / curl, fresh / curl, s.peakMiB);
    }
    return 0;
}
