// One entry of the media database Lookup.xml: where the file lives, what a current copy looks like, and
// what its directory and name tell about it.
#pragma once

#include "Hash.h"
#include "XMLFile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

class MarkerFileRep;

// The result of an ordering comparison.
enum class ComparisonResult { Ascending = -1, Same = 0, Descending = 1 };

// Appends a path component with exactly one "/" between the two; an empty component adds nothing. A joined
// path has room for spare characters more.
QString AppendPathComponent(const QString &path, const QString &component, qsizetype spare = 0);
// Appends "." and the extension; an empty extension adds nothing.
QString AppendPathExtension(const QString &path, const QString &extension);
// Whether a relative path and a file name stay below the directory they are joined to: no absolute
// path, no ".." component, no "/" in the name or the extension, no NUL, and a file name that is
// neither empty nor "." nor "..". why names the first fault found.
bool IsContainedRelativePath(const QString &relPath, const QString &fileName, const QString &suffix,
                             QString *why = nullptr);

class MediaFileRep : public XMLSaver
{
public:
    enum Type : uint32_t { Other = 0, BibleChapter = 1, BibleVerse = 2, Song = 3, Picture = 4 };

    static std::shared_ptr<MediaFileRep> create();
    MediaFileRep();
    ~MediaFileRep() override;
    MediaFileRep(const MediaFileRep &) = delete;
    MediaFileRep &operator=(const MediaFileRep &) = delete;

    // Reads one "MediaFileRep" element, then works out the particulars.
    void loadXML(pugi::xml_node from) override;
    // Texts equal to the previous record's directory and extension are shared with it, not copied.
    struct LoadContext;
    void loadXML(pugi::xml_node from, LoadContext *context);
    void findParticulars();
    // mediaDir / relPath / fileName.suffix
    QString fullPath() const;
    // relPath / fileName.suffix, the form the directory listings use.
    QString relativePath() const;
    // relPath / fileName.xml, the marker file relative to the marker-file directory.
    QString relativeMarkerPath() const;
    // Both at once.
    void relativePaths(QString &media, QString &marker) const;
    // Verse upwards, then the newest publishing date first.
    ComparisonResult compareVersePublishingDate(const MediaFileRep &other) const;
    void loadMarkers();
    // As loadMarkers, from the bytes of the marker file just put in place; they replace what was loaded.
    void loadMarkersFrom(const QByteArray &bytes);
    void unloadMarkers();

    QString fileName() const { return mFileName; }
    void setFileName(const QString &v) { mFileName = v; }
    QString suffix() const { return mSuffix; }
    void setSuffix(const QString &v) { mSuffix = v; }
    QString relPath() const { return mRelPath; }
    void setRelPath(const QString &v) { mRelPath = v; }
    QDateTime modificationDate() const { return mModificationDate; }
    void setModificationDate(const QDateTime &v) { mModificationDate = v; }
    uint64_t fileSize() const { return mFileSize; }
    void setFileSize(uint64_t v);
    QString mediaFileHash() const { return hashText(0); }
    void setMediaFileHash(const QString &v) { setHashText(0, v); }
    QString markerFileHash() const { return hashText(1); }
    void setMarkerFileHash(const QString &v) { setHashText(1, v); }
    // Whether a digest's text equals mediaFileHash or markerFileHash, without making the texts.
    bool mediaFileHashIs(const Hash::Digest &digest) const { return (mHashCompact & 1) && mDigests[0] == digest; }
    bool markerFileHashIs(const Hash::Digest &digest) const { return (mHashCompact & 2) && mDigests[1] == digest; }
    QString branchFileName() const;
    void setBranchFileName(const QString &v);
    // Made from the size read at load when asked for, so a record holds no copy of it.
    QString fileSizeString() const;
    // The same in the user's language (FileSizeText), for the windows.
    QString fileSizeText() const;
    void setFileSizeString(const QString &v);
    uint32_t type() const { return mType; }
    void setType(uint32_t v) { mType = v; }
    uint32_t bibleBook() const { return mBibleBook; }
    void setBibleBook(uint32_t v) { mBibleBook = v; }
    uint32_t bibleChapter() const { return mBibleChapter; }
    void setBibleChapter(uint32_t v) { mBibleChapter = v; }
    uint32_t bibleVerse() const { return mBibleVerse; }
    void setBibleVerse(uint32_t v) { mBibleVerse = v; }
    uint32_t publishingDate() const { return mPublishingDate; }
    void setPublishingDate(uint32_t v) { mPublishingDate = v; }
    uint32_t songNr() const { return mSongNr; }
    void setSongNr(uint32_t v) { mSongNr = v; }
    bool shouldDownload() const { return mShouldDownload; }
    void setShouldDownload(bool v) { mShouldDownload = v; }
    bool shouldDownloadMediaFile() const { return mShouldDownloadMediaFile; }
    void setShouldDownloadMediaFile(bool v) { mShouldDownloadMediaFile = v; }
    bool shouldDownloadMarkerFile() const { return mShouldDownloadMarkerFile; }
    void setShouldDownloadMarkerFile(bool v) { mShouldDownloadMarkerFile = v; }
    bool cellEnabled() const { return mCellEnabled; }
    void setCellEnabled(bool v) { mCellEnabled = v; }
    MarkerFileRep *markerFileRep() const { return mMarkerFileRep.get(); }
    void setMarkerFileRep(std::unique_ptr<MarkerFileRep> rep);

private:
    // What few records need: texts of the digest fields that are no digests, a size text set by hand, the
    // size read at load once the size has changed.
    struct Rare;
    Rare &rare();
    QString hashText(int which) const;
    void setHashText(int which, const QString &text);
    void setHashUtf8(int which, const char *text, size_t size);
    void setBranchUtf8(const char *text, size_t size, bool present);

    // The directory and the extension are shared with the records around (Lookup.xml lists a
    // directory's records together); the file name is the windows' to sort and show.
    QString mFileName;
    QString mSuffix;
    QString mRelPath;
    QDateTime mModificationDate;
    uint64_t mFileSize = 0;
    // mediaFileHash and markerFileHash as their 32 bytes, the form every digest is written in.
    Hash::Digest mDigests[2]{};
    // branchFileName, which no operation uses, as its UTF-8 bytes; null without them.
    std::unique_ptr<char[]> mBranch;
    uint32_t mBranchSize = 0;
    uint32_t mType = 0;
    uint32_t mBibleBook = 0;
    uint32_t mBibleChapter = 0;
    uint32_t mBibleVerse = 0;
    uint32_t mPublishingDate = 0;
    uint32_t mSongNr = 0;
    bool mShouldDownload = false;
    bool mShouldDownloadMediaFile = false;
    bool mShouldDownloadMarkerFile = false;
    bool mCellEnabled = false;
    uint8_t mHashCompact = 0;    // bit 0: mediaFileHash in mDigests[0]; bit 1: markerFileHash in mDigests[1]
    enum class SizeText : uint8_t { None, OfSize, OfLoadedSize, Set };
    SizeText mSizeText = SizeText::None;
    std::unique_ptr<Rare> mRare;
    std::unique_ptr<MarkerFileRep> mMarkerFileRep;
};

using MediaFileRepPtr = std::shared_ptr<MediaFileRep>;
using MediaFileRepList = QList<MediaFileRepPtr>;

// Makes the records of "MediaFileRep" elements one after the other into a list: texts equal to the
// record before are shared, a record that would place its media or marker file outside its directory is
// left out with one log line.
class MediaFileRepCollector
{
public:
    explicit MediaFileRepCollector(MediaFileRepList &files);
    ~MediaFileRepCollector();
    MediaFileRepCollector(const MediaFileRepCollector &) = delete;
    MediaFileRepCollector &operator=(const MediaFileRepCollector &) = delete;
    void add(pugi::xml_node element);

private:
    MediaFileRepList &mFiles;
    std::unique_ptr<MediaFileRep::LoadContext> mContext;
    QString mSoundRelPath;
};

// The records of an index document's root: the "MediaFileRep" children of its last "Files" child, in
// document order. A record that would place its media or marker file outside its directory is left out
// with one log line. Each record's element leaves the document once it is read, so that the document's
// memory goes back while the records take theirs.
MediaFileRepList LoadMediaFileReps(pugi::xml_node root);
