// Loading a 100,000-record Lookup.xml into media file records (XMLFile load and the records' loadXML, as
// the sequencer does it, with its parse options), next to the bare pugixml parse of the same file with the
// same options.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include "MediaBenchLibrary.h"
#include "MediaFileRep.h"
#include "NuvekHelperMgr.h"
#include "XMLFile.h"

namespace {
constexpr int kRecords = 100000;

bench::Library &TheLibrary()
{
    // Built on the first call and kept until the program exits. Both cases call this before their
    // loops, so making the library is never timed, and it isn't repeated when the benchmark
    // library calls a case again with more iterations.
    static bench::Library library(kRecords, false);
    return library;
}

struct Catalogue : XMLSaver
{
    MediaFileRepList files;
    void loadXML(pugi::xml_node root) override { files = LoadMediaFileReps(root); }
};

void BM_BarePugixmlParse(benchmark::State &state)
{
    const QString path = TheLibrary().databasesDir + QStringLiteral("/Lookup.xml");
    for (auto _ : state) {
        // Parsing in place overwrites the buffer, so each pass reads the file again; that reading
        // is part of the measured time.
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const qint64 size = f.size();
        // The document takes this buffer over and frees it with pugixml's own deallocation
        // function, so it must come from the matching allocator. Memory from new[] would be
        // released the wrong way, and a free here would be a second one.
        char *buffer = static_cast<char *>(pugi::get_memory_allocation_function()(size_t(size)));
        f.read(buffer, size);
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer_inplace_own(buffer, size_t(size), XMLFile::kRecordParseOptions));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * TheLibrary().lookupSize);
}

void BM_LoadIntoRecords(benchmark::State &state)
{
    const QString path = TheLibrary().databasesDir + QStringLiteral("/Lookup.xml");
    size_t records = 0;
    for (auto _ : state) {
        XMLFile file;
        Catalogue catalogue;
        file.setFullPath(path);
        file.setParseOptions(XMLFile::kRecordParseOptions);
        // The list holds a plain pointer, so the catalogue has to stay alive until load() has
        // returned.
        file.savers().push_back(&catalogue);
        file.load();
        records = size_t(catalogue.files.size());
        // Releasing the records is kept out of the time. The count is taken before this, as
        // clear() would leave it 0.
        state.PauseTiming();
        catalogue.files.clear();
        state.ResumeTiming();
    }
    // The count from the last pass: a load that delivers no records shows up as 0 instead of
    // passing for a fast one.
    state.counters["records"] = double(records);
    state.SetBytesProcessed(int64_t(state.iterations()) * TheLibrary().lookupSize);
}
}

// Both cases go by wall-clock time, so waiting for the file counts too, and each runs for at least
// two seconds to steady the figure.
BENCHMARK(BM_BarePugixmlParse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_LoadIntoRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    LogSetSyslog(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
