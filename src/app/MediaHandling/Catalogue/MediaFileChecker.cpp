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
#include <cerrno>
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
// The rest of the open file fd into buffer, as the digest of a file reads it (the buffer grows as needed
// and is kept for the next file); 0 bytes when it cannot be read. size is what fstat said.
size_t ReadOpenFile(int fd, off_t size, std::vector<char> &buffer)
{
    // Marker files are small; the size is a hint, the reads decide. One byte more than the size lets a
    // single short read show the end of the file.
    const size_t hint = size > 0 && size < (1 << 24) ? size_t(size) + 1 : 4096;
    if (buffer.size() < hint)
        buffer.resize(hint);
    size_t used = 0;
    for (;;) {
        if (used == buffer.size())
            buffer.resize(buffer.size() * 2);
        const ssize_t got = ::read(fd, buffer.data() + used, buffer.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return 0;
        if (got == 0)
            break;
        used += size_t(got);
        // A regular file reads short only at its end.
        if (used < buffer.size())
            break;
    }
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

CheckContext::CheckContext(const QString &mediaDir, const QString &markerFilesDir, const MarkerDigestCache *cache)
    : mCache(cache)
{
    mMedia.root = mediaDir;
    mMarkers.root = markerFilesDir;
}

CheckContext::~CheckContext() = default;

CheckContext::Tree::~Tree()
{
    if (dirFd >= 0 && dirFd != rootFd)
        ::close(dirFd);
    if (rootFd >= 0)
        ::close(rootFd);
}

int CheckContext::Tree::at(const QString &relPath)
{
    // The records come in the database's order, a directory's records together: most find the one open.
    if (dirKnown && relPath.size() == dir.size() && (relPath.constData() == dir.constData() || relPath == dir))
        return dirFd;
    if (dirFd >= 0 && dirFd != rootFd)
        ::close(dirFd);
    dir = relPath;
    dirKnown = true;
    if (!rootOpened) {
        rootOpened = true;
        std::string bytes;
        NativePath(root, bytes);
        // Opened for lookups only: a directory that may be searched but not read still serves.
        rootFd = bytes.empty() ? AT_FDCWD : ::open(bytes.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0 && rootFd != AT_FDCWD)
            rootFd = kNoDir;
    }
    if (rootFd == kNoDir)
        return dirFd = kNoDir;
    // As AppendPathComponent joins them: the component's leading "/" go.
    QStringView rel(relPath);
    while (!rel.isEmpty() && rel.front() == QLatin1Char('/'))
        rel = rel.mid(1);
    if (rel.isEmpty())
        return dirFd = rootFd;
    std::string bytes;
    NativePath(rel.toString(), bytes);
    dirFd = ::openat(rootFd, bytes.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        dirFd = kNoDir;
    return dirFd;
}

void MediaFileChecker::main()
{
    if (!mDirectoriesSet)
        setDirectories(systemConfig ? systemConfig->mediaDir() : QString(),
                       systemConfig ? systemConfig->markerFilesDir() : QString());
    CheckContext context(mMediaDir, mMarkerFilesDir, nullptr);
    check(context);
}

void MediaFileChecker::examineMarker(CheckContext &context, int dirFd, const char *name)
{
    MediaFileRep *rep = mFileRep.get();
    struct stat st;
    const MarkerDigestCache *cache = context.mCache;
    // A marker file whose stat data match those its known digest was taken under is not read again.
    if (cache && !cache->isEmpty()) {
        if (::fstatat(dirFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            return;
        const size_t guess = context.mLastEntry + (context.mPosition - context.mLastPosition);
        const int32_t known = cache->find(FileStamp::of(st), guess);
        if (known != MarkerDigestCache::kNone) {
            context.mLastPosition = context.mPosition;
            context.mLastEntry = size_t(known);
            mKnownEntry = known;
            if (rep->markerFileHashIs(cache->entry(known).digest))
                rep->setShouldDownloadMarkerFile(false);
            return;
        }
    }
    // Not blocking on the open: a FIFO or device in the library must not hold up the check.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    size_t size = 0;
    // The stat data are those of the file read, whatever the name held a moment before.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        size = ReadOpenFile(fd, st.st_size, context.mBuffer);
    ::close(fd);
    // The marker file is current when its digest matches; an empty marker file has no digest and is never current.
    Hash::Digest digest;
    if (size > 0 && Hash::sha256(context.mBuffer.data(), size, digest)) {
        mFresh.stamp = FileStamp::of(st);
        mFresh.digest = digest;
        mHasFresh = true;
        if (rep->markerFileHashIs(digest))
            rep->setShouldDownloadMarkerFile(false);
    }
    // A marker file far larger than marker files are does not keep its memory with the worker.
    if (context.mBuffer.size() > (size_t(1) << 20))
        std::vector<char>().swap(context.mBuffer);
}

void MediaFileChecker::check(CheckContext &context)
{
    MediaFileRep *rep = mFileRep.get();
    if (!rep)
        return;
    mKnownEntry = MarkerDigestCache::kNone;
    mHasFresh = false;
    // The relative paths, computed once, also go back with the result.
    rep->relativePaths(mMediaRelativePath, mMarkerRelativePath);
    rep->setShouldDownloadMediaFile(true);

    // A record of the database's form is looked up by name in its directory, which stays open for the
    // records after it; anything else by its whole path, as it is joined.
    const QString relPath = rep->relPath();
    const QString fileName = rep->fileName();
    const bool byName =
        !fileName.isEmpty() && !fileName.contains(QLatin1Char('/')) && !rep->suffix().contains(QLatin1Char('/'));
    std::string &name = context.mName;
    int mediaDirFd = AT_FDCWD;
    if (byName) {
        mediaDirFd = context.mMedia.at(relPath);
        NativePath(fileName, name);
        const QString suffix = rep->suffix();
        if (!suffix.isEmpty()) {
            std::string extension;
            NativePath(suffix, extension);
            name += '.';
            name += extension;
        }
    } else {
        NativeDir native;
        NativeJoin(native, context.mMedia.root, mMediaRelativePath, name);
    }

    // The media file is current when its size, date and check digest match; only its attributes are read,
    // never its content.
    struct stat st;
    if (mediaDirFd != CheckContext::kNoDir && ::fstatat(mediaDirFd, name.c_str(), &st, 0) == 0) {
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
    int markerDirFd = AT_FDCWD;
    if (MarkerFileRep *markerRep = rep->markerFileRep()) {
        NativePath(markerRep->fullPath(), name);
    } else if (byName) {
        markerDirFd = context.mMarkers.at(relPath);
        NativePath(fileName, name);
        name += ".xml";
    } else {
        NativeDir native;
        NativeJoin(native, context.mMarkers.root, mMarkerRelativePath, name);
    }
    rep->setShouldDownloadMarkerFile(true);
    if (markerDirFd != CheckContext::kNoDir)
        examineMarker(context, markerDirFd, name.c_str());

    // Markers loaded for the check leave memory again.
    if (rep->markerFileRep())
        rep->unloadMarkers();

    // The reporter hands the record to the main thread without waiting.
    if (mReporter)
        mReporter(*this);
}
