#include "MediaFileChecker.h"

#include "Hash.h"
#include "MarkerFileRep.h"
#include "SystemConfig.h"

#include <QFile>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>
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

namespace {
// Days since 1970-01-01 to the proleptic Gregorian date.
void CivilFromDays(int64_t z, int64_t &y, unsigned &m, unsigned &d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

char *Digits(char *out, unsigned value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}
}

QByteArray MediaFileChecker::checkText(int64_t mtimeSeconds, double size)
{
    char text[80];
    return QByteArray(text, qsizetype(checkText(mtimeSeconds, size, text)));
}

size_t MediaFileChecker::checkText(int64_t mtimeSeconds, double size, char *text)
{
    // The databases' digests are made over the size converted to a signed 32-bit number, where every
    // size of 2^31 bytes or more becomes the lowest value.
    int32_t size32 = std::numeric_limits<int32_t>::min();
    if (size < 2147483648.0 && size > -2147483649.0)
        size32 = static_cast<int32_t>(size);
    // Worked out here rather than by gmtime_r, which takes the time zone lock on every call; dates outside
    // the four-digit years go the long way, with the same text.
    constexpr int64_t kFirst = 0;               // 1970-01-01
    constexpr int64_t kEnd = 253402300800;      // 10000-01-01
    if (mtimeSeconds < kFirst || mtimeSeconds >= kEnd) {
        struct tm utc = {};
        const time_t seconds = static_cast<time_t>(mtimeSeconds);
        gmtime_r(&seconds, &utc);
        return size_t(std::snprintf(text, 80, "%04d-%02d-%02d %02d:%02d:%02d +0000%d", utc.tm_year + 1900,
                                    utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, size32));
    }
    int64_t y;
    unsigned m, d;
    CivilFromDays(mtimeSeconds / 86400, y, m, d);
    const unsigned secs = unsigned(mtimeSeconds % 86400);
    char *p = Digits(text, unsigned(y), 4);
    *p++ = '-';
    p = Digits(p, m, 2);
    *p++ = '-';
    p = Digits(p, d, 2);
    *p++ = ' ';
    p = Digits(p, secs / 3600, 2);
    *p++ = ':';
    p = Digits(p, secs / 60 % 60, 2);
    *p++ = ':';
    p = Digits(p, secs % 60, 2);
    std::memcpy(p, " +0000", 6);
    p += 6;
    const auto r = std::to_chars(p, text + 80, size32);
    return size_t(r.ptr - text);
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
// The whole file into buffer, as the digest of a file reads it (the buffer grows as needed and is kept for
// the next file); 0 bytes when it is missing, unreadable or no regular file.
size_t ReadWholeFile(const char *path, std::vector<char> &buffer)
{
    // Not blocking on the open: a FIFO or device in the library must not hold up the check.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return 0;
    size_t used = 0;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Marker files are small; the size is a hint, the reads decide. One byte more than the size lets a
        // single short read show the end of the file.
        const size_t hint = st.st_size > 0 && st.st_size < (1 << 24) ? size_t(st.st_size) + 1 : 4096;
        if (buffer.size() < hint)
            buffer.resize(hint);
        for (;;) {
            if (used == buffer.size())
                buffer.resize(buffer.size() * 2);
            const ssize_t got = ::read(fd, buffer.data() + used, buffer.size() - used);
            if (got < 0) {
                used = 0;
                break;
            }
            if (got == 0)
                break;
            used += size_t(got);
            // A regular file reads short only at its end.
            if (used < buffer.size())
                break;
        }
    }
    ::close(fd);
    return used;
}

// The path's bytes as the file system takes them, into out (kept for the next path).
void NativePath(const QString &path, std::string &out)
{
    out.resize(size_t(path.size()));
    const QChar *chars = path.constData();
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = chars[i].unicode();
        if (c >= 0x80 || c == 0) {
            const QByteArray encoded = QFile::encodeName(path);
            out.assign(encoded.constData(), size_t(encoded.size()));
            return;
        }
        out[size_t(i)] = char(c);
    }
}

// AppendPathComponent of a directory and a relative path, on their file-system bytes ("/" is one byte in
// them and in no other character), into out.
struct NativeDir
{
    bool known = false;
    QString dir;
    std::string bytes;
};

void NativeJoin(NativeDir &native, const QString &dir, const QString &component, std::string &out)
{
    thread_local std::string part;
    if (!native.known || native.dir != dir) {
        NativePath(dir, native.bytes);
        native.dir = dir;
        native.known = true;
    }
    const std::string &nativeDir = native.bytes;
    NativePath(component, part);
    if (part.empty()) {
        out = nativeDir;
        return;
    }
    if (nativeDir.empty()) {
        out = part;
        return;
    }
    size_t end = nativeDir.size();
    while (end > 1 && nativeDir[end - 1] == '/')
        --end;
    size_t start = 0;
    while (start < part.size() && part[start] == '/')
        ++start;
    out.assign(nativeDir, 0, end);
    if (start == part.size())
        return;
    if (out.back() != '/')
        out.push_back('/');
    out.append(part, start, std::string::npos);
}
}

void MediaFileChecker::setDirectories(const QString &mediaDir, const QString &markerFilesDir)
{
    mMediaDir = mediaDir;
    mMarkerFilesDir = markerFilesDir;
    mDirectoriesSet = true;
}

void MediaFileChecker::main()
{
    MediaFileRep *rep = mFileRep.get();
    if (!rep)
        return;
    // What the worker keeps from one record to the next: the file paths and the marker file's bytes.
    thread_local std::string mediaPath, markerPath;
    thread_local NativeDir mediaDir, markerFilesDir;
    thread_local std::vector<char> marker;

    // The relative paths, computed once, also go back with the result.
    rep->relativePaths(mMediaRelativePath, mMarkerRelativePath);
    if (!mDirectoriesSet)
        setDirectories(systemConfig ? systemConfig->mediaDir() : QString(),
                       systemConfig ? systemConfig->markerFilesDir() : QString());
    NativeJoin(mediaDir, mMediaDir, mMediaRelativePath, mediaPath);
    rep->setShouldDownloadMediaFile(true);

    // The media file is current when its size, date and check digest match; only its attributes of the media file are read, never its content.
    struct stat st;
    if (::stat(mediaPath.c_str(), &st) == 0) {
        const double localSize = double(st.st_size);
        char text[80];
        const size_t length = checkText(int64_t(st.st_mtim.tv_sec), localSize, text);
        Hash::Digest digest;
        const bool digested = Hash::sha256(text, length, digest);
        if (double(rep->fileSize()) == localSize && sameInstant(rep->modificationDate(), st.st_mtim) && digested
            && rep->mediaFileHashIs(digest))
            rep->setShouldDownloadMediaFile(false);
    }

    // A marker file object the record holds names the path; otherwise the path is the one such an
    // object would have, without making one only to release it again.
    if (MarkerFileRep *markerRep = rep->markerFileRep())
        NativePath(markerRep->fullPath(), markerPath);
    else
        NativeJoin(markerFilesDir, mMarkerFilesDir, mMarkerRelativePath, markerPath);
    rep->setShouldDownloadMarkerFile(true);

    // The marker file is current when its digest matches; an empty marker file has no digest and is never current.
    const size_t markerSize = ReadWholeFile(markerPath.c_str(), marker);
    Hash::Digest digest;
    if (markerSize > 0 && Hash::sha256(marker.data(), markerSize, digest) && rep->markerFileHashIs(digest))
        rep->setShouldDownloadMarkerFile(false);
    // A marker file far larger than marker files are does not keep its memory with the worker.
    if (marker.size() > (size_t(1) << 20))
        std::vector<char>().swap(marker);

    // Markers loaded for the check leave memory again.
    if (rep->markerFileRep())
        rep->unloadMarkers();

    // The reporter hands the record to the main thread without waiting.
    if (mReporter)
        mReporter(*this);
}
