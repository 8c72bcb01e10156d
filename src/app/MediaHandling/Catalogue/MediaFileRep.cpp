/*
 * Turns catalogue XML elements into media file records and answers for their names, sizes, digests
 * and paths. LoadMediaFileReps walks the list and gives each element to a collector, which loads a
 * record, tests that its names stay inside the library, and appends it or logs it and leaves it
 * out. Loading ends by deriving type and numbers from the names just read. Records stay small:
 * digests are kept in binary, the branch name in UTF-8, and uncommon values in a block made on
 * first need. Neighbouring records share equal directory and suffix strings, which the collector
 * uses to skip repeated tests.
 */
#include "MediaFileRep.h"

#include "Conversions.h"
#include "Log.h"
#include "MarkerFileRep.h"
#include "SystemConfig.h"

#include <cstring>

// Values that the compact members cannot hold: hash texts that are not digests, a size text set
// from outside, and the size before its first change. hashTexts[0] is the media file's and
// hashTexts[1] the marker file's, the same index as "which" elsewhere.
struct MediaFileRep::Rare
{
    QString hashTexts[2];
    QString sizeText;
    uint64_t loadedSize = 0;
};

// Joins with one "/" between the two: "a//" and "/b" give "a/b". If one side is empty the other
// comes back untouched, slashes included. spare is extra room for what the caller appends next.
// NativeJoin in the checker follows the same rules on bytes, so the two must change together.
QString AppendPathComponent(const QString &path, const QString &component, qsizetype spare)
{
    if (component.isEmpty())
        return path;
    if (path.isEmpty())
        return component;
    qsizetype end = path.size();
    // Stopping at 1 keeps the root "/" whole; the endsWith test below then adds no second slash,
    // so "/" and "b" give "/b".
    while (end > 1 && path[end - 1] == QLatin1Char('/'))
        --end;
    qsizetype start = 0;
    while (start < component.size() && component[start] == QLatin1Char('/'))
        ++start;
    // A component made of slashes alone names the directory itself: "a/" and "//" give "a".
    if (start == component.size())
        return path.left(end);
    QString joined;
    joined.reserve(end + 1 + component.size() - start + spare);
    joined.append(QStringView(path).left(end));
    if (!joined.endsWith(QLatin1Char('/')))
        joined.append(QLatin1Char('/'));
    joined.append(QStringView(component).mid(start));
    return joined;
}

QString AppendPathExtension(const QString &path, const QString &extension)
{
    if (extension.isEmpty())
        return path;
    QString joined;
    joined.reserve(path.size() + 1 + extension.size());
    joined.append(path);
    joined.append(QLatin1Char('.'));
    joined.append(extension);
    return joined;
}

// Judges the text alone, without asking the disk. why may be null; otherwise it gets the reason of
// the first test that fails and is left untouched on success.
bool IsContainedRelativePath(const QString &relPath, const QString &fileName, const QString &suffix, QString *why)
{
    auto fail = [why](const char *text) {
        if (why)
            *why = QString::fromLatin1(text);
        return false;
    };
    // One look at each character: which of NUL and "/" a text holds.
    auto scan = [](const QString &text, bool &nul, bool &slash) {
        const QChar *chars = text.constData();
        for (qsizetype i = 0; i < text.size(); ++i) {
            nul |= chars[i].unicode() == 0;
            slash |= chars[i].unicode() == u'/';
        }
    };
    // nul gathers over all three texts, since a NUL in any of them would end the path early once
    // it is passed on as a C string.
    bool nul = false, nameSlash = false, relSlash = false;
    scan(relPath, nul, relSlash);
    scan(fileName, nul, nameSlash);
    scan(suffix, nul, nameSlash);
    if (nul)
        return fail("NUL in a name");
    if (relPath.startsWith(QLatin1Char('/')))
        return fail("absolute relPath");
    // Compares whole parts between slashes, so "a/../b" fails while "a..b" passes. After the last
    // part start lies beyond the size, which ends the loop.
    for (qsizetype start = 0; start <= relPath.size();) {
        qsizetype end = relPath.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = relPath.size();
        if (QStringView(relPath).mid(start, end - start) == QLatin1String(".."))
            return fail("\"..\" in relPath");
        start = end + 1;
    }
    if (nameSlash)
        return fail("\"/\" in fileName or suffix");
    // With an empty suffix, "." or ".." would name a directory instead of a file.
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return fail("no file name");
    return true;
}

std::shared_ptr<MediaFileRep> MediaFileRep::create() { return std::make_shared<MediaFileRep>(); }

MediaFileRep::MediaFileRep() = default;

// Defined here because Rare is a complete type only in this file, and deleting one needs that.
MediaFileRep::~MediaFileRep() = default;

void MediaFileRep::setMarkerFileRep(std::unique_ptr<MarkerFileRep> rep) { mMarkerFileRep = std::move(rep); }

// Held by a collector for its whole run. Each text is the last non-empty one read, paired with the
// string made from it.
struct MediaFileRep::LoadContext
{
    // The directory and extension of the record before, as read and as taken.
    QByteArray relPathText, suffixText;
    QString relPath, suffix;
};

namespace {
// The first eight values index both tables in loadXML, so this order and that of the expected
// names must change together. NoField lies past the end and must not be used as an index.
enum Field { FileName, BranchFileName, Suffix, RelPath, ModDate, FileSize, MediaHash, MarkerHash, FieldCount, NoField };

// Whether name is the text, compared in place (both end with their NUL).
inline bool Is(const char *name, const char *text)
{
    // A name shorter than the text differs at its own NUL, so the loop does not read past it.
    for (; *text; ++name, ++text)
        if (*name != *text)
            return false;
    return *name == 0;
}

// The field an element name stands for: one comparison for each child.
Field FieldOf(const char *name)
{
    switch (name[0]) {
    case 'f':
        return Is(name, "fileName") ? FileName : Is(name, "fileSize") ? FileSize : NoField;
    case 'b':
        return Is(name, "branchFileName") ? BranchFileName : NoField;
    case 's':
        return Is(name, "suffix") ? Suffix : NoField;
    case 'r':
        return Is(name, "relPath") ? RelPath : NoField;
    case 'm':
        // Three field names begin with "m"; the second letter picks the one worth comparing.
        if (name[1] == 'o')
            return Is(name, "modDate") ? ModDate : NoField;
        if (name[1] == 'e')
            return Is(name, "mediaFileHash") ? MediaHash : NoField;
        return Is(name, "markerFileHash") ? MarkerHash : NoField;
    default:
        return NoField;
    }
}

// A string field; texts equal to the one before (kept in key) give the same shared string.
QString SharedString(const XMLText &text, QByteArray &key, QString &shared)
{
    // An absent or empty text leaves the remembered pair alone, so the suffixes "mp3", "", "mp3"
    // still share one string.
    if (!text.present() || text.size() == 0)
        return text.string();
    if (!shared.isNull() && size_t(key.size()) == text.size() && std::memcmp(key.constData(), text.data(), text.size()) == 0)
        return shared;
    // A copy of the bytes, because LoadMediaFileReps removes the element from the document before
    // the next record is read.
    key = QByteArray(text.data(), qsizetype(text.size()));
    shared = text.string();
    return shared;
}
}

void MediaFileRep::loadXML(pugi::xml_node from) { loadXML(from, nullptr); }

// A null context loads the record without sharing strings. Loading a record again is allowed: a
// field whose element is absent is reset, not left as it was.
void MediaFileRep::loadXML(pugi::xml_node from, LoadContext *context)
{
    // One pass over the children; the last element of each name counts. Text and CDATA nodes have empty
    // names, so they name no field.
    // The index lists the fields in the order of the table: each name is first tried against the one
    // expected at its place, which keeps the comparisons predictable.
    static const char *const expected[FieldCount] = {"fileName", "branchFileName", "suffix", "relPath",
                                                     "modDate", "fileSize", "mediaFileHash", "markerFileHash"};
    // Copies of one empty node: pugixml's constructors are calls into the library, copies are not.
    static const pugi::xml_node none;
    pugi::xml_node fields[FieldCount] = {none, none, none, none, none, none, none, none};
    int place = 0;
    for (pugi::xml_node n = from.first_child(); n; n = n.next_sibling(), ++place) {
        const char *name = n.name();
        // With all eight elements in order each name matches at its place. If suffix is missing,
        // relPath stands at place 2, fails against "suffix" and is found by FieldOf, as are the
        // fields after it.
        const Field f = place < FieldCount && Is(name, expected[place]) ? Field(place) : FieldOf(name);
        if (f != NoField)
            fields[f] = n;
    }
    mFileName = XMLText(fields[FileName]).string();
    {
        const XMLText branch(fields[BranchFileName]);
        setBranchUtf8(branch.data(), branch.size(), branch.present());
    }
    {
        const XMLText suffix(fields[Suffix]);
        mSuffix = context ? SharedString(suffix, context->suffixText, context->suffix) : suffix.string();
        const XMLText relPath(fields[RelPath]);
        mRelPath = context ? SharedString(relPath, context->relPathText, context->relPath) : relPath.string();
    }
    if (fields[ModDate]) {
        const XMLText date(fields[ModDate]);
        mModificationDate = XMLFile::dateFromText(date.data(), date.size());
    } else {
        mModificationDate = QDateTime();
    }
    {
        const XMLText size(fields[FileSize]);
        mFileSize = static_cast<uint64_t>(LeadingInteger(size.data(), size.size()));
    }
    // An absent element stores a null text, which hashText gives back as null; a present but empty
    // one gives an empty text.
    for (const int which : {0, 1}) {
        const XMLText text(fields[which == 0 ? MediaHash : MarkerHash]);
        if (text.present())
            setHashUtf8(which, text.data(), text.size());
        else
            setHashText(which, QString());
    }
    mSizeText = SizeText::OfSize;
    if (mRare)
        mRare->sizeText = QString();
    // Must come after the names are set, since it reads mRelPath and mFileName.
    findParticulars();
}

MediaFileRep::Rare &MediaFileRep::rare()
{
    if (!mRare)
        mRare = std::make_unique<Rare>();
    return *mRare;
}

// Bit "which" of mHashCompact says that mDigests[which] counts; without it the stored text does,
// or null if there is none.
QString MediaFileRep::hashText(int which) const
{
    if (mHashCompact & (1 << which))
        return Hash::textOf(mDigests[which]);
    return mRare ? mRare->hashTexts[which] : QString();
}

// Tries the bytes as a digest first, so a proper hash needs no QString.
void MediaFileRep::setHashUtf8(int which, const char *text, size_t size)
{
    if (Hash::fromText(text, size, mDigests[which])) {
        mHashCompact = uint8_t(mHashCompact | (1 << which));
        if (mRare)
            mRare->hashTexts[which] = QString();
        return;
    }
    setHashText(which, size == 0 ? QStringLiteral("") : QString::fromUtf8(text, qsizetype(size)));
}

// Keeps one form in force: either the bit is set and any stored text cleared, or the bit is
// cleared and the text kept as given.
void MediaFileRep::setHashText(int which, const QString &text)
{
    if (text.size() == 64) {
        char latin[64];
        bool narrow = true;
        // Stops at the first character beyond ASCII; latin is then only partly filled, but narrow
        // is false and it is not read.
        for (qsizetype i = 0; i < 64 && narrow; ++i) {
            narrow = text[i].unicode() < 0x80;
            latin[i] = char(text[i].unicode());
        }
        if (narrow && Hash::fromText(latin, 64, mDigests[which])) {
            mHashCompact = uint8_t(mHashCompact | (1 << which));
            if (mRare)
                mRare->hashTexts[which] = QString();
            return;
        }
    }
    mHashCompact = uint8_t(mHashCompact & ~(1 << which));
    // Without a block, hashText already returns null, so a null text is no reason to make one.
    if (!text.isNull() || mRare)
        rare().hashTexts[which] = text;
}

// A non-null mBranch marks the name as present even when it has no bytes; branchFileName relies on
// this to return an empty text rather than a null one.
void MediaFileRep::setBranchUtf8(const char *text, size_t size, bool present)
{
    mBranch.reset();
    mBranchSize = 0;
    if (!present)
        return;
    mBranch = std::make_unique<char[]>(size > 0 ? size : 1);
    std::memcpy(mBranch.get(), text, size);
    mBranchSize = uint32_t(size);
}

QString MediaFileRep::branchFileName() const
{
    if (!mBranch)
        return QString();
    return mBranchSize == 0 ? QStringLiteral("") : QString::fromUtf8(mBranch.get(), qsizetype(mBranchSize));
}

void MediaFileRep::setBranchFileName(const QString &v)
{
    const QByteArray bytes = v.toUtf8();
    setBranchUtf8(bytes.constData(), size_t(bytes.size()), !v.isNull());
}

// Only the first change saves the old size: loaded with 1000, then set to 2000 and 3000, the
// record has size 3000 and still shows the text for 1000. A text from setFileSizeString stays in
// force.
void MediaFileRep::setFileSize(uint64_t v)
{
    // The size text stays the one of the size read at load.
    if (mSizeText == SizeText::OfSize && v != mFileSize) {
        rare().loadedSize = mFileSize;
        mSizeText = SizeText::OfLoadedSize;
    }
    mFileSize = v;
}

void MediaFileRep::setFileSizeString(const QString &v)
{
    rare().sizeText = v;
    mSizeText = SizeText::Set;
}

// mRare is read without a test because both states that use it are entered only after rare() has
// made the block.
QString MediaFileRep::fileSizeString() const
{
    switch (mSizeText) {
    case SizeText::OfSize:
        return StringFromFileSize(double(mFileSize));
    case SizeText::OfLoadedSize:
        return StringFromFileSize(double(mRare->loadedSize));
    case SizeText::Set:
        return mRare->sizeText;
    default:
        return QString();
    }
}

QString MediaFileRep::fileSizeText() const
{
    switch (mSizeText) {
    case SizeText::OfSize:
        return FileSizeText(double(mFileSize));
    case SizeText::OfLoadedSize:
        return FileSizeText(double(mRare->loadedSize));
    case SizeText::Set:
        return mRare->sizeText;
    default:
        return QString();
    }
}

namespace {
// The leading integer of a part of a name, read as LeadingInteger reads a text; characters beyond Latin-1
// end the number as they would there.
uint32_t PartNumber(QStringView part)
{
    char digits[32];
    size_t n = 0;
    for (; n < sizeof digits && n < size_t(part.size()); ++n) {
        const char16_t c = part[qsizetype(n)].unicode();
        digits[n] = c > 0xFF ? '?' : char(c);
    }
    // A part of exactly 32 characters still fits the buffer; only a longer one takes the way
    // through a QString.
    if (n == sizeof digits && size_t(part.size()) > n)
        return static_cast<uint32_t>(LeadingInteger(part.toString()));
    return static_cast<uint32_t>(LeadingInteger(digits, n));
}

// The parts of text between separators (as a split that keeps empty parts gives them), the first max of
// them into parts; the number of parts in all.
int SplitParts(QStringView text, char16_t separator, QStringView *parts, int max)
{
    // Names are short: a plain loop, no search calls.
    int count = 0;
    qsizetype start = 0;
    const char16_t *chars = text.utf16();
    // The end of the text counts as a separator: "1..3" split at "." gives "1", "" and "3", and an
    // empty text gives one empty part.
    for (qsizetype i = 0;; ++i) {
        if (i < text.size() && chars[i] != separator)
            continue;
        if (count < max)
            parts[count] = text.mid(start, i - start);
        // Parts beyond max are counted but not stored, so the result may exceed the number of
        // entries written.
        ++count;
        if (i == text.size())
            return count;
        start = i + 1;
    }
}

// An exact, case-sensitive prefix test against ASCII text.
bool StartsWith(QStringView text, const char *prefix)
{
    const char16_t *chars = text.utf16();
    qsizetype i = 0;
    for (; prefix[i]; ++i)
        if (i >= text.size() || chars[i] != char16_t(prefix[i]))
            return false;
    return true;
}
}

void MediaFileRep::findParticulars()
{
    // Reset first, so that loading again leaves no type or number from earlier names.
    mType = Other;
    mPublishingDate = mBibleBook = mBibleChapter = mBibleVerse = mSongNr = 0;
    if (mRelPath.isNull())
        return;
    const QStringView relPath(mRelPath);
    // Bare prefix tests, with no check for a "/" after them. No two prefixes can match the same
    // directory, so their order does not matter.
    if (StartsWith(relPath, "Bible/Chapters"))
        mType = BibleChapter;
    if (StartsWith(relPath, "Bible/Verses"))
        mType = BibleVerse;
    if (StartsWith(relPath, "Songs") || StartsWith(relPath, "Sing Praises"))
        mType = Song;
    if (StartsWith(relPath, "Pictures"))
        mType = Picture;

    const QStringView name(mFileName);
    QStringView parts[5];
    switch (mType) {
    case BibleChapter: {
        // "40.5" gives book 40, chapter 5. One dot is enough to choose this form, whatever
        // underscores the name holds.
        if (SplitParts(name, u'.', parts, 2) >= 2) {
            mBibleBook = PartNumber(parts[0]);
            mBibleChapter = PartNumber(parts[1]);
            break;
        }
        // Without a dot, the second and fifth parts count: "a_40_b_c_5" gives book 40, chapter 5.
        // With fewer parts both numbers stay 0.
        if (SplitParts(name, u'_', parts, 5) >= 5) {
            mBibleBook = PartNumber(parts[1]);
            mBibleChapter = PartNumber(parts[4]);
        }
        break;
    }
    case BibleVerse: {
        // "40.5.3.x.20140102" gives book 40, chapter 5, verse 3 and date 20140102; the fourth part
        // is ignored.
        if (SplitParts(name, u'.', parts, 5) >= 5) {
            mBibleBook = PartNumber(parts[0]);
            mBibleChapter = PartNumber(parts[1]);
            mBibleVerse = PartNumber(parts[2]);
            mPublishingDate = PartNumber(parts[4]);
        }
        break;
    }
    case Song: {
        // Drops what follows the last dot, then takes the third part: "a_b_12.x" becomes "a_b_12"
        // and gives song 12.
        QStringView stem = name;
        for (qsizetype i = stem.size(); i-- > 0;)
            if (stem[i] == u'.') {
                stem = stem.left(i);
                break;
            }
        if (SplitParts(stem, u'_', parts, 3) >= 3)
            mSongNr = PartNumber(parts[2]);
        break;
    }
    default:
        break;
    }
}

QString MediaFileRep::relativePath() const
{
    return AppendPathExtension(AppendPathComponent(mRelPath, mFileName), mSuffix);
}

// The suffix plays no part, so records that differ only in suffix have the same marker path.
QString MediaFileRep::relativeMarkerPath() const
{
    return AppendPathComponent(mRelPath, mFileName) + QLatin1String(".xml");
}

// Gives the same texts as relativePath and relativeMarkerPath with one join: "Songs", "a_b_12" and
// "mp3" give "Songs/a_b_12.mp3" and "Songs/a_b_12.xml".
void MediaFileRep::relativePaths(QString &media, QString &marker) const
{
    // The joined directory and name has room for the extension, so the media path needs no copy of it.
    QString stem = AppendPathComponent(mRelPath, mFileName, mSuffix.isEmpty() ? 0 : 1 + mSuffix.size());
    // The marker path is taken from the stem before the suffix is appended to it.
    marker.clear();
    marker.reserve(stem.size() + 4);
    marker.append(stem);
    marker.append(QLatin1String(".xml"));
    if (!mSuffix.isEmpty()) {
        stem.append(QLatin1Char('.'));
        stem.append(mSuffix);
    }
    media = std::move(stem);
}

// Without systemConfig the base is empty, and the result is the relative path.
QString MediaFileRep::fullPath() const
{
    const QString base = systemConfig ? systemConfig->mediaDir() : QString();
    return AppendPathExtension(AppendPathComponent(AppendPathComponent(base, mRelPath), mFileName), mSuffix);
}

// Orders by rising verse and, within a verse, by falling date: of 20140102 and 20150102 the later
// date comes first.
ComparisonResult MediaFileRep::compareVersePublishingDate(const MediaFileRep &other) const
{
    if (mBibleVerse != other.mBibleVerse)
        return mBibleVerse > other.mBibleVerse ? ComparisonResult::Descending : ComparisonResult::Ascending;
    if (mPublishingDate == other.mPublishingDate)
        return ComparisonResult::Same;
    return mPublishingDate < other.mPublishingDate ? ComparisonResult::Descending : ComparisonResult::Ascending;
}

// Does nothing while a marker file object is held; unloadMarkers must come first to read the file
// again.
void MediaFileRep::loadMarkers()
{
    if (mMarkerFileRep)
        return;
    mMarkerFileRep = MarkerFileRep::createWithOwner(this);
    mMarkerFileRep->load();
}

// Replaces a marker file object already held, unlike loadMarkers.
void MediaFileRep::loadMarkersFrom(const QByteArray &bytes)
{
    // As loadMarkers: bytes that do not parse leave a marker file with nothing loaded, and its log line.
    mMarkerFileRep = MarkerFileRep::createWithOwner(this);
    mMarkerFileRep->loadBytes(bytes);
}

void MediaFileRep::unloadMarkers() { mMarkerFileRep.reset(); }

MediaFileRepCollector::MediaFileRepCollector(MediaFileRepList &files)
    : mFiles(files), mContext(std::make_unique<MediaFileRep::LoadContext>())
{
}

MediaFileRepCollector::~MediaFileRepCollector() = default;

void MediaFileRepCollector::add(pugi::xml_node element)
{
    MediaFileRepPtr rep = MediaFileRep::create();
    rep->loadXML(element, mContext.get());
    // The index comes from a server: nothing it names may lead out of the library. A directory shared
    // with a record found sound before needs no second look.
    QString why;
    const QString relPath = rep->relPath();
    // Compares addresses, not characters, which works because SharedString hands out the same
    // string for a run of equal texts. mSoundRelPath keeps that string alive, so its address
    // cannot pass to another text meanwhile.
    const bool relPathSound = !mSoundRelPath.isNull() && relPath.constData() == mSoundRelPath.constData()
                           && relPath.size() == mSoundRelPath.size();
    // An empty relPath passes the directory tests, so only the file name and suffix are examined
    // for a directory already accepted.
    if (!IsContainedRelativePath(relPathSound ? QString() : relPath, rep->fileName(), rep->suffix(), &why)) {
        Log("Lookup.xml record left out (%s): relPath \"%s\" fileName \"%s\" suffix \"%s\"", qUtf8Printable(why),
            qUtf8Printable(rep->relPath()), qUtf8Printable(rep->fileName()), qUtf8Printable(rep->suffix()));
        return;
    }
    if (!relPathSound)
        mSoundRelPath = relPath;
    mFiles.append(std::move(rep));
}

// Uses up the document: the MediaFileRep elements of the last "Files" element are gone afterwards.
// Without such an element the list is empty.
MediaFileRepList LoadMediaFileReps(pugi::xml_node root)
{
    MediaFileRepList files;
    pugi::xml_node list = XMLFile::lastChild(root, "Files");
    // Counts children of whatever name, so the reserved room is an upper bound.
    qsizetype count = 0;
    for (pugi::xml_node node = list.first_child(); node; node = node.next_sibling())
        ++count;
    files.reserve(count);
    MediaFileRepCollector collector(files);
    pugi::xml_node next;
    for (pugi::xml_node node = list.child("MediaFileRep"); node; node = next) {
        // Fetched before the removal below, after which node can no longer lead to its sibling.
        next = node.next_sibling("MediaFileRep");
        collector.add(node);
        // The element's nodes go back to the document's pages, which are freed once all of theirs are.
        list.remove_child(node);
    }
    return files;
}
