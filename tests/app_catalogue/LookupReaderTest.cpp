/*
 * Checks ReadLookupFile, which reads a lookup file in batches, against a plain parse of the same
 * bytes. The tests put documents together from generated records, write them to a file and read
 * that file with several batch sizes, while WholeDocument supplies the reference. Summary turns
 * the records of both sides into lines of text, so that a difference in a compared field shows as
 * a differing line. The first test takes documents both ways must read alike; the second takes
 * those both must refuse, then a missing file and a directory.
 */
#include <gtest/gtest.h>

#include "LookupReader.h"
#include "Log.h"
#include "MediaFileRep.h"
#include "TestSupport.h"

#include <QStringList>

namespace {
// Everything a record holds from its element, one line a record.
QStringList Summary(const MediaFileRepList &files)
{
    // The last column tells a null relPath from an empty one, which the joined text alone would
    // show alike. Type and song number are compared too, although no element holds them: they are
    // derived from the path and the name.
    QStringList lines;
    for (const MediaFileRepPtr &r : files)
        lines.append(QStringList{r->relPath(), r->fileName(), r->suffix(), r->branchFileName(),
                                 r->modificationDate().toString(Qt::ISODateWithMs), QString::number(r->fileSize()),
                                 r->mediaFileHash(), r->markerFileHash(), QString::number(r->type()),
                                 QString::number(r->songNr()), r->relPath().isNull() ? "null" : "set"}
                         .join(QLatin1Char('|')));
    return lines;
}

// The records of the whole document, as the settings-file load gives them; nullopt when it does not parse.
std::optional<QStringList> WholeDocument(const QByteArray &bytes)
{
    // The document belongs to this call alone because LoadMediaFileReps takes the records'
    // elements out of it while reading. The summary holds strings of its own and so outlives it.
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), XMLFile::kRecordParseOptions) || !doc.document_element())
        return std::nullopt;
    return Summary(LoadMediaFileReps(doc.document_element()));
}

// Gives one record element whose values, apart from the suffix, follow from i. Record(23) has the
// fileName sg_23_2, the relPath "Songs/Set 2", the second 03, the fileSize 123 and a hash of 64
// times "7", as 23 % 16 is 7. The text in extra goes in as raw markup after the last field.
QByteArray Record(int i, const QByteArray &extra = QByteArray())
{
    return "\t\t<MediaFileRep>\n\t\t\t<fileName>sg_" + QByteArray::number(i) + "_" + QByteArray::number(i % 7)
         + "</fileName>\n\t\t\t<branchFileName>b" + QByteArray::number(i) + "</branchFileName>\n\t\t\t<suffix>m4v</suffix>"
           "\n\t\t\t<relPath>Songs/Set " + QByteArray::number(i / 10) + "</relPath>\n\t\t\t<modDate>2015-03-01 08:00:0"
         + QByteArray::number(i % 10) + " +0000</modDate>\n\t\t\t<fileSize>" + QByteArray::number(100 + i)
         + "</fileSize>\n\t\t\t<mediaFileHash>" + QByteArray(64, "0123456789ABCDEF"[i % 16]) + "</mediaFileHash>\n"
         + extra + "\t\t</MediaFileRep>\n";
}

// The range is half open: Records(5, 9) gives the records 5 to 8, and equal bounds give nothing.
QByteArray Records(int from, int to)
{
    QByteArray out;
    for (int i = from; i < to; ++i)
        out += Record(i);
    return out;
}
}

TEST(LookupReader, GivesTheRecordsOfTheWholeDocument)
{
    TestEnv env;
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Case
    {
        const char *name;
        QByteArray bytes;
        // What the reader must report in its own wholeDocument. It is true for the last four cases
        // of the table; the records must equal the reference whichever way it is.
        bool wholeDocument;
    };
    // The mark FF FE announces little-endian units, while the text is appended in the unit order
    // of the host, so this case presumes a little-endian host.
    QByteArray utf16 = QByteArray("\xFF\xFE", 2);
    {
        const QString text = QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<rootElement><Files>"
                                               + Records(0, 3) + "</Files></rootElement>\n");
        // size() counts 16-bit units, hence two bytes for each.
        utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    }
    // Where Files occurs twice, the records 5 to 8 are expected and 0 to 4 are not; an empty last
    // Files gives no records at all. The case with comments and CDATA holds end tags that are mere
    // text, so that a plain search for "</MediaFileRep>" would cut a record in the wrong place.
    // The 4000 records take about 340 bytes each, well over 1 MB together, which is past the
    // largest batch value of 262144.
    const Case cases[] = {
        {"plain", decl + "<rootElement>\n\t<Files>\n" + Records(0, 30) + "\t</Files>\n</rootElement>\n", false},
        {"no declaration, one line", "<r><Files>" + Records(0, 3) + "</Files></r>", false},
        {"the last Files counts",
         decl + "<rootElement><Files>" + Records(0, 5) + "</Files><Other/><Files>" + Records(5, 9) + "</Files></rootElement>",
         false},
        {"an empty last Files", "<rootElement><Files>" + Records(0, 5) + "</Files><Files/></rootElement>", false},
        {"no Files", "<rootElement><Other>" + Records(0, 2) + "</Other></rootElement>", false},
        {"comments, instructions, CDATA, entities and attributes",
         decl + "<!-- <Files> -->\n<?pi <x>?>\n<rootElement a=\"1>2\" b='<'><!-- </rootElement> --><Files c=\"d\">"
             + Record(1, "<!-- </MediaFileRep> --><?pi </Files>?>")
             + "<MediaFileRep x=\"/>\"><fileName><![CDATA[a</MediaFileRep><b]]>&amp;&lt;c</fileName><relPath>Songs</relPath>"
               "<suffix>m4v</suffix></MediaFileRep>"
             + "<MediaFileRep/><NotARecord><MediaFileRep><fileName>inner</fileName></MediaFileRep></NotARecord>"
             + Record(2) + "</Files>text at the root's level<![CDATA[<Files>]]></rootElement>\n<!-- after -->\n",
         false},
        {"records at the root's level are not records",
         "<rootElement><MediaFileRep><fileName>x</fileName></MediaFileRep><Files>" + Records(0, 2) + "</Files></rootElement>",
         false},
        {"white space that is an element's whole text",
         "<rootElement><Files><MediaFileRep><fileName> </fileName><relPath>Songs</relPath><suffix>\t</suffix>"
         "<fileSize> 12 </fileSize></MediaFileRep></Files></rootElement>",
         false},
        {"a record that leaves the library",
         "<rootElement><Files>" + Record(1) + "<MediaFileRep><relPath>..</relPath><fileName>x</fileName></MediaFileRep>"
             + Record(2) + "</Files></rootElement>",
         false},
        {"a byte-order mark", "\xEF\xBB\xBF" + decl + "<rootElement><Files>" + Records(0, 3) + "</Files></rootElement>", false},
        {"more than a block of the file",
         decl + "<rootElement>\n\t<Files>\n" + Records(0, 4000) + "\t</Files>\n</rootElement>\n", false},
        {"UTF-16", utf16, true},
        {"another encoding named",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rootElement><Files><MediaFileRep><fileName>caf\xE9</fileName>"
         "<relPath>Songs</relPath></MediaFileRep></Files></rootElement>",
         true},
        {"a document type", decl + "<!DOCTYPE rootElement>\n<rootElement><Files>" + Records(0, 2) + "</Files></rootElement>", true},
        {"a second element beside the root", "<rootElement><Files>" + Records(0, 2) + "</Files></rootElement><x/>", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QStringList> expected = WholeDocument(c.bytes);
        // Without a reference the comparisons below would mean nothing, so a case that does not
        // parse ends the test.
        ASSERT_TRUE(expected.has_value());
        const QString path = env.path(QStringLiteral("Lookup.xml"));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        // One element at a time, a few at a time, and the default batches.
        for (const size_t batch : {size_t(1), size_t(700), size_t(1) << 18}) {
            MediaFileRepList files;
            LogCapture log;
            const LookupReadResult read = ReadLookupFile(path, files, batch);
            EXPECT_TRUE(read.ok) << qPrintable(read.error);
            EXPECT_EQ(read.wholeDocument, c.wholeDocument);
            // The lists are compared in order, so records that are right but rearranged by the
            // batching fail as well.
            EXPECT_EQ(Summary(files), *expected) << batch;
        }
    }
}

TEST(LookupReader, RefusesWhatTheWholeDocumentLoadRefuses)
{
    TestEnv env;
    const QByteArray good = "<rootElement><Files>" + Records(0, 4) + "</Files></rootElement>";
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    // The two end tags after the last record take 22 bytes, so dropping 20 leaves a bare "</" at
    // the end. The second cut keeps three bytes of the first record's end tag, "</M". "Filez" and
    // "rootElemenx" have the length of the right names and differ in the last letter, so a check
    // of length or beginning would let them pass.
    const Case cases[] = {
        {"empty", ""},
        {"white space only", "  \n"},
        {"cut off", good.left(good.size() - 20)},
        {"cut off inside a record", good.left(good.indexOf("</MediaFileRep>") + 3)},
        {"a record's end mismatched", "<rootElement><Files>" + Record(1) + "<MediaFileRep></MediaFileRe></Files></rootElement>"},
        {"Files' end mismatched", "<rootElement><Files>" + Record(1) + "</Filez></rootElement>"},
        {"the root's end mismatched", "<rootElement><Files>" + Record(1) + "</Files></rootElemenx>"},
        {"an unterminated comment", "<rootElement><Files>" + Record(1) + "<!-- </Files></rootElement>"},
        {"a stray < in a record", "<rootElement><Files><MediaFileRep><fileName>a<b</fileName></MediaFileRep></Files></rootElement>"},
        {"a malformed attribute on the root", "<rootElement a=><Files>" + Record(1) + "</Files></rootElement>"},
        {"a malformed attribute on Files", "<rootElement><Files =\"x\">" + Record(1) + "</Files></rootElement>"},
        {"a malformed element beside Files", "<rootElement><Other><a></Other><Files>" + Record(1) + "</Files></rootElement>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(WholeDocument(c.bytes).has_value()) << "the whole-document load refuses it too";
        const QString path = env.path(QStringLiteral("Lookup.xml"));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        for (const size_t batch : {size_t(1), size_t(1) << 18}) {
            // One record stands in the list beforehand, so the size shows both a list emptied at
            // the start and records added before the error was reached.
            MediaFileRepList files{MediaFileRep::create()};
            LogCapture log;
            const LookupReadResult read = ReadLookupFile(path, files, batch);
            EXPECT_FALSE(read.ok);
            EXPECT_FALSE(read.error.isEmpty());
            EXPECT_EQ(files.size(), 1) << "a refused file leaves the list as it was";
        }
    }
    // Both reads fail, but missing is set just for the path where nothing exists; a directory
    // exists and cannot be read as a file.
    MediaFileRepList files;
    const LookupReadResult missing = ReadLookupFile(env.path(QStringLiteral("none.xml")), files);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.missing);
    const LookupReadResult directory = ReadLookupFile(env.root(), files);
    EXPECT_FALSE(directory.ok);
    EXPECT_FALSE(directory.missing);
}
