/*
 * Reads the media records of an XML index and works out from each one its kind, its numbers and
 * its paths in the library. LoadMediaFileReps() creates the records, fills them through loadXML()
 * and keeps those whose path parts pass IsContainedRelativePath(). Loading ends in
 * findParticulars(), which depends on the path and name just read. The path methods join the
 * stored parts anew on each call. The marker object is separate: loadMarkers() creates it when
 * needed and unloadMarkers() drops it.
 */
#include "MediaFileRep.h"

#include "Conversions.h"
#include "Log.h"
#include "MarkerFileRep.h"
#include "SystemConfig.h"

#include <cstring>

QString AppendPathComponent(const QString &path, const QString &component)
{
    if (component.isEmpty())
        return path;
    if (path.isEmpty())
        return component;
    qsizetype end = path.size();
    // Trailing slashes go, but a lone "/" stays: "/lib//" and "/a/b" give "/lib/a/b", "/" and "a"
    // give "/a".
    while (end > 1 && path[end - 1] == QLatin1Char('/'))
        --end;
    qsizetype start = 0;
    while (start < component.size() && component[start] == QLatin1Char('/'))
        ++start;
    // A component of nothing but slashes adds nothing.
    if (start == component.size())
        return path.left(end);
    QString joined;
    joined.reserve(end + 1 + component.size() - start);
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
    return path + QLatin1Char('.') + extension;
}

// Judges the text alone and doesn't look at the disk, so links in the library play no part. why
// may be null and is set only on refusal.
bool IsContainedRelativePath(const QString &relPath, const QString &fileName, const QString &suffix, QString *why)
{
    auto fail = [why](const char *text) {
        if (why)
            *why = QString::fromLatin1(text);
        return false;
    };
    const QChar nul(u'\0');
    // The C file functions stop at a NUL, so the path opened would be shorter than the one checked
    // here.
    if (relPath.contains(nul) || fileName.contains(nul) || suffix.contains(nul))
        return fail("NUL in a name");
    if (relPath.startsWith(QLatin1Char('/')))
        return fail("absolute relPath");
    // Whole parts are compared: "a/../b" is refused, "a..b" passes.
    for (QStringView part : QStringView(relPath).split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return fail("\"..\" in relPath");
    if (fileName.contains(QLatin1Char('/')) || suffix.contains(QLatin1Char('/')))
        return fail("\"/\" in fileName or suffix");
    // With no suffix, such a name would make the path point to a directory instead of a file.
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return fail("no file name");
    return true;
}

std::shared_ptr<MediaFileRep> MediaFileRep::create() { return std::make_shared<MediaFileRep>(); }

MediaFileRep::MediaFileRep() = default;

MediaFileRep::~MediaFileRep() = default;

void MediaFileRep::setMarkerFileRep(std::unique_ptr<MarkerFileRep> rep) { mMarkerFileRep = std::move(rep); }

// Remembers the last relPath and suffix of a load, so that neighbouring records with equal values
// share one string instead of each holding its own.
struct MediaFileRep::LoadContext
{
    // The raw UTF-8 as it stood in the XML, compared before anything is decoded; the strings below
    // are the decoded form.
    QByteArray relPathText, suffixText;
    QString relPath, suffix;
};

namespace {
// The text of a field element as the typed readers take it: taken as it stands when it is the element's
// only content, gathered otherwise. Null for a missing element, "" for an empty one.
QString FieldString(pugi::xml_node e, QByteArray *shareKey = nullptr, QString *shared = nullptr)
{
    if (!e)
        return QString();
    // Text held by the element itself or by its only text child is used in place. Content in
    // several pieces has to be joined by textOf() first.
    const pugi::xml_node first = e.first_child();
    const char *single = nullptr;
    if (!first)
        single = e.value();
    else if (!*e.value() && !first.next_sibling()
             && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
        single = first.value();
    // Declared outside the block because single may point into it until the function returns.
    QByteArray gathered;
    if (!single) {
        gathered = XMLFile::textOf(e);
        single = gathered.constData();
    }
    const size_t size = std::strlen(single);
    // An empty element gives "" and not null, so callers can tell it from a missing one.
    if (size == 0)
        return QStringLiteral("");
    // A null shared string means that nothing has been remembered yet.
    if (shareKey && shared && !shared->isNull() && size_t(shareKey->size()) == size
        && std::memcmp(shareKey->constData(), single, size) == 0)
        return *shared;
    QString text = QString::fromUtf8(single, qsizetype(size));
    if (shareKey && shared) {
        *shareKey = QByteArray(single, qsizetype(size));
        *shared = text;
    }
    return text;
}
}

void MediaFileRep::loadXML(pugi::xml_node from) { loadXML(from, nullptr); }

void MediaFileRep::loadXML(pugi::xml_node from, LoadContext *context)
{
    // One pass over the children; the last element of each name counts.
    enum Field { FileName, BranchFileName, Suffix, RelPath, ModDate, FileSize, MediaHash, MarkerHash, FieldCount };
    static const char *const names[FieldCount] = {"fileName", "branchFileName", "suffix", "relPath",
                                                  "modDate", "fileSize", "mediaFileHash", "markerFileHash"};
    pugi::xml_node fields[FieldCount];
    for (pugi::xml_node n = from.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        const char *name = n.name();
        for (int f = 0; f < FieldCount; ++f)
            if (std::strcmp(name, names[f]) == 0) {
                fields[f] = n;
                break;
            }
    }
    // Each field is assigned even when its element is missing, so loading again leaves no value of
    // the previous record behind.
    mFileName = FieldString(fields[FileName]);
    mBranchFileName = FieldString(fields[BranchFileName]);
    mSuffix = context ? FieldString(fields[Suffix], &context->suffixText, &context->suffix) : FieldString(fields[Suffix]);
    mRelPath = context ? FieldString(fields[RelPath], &context->relPathText, &context->relPath)
                       : FieldString(fields[RelPath]);
    mModificationDate = fields[ModDate] ? XMLFile::dateFromXML(from, "modDate") : QDateTime();
    mFileSize = fields[FileSize] ? static_cast<uint64_t>(XMLFile::integerFromXML(from, "fileSize")) : 0;
    mMediaFileHash = FieldString(fields[MediaHash]);
    mMarkerFileHash = FieldString(fields[MarkerHash]);
    mFileSizeString = QString();
    mSizeStringFromLoad = true;
    // fileSizeString() formats this figure on request, not mFileSize, which spares the formatting
    // for records whose text nobody asks for.
    mSizeAtLoad = mFileSize;
    // Has to come after mRelPath and mFileName are set.
    findParticulars();
}

QString MediaFileRep::fileSizeString() const
{
    return mSizeStringFromLoad ? StringFromFileSize(double(mSizeAtLoad)) : mFileSizeString;
}

namespace {
uint32_t PartNumber(QStringView part) { return static_cast<uint32_t>(LeadingInteger(part.toString())); }
}

void MediaFileRep::findParticulars()
{
    // Reset first, so that a name with too few parts leaves zeros and not the numbers of an
    // earlier load.
    mType = Other;
    mPublishingDate = mBibleBook = mBibleChapter = mBibleVerse = mSongNr = 0;
    if (mRelPath.isNull())
        return;
    // These test how the text begins, not whole directory names: "Songs2/x" counts as Song too.
    if (mRelPath.startsWith(QLatin1String("Bible/Chapters")))
        mType = BibleChapter;
    if (mRelPath.startsWith(QLatin1String("Bible/Verses")))
        mType = BibleVerse;
    if (mRelPath.startsWith(QLatin1String("Songs")) || mRelPath.startsWith(QLatin1String("Sing Praises")))
        mType = Song;
    if (mRelPath.startsWith(QLatin1String("Pictures")))
        mType = Picture;

    const QStringView name(mFileName);
    switch (mType) {
    case BibleChapter: {
        const QList<QStringView> dots = name.split(QLatin1Char('.'));
        // "40.5" gives book 40, chapter 5. A name with any dot is settled here and never reaches
        // the underscore form.
        if (dots.size() >= 2) {
            mBibleBook = PartNumber(dots[0]);
            mBibleChapter = PartNumber(dots[1]);
            break;
        }
        const QList<QStringView> parts = name.split(QLatin1Char('_'));
        // "a_40_b_c_5" gives book 40 from its second part and chapter 5 from its fifth.
        if (parts.size() >= 5) {
            mBibleBook = PartNumber(parts[1]);
            mBibleChapter = PartNumber(parts[4]);
        }
        break;
    }
    case BibleVerse: {
        const QList<QStringView> dots = name.split(QLatin1Char('.'));
        // "40.5.3.x.2010" gives book 40, chapter 5, verse 3 and publishing date 2010; the fourth
        // part is not used.
        if (dots.size() >= 5) {
            mBibleBook = PartNumber(dots[0]);
            mBibleChapter = PartNumber(dots[1]);
            mBibleVerse = PartNumber(dots[2]);
            mPublishingDate = PartNumber(dots[4]);
        }
        break;
    }
    case Song: {
        QStringView stem = name;
        const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
        // Cuts from the last dot on, then takes the third part: "a_b_12.x" gives song 12.
        if (dot >= 0)
            stem = stem.left(dot);
        const QList<QStringView> parts = stem.split(QLatin1Char('_'));
        if (parts.size() >= 3)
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

QString MediaFileRep::relativeMarkerPath() const
{
    // The marker file lies beside the media file under the same name, with ".xml" in place of the
    // suffix: "Songs/a.mp4" has "Songs/a.xml".
    return AppendPathComponent(mRelPath, mFileName) + QLatin1String(".xml");
}

QString MediaFileRep::fullPath() const
{
    // Without a configuration the base is empty and the result is just the relative path.
    const QString base = systemConfig ? systemConfig->mediaDir() : QString();
    return AppendPathExtension(AppendPathComponent(AppendPathComponent(base, mRelPath), mFileName), mSuffix);
}

ComparisonResult MediaFileRep::compareVersePublishingDate(const MediaFileRep &other) const
{
    // Verses go upwards, but within one verse the newer date comes first: a record of 2005
    // compared with one of 2010 is Descending.
    if (mBibleVerse != other.mBibleVerse)
        return mBibleVerse > other.mBibleVerse ? ComparisonResult::Descending : ComparisonResult::Ascending;
    if (mPublishingDate == other.mPublishingDate)
        return ComparisonResult::Same;
    return mPublishingDate < other.mPublishingDate ? ComparisonResult::Descending : ComparisonResult::Ascending;
}

void MediaFileRep::loadMarkers()
{
    // An existing object is kept and not read again; unloadMarkers() must come first to get a
    // fresh one.
    if (mMarkerFileRep)
        return;
    mMarkerFileRep = MarkerFileRep::createWithOwner(this);
    mMarkerFileRep->load();
}

void MediaFileRep::unloadMarkers() { mMarkerFileRep.reset(); }

MediaFileRepList LoadMediaFileReps(pugi::xml_node root)
{
    MediaFileRepList files;
    const pugi::xml_node list = XMLFile::lastChild(root, "Files");
    // One context for the whole loop, since sharing works from one record to the next.
    MediaFileRep::LoadContext context;
    for (pugi::xml_node node = list.child("MediaFileRep"); node; node = node.next_sibling("MediaFileRep")) {
        MediaFileRepPtr rep = MediaFileRep::create();
        rep->loadXML(node, &context);
        // The index comes from a server: nothing it names may lead out of the library.
        QString why;
        if (!IsContainedRelativePath(rep->relPath(), rep->fileName(), rep->suffix(), &why)) {
            Log("Lookup.xml record left out (%s): relPath \"%s\" fileName \"%s\" suffix \"%s\"", qUtf8Printable(why),
                qUtf8Printable(rep->relPath()), qUtf8Printable(rep->fileName()), qUtf8Printable(rep->suffix()));
            // Only this record is dropped; the rest of the index still loads.
            continue;
        }
        files.append(std::move(rep));
    }
    return files;
}
