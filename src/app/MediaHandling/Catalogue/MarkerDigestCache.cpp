#include "MarkerDigestCache.h"

#include "Log.h"
#include "NamedFile.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The file: this header, the entries, then the SHA-256 value of everything before it. Numbers in the
// machine's own byte order (the magic tells another order apart).
struct Header
{
    char magic[8];
    uint32_t version;
    uint32_t entrySize;
    uint64_t count;
    int64_t startedNs;  // when the check that took the entries began
};
constexpr char kMagic[8] = {'Z', 'M', 'D', 'C', 0x01, 0x02, 0x03, 0x04};
constexpr uint32_t kVersion = 1;
static_assert(sizeof(Header) == 32);
static_assert(sizeof(MarkerDigestCache::Entry) == 72);

bool ReadFully(int fd, void *data, size_t size)
{
    auto *p = static_cast<char *>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}
}

QString MarkerDigestCache::fileName() { return QStringLiteral(".MarkerFileDigests"); }

namespace {
std::atomic<MarkerDigestCache::NowSource> gNowSource{nullptr};
}

void MarkerDigestCache::setNowSource(NowSource source) { gNowSource.store(source); }

int64_t MarkerDigestCache::nowNs()
{
    if (const NowSource source = gNowSource.load())
        return source();
    return FileStamp::coarseNowNs();
}

size_t MarkerDigestCache::hashOf(const FileStamp &stamp)
{
    uint64_t h = stamp.ino * 0x9E3779B97F4A7C15ull ^ (stamp.dev + 0x632BE59BD9B4E019ull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return size_t(h ^ (h >> 32));
}

bool MarkerDigestCache::load(const QString &path, size_t maxEntries)
{
    mEntries.clear();
    mSlots.clear();
    const QByteArray native = QFile::encodeName(path);
    // Not through a link, not waiting on a FIFO put in its place.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT)
            Log("MarkerDigestCache %s not read: %s", native.constData(), std::strerror(errno));
        return false;
    }
    auto refuse = [&](const char *why) {
        ::close(fd);
        mEntries.clear();
        Log("MarkerDigestCache %s not used (%s): the marker files are read again", native.constData(), why);
        return false;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse("not a regular file");
    Header header;
    if (size_t(st.st_size) < sizeof header + Hash::Digest().size() || !ReadFully(fd, &header, sizeof header))
        return refuse("too short");
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kVersion
        || header.entrySize != sizeof(Entry))
        return refuse("another version");
    if (header.count > maxEntries)
        return refuse("too many entries");
    if (uint64_t(st.st_size) != sizeof header + header.count * sizeof(Entry) + Hash::Digest().size())
        return refuse("damaged");
    mEntries.resize(size_t(header.count));
    Hash::Digest stored;
    if (!ReadFully(fd, mEntries.data(), mEntries.size() * sizeof(Entry)) || !ReadFully(fd, stored.data(), stored.size()))
        return refuse("cut off");
    ::close(fd);
    Sha256Stream sum;
    sum.add(&header, sizeof header);
    sum.add(mEntries.data(), mEntries.size() * sizeof(Entry));
    Hash::Digest computed;
    if (!sum.finish(computed) || computed != stored) {
        mEntries.clear();
        Log("MarkerDigestCache %s not used (damaged): the marker files are read again", native.constData());
        return false;
    }
    // Entries that a change within the tick could have left unseen are dropped. As git does with its
    // index, against the cache's own time; here the instant its check began, which precedes every read
    // it made (the file's own write comes after them all).
    size_t kept = 0;
    for (const Entry &e : mEntries)
        if (!e.stamp.racyAt(header.startedNs))
            mEntries[kept++] = e;
    mEntries.resize(kept);
    index();
    return true;
}

void MarkerDigestCache::index()
{
    size_t size = 16;
    while (size < 2 * mEntries.size())
        size *= 2;
    mSlots.assign(size, kNone);
    const size_t mask = size - 1;
    for (size_t i = 0; i < mEntries.size(); ++i) {
        size_t s = hashOf(mEntries[i].stamp) & mask;
        while (mSlots[s] != kNone) {
            // One entry a file: the later one counts.
            const FileStamp &other = mEntries[size_t(mSlots[s])].stamp;
            if (other.dev == mEntries[i].stamp.dev && other.ino == mEntries[i].stamp.ino)
                break;
            s = (s + 1) & mask;
        }
        mSlots[s] = int32_t(i);
    }
}

int32_t MarkerDigestCache::find(const FileStamp &stamp) const
{
    if (mSlots.empty())
        return kNone;
    const size_t mask = mSlots.size() - 1;
    for (size_t s = hashOf(stamp) & mask;; s = (s + 1) & mask) {
        const int32_t i = mSlots[s];
        if (i == kNone)
            return kNone;
        const FileStamp &known = mEntries[size_t(i)].stamp;
        if (known.dev == stamp.dev && known.ino == stamp.ino)
            return known == stamp ? i : kNone;
    }
}

int32_t MarkerDigestCache::find(const FileStamp &stamp, size_t guess) const
{
    if (guess < mEntries.size() && mEntries[guess].stamp == stamp)
        return int32_t(guess);
    return find(stamp);
}

bool MarkerDigestCache::save(const QString &path, const std::vector<Entry> &entries, int64_t startedNs)
{
    std::vector<char> bytes;
    bytes.reserve(sizeof(Header) + entries.size() * sizeof(Entry) + Hash::Digest().size());
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kVersion;
    header.entrySize = sizeof(Entry);
    header.startedNs = startedNs;
    bytes.resize(sizeof header);
    for (const Entry &e : entries) {
        if (e.stamp.racyAt(startedNs))
            continue;
        const char *p = reinterpret_cast<const char *>(&e);
        bytes.insert(bytes.end(), p, p + sizeof e);
        ++header.count;
    }
    std::memcpy(bytes.data(), &header, sizeof header);
    Hash::Digest sum;
    if (!Hash::sha256(bytes.data(), bytes.size(), sum))
        return false;
    bytes.insert(bytes.end(), sum.begin(), sum.end());
    std::string problem;
    const std::string native = QFile::encodeName(path).toStdString();
    if (!ReplaceNamedFile(native, bytes.data(), bytes.size(), 0660, true, &problem)) {
        Log("MarkerDigestCache %s not written: %s", native.c_str(), problem.c_str());
        return false;
    }
    // The library's group reads it too, whichever of its accounts checked last (as far as this one may).
    const size_t slash = native.find_last_of('/');
    struct stat dir, file;
    if (slash != std::string::npos && ::stat(native.substr(0, slash + 1).c_str(), &dir) == 0
        && ::lstat(native.c_str(), &file) == 0 && S_ISREG(file.st_mode) && file.st_gid != dir.st_gid
        && ::fchownat(AT_FDCWD, native.c_str(), uid_t(-1), dir.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
        // Not a member of the directory's group: the file stays in this account's.
    }
    return true;
}
