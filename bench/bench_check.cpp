// The update check of a generated library of 100,000 records (media and marker files on disk), from
// checkUpdatedMediaFiles to done, next to a plain loop of two threads doing the same stats and marker-file
// reads; warm cache and cold (the page cache dropped before each iteration, as root). Reports the
// process's peak memory during the check.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <malloc.h>
#include <memory>
#include <thread>

#include "App.h"
#include "LibraryListing.h"
#include "MediaBenchLibrary.h"
#include "MediaMgr.h"
#include "UpdateMediaWinCon.h"

namespace {
constexpr int kRecords = 100000;

struct Setup
{
    bench::Library library{kRecords};
    std::unique_ptr<App> app;
    Setup()
    {
        LogSetSyslog(false);
        LogSetMirror(false);
        app = std::make_unique<App>();
        mediaMgr->indexFile()->load();
        // What setting up freed goes back to the system, so that the peak measured is the check's.
        malloc_trim(0);
    }
};

Setup &TheSetup()
{
    static Setup setup;
    return setup;
}

void RunCheck()
{
    QEventLoop loop;
    QObject::connect(updateMediaWinCon, &UpdateMediaWinCon::checkCompleted, &loop, &QEventLoop::quit);
    updateMediaWinCon->checkUpdatedMediaFiles();
    if (!updateMediaWinCon->done())
        loop.exec();
}

// What the check must at least do: stat every media file and read every marker file, on two threads.
void PlainLoop(const std::vector<std::string> &media, const std::vector<std::string> &markers, size_t *bytes)
{
    size_t totals[2] = {0, 0};
    auto work = [&](size_t from, size_t to, size_t *total) {
        char buffer[4096];
        for (size_t i = from; i < to; ++i) {
            struct stat st;
            if (::stat(media[i].c_str(), &st) == 0)
                *total += size_t(st.st_size);
            const int fd = ::open(markers[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ssize_t n;
                while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                    *total += size_t(n);
                ::close(fd);
            }
        }
    };
    const size_t half = media.size() / 2;
    std::thread a(work, 0, half, &totals[0]);
    std::thread b(work, half, media.size(), &totals[1]);
    a.join();
    b.join();
    *bytes = totals[0] + totals[1];
}

void BM_Check(benchmark::State &state)
{
    Setup &s = TheSetup();
    const bool cold = state.range(0) != 0;
    if (!cold)
        RunCheck();
    // What earlier benchmarks of this run freed goes back first, so the peak is the check's own.
    malloc_trim(0);
    bench::ResetPeakRSS();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            if (!bench::DropCaches()) {
                state.SkipWithError("dropping the page cache needs root");
                break;
            }
            state.ResumeTiming();
        }
        RunCheck();
    }
    state.counters["peakRSS_MiB"] = double(bench::PeakRSSKiB()) / 1024.0;
    state.counters["records"] = double(mediaMgr->files().size());
    state.counters["listed"] = double(updateMediaWinCon->updatedFiles().size());
    state.counters["toDelete"] = double(updateMediaWinCon->deleteFilesCount());
    (void)s;
}

void BM_PlainLoop(benchmark::State &state)
{
    Setup &s = TheSetup();
    const bool cold = state.range(0) != 0;
    size_t bytes = 0;
    if (!cold)
        PlainLoop(s.library.mediaPaths, s.library.markerPaths, &bytes);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            if (!bench::DropCaches()) {
                state.SkipWithError("dropping the page cache needs root");
                break;
            }
            state.ResumeTiming();
        }
        PlainLoop(s.library.mediaPaths, s.library.markerPaths, &bytes);
        benchmark::DoNotOptimize(bytes);
    }
}
}

// The part of the check before the first checker starts: both trees listed, directories and hidden entries
// sorted out.
void BM_ListBothTrees(benchmark::State &state)
{
    Setup &s = TheSetup();
    PathList paths;
    for (auto _ : state) {
        const QList<ListedEntry> media = DeepListing(s.library.mediaDir);
        const QList<ListedEntry> markers = DeepListing(s.library.markerDir);
        ListVisibleFiles(s.library.mediaDir, media, s.library.markerDir, markers, paths);
        benchmark::DoNotOptimize(paths.count());
    }
    state.counters["entries"] = double(paths.count());
}

BENCHMARK(BM_ListBothTrees)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlainLoop)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Check)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
