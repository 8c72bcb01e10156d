// Reading a Lookup-shaped index of 100,000 records through XMLFile and the typed readers, next to the bare
// pugixml parse of the same bytes.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <memory>
#include <vector>

#include "XMLFile.h"

namespace {

constexpr int kRecords = 100000;

struct Record
{
    QString fileName, branchFileName, suffix, relPath, mediaFileHash, markerFileHash;
    QDateTime modDate;
    int64_t fileSize = 0;
};

// Makes 32 bytes from the seed and returns them as 64 upper-case hex digits, the same for the same
// seed. The unsigned factor makes the product wrap instead of overflowing a signed int, and the
// cast to char keeps the low eight bits. Seed 0 leaves only i * 37, so its text starts 00254A6F.
QString Hex64(int seed)
{
    QByteArray bytes;
    for (int i = 0; i < 32; ++i)
        bytes.append(char((seed * 2654435761u >> (i % 24)) + i * 37));
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Writes the index the way the media server's generator does: one "Files" of "MediaFileRep" records.
struct LookupWriter : XMLSaver
{
    void saveXML(pugi::xml_node to) override
    {
        pugi::xml_node files = to.append_child("Files");
        const QDateTime base(QDate(2015, 3, 1), QTime(8, 0, 0), QTimeZone::utc());
        for (int i = 0; i < kRecords; ++i) {
            pugi::xml_node r = files.append_child("MediaFileRep");
            // The first three parts repeat but the last one holds i itself, so no two names are
            // alike: i = 65 gives 66.16.6.x.20150065.
            XMLFile::xmlAddString(QStringLiteral("%1.%2.%3.x.%4").arg(i % 66 + 1).arg(i % 50 + 1).arg(i % 30 + 1).arg(20150000 + i),
                                  "fileName", r);
            XMLFile::xmlAddString(QStringLiteral("bk_%1_%2_r720P").arg(i % 66 + 1).arg(i), "branchFileName", r);
            XMLFile::xmlAddString(QStringLiteral("m4v"), "suffix", r);
            XMLFile::xmlAddString(QStringLiteral("Bible/Verses/Book %1").arg(i % 66 + 1), "relPath", r);
            // A step of 3,607 seconds moves the minutes and seconds too: record 0 is at 08:00:00
            // and record 1 at 09:00:07, both UTC.
            XMLFile::xmlAddDate(base.addSecs(qint64(i) * 3607), "modDate", r);
            XMLFile::xmlAddInteger(1000000 + int64_t(i) * 7919, "fileSize", r);
            XMLFile::xmlAddString(Hex64(i), "mediaFileHash", r);
            // The offset takes the seeds from 100,000 up, clear of the media hashes' 0 to 99,999,
            // so no seed is used twice.
            XMLFile::xmlAddString(Hex64(i + kRecords), "markerFileHash", r);
        }
    }
};

// Reads the records the way the sequencer does.
struct LookupReader : XMLSaver
{
    std::vector<Record> records;
    void loadXML(pugi::xml_node root) override
    {
        records.clear();
        // Room for the full count at once, so the vector doesn't grow and move its records during
        // the timed load. It has to follow the number LookupWriter writes.
        records.reserve(kRecords);
        // With a null node from lastChild the range is empty, and the reader ends with no records.
        for (pugi::xml_node e : XMLFile::lastChild(root, "Files").children("MediaFileRep")) {
            Record r;
            r.fileName = XMLFile::stringFromXML(e, "fileName");
            r.branchFileName = XMLFile::stringFromXML(e, "branchFileName");
            r.suffix = XMLFile::stringFromXML(e, "suffix");
            r.relPath = XMLFile::stringFromXML(e, "relPath");
            r.modDate = XMLFile::dateFromXML(e, "modDate");
            r.fileSize = XMLFile::integerFromXML(e, "fileSize");
            r.mediaFileHash = XMLFile::stringFromXML(e, "mediaFileHash");
            r.markerFileHash = XMLFile::stringFromXML(e, "markerFileHash");
            records.push_back(std::move(r));
        }
    }
};

// Holds one index in two forms: the bytes in memory for the bare parse and a file with the same
// bytes for XMLFile. The directory is removed with the fixture, so path is valid only as long as
// the fixture lives.
struct Fixture
{
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;
    Fixture()
    {
        XMLFile writer;
        // The writer is listed by pointer and has to outlive the xmlData() call, which gets the
        // records from its saveXML.
        LookupWriter w;
        writer.savers().push_back(&w);
        bytes = writer.xmlData();
        path = dir.filePath(QStringLiteral("Lookup.xml"));
        // Closed at the end of the constructor, which flushes the last of the data before a load
        // opens the path.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
};

Fixture &Data()
{
    // Made on first use and shared by the cases, which call this ahead of their loops so that
    // writing the index isn't timed.
    static Fixture fixture;
    return fixture;
}

void BM_PugixmlParse(benchmark::State &state, unsigned int options)
{
    const QByteArray &bytes = Data().bytes;
    for (auto _ : state) {
        pugi::xml_document doc;
        // load_buffer works on a copy of its own, so the shared bytes stay intact for the next
        // pass; the copying is part of the time.
        pugi::xml_parse_result r = doc.load_buffer(bytes.constData(), size_t(bytes.size()), options);
        benchmark::DoNotOptimize(r.status);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_XMLFileLoad(benchmark::State &state)
{
    Fixture &data = Data();
    size_t count = 0;
    for (auto _ : state) {
        XMLFile file;
        // A new reader each pass, so allocating and freeing all the records is timed together with
        // the parse.
        LookupReader reader;
        file.setFullPath(data.path);
        file.savers().push_back(&reader);
        file.load();
        count = reader.records.size();
        benchmark::DoNotOptimize(reader.records.data());
    }
    state.counters["records"] = double(count);
    // Counts the same bytes as the bare parse does, so the two rates can be compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * data.bytes.size());
}

} // namespace

// The second argument only names the case in the results; the third is passed on as options.
BENCHMARK_CAPTURE(BM_PugixmlParse, default_options, pugi::parse_default)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PugixmlParse, load_options, XMLFile::kParseOptions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMLFileLoad)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
