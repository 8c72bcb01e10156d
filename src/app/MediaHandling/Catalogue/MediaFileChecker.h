// Compares one media file record with the disk on a worker thread: is the media file current, is its
// marker file current. The result goes back to the main thread.
#pragma once

#include "MediaFileRep.h"

#include <QByteArray>
#include <QRunnable>
#include <QString>
#include <functional>
#include <sys/stat.h>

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
    void main();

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
    MediaFileRepPtr mFileRep;
    Reporter mReporter;
    QString mMediaRelativePath;
    QString mMarkerRelativePath;
    QString mMediaDir, mMarkerFilesDir;
    bool mDirectoriesSet = false;
};
