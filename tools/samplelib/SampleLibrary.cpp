/*
 * Makes up a repeatable media library in memory and writes it out as a server's directory tree,
 * with a second directory for the files that come through the publisher. createDefault() and
 * createGenerated() fill mFiles; the XML and catalog methods work out their bytes from it or from
 * fixed tables at each call, and write() puts everything on disk. Lookup.xml carries hashes of
 * each record's date and size and of its marker file, so the listing and the files agree only when
 * both come from the same state of mFiles. After changing a record, call write() again.
 */
#include "SampleLibrary.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <pugixml.hpp>

#include "Hash.h"
#include "XMLFile.h"

namespace {
// Creates missing parent directories and replaces an existing file. An invalid modDate leaves the
// file with the time of writing; error may be null.
bool WriteBytes(const QString &rawPath, const QByteArray &bytes, const QDateTime &modDate, QString *error)
{
    // Names from the records are joined as they stand; ".." is resolved in the text, not by the file system.
    const QString path = QDir::cleanPath(rawPath);
    if (!QDir().mkpath(QFileInfo(path).path())) {
        if (error)
            *error = QStringLiteral("can't create the directory of %1").arg(path);
        return false;
    }
    QFile f(path);
    // A short write counts as a failure too.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        if (error)
            *error = QStringLiteral("can't write %1").arg(path);
        return false;
    }
    // Small files are still in QFile's buffer: written out first, or the close would date them now.
    if (modDate.isValid() && (!f.flush() || !f.setFileTime(modDate, QFileDevice::FileModificationTime))) {
        if (error)
            *error = QStringLiteral("can't date %1").arg(path);
        return false;
    }
    return true;
}

// An empty directory adds no leading slash: ("", "a.mp4") gives "a.mp4", ("Songs", "a.mp4") gives
// "Songs/a.mp4".
QString Joined(const QString &dir, const QString &name) { return dir.isEmpty() ? name : dir + QLatin1Char('/') + name; }

// What the publisher's side needs for one chapter: the numbers for the catalog and the names of
// its two files. publisherCatalog() and write() both get it from ChapterOf(), which keeps the
// listed names and the written files the same.
struct PublisherChapter
{
    QString pub;
    int book = 0;
    int chapter = 0;
    QString lowFile;
    QString highFile;
};

// A chapter through the publisher is looked up by book and chapter, read from its name as the client
// reads them; the publication is the name's first "_" part.
PublisherChapter ChapterOf(const SampleFile &f)
{
    PublisherChapter c;
    const QStringList parts = f.fileName.split(QLatin1Char('_'));
    const QStringList dotted = f.fileName.split(QLatin1Char('.'));
    // A dot in the name decides first: "43.3" is book 43, chapter 3. Without one,
    // "bk_01_ASL_r720P_003" has five "_" parts, of which the second gives book 1 and the fifth
    // chapter 3. Other names, and parts that are not numbers, leave 0.
    if (dotted.size() >= 2) {
        c.book = dotted[0].toInt();
        c.chapter = dotted[1].toInt();
    } else if (parts.size() >= 5) {
        c.book = parts[1].toInt();
        c.chapter = parts[4].toInt();
    }
    c.pub = parts.value(0);
    // The numbers are padded to two and three digits, so the example above becomes
    // "bk_01_ASL_003_r480P.mp4" and "bk_01_ASL_003_r720P.mp4".
    const QString stem = QStringLiteral("%1_%2_ASL_%3").arg(c.pub).arg(c.book, 2, 10, QLatin1Char('0'))
                             .arg(c.chapter, 3, 10, QLatin1Char('0'));
    c.lowFile = stem + QStringLiteral("_r480P.") + f.suffix;
    c.highFile = stem + QStringLiteral("_r720P.") + f.suffix;
    return c;
}

QDateTime Utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}
}

// This path identifies a record in find() and remove(), and createDefault() uses it as the seed of
// the content.
QString SampleFile::relativePath() const { return Joined(relPath, fileName + QLatin1Char('.') + suffix); }

// The suffix is replaced, not kept, so two records that differ only in suffix would share one
// marker file.
QString SampleFile::markerRelativePath() const { return Joined(relPath, fileName + QStringLiteral(".xml")); }

QString SampleLibrary::DateText(const QDateTime &modDate)
{
    // The offset can be fixed text because the time is converted to UTC first: "2014-01-02
    // 03:04:05 +0000".
    return modDate.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString SampleLibrary::CheckText(const QDateTime &modDate, qint64 size)
{
    // The size as the check reads it: truncated to a signed 32-bit number.
    auto truncated = static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(size) & 0xFFFFFFFFu));
    // From 2 GiB up the result is the lowest 32-bit number whatever the low bits are: 3000000000
    // would wrap to -1294967296 but gives -2147483648.
    if (size >= (qint64(1) << 31))
        truncated = INT32_MIN;
    // Nothing separates the two parts: 48000 bytes end the text in "+000048000". The text is
    // hashed, so a single added space would change each mediaFileHash.
    return DateText(modDate) + QString::number(truncated);
}

// Chains SHA-256 digests, each the hash of the one before, starting from the seed's. The same seed
// and size give the same bytes on any machine, and a smaller size gives the beginning of a larger
// one.
QByteArray SampleLibrary::MakeContent(const QString &seed, qint64 size)
{
    QByteArray out;
    out.reserve(size);
    QByteArray block = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256);
    while (out.size() < size) {
        out.append(block);
        block = QCryptographicHash::hash(block, QCryptographicHash::Sha256);
    }
    // Blocks are 32 bytes, so the loop can overshoot: for 100 bytes it appends four, 128 bytes,
    // and the rest is cut here.
    out.truncate(size);
    return out;
}

SampleLibrary SampleLibrary::createDefault(int scale)
{
    // The scale multiplies content sizes only; names, dates and the number of records stay the
    // same.
    if (scale < 1)
        scale = 1;
    SampleLibrary lib;
    int n = 0;
    auto add = [&](const QString &relPath, const QString &fileName, const QString &suffix, qint64 size) -> SampleFile & {
        SampleFile f;
        f.relPath = relPath;
        f.fileName = fileName;
        f.suffix = suffix;
        f.content = MakeContent(f.relativePath(), size * scale);
        // Dates follow the order of the add() calls: the first record has 2014-01-02 03:04:05, the
        // second 2014-02-08 04:05:16. A call inserted in the middle shifts the dates, and with
        // them the hashes, of the records behind it.
        f.modDate = Utc(2014, 1, 2, 3, 4, 5).addDays(n * 37).addSecs(n * 3671);
        ++n;
        lib.mFiles.append(f);
        // The reference is good only until the next add(), since appending can move the list's
        // elements. Callers that set more fields do so right away.
        return lib.mFiles.last();
    };
    // Bible chapters: book and chapter from "_"-separated names and from dotted names.
    add(QStringLiteral("Bible/Chapters/Genesis"), QStringLiteral("bk_01_ASL_r720P_001"), QStringLiteral("mp4"), 48000);
    add(QStringLiteral("Bible/Chapters/Genesis"), QStringLiteral("bk_01_ASL_r720P_002"), QStringLiteral("mp4"), 52000);
    SampleFile &chapter = add(QStringLiteral("Bible/Chapters/Genesis"), QStringLiteral("bk_01_ASL_r720P_003"),
                              QStringLiteral("mp4"), 45000);
    // No publication or file name is set here: for chapters ChapterOf() derives both from
    // fileName.
    chapter.viaPublisher = true;
    add(QStringLiteral("Bible/Chapters/Matthew"), QStringLiteral("40.5"), QStringLiteral("m4v"), 61000);
    add(QStringLiteral("Bible/Chapters/Matthew"), QStringLiteral("40.6"), QStringLiteral("m4v"), 39000);
    add(QStringLiteral("Bible/Chapters/John"), QStringLiteral("43.3"), QStringLiteral("m4v"), 57000);
    // Bible verses: two publishing dates of one verse.
    add(QStringLiteral("Bible/Verses/John"), QStringLiteral("43.3.16.ASL.20140102"), QStringLiteral("m4v"), 12000);
    add(QStringLiteral("Bible/Verses/John"), QStringLiteral("43.3.16.ASL.20190315"), QStringLiteral("m4v"), 13500);
    add(QStringLiteral("Bible/Verses/John"), QStringLiteral("43.3.17.ASL.20140102"), QStringLiteral("m4v"), 11000);
    add(QStringLiteral("Bible/Verses/Psalms"), QStringLiteral("19.23.1.ASL.20160101"), QStringLiteral("m4v"), 9000);
    add(QStringLiteral("Bible/Verses/Psalms"), QStringLiteral("19.23.4.ASL.20160101"), QStringLiteral("m4v"), 9500);
    add(QStringLiteral("Bible/Verses/Matthew"), QStringLiteral("40.6.9.ASL.20210704"), QStringLiteral("m4v"), 10500);
    // Songs, one of them through the publisher by file name; a directory with a space.
    for (int i = 1; i <= 6; ++i)
        add(QStringLiteral("Songs"), QStringLiteral("sg_ASL_%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("mp4"),
            20000 + i * 1700);
    SampleFile &song = add(QStringLiteral("Songs"), QStringLiteral("sg_ASL_007"), QStringLiteral("mp4"), 26000);
    song.viaPublisher = true;
    song.pubID = QStringLiteral("sg");
    // The name the file gets in the publisher's directory, in place of the library's own
    // "sg_ASL_007.mp4".
    song.branchFileName = QStringLiteral("sg_ASL_007_r720P.mp4");
    add(QStringLiteral("Sing Praises"), QStringLiteral("sp_ASL_010"), QStringLiteral("mp4"), 18000);
    add(QStringLiteral("Sing Praises"), QStringLiteral("sp_ASL_011"), QStringLiteral("mp4"), 19000);
    // Pictures.
    add(QStringLiteral("Pictures/Maps"), QStringLiteral("map_velmora"), QStringLiteral("jpg"), 7000);
    add(QStringLiteral("Pictures/Maps"), QStringLiteral("map_dornvale"), QStringLiteral("png"), 6500);
    add(QStringLiteral("Pictures/Illustrations"), QStringLiteral("tall_boat"), QStringLiteral("jpg"), 8200);
    add(QStringLiteral("Pictures/Illustrations"), QStringLiteral("kind_traveller"), QStringLiteral("jpg"), 7700);
    // Other media, one through the publisher with an issue.
    SampleFile &meeting = add(QStringLiteral("Videos/Meetings"), QStringLiteral("mg_ASL_202401_01"),
                              QStringLiteral("mp4"), 33000);
    meeting.viaPublisher = true;
    meeting.pubID = QStringLiteral("mg");
    meeting.issue = QStringLiteral("202401");
    // The "480P" in this name makes publisherCatalog() label the item "480p", while the song above
    // gets "720p".
    meeting.branchFileName = QStringLiteral("mg_ASL_202401_01_r480P.mp4");
    add(QStringLiteral("Videos/Meetings"), QStringLiteral("mg_ASL_202401_02"), QStringLiteral("mp4"), 31000);
    add(QStringLiteral("Documents"), QStringLiteral("guide"), QStringLiteral("pdf"), 4000);
    add(QStringLiteral("Documents"), QStringLiteral("release notes"), QStringLiteral("txt"), 1200);
    return lib;
}

// Makes many small records cheaply. The generator's state runs on from file to file, but nothing
// depends on the total, so the first 100 records are the same whether 100 or 10000 are asked for.
SampleLibrary SampleLibrary::createGenerated(int records)
{
    SampleLibrary lib;
    lib.mFiles.reserve(records);
    const char *const kinds[][2] = {{"Videos/bk", "bk"}, {"Songs/sg", "sg"}, {"Pictures/mg", "mg"}};
    // Must not be 0: the shifts and XORs below would then yield nothing but zeros.
    uint32_t state = 2463534242u;
    for (int i = 0; i < records; ++i) {
        // Each directory takes 100 records and the three kinds take turns: record 250 is
        // "Pictures/mg0002/mg_ASL_000250.mp4".
        const auto &kind = kinds[(i / 100) % 3];
        SampleFile f;
        f.relPath = QStringLiteral("%1%2").arg(QLatin1String(kind[0])).arg(i / 100, 4, 10, QLatin1Char('0'));
        f.fileName = QStringLiteral("%1_ASL_%2").arg(QLatin1String(kind[1])).arg(i, 6, 10, QLatin1Char('0'));
        f.suffix = QStringLiteral("mp4");
        // Cheap deterministic bytes: a digest per file would cost more than the rest together.
        const qsizetype size = 2048 + (qsizetype(i) * 977) % 4096;
        // Sizes lie between 2048 and 6143 bytes; record 5 has 2048 + 4885 % 4096 = 2837.
        f.content.resize(size);
        for (qsizetype k = 0; k < size; ++k) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Only the low byte of each 32-bit state is kept.
            f.content[k] = char(state);
        }
        f.modDate = Utc(2014, 1, 2, 3, 4, 5).addSecs(qint64(i) * 61);
        // The number makes each marker file's bytes, and so its hash, differ from the others'.
        f.markerNote = QStringLiteral("generated record %1").arg(i);
        lib.mFiles.append(std::move(f));
    }
    return lib;
}

// Searches in list order and compares the whole path exactly, case included. The pointer leads
// into mFiles, so adding or removing records can invalidate it; null means no such record.
SampleFile *SampleLibrary::find(const QString &relativePath)
{
    for (SampleFile &f : mFiles)
        if (f.relativePath() == relativePath)
            return &f;
    return nullptr;
}

bool SampleLibrary::remove(const QString &relativePath)
{
    for (int i = 0; i < mFiles.size(); ++i)
        if (mFiles[i].relativePath() == relativePath) {
            // Only the first match goes, and returning at once means the loop never runs on over
            // shifted indexes.
            mFiles.removeAt(i);
            return true;
        }
    return false;
}

// Both the hash in lookupXML() and the file from write() come from here, so the output must depend
// on the record alone; a time stamp, for instance, would break the match.
QByteArray SampleLibrary::markerFileBytes(const SampleFile &file) const
{
    XMLDocument doc;
    pugi::xml_node root = doc.root();
    XMLFile::xmlAddString(file.viaPublisher ? QStringLiteral("true") : QStringLiteral("false"), "useJW", root);
    if (!file.pubID.isEmpty())
        XMLFile::xmlAddString(file.pubID, "pubID", root);
    if (!file.issue.isEmpty())
        XMLFile::xmlAddString(file.issue, "issue", root);
    if (!file.branchFileName.isEmpty())
        XMLFile::xmlAddString(file.branchFileName, "branchFileName", root);
    if (!file.markerNote.isEmpty())
        XMLFile::xmlAddString(file.markerNote, "note", root);
    // Added for each record, so a file without markers still has the element, empty.
    root.append_child("markers");
    return doc.bytes();
}

QByteArray SampleLibrary::lookupXML() const
{
    XMLDocument doc;
    pugi::xml_node files = doc.root().append_child("Files");
    for (const SampleFile &f : mFiles) {
        pugi::xml_node rep = files.append_child("MediaFileRep");
        XMLFile::xmlAddString(f.fileName, "fileName", rep);
        // Passed on even when empty, unlike in the marker file, where empty values are skipped.
        XMLFile::xmlAddString(f.branchFileName, "branchFileName", rep);
        XMLFile::xmlAddString(f.suffix, "suffix", rep);
        XMLFile::xmlAddString(f.relPath, "relPath", rep);
        XMLFile::xmlAddString(DateText(f.modDate), "modDate", rep);
        XMLFile::xmlAddString(QString::number(f.content.size()), "fileSize", rep);
        // This hash covers the date and size text, not the content: other bytes of the same length
        // and date leave it unchanged.
        XMLFile::xmlAddString(Hash::hashSHA256ForString(CheckText(f.modDate, f.content.size())), "mediaFileHash", rep);
        // A record can go without a listed marker hash; write() still writes its marker file.
        if (f.markerHashListed)
            XMLFile::xmlAddString(Hash::hashSHA256ForData(markerFileBytes(f)), "markerFileHash", rep);
    }
    return doc.bytes();
}

// A fixed table, independent of mFiles and mLanguage.
QByteArray SampleLibrary::languagesXML() const
{
    XMLDocument doc;
    pugi::xml_node languages = doc.root().append_child("languages");
    const QList<QPair<QString, QString>> entries = {{QStringLiteral("American SL"), QStringLiteral("ASL")},
                                                    {QStringLiteral("Bevan SL"), QStringLiteral("BVS")},
                                                    {QStringLiteral("Corvan SL"), QStringLiteral("CRV")}};
    for (const auto &[name, abbrev] : entries) {
        pugi::xml_node object = languages.append_child("object");
        XMLFile::xmlAddString(QStringLiteral("Language"), "class", object);
        XMLFile::xmlAddString(name, "name", object);
        XMLFile::xmlAddString(abbrev, "abbrev", object);
    }
    return doc.bytes();
}

QByteArray SampleLibrary::publicationsXML() const
{
    XMLDocument doc;
    pugi::xml_node pubs = doc.root().append_child("publications");
    // The identifiers are the first "_" part of the sample names, as in "sg_ASL_001".
    const QList<QPair<QString, QString>> entries = {{QStringLiteral("bk"), QStringLiteral("Bible")},
                                                    {QStringLiteral("sg"), QStringLiteral("Song Collection")},
                                                    {QStringLiteral("sp"), QStringLiteral("Sing Praises")},
                                                    {QStringLiteral("mg"), QStringLiteral("Meeting Guide")}};
    for (const auto &[id, title] : entries) {
        pugi::xml_node object = pubs.append_child("object");
        XMLFile::xmlAddString(QStringLiteral("Publication"), "class", object);
        XMLFile::xmlAddString(id, "pubID", object);
        XMLFile::xmlAddString(title, "title", object);
    }
    return doc.bytes();
}

QByteArray SampleLibrary::bibleXML() const
{
    XMLDocument doc;
    pugi::xml_node books = doc.root().append_child("books");
    // Number, name and chapter count of the four books that createDefault() uses; the numbers
    // match its dotted names, such as "43.3" for John.
    const QList<std::tuple<int, QString, int>> entries = {{1, QStringLiteral("Genesis"), 50},
                                                          {19, QStringLiteral("Psalms"), 150},
                                                          {40, QStringLiteral("Matthew"), 28},
                                                          {43, QStringLiteral("John"), 21}};
    for (const auto &[number, name, chapters] : entries) {
        pugi::xml_node object = books.append_child("object");
        XMLFile::xmlAddString(QStringLiteral("BibleBook"), "class", object);
        XMLFile::xmlAddString(QString::number(number), "number", object);
        XMLFile::xmlAddString(name, "name", object);
        XMLFile::xmlAddString(QString::number(chapters), "chapters", object);
    }
    return doc.bytes();
}

// Relative to the server root and without a leading slash, like the two paths below; write() puts
// the root in front.
QString SampleLibrary::serverDatabasesDir() const
{
    return mSystemDirName + QLatin1Char('/') + mLanguage + QStringLiteral("/Databases");
}

QString SampleLibrary::serverMediaPath(const SampleFile &file) const
{
    // Also answers for publisher records, though write() puts no media file there for them.
    return mSystemDirName + QLatin1Char('/') + mLanguage + QStringLiteral("/Media/") + file.relativePath();
}

QString SampleLibrary::serverMarkerPath(const SampleFile &file) const
{
    return serverDatabasesDir() + QStringLiteral("/MarkerFiles/") + file.markerRelativePath();
}

// Lists only the records marked viaPublisher, in library order. The "file" values are bare names,
// which write() creates under "files/" in the publisher directory.
QByteArray SampleLibrary::publisherCatalog() const
{
    QJsonArray items;
    auto item = [](const QString &pub, const QString &issue, int book, int track, const QString &label,
                   const QString &file) {
        QJsonObject o;
        o.insert(QStringLiteral("pub"), pub);
        if (!issue.isEmpty())
            o.insert(QStringLiteral("issue"), issue);
        // Book 0 stands for an item that is not a chapter; both numbers are then left out.
        if (book > 0) {
            o.insert(QStringLiteral("booknum"), book);
            o.insert(QStringLiteral("track"), track);
        }
        o.insert(QStringLiteral("label"), label);
        o.insert(QStringLiteral("file"), file);
        return o;
    };
    for (const SampleFile &f : mFiles) {
        if (!f.viaPublisher)
            continue;
        if (f.isBibleChapter()) {
            const PublisherChapter c = ChapterOf(f);
            // A lower resolution of the same chapter first: the client must prefer the higher one.
            items.append(item(c.pub, QString(), c.book, c.chapter, QStringLiteral("480p"), c.lowFile));
            items.append(item(c.pub, QString(), c.book, c.chapter, QStringLiteral("720p"), c.highFile));
        } else {
            // The label is read from the file name, case included: without "480P" in it the item
            // counts as 720p.
            items.append(item(f.pubID, f.issue, 0, 0,
                              f.branchFileName.contains(QStringLiteral("480P")) ? QStringLiteral("480p") : QStringLiteral("720p"),
                              f.branchFileName));
        }
    }
    QJsonObject root;
    root.insert(QStringLiteral("items"), items);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool SampleLibrary::write(const QString &serverRoot, const QString &publisherDir, QString *error) const
{
    // Starts from nothing, so files of records removed since the last call do not linger. Anything
    // else kept under this directory goes too.
    QDir(serverRoot + QLatin1Char('/') + mSystemDirName).removeRecursively();
    const QString root = serverRoot + QLatin1Char('/');
    const QString dbs = root + serverDatabasesDir() + QLatin1Char('/');
    // The chain stops at the first failure, so error describes that one. What was written before
    // it stays on disk.
    if (!WriteBytes(root + mSystemDirName + QStringLiteral("/Languages.xml"), languagesXML(), QDateTime(), error)
        || !WriteBytes(dbs + QStringLiteral("Publications.xml"), publicationsXML(), QDateTime(), error)
        || !WriteBytes(dbs + QStringLiteral("Bible.xml"), bibleXML(), QDateTime(), error)
        || !WriteBytes(dbs + QStringLiteral("Lookup.xml"), lookupXML(), QDateTime(), error))
        return false;

    // With an empty publisherDir this would be "/files/" at the root of the file system, so each
    // use below comes after a check that the directory was given.
    const QString pubFiles = publisherDir + QStringLiteral("/files/");
    if (!publisherDir.isEmpty())
        QDir(pubFiles).removeRecursively();
    for (const SampleFile &f : mFiles) {
        // Publisher records have their marker file on the server as well; only their media is
        // elsewhere.
        if (!WriteBytes(root + serverMarkerPath(f), markerFileBytes(f), f.modDate, error))
            return false;
        if (!f.viaPublisher) {
            if (!WriteBytes(root + serverMediaPath(f), f.content, f.modDate, error))
                return false;
            continue;
        }
        // Without a publisher directory the record's media is written nowhere, while Lookup.xml
        // still lists it.
        if (publisherDir.isEmpty())
            continue;
        if (!f.isBibleChapter()) {
            if (!WriteBytes(pubFiles + f.branchFileName, f.content, f.modDate, error))
                return false;
            continue;
        }
        // Both resolutions of the chapter; only the higher one holds the library's bytes.
        const PublisherChapter c = ChapterOf(f);
        // The low file has its own name as seed, so its bytes differ from the high one's. A
        // chapter of 45000 bytes gets a low file of 22501; the added 1 keeps it from being empty.
        if (!WriteBytes(pubFiles + c.highFile, f.content, f.modDate, error)
            || !WriteBytes(pubFiles + c.lowFile, MakeContent(c.lowFile, f.content.size() / 2 + 1), f.modDate, error))
            return false;
    }
    // Written last, so a new catalog names only files that are already in place.
    if (!publisherDir.isEmpty() && !WriteBytes(publisherDir + QStringLiteral("/catalog.json"), publisherCatalog(), QDateTime(), error))
        return false;
    return true;
}
