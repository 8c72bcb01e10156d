/*
 * Checks the records of media files and the lists built from them: what a record derives from its
 * path and name, how it loads from XML and finds its marker file, and which records are refused
 * because of their paths. The list tests run UpdatedFilesModel and PathList beside a plain Qt list
 * that is changed in the same way, and compare the two as they go. Record makes a record without
 * any XML, and Doc holds a parsed document for the tests that load from elements. Tests that touch
 * files make their own TestEnv, and no test relies on what another left behind.
 */
#include <gtest/gtest.h>

#include "LibraryListing.h"
#include "Log.h"
#include "MarkerFileRep.h"
#include "MediaFileRep.h"
#include "MediaLibraryFixture.h"
#include "MediaListModels.h"
#include "SystemConfig.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <unistd.h>

namespace {
// findParticulars comes last because the type and the numbers are derived from the two texts set
// before it. The suffix stays unset; tests that need one set it afterwards.
MediaFileRepPtr Record(const QString &relPath, const QString &fileName)
{
    MediaFileRepPtr rep = MediaFileRep::create();
    rep->setRelPath(relPath);
    rep->setFileName(fileName);
    rep->findParticulars();
    return rep;
}

// Parses a document and keeps it alive with the node.
struct Doc
{
    // A failed parse is recorded with EXPECT, since the fatal ASSERT forms cannot be used in a
    // constructor. The test then goes on with whatever was parsed.
    explicit Doc(const QByteArray &xml) : bytes(xml)
    {
        EXPECT_TRUE(doc.load_buffer(bytes.constData(), size_t(bytes.size()), XMLFile::kParseOptions));
    }
    // The node is a handle into doc and is valid only as long as this object lives, so keep the
    // Doc in a named variable while its nodes are in use.
    pugi::xml_node root() const { return doc.document_element(); }
    QByteArray bytes;
    pugi::xml_document doc;
};
}

TEST(MediaFileRep, FindParticulars)
{
    struct Case
    {
        QString relPath, fileName;
        uint32_t type, book, chapter, verse, date, song;
    };
    // The columns after the names are type, book, chapter, verse, date and song. A name is split
    // at dots or underscores and the numbers are taken by position: "a_19_b_c_23" gives book 19
    // from the second part and chapter 23 from the fifth, while "a_19_b" has too few parts and
    // gives zeros. A number ends at the first character that is no digit, so " 7x" is 7 and the
    // song "012.5" is 12. The folder's case matters: "bible/Chapters" has type 0.
    const Case cases[] = {
        {"Bible/Chapters/Genesis", "19.23", 1, 19, 23, 0, 0, 0},
        {"Bible/Chapters/Genesis", "a_19_b_c_23", 1, 19, 23, 0, 0, 0},
        {"Bible/Chapters/Genesis", "a_19_b", 1, 0, 0, 0, 0, 0},
        {"Bible/Chapters", " 7x.-0", 1, 7, 0, 0, 0, 0},
        {"Bible/Verses", "43.3.16.x.7", 2, 43, 3, 16, 7, 0},
        {"Bible/Verses/John", "43.3.16.x", 2, 0, 0, 0, 0, 0},
        {"Songs", "a_b_012", 3, 0, 0, 0, 0, 12},
        {"Songs", "a_012", 3, 0, 0, 0, 0, 0},
        {"Songs/Old", "a_b_012.5", 3, 0, 0, 0, 0, 12},
        {"Sing Praises", "x_y_7", 3, 0, 0, 0, 0, 7},
        {"Picturesque", "p_q_3", 4, 0, 0, 0, 0, 0},
        {"bible/Chapters", "19.23", 0, 0, 0, 0, 0, 0},
        {"Other", "19.23", 0, 0, 0, 0, 0, 0},
        {QString(), "19.23", 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.relPath + QLatin1Char('|') + c.fileName));
        MediaFileRepPtr rep = Record(c.relPath, c.fileName);
        EXPECT_EQ(rep->type(), c.type);
        EXPECT_EQ(rep->bibleBook(), c.book);
        EXPECT_EQ(rep->bibleChapter(), c.chapter);
        EXPECT_EQ(rep->bibleVerse(), c.verse);
        EXPECT_EQ(rep->publishingDate(), c.date);
        EXPECT_EQ(rep->songNr(), c.song);
    }
    // A second run starts from zero.
    MediaFileRepPtr rep = Record("Songs", "a_b_9");
    // The record had type 3 and song 9 so far. "Other" belongs to no type, so both must return to
    // 0 rather than keep their old values.
    rep->setRelPath("Other");
    rep->findParticulars();
    EXPECT_EQ(rep->type(), 0u);
    EXPECT_EQ(rep->songNr(), 0u);
}

// The order is by verse upwards and, within a verse, by publishing date downwards, so the newest
// comes first.
TEST(MediaFileRep, CompareVersePublishingDate)
{
    auto verse = [](uint32_t v, uint32_t date) {
        MediaFileRepPtr rep = MediaFileRep::create();
        rep->setBibleVerse(v);
        rep->setPublishingDate(date);
        return rep;
    };
    EXPECT_EQ(verse(2, 1)->compareVersePublishingDate(*verse(1, 9)), ComparisonResult::Descending);
    EXPECT_EQ(verse(1, 9)->compareVersePublishingDate(*verse(2, 1)), ComparisonResult::Ascending);
    EXPECT_EQ(verse(3, 5)->compareVersePublishingDate(*verse(3, 5)), ComparisonResult::Same);
    // With equal verses the comparison is reversed: date 4 against date 5 is Descending, which
    // puts 5 in front.
    EXPECT_EQ(verse(3, 4)->compareVersePublishingDate(*verse(3, 5)), ComparisonResult::Descending);
    EXPECT_EQ(verse(3, 6)->compareVersePublishingDate(*verse(3, 5)), ComparisonResult::Ascending);

    // Ascending serves as "less than" for the sort. Verse 1 with dates 3 and 8 comes out as 8, 3,
    // and verse 2 with dates 1 and 9 as 9, 1.
    MediaFileRepList list = {verse(2, 1), verse(1, 3), verse(1, 8), verse(2, 9), verse(0, 0)};
    std::stable_sort(list.begin(), list.end(), [](const MediaFileRepPtr &a, const MediaFileRepPtr &b) {
        return a->compareVersePublishingDate(*b) == ComparisonResult::Ascending;
    });
    QList<std::pair<uint32_t, uint32_t>> order;
    for (const auto &r : list)
        order.append({r->bibleVerse(), r->publishingDate()});
    const QList<std::pair<uint32_t, uint32_t>> expected = {{0, 0}, {1, 8}, {1, 3}, {2, 9}, {2, 1}};
    EXPECT_EQ(order, expected);
}

TEST(MediaFileRep, LoadXMLReadsTheEightElements)
{
    // mediaFileHash occurs twice, with AA and then CC, to show which one is kept. The elements
    // after the unknown one share beginnings with field names, or extend them, so that matching by
    // a prefix or a first letter would overwrite a field.
    Doc doc("<MediaFileRep><fileName>19.23</fileName><branchFileName>b.m4v</branchFileName><suffix>m4v</suffix>"
            "<relPath>Bible/Chapters/Genesis</relPath><modDate>2014-01-02 03:04:05 +0000</modDate>"
            "<fileSize>1536</fileSize><mediaFileHash>AA</mediaFileHash><markerFileHash>BB</markerFileHash>"
            "<mediaFileHash>CC</mediaFileHash><unknown>x</unknown>"
            // Names that only begin like a field's are no field.
            "<fileNam>q</fileNam><fileSizes>9</fileSizes><m>1</m><mo>2</mo><markerFileHashes>DD</markerFileHashes>"
            "<suffixes>x</suffixes><relPathX>y</relPathX><b/></MediaFileRep>");
    MediaFileRepPtr rep = MediaFileRep::create();
    rep->loadXML(doc.root());
    EXPECT_EQ(rep->fileName(), "19.23");
    EXPECT_EQ(rep->branchFileName(), "b.m4v");
    EXPECT_EQ(rep->suffix(), "m4v");
    EXPECT_EQ(rep->relPath(), "Bible/Chapters/Genesis");
    EXPECT_EQ(rep->modificationDate(), QDateTime(QDate(2014, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(rep->fileSize(), 1536u);
    // 1536 / 1024 is 1.5, hence the text.
    EXPECT_EQ(rep->fileSizeString(), "1.5 KiB");
    EXPECT_EQ(rep->mediaFileHash(), "CC") << "the last of two equal elements counts";
    EXPECT_EQ(rep->markerFileHash(), "BB");
    // The test does not call findParticulars here: loadXML has to derive the type and the numbers
    // itself once path and name are read.
    EXPECT_EQ(rep->type(), 1u);
    EXPECT_EQ(rep->bibleBook(), 19u);
    EXPECT_EQ(rep->bibleChapter(), 23u);
    EXPECT_EQ(rep->markerFileRep(), nullptr);

    // Elements that are absent leave null texts and an invalid date. The size is present with the
    // value 0 and so gets the text "0 bytes" instead of none.
    Doc empty("<MediaFileRep><fileSize>0</fileSize></MediaFileRep>");
    MediaFileRepPtr bare = MediaFileRep::create();
    bare->loadXML(empty.root());
    EXPECT_TRUE(bare->fileName().isNull());
    EXPECT_TRUE(bare->relPath().isNull());
    EXPECT_FALSE(bare->modificationDate().isValid());
    EXPECT_EQ(bare->fileSize(), 0u);
    EXPECT_EQ(bare->fileSizeString(), "0 bytes");
    EXPECT_EQ(bare->type(), 0u);
    EXPECT_TRUE(bare->mediaFileHash().isNull());

    // A digest in its usual form reads back as written and is matched by its bytes.
    Hash::Digest digest;
    // The same digest is stored in upper case in one field and in lower case in the other. Both
    // must come back exactly as written, though only the upper-case one is matched against the
    // digest.
    ASSERT_TRUE(Hash::sha256("x", 1, digest));
    const QString text = Hash::textOf(digest);
    Doc hashed("<MediaFileRep><mediaFileHash>" + text.toUtf8() + "</mediaFileHash><markerFileHash>"
               + text.toLower().toUtf8() + "</markerFileHash></MediaFileRep>");
    MediaFileRepPtr withDigests = MediaFileRep::create();
    withDigests->loadXML(hashed.root());
    EXPECT_EQ(withDigests->mediaFileHash(), text);
    EXPECT_TRUE(withDigests->mediaFileHashIs(digest));
    EXPECT_EQ(withDigests->markerFileHash(), text.toLower());
    EXPECT_FALSE(withDigests->markerFileHashIs(digest)) << "digests are compared as upper-case texts";
}

TEST(MediaFileRep, PathsAndMarkerFiles)
{
    TestEnv env;
    // The expected paths are built from the fixture's media and marker directories, so it has to
    // be in place before a record is asked for its full path.
    MediaLibraryFixture library(env);
    MediaFileRepPtr rep = Record("Songs", "x");
    rep->setSuffix("m4v");
    EXPECT_EQ(rep->fullPath(), library.mediaDir() + "/Songs/x.m4v");
    EXPECT_EQ(rep->relativePath(), "Songs/x.m4v");
    EXPECT_EQ(MarkerFileRep::pathForOwner(*rep), library.markerDir() + "/Songs/x.xml");
    rep->setSuffix("mp3");
    EXPECT_EQ(MarkerFileRep::pathForOwner(*rep), library.markerDir() + "/Songs/x.xml") << "whatever the suffix";

    // With a null relPath no slash may appear in front of the name.
    MediaFileRepPtr top = Record(QString(), "y");
    top->setSuffix("jpg");
    EXPECT_EQ(top->fullPath(), library.mediaDir() + "/y.jpg");
    EXPECT_EQ(top->relativePath(), "y.jpg");
    EXPECT_EQ(top->relativeMarkerPath(), "y.xml");
    // A slash at the end of relPath is not doubled, and an unset suffix adds no dot.
    MediaFileRepPtr slashes = Record("Songs/", "z");
    EXPECT_EQ(slashes->relativePath(), "Songs/z");

    // Reading: only "true" is true, missing texts are "", a missing file leaves the fields null.
    struct Case
    {
        QByteArray content;
        bool useJW;
        QString pubID, issue, branch;
    };
    // In the last case both elements occur twice and the later one decides: "true" followed by
    // "no" reads as false, and pubID becomes "b".
    const Case cases[] = {
        {"<rootElement><useJW>true</useJW><pubID>bk</pubID><issue>2014</issue>"
         "<branchFileName>a.m4v</branchFileName><markers/></rootElement>",
         true, "bk", "2014", "a.m4v"},
        {"<rootElement><useJW>True</useJW></rootElement>", false, "", "", ""},
        {"<rootElement><useJW>1</useJW><pubID></pubID></rootElement>", false, "", "", ""},
        {"<rootElement><useJW>true</useJW><useJW>no</useJW><pubID>a</pubID><pubID>b</pubID></rootElement>", false,
         "b", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.constData());
        ASSERT_TRUE(WriteFile(library.markerDir() + "/Songs/x.xml", c.content));
        // loadMarkers keeps an object that is already there, so without the unload each case would
        // still see the content of the first.
        rep->unloadMarkers();
        rep->loadMarkers();
        MarkerFileRep *m = rep->markerFileRep();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->owner(), rep.get());
        EXPECT_EQ(m->useJW(), c.useJW);
        EXPECT_EQ(m->pubID(), c.pubID);
        // A null QString compares equal to "", so the comparisons with the expected texts cannot
        // tell the two apart. The isNull checks prove that a file which was read leaves empty
        // texts, not null ones.
        EXPECT_FALSE(m->pubID().isNull());
        EXPECT_EQ(m->issue(), c.issue);
        EXPECT_FALSE(m->issue().isNull());
        EXPECT_EQ(m->branchFileName(), c.branch);
        EXPECT_FALSE(m->branchFileName().isNull());
    }
    // loadMarkers keeps a loaded object.
    MarkerFileRep *loaded = rep->markerFileRep();
    rep->loadMarkers();
    EXPECT_EQ(rep->markerFileRep(), loaded);
    rep->unloadMarkers();
    EXPECT_EQ(rep->markerFileRep(), nullptr);

    LogCapture log;
    // No marker file exists for this record. It still gets a marker object, with null texts and
    // useJW false, and the failed load shows in the log.
    MediaFileRepPtr missing = Record("Songs", "none");
    missing->loadMarkers();
    ASSERT_NE(missing->markerFileRep(), nullptr);
    EXPECT_TRUE(missing->markerFileRep()->pubID().isNull());
    EXPECT_TRUE(missing->markerFileRep()->issue().isNull());
    EXPECT_TRUE(missing->markerFileRep()->branchFileName().isNull());
    EXPECT_FALSE(missing->markerFileRep()->useJW());
    EXPECT_TRUE(log.contains("Error XMLFile::load"));

    // Saving writes useJW always, the texts only when not empty, then the markers.
    MarkerFileRep save;
    save.setPubID("p");
    const QByteArray xml = save.xmlData();
    EXPECT_TRUE(xml.contains("<useJW>false</useJW>"));
    EXPECT_TRUE(xml.contains("<pubID>p</pubID>"));
    EXPECT_FALSE(xml.contains("issue"));
    // pubID is known to be present from the check above, so its index is at least 0. A missing
    // "markers" would give -1 and fail here too.
    EXPECT_LT(xml.indexOf("pubID"), xml.indexOf("markers"));
}

TEST(MediaFileRep, LookupRecordsThatLeaveTheLibraryAreLeftOut)
{
    // A null relPath leaves the whole element out, which differs from writing an empty one.
    auto entry = [](const char *relPath, const char *fileName, const char *suffix) {
        QByteArray e = "<MediaFileRep>";
        if (relPath)
            e += QByteArray("<relPath>") + relPath + "</relPath>";
        e += QByteArray("<fileName>") + fileName + "</fileName><suffix>" + suffix + "</suffix><fileSize>1</fileSize>";
        return e + "</MediaFileRep>";
    };
    // The first Files with the record "old" must be passed over, as the last one counts.
    QByteArray xml = "<rootElement><Files><MediaFileRep><fileName>old</fileName></MediaFileRep></Files><Files>";
    xml += entry("Songs", "a", "m4v");
    xml += entry("/etc", "passwd", "x");
    xml += entry("Songs/../../..", "b", "m4v");
    xml += entry("..", "c", "m4v");
    xml += entry("Songs", "../d", "m4v");
    // The suffix is checked as well. "Songs/e.x/../../y" folds back to "y" inside the library and
    // is refused all the same.
    xml += entry("Songs", "e", "x/../../y");
    xml += entry("Songs", "..", "");
    xml += entry("Songs", "", "m4v");
    xml += entry(nullptr, "top", "jpg");
    // Two dots count only as a whole name: "..x", "x.." and "g..h" are ordinary names, and this
    // record is kept.
    xml += entry("Songs/..x/x..", "g..h", "m4v");
    // Joined with its suffix the name would be "...m4v", a harmless component, yet a fileName of
    // ".." is refused by itself.
    xml += entry("Songs", "..", "m4v");
    xml += "<Other/></Files><NotFiles><MediaFileRep><fileName>z</fileName></MediaFileRep></NotFiles></rootElement>";

    LogCapture log;
    Doc doc(xml);
    const MediaFileRepList files = LoadMediaFileReps(doc.root());
    QStringList kept;
    for (const auto &r : files)
        kept.append(r->relativePath());
    EXPECT_EQ(kept, QStringList({"Songs/a.m4v", "top.jpg", "Songs/..x/x../g..h.m4v"}));
    // Eleven records stand in the last Files; three are kept, and the other eight leave one log
    // line each.
    EXPECT_EQ(log.count("Lookup.xml record left out"), 8);
    EXPECT_TRUE(log.contains("relPath \"/etc\" fileName \"passwd\""));
    // The records' elements have left the document as they were read; the rest of it stays.
    const pugi::xml_node list = XMLFile::lastChild(doc.root(), "Files");
    EXPECT_FALSE(list.child("MediaFileRep"));
    EXPECT_TRUE(list.child("Other"));
    EXPECT_TRUE(doc.root().child("NotFiles").child("MediaFileRep"));

    // A NUL anywhere is refused.
    EXPECT_FALSE(IsContainedRelativePath("a", QString(QChar(u'\0')), "m4v"));
    EXPECT_FALSE(IsContainedRelativePath(QString("a") + QChar(u'\0'), "b", "m4v"));
    // A null relPath means the top of the library, and a null suffix a name without one; neither
    // is a reason to refuse.
    EXPECT_TRUE(IsContainedRelativePath(QString(), "b", QString()));

    Doc none("<rootElement><Other/></rootElement>");
    EXPECT_TRUE(LoadMediaFileReps(none.root()).isEmpty());
}

TEST(UpdatedFilesModel, RowsFollowRemovalsInAnyOrderAndTheWorkedOnList)
{
    // Records removed in an order unlike the list's (as a run under a sorted view does): every row, every
    // record's row and the announced removals stay right after each removal.
    UpdatedFilesModel model;
    // This list shares ownership of the records, so the raw pointers passed to rowOf after a
    // removal still point to living objects.
    MediaFileRepList records;
    for (int i = 0; i < 200; ++i) {
        records.append(Record(QStringLiteral("Songs"), QStringLiteral("s_%1").arg(i)));
        model.append(records.last());
    }
    // The appended records are announced together, once, before any row is asked for.
    model.announce();
    QList<MediaFileRepPtr> expected = records;
    std::vector<int> removedRows;
    // Collects the row of each announced removal, to be compared with the row the plain list gave.
    // Records go one at a time, so first and last must be equal.
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&](const QModelIndex &, int first, int last) {
                         EXPECT_EQ(first, last);
                         removedRows.push_back(first);
                     });
    for (int k = 0; k < 200; ++k) {
        // 73 and 200 have no common factor, so the 200 steps meet every record exactly once, in
        // the order 0, 73, 146, 19 and so on.
        const MediaFileRepPtr gone = records[(k * 73) % 200];
        const int row = int(expected.indexOf(gone));
        ASSERT_EQ(model.rowOf(gone.get()), row);
        model.removeRecord(gone.get());
        expected.removeAt(row);
        ASSERT_EQ(removedRows.back(), row);
        ASSERT_EQ(model.rowCount(), expected.size());
        EXPECT_EQ(model.rowOf(gone.get()), -1);
        EXPECT_FALSE(model.records().contains(gone));
        // Comparing all rows after each removal would be slow, so it is done at every 37th step
        // and again when fewer than five rows remain, where mistakes at the ends of the list would
        // show.
        if (k % 37 == 0 || expected.size() < 5)
            for (int r = 0; r < expected.size(); ++r) {
                ASSERT_EQ(model.recordAt(r), expected[r]) << r;
                ASSERT_EQ(model.rowOf(expected[r].get()), r);
                ASSERT_EQ(model.data(model.index(r, UpdatedFilesModel::FileNameColumn)).toString(), expected[r]->fileName());
            }
        EXPECT_EQ(model.records(), MediaFileRepList(expected));
    }
    // The model is empty by now, so row 0 lies outside it and gives null.
    EXPECT_EQ(model.recordAt(0), nullptr);
    // A record removed twice, or never listed, changes nothing; appending after removals keeps the order.
    model.removeRecord(records[0].get());
    // Records 5 and 3 were removed above and are listed again. Their rows follow the order of
    // appending, 0 and 1, not their old places.
    model.append(records[5]);
    model.append(records[3]);
    model.announce();
    EXPECT_EQ(model.rowOf(records[3].get()), 1);
    EXPECT_EQ(model.recordAt(0), records[5]);
}

TEST(PathList, RemovalsOneByOneAndInBatchesMatchAPlainList)
{
    // A plain list with removeAll is the model; the index must agree with it after every step, through
    // duplicates, paths that were never listed, removals repeated and an index that grows as it fills.
    for (const bool reserved : {false, true}) {
        PathList list;
        QStringList model;
        const int n = 3000;
        if (reserved)
            list.reserve(n);
        // 2100 is a multiple of 7, so i and i + 2100 give the same path. The 3000 paths therefore
        // hold 2100 different ones, and the first 900 of these occur twice.
        for (int i = 0; i < n; ++i) {
            const QString path = QStringLiteral("Songs/Set %1/sg_%2.m4v").arg(i % 7).arg(i % 2100);
            list.append(path);
            model.append(path);
        }
        list.append(QStringLiteral("h\u00e9/\u6f22.xml"));
        model.append(QStringLiteral("h\u00e9/\u6f22.xml"));
        ASSERT_EQ(list.count(), model.size());

        std::vector<QString> batch;
        // These are 800 entries but 700 different paths, as those from i = 2100 on repeat the
        // first hundred. 300 of the paths are listed twice, so the batch takes 1000 entries out of
        // 3001 and leaves 2001.
        for (int i = 0; i < 2400; i += 3)
            batch.push_back(QStringLiteral("Songs/Set %1/sg_%2.m4v").arg(i % 7).arg(i % 2100));
        batch.push_back(QStringLiteral("never/listed.m4v"));
        batch.push_back(batch.front()); // twice in one batch
        // The pointers are taken only when the batch is complete, because a push_back can move the
        // strings and leave earlier pointers dangling.
        std::vector<const QString *> pointers;
        for (const QString &p : batch)
            pointers.push_back(&p);
        list.removeEach(pointers.data(), pointers.size());
        // removeAll takes out every copy of a path and does nothing for an unlisted or repeated
        // one, which is what removeEach must match.
        for (const QString &p : batch)
            model.removeAll(p);
        EXPECT_EQ(list.count(), model.size());
        EXPECT_EQ(list.toStringList(), model);

        // "Songs/Set 1/sg_1.m4v" was not in the batch and is listed twice, for i = 1 and i = 2101,
        // so the first removal returns 2 and the repeated one 0. The null and the empty path were
        // not listed and return 0.
        for (const QString &p : {QStringLiteral("h\u00e9/\u6f22.xml"), QStringLiteral("Songs/Set 1/sg_1.m4v"),
                                 QStringLiteral("Songs/Set 1/sg_1.m4v"), QString(), QStringLiteral("")}) {
            EXPECT_EQ(list.removeAll(p), int(model.removeAll(p))) << qPrintable(p);
            EXPECT_FALSE(list.contains(p));
        }
        // The paths for i = 0 and i = 1 are gone by now, so the front is "Songs/Set 2/sg_2.m4v".
        EXPECT_TRUE(list.contains(model.front()));
        EXPECT_EQ(list.toStringList(), model);
        list.clear();
        EXPECT_TRUE(list.isEmpty());
        // The plain list is not cleared, so this path was listed until a moment ago. Clearing has
        // to empty the index along with the paths, or the removal would still find it.
        EXPECT_EQ(list.removeAll(model.front()), 0);
        list.removeEach(pointers.data(), pointers.size());
        EXPECT_TRUE(list.toStringList().isEmpty());
    }
}

TEST(PathList, TheVisibleFilesOfBothTreesWalkedOrListed)
{
    TestEnv env;
    const QString media = env.path("media"), markers = env.path("markers");
    // "Both/x" and "Clash" are files here and directories in the marker tree below, so neither is
    // expected in the list. The two names that begin with a dot are left out as hidden.
    for (const char *file : {"Songs/a.m4v", "Songs/.hidden", "Songs/b\xC3\xA9.m4v", ".DS_Store", "top.jpg", "Both/x",
                             "Deep/1/2/3/f.m4v", "Clash"})
        ASSERT_TRUE(WriteFile(media + "/" + QString::fromUtf8(file), "m"));
    for (const char *file : {"Songs/a.xml", "Songs/b\xC3\xA9.xml", "Both/x/inside.xml", "Clash/c.xml", "Real/y/z.xml"})
        ASSERT_TRUE(WriteFile(markers + "/" + QString::fromUtf8(file), "k"));
    // A directory without files adds nothing to the list.
    ASSERT_TRUE(QDir().mkpath(media + "/Empty"));
    // A linked directory of the marker tree makes Linked/y a directory there, which the media tree's
    // file of that name is not listed against.
    ASSERT_EQ(::symlink("Real", QFile::encodeName(markers + "/Linked").constData()), 0);
    ASSERT_TRUE(WriteFile(media + "/Linked/y", "m"));
    ASSERT_TRUE(WriteFile(media + "/Linked/w", "m"));

    PathList walked, listed;
    ListVisibleFiles(media, markers, walked);
    // The second form works from listings made beforehand, one for each tree, and must come to the
    // same result as the walk.
    ListVisibleFiles(media, DeepListing(media), markers, DeepListing(markers), listed);
    // The link is not followed for listing: z.xml appears under Real and not a second time under
    // Linked.
    QStringList expected{"Songs/a.m4v", "Songs/b\u00e9.m4v", "top.jpg", "Deep/1/2/3/f.m4v", "Linked/w",
                         "Songs/a.xml", "Songs/b\u00e9.xml", "Both/x/inside.xml", "Clash/c.xml", "Real/y/z.xml"};
    auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    // The order in which a file system returns names is not fixed, so the result is sorted for
    // this comparison. The two lists are then compared with each other unsorted.
    EXPECT_EQ(sorted(walked.toStringList()), sorted(expected));
    EXPECT_EQ(walked.toStringList(), listed.toStringList()) << "the same order too";
    EXPECT_EQ(walked.removeAll(QString::fromUtf8("Songs/b\xC3\xA9.m4v")), 1);
    EXPECT_EQ(walked.count(), expected.size() - 1);
}

TEST(MediaFileRep, CompactFieldsReadBackAsSet)
{
    Hash::Digest digest;
    ASSERT_TRUE(Hash::sha256("y", 1, digest));
    const QString upper = Hash::textOf(digest);
    QString wide = upper;
    // The text still has 64 characters, but one of them lies outside Latin-1, so it cannot pass
    // for a digest by its length, nor be kept in one byte per character without loss.
    wide[10] = QChar(0x0410);
    // Each text in both digest fields and the branch name, set and read from an element.
    const QString texts[] = {upper, upper.toLower(), wide, upper.left(63), QStringLiteral(""), QString(),
                             QStringLiteral("caf\u00e9_r720P.m4v"), upper + "0"};
    for (const QString &text : texts) {
        SCOPED_TRACE(qPrintable(text.isNull() ? QStringLiteral("(null)") : text));
        MediaFileRepPtr set = MediaFileRep::create();
        set->setMediaFileHash(text);
        set->setMarkerFileHash(text);
        set->setBranchFileName(text);
        QByteArray xml = "<MediaFileRep>";
        // A null text writes no elements and must read back as null, while an empty one writes
        // empty elements and must read back as empty.
        if (!text.isNull())
            xml += "<mediaFileHash>" + text.toUtf8() + "</mediaFileHash><markerFileHash>" + text.toUtf8()
                 + "</markerFileHash><branchFileName>" + text.toUtf8() + "</branchFileName>";
        Doc doc(xml + "</MediaFileRep>");
        MediaFileRepPtr read = MediaFileRep::create();
        read->loadXML(doc.root());
        for (const MediaFileRepPtr &rep : {set, read}) {
            for (const QString &got : {rep->mediaFileHash(), rep->markerFileHash(), rep->branchFileName()}) {
                EXPECT_EQ(got, text);
                // Needed beside the comparison of the texts, as a null QString equals an empty
                // one.
                EXPECT_EQ(got.isNull(), text.isNull());
            }
            // Of all the texts only the upper-case form of 64 digits matches the digest; the
            // lower-case, shortened and lengthened ones do not.
            EXPECT_EQ(rep->mediaFileHashIs(digest), text == upper);
            EXPECT_EQ(rep->markerFileHashIs(digest), text == upper);
        }
        // A digest field set again to another form takes it.
        set->setMediaFileHash(upper);
        EXPECT_TRUE(set->mediaFileHashIs(digest));
        set->setMediaFileHash(QStringLiteral("x"));
        EXPECT_EQ(set->mediaFileHash(), "x");
        EXPECT_FALSE(set->mediaFileHashIs(digest));
        EXPECT_EQ(set->markerFileHash(), text) << "the other field keeps its text";
    }

    // The size text is that of the size read at load, whatever the size becomes; until one is set.
    MediaFileRepPtr rep = MediaFileRep::create();
    // Before any load or setting there is no size text, not even "0 bytes".
    EXPECT_TRUE(rep->fileSizeString().isNull());
    Doc sized("<MediaFileRep><fileSize>1536</fileSize></MediaFileRep>");
    rep->loadXML(sized.root());
    EXPECT_EQ(rep->fileSizeString(), "1.5 KiB");
    rep->setFileSize(1);
    rep->setFileSize(3 * 1024 * 1024);
    EXPECT_EQ(rep->fileSize(), 3u * 1024 * 1024);
    EXPECT_EQ(rep->fileSizeString(), "1.5 KiB");
    // A text set by hand replaces the one made at load, and both getters return it.
    rep->setFileSizeString(QStringLiteral("big"));
    EXPECT_EQ(rep->fileSizeString(), "big");
    EXPECT_EQ(rep->fileSizeText(), "big");
    rep->loadXML(sized.root());
    EXPECT_EQ(rep->fileSizeString(), "1.5 KiB") << "a load makes it anew";
}
