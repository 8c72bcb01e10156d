// Compares one media file record with the disk on a worker thread: is the media file current, is its
// marker file current. The result goes back to the main thread.
#pragma once

#include "MarkerDigestCache.h"
#include "MediaFileRep.h"

#include <QByteArray>
#include <QRunnable>
#include <QString>
#include <functional>
#include <string>
#include <vector>
#include <sys/stat.h>

// What one worker keeps from one record to the next: the two trees' directories open (a record's files are
// looked up relative to its directory, which the records after it mostly share), the marker files'
// digests known from the last check, and the buffer marker files are read into.
class CheckContext
{
public:
    // cache may be null: every marker file is read.
    CheckContext(const QString &mediaDir, const QString &markerFilesDir, const MarkerDigestCache *cache);
    ~CheckContext();
    CheckContext(const CheckContext &) = delete;
    CheckContext &operator=(const CheckContext &) = delete;
    // The position of the next record in the catalogue, which guesses where its cache entry is.
    void setPosition(size_t position) { mPosition = position; }

private:
    friend class MediaFileChecker;
    // One tree: its root and the directory of the last record, both open for lookups only (O_PATH).
    struct Tree
    {
        QString root;
        bool rootOpened = false;
        int rootFd = -1;
        bool dirKnown = false;
        QString dir;
        int dirFd = -1;
        ~Tree();
        // The descriptor of root / relPath, AT_FDCWD for an empty root, or kNoDir when it cannot be opened.
        int at(const QString &relPath);
    };
    static constexpr int kNoDir = -1;
    Tree mMedia, mMarkers;
    const MarkerDigestCache *mCache;
    size_t mPosition = 0;
    // The last record's position and the cache entry it matched.
    size_t mLastPosition = 0;
    size_t mLastEntry = 0;
    std::vector<char> mBuffer;
    std::string mName;
};

class MediaFileChecker : public QRunnable
{
public:
    using Reporter = std::function<void(const MediaFileChecker &)>;

    // A checker for the record, owned by the caller (in practice the thread pool).
    static MediaFileChecker *createWithFile(const MediaFileRepPtr &fileRep);
    explicit MediaFileChecker(const MediaFileRepPtr &fileRep);
    ~MediaFileChecker() override;

    // Called on the worker thread once the record is checked, without waiting.
    void setReporter(Reporter reporter) { mReporter = std::move(reporter); }
    const MediaFileRepPtr &fileRep() const { return mFileRep; }
    // The record's media and marker file relative to their directories, as the check found them.
    const QString &mediaRelativePath() const { return mMediaRelativePath; }
    const QString &markerRelativePath() const { return mMarkerRelativePath; }

    void run() override { main(); }
    // The check on its own: looked up by whole paths, every marker file read.
    void main();
    // The check with a worker's context; reports as main does.
    void check(CheckContext &context);
    // The marker file's digest as this check knows it: the context's cache entry it matched, or one taken
    // now from the file's bytes (with the stat data of the file read).
    int32_t knownEntry() const { return mKnownEntry; }
    bool hasFreshEntry() const { return mHasFresh; }
    const MarkerDigestCache::Entry &freshEntry() const { return mFresh; }

    // The text whose digest proves a media file current: UTC date, " +0000", then the size as a signed
    // 32-bit number ("2014-01-02 03:04:05 +00001234").
    static QByteArray checkText(int64_t mtimeSeconds, double size);
    // The same into text (at least 80 bytes); its length.
    static size_t checkText(int64_t mtimeSeconds, double size, char *text);
    // The media and marker-file directories to check in; without them the checker takes systemConfig's.
    void setDirectories(const QString &mediaDir, const QString &markerFilesDir);
    // Whether a local modification time equals the record's date exactly (to the nanosecond).
    static bool sameInstant(const QDateTime &date, const struct timespec &mtime);

private:
    // The marker file name in the directory dirFd; the context's cache first, then the bytes.
    void examineMarker(CheckContext &context, int dirFd, const char *name);

    MediaFileRepPtr mFileRep;
    Reporter mReporter;
    QString mMediaRelativePath;
    QString mMarkerRelativePath;
    QString mMediaDir, mMarkerFilesDir;
    bool mDirectoriesSet = false;
    int32_t mKnownEntry = MarkerDigestCache::kNone;
    bool mHasFresh = false;
    MarkerDigestCache::Entry mFresh;
};
