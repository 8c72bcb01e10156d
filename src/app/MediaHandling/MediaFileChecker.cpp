#include "MediaFileChecker.h"

#include "Hash.h"
#include "MarkerFileRep.h"
#include "SystemConfig.h"

#include <QFile>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

MediaFileChecker *MediaFileChecker::createWithFile(const MediaFileRepPtr &fileRep)
{
    return new MediaFileChecker(fileRep);
}

MediaFileChecker::MediaFileChecker(const MediaFileRepPtr &fileRep) : mFileRep(fileRep) { setAutoDelete(true); }

MediaFileChecker::~MediaFileChecker() = default;

QByteArray MediaFileChecker::checkText(int64_t mtimeSeconds, double size)
{
    // The databases' digests are made over the size converted to a signed 32-bit number, where every
    // size of 2^31 bytes or more becomes the lowest value.
    int32_t size32 = std::numeric_limits<int32_t>::min();
    if (size < 2147483648.0 && size > -2147483649.0)
        size32 = static_cast<int32_t>(size);
    struct tm utc = {};
    const time_t seconds = static_cast<time_t>(mtimeSeconds);
    gmtime_r(&seconds, &utc);
    char text[80];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000%d", utc.tm_year + 1900,
                                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, size32);
    return QByteArray(text, n);
}

bool MediaFileChecker::sameInstant(const QDateTime &date, const struct timespec &mtime)
{
    if (!date.isValid())
        return false;
    const qint64 ms = date.toMSecsSinceEpoch();
    qint64 sec = ms / 1000;
    qint64 msPart = ms % 1000;
    if (msPart < 0) {
        msPart += 1000;
        sec -= 1;
    }
    return int64_t(mtime.tv_sec) == sec && int64_t(mtime.tv_nsec) == msPart * 1000000;
}

namespace {
// The whole file in memory, as the digest of a file reads it; empty when it is missing or unreadable.
QByteArray ReadWholeFile(const QByteArray &path)
{
    // Not blocking on the open: a FIFO or device in the library must not hold up the check.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Marker files are small; the size is a hint, the reads decide.
        qsizetype capacity = st.st_size > 0 && st.st_size < (1 << 24) ? qsizetype(st.st_size) + 1 : 4096;
        bytes.resize(capacity);
        qsizetype used = 0;
        for (;;) {
            if (used == bytes.size())
                bytes.resize(bytes.size() * 2);
            const ssize_t got = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
            if (got < 0) {
                used = 0;
                break;
            }
            if (got == 0)
                break;
            used += got;
        }
        bytes.truncate(used);
    }
    ::close(fd);
    return bytes;
}
}

void MediaFileChecker::main()
{
    MediaFileRep *rep = mFileRep.get();
    if (!rep)
        return;

    // 1, 2. The relative path, computed once, also goes back with the result.
    mMediaRelativePath = rep->relativePath();
    const QString mediaDir = systemConfig ? systemConfig->mediaDir() : QString();
    const QByteArray mediaPath = QFile::encodeName(AppendPathComponent(mediaDir, mMediaRelativePath));
    rep->setShouldDownloadMediaFile(true);

    // 3. Only the attributes of the media file are read, never its content.
    struct stat st;
    if (::stat(mediaPath.constData(), &st) == 0) {
        const double localSize = double(st.st_size);
        const QByteArray text = checkText(int64_t(st.st_mtim.tv_sec), localSize);
        const QString digest = Hash::hashSHA256ForData(text.constData(), size_t(text.size()));
        if (double(rep->fileSize()) == localSize && sameInstant(rep->modificationDate(), st.st_mtim)
            && digest == rep->mediaFileHash())
            rep->setShouldDownloadMediaFile(false);
    }

    // 4, 5.
    if (!rep->markerFileRep())
        rep->setMarkerFileRep(MarkerFileRep::createWithOwner(rep));
    const QByteArray markerPath = QFile::encodeName(rep->markerFileRep()->fullPath());
    mMarkerRelativePath = rep->relativeMarkerPath();
    rep->setShouldDownloadMarkerFile(true);

    // 6. An empty marker file has no digest and is never current.
    const QByteArray marker = ReadWholeFile(markerPath);
    if (!marker.isEmpty()) {
        const QString digest = Hash::hashSHA256ForData(marker.constData(), size_t(marker.size()));
        if (!digest.isNull() && digest == rep->markerFileHash())
            rep->setShouldDownloadMarkerFile(false);
    }

    // 7.
    rep->unloadMarkers();

    // 8. The reporter hands the record to the main thread without waiting.
    if (mReporter)
        mReporter(*this);
}
