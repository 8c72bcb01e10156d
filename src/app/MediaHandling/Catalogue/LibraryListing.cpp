/*
 * Walks directory trees through open descriptors and collects what they hold, either as detailed
 * entries or as a compact list of file paths that supports fast removal by path. The list keeps
 * its bytes in one buffer, chains equal paths together and finds each chain through a hash index;
 * removal only marks entries, so indexes and order stay put. Building the list of visible files
 * takes the media tree first, then the marker tree, and only afterwards drops paths that are
 * directories in either one, since a file in one tree may share its path with a directory in the
 * other.
 */
#include "LibraryListing.h"

#include <QFile>
#include <QHashFunctions>
#include <algorithm>
#include <QSet>
#include <string_view>
#include <unordered_set>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// prefix "/" name, the name decoded from the file system's bytes (one allocation for the common ASCII name).
QString JoinedName(const QString &prefix, const char *name)
{
    const qsizetype length = qsizetype(std::strlen(name));
    bool ascii = true;
    for (qsizetype i = 0; i < length && ascii; ++i)
        ascii = static_cast<unsigned char>(name[i]) < 0x80;
    if (!ascii) {
        // fromRawData does not copy the name, which is fine here because decodeName builds its own
        // string before the directory entry is read over.
        const QString leaf = QFile::decodeName(QByteArray::fromRawData(name, length));
        return prefix.isEmpty() ? leaf : prefix + QLatin1Char('/') + leaf;
    }
    QString path;
    path.reserve(prefix.size() + 1 + length);
    if (!prefix.isEmpty()) {
        path.append(prefix);
        path.append(QLatin1Char('/'));
    }
    path.append(QLatin1String(name, length));
    return path;
}

// Lists the directory open at fd (which it closes) into out; returns the number of entries below it and
// clears complete when something below could not be listed.
int ListInto(int fd, const QString &prefix, QList<ListedEntry> &out, int depth, bool &complete)
{
    // On success the stream owns fd and closedir closes it; on failure ownership stays here, hence
    // the explicit close.
    DIR *dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        complete = false;
        return 0;
    }
    int total = 0;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it must be zero before each call.
        errno = 0;
        struct dirent *e = readdir(dir);
        if (!e) {
            if (errno != 0)
                complete = false;
            break;
        }
        const char *name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        unsigned char type = e->d_type;
        bool isDir = false;
        bool isLink = false;
        // Some file systems do not report a type with the entry, so it is asked for without
        // following links.
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                complete = false;
                continue;
            }
            isDir = S_ISDIR(st.st_mode);
            isLink = S_ISLNK(st.st_mode);
        } else {
            isDir = type == DT_DIR;
            isLink = type == DT_LNK;
        }
        if (isLink) {
            struct stat st;
            // Flags of 0 follow the link. A link whose target is missing fails here and is listed
            // as a non-directory.
            isDir = fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        ListedEntry entry;
        entry.path = JoinedName(prefix, name);
        entry.isDir = isDir;
        entry.isSymlink = isLink;
        // The position is kept rather than a reference, because the recursion below appends to out
        // and may move its elements.
        const qsizetype at = out.size();
        out.append(entry);
        ++total;
        if (!isDir || isLink)
            continue;
        // A directory whose content is not listed is not known to be empty.
        bool childComplete = false;
        if (depth < kMaxListingDepth) {
            // O_NOFOLLOW makes the open fail if the entry has become a link since it was examined,
            // so the walk stays inside the tree.
            const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                childComplete = true;
                const QString childPrefix = out[at].path;
                const int below = ListInto(child, childPrefix, out, depth + 1, childComplete);
                out[at].descendants = below;
                // Content follows its directory directly, so with one entry below, that entry is
                // at + 1: for "a" at 4 it is out[5], and "a/.DS_Store" there sets the flag.
                out[at].onlyDSStore = below == 1 && out[at + 1].path.endsWith(QLatin1String("/.DS_Store"));
                total += below;
            }
        }
        out[at].complete = childComplete;
        // Clearing the caller's flag carries the gap upwards: each directory above this one ends
        // up incomplete too.
        if (!childComplete)
            complete = false;
    }
    closedir(dir);
    return total;
}

}

QList<ListedEntry> DeepListing(const QString &root)
{
    QList<ListedEntry> out;
    // Without O_NOFOLLOW the root itself may be a symbolic link to a directory, unlike the
    // directories below it.
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool complete = true;
    if (fd >= 0)
        ListInto(fd, QString(), out, 0, complete);
    return out;
}

bool IsHiddenPath(const QString &path)
{
    // Without a slash this is -1, so slash + 1 is 0 and the whole path is the last component. For
    // "a/.x" it is 1 and the character tested is at 2.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return path.size() > slash + 1 && path[slash + 1] == QLatin1Char('.');
}

QString PathExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For "a/b.xml" slash is 1 and dot 3, giving "xml". For ".profile" they are -1 and 0, and for
    // "a.b/c" 3 and 1, so both give an empty string.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    if (dot <= slash + 1)
        return QString();
    return path.mid(dot + 1);
}

namespace {
// A path's UTF-8 bytes into out (one pass for the common ASCII path).
void Utf8Of(const QString &path, std::string &out)
{
    // Sized for one byte per character, which holds for ASCII; the first other character discards
    // what was written and encodes the whole path instead.
    out.resize(size_t(path.size()));
    const QChar *chars = path.constData();
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (chars[i].unicode() >= 0x80) {
            const QByteArray encoded = path.toUtf8();
            out.assign(encoded.constData(), size_t(encoded.size()));
            return;
        }
        out[size_t(i)] = char(chars[i].unicode());
    }
}
}

void PathList::clear()
{
    mBytes.clear();
    mEntries.clear();
    mSlots.clear();
    mAlive = 0;
}

size_t PathList::hashOf(const char *bytes, size_t size)
{
    // The seed is fixed because growIndex hashes the stored bytes again and must arrive at the
    // same value as the look-ups do.
    return size_t(qHash(QByteArrayView(bytes, qsizetype(size)), size_t(0x5a17)));
}

bool PathList::equals(const Entry &e, const char *bytes, size_t size) const
{
    // Entries hold offsets rather than pointers, since appending may move the buffer.
    return e.size == size && std::memcmp(mBytes.data() + e.offset, bytes, size) == 0;
}

size_t PathList::slotOf(const char *bytes, size_t size, size_t hash) const
{
    // The mask needs a power of two and at least one slot, so callers return early or grow the
    // index first. Probing ends because at least half of the slots are empty.
    const size_t mask = mSlots.size() - 1;
    // The position comes from the low bits of the hash and the tag from the high ones, so paths
    // that collide on a slot still mostly differ in tag. Equal tags prove nothing by themselves,
    // hence the comparison of bytes.
    const uint32_t tag = uint32_t(hash >> 32) | 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = mSlots[i];
        if (slot.first < 0 || (slot.tag == tag && equals(mEntries[size_t(slot.first)], bytes, size)))
            return i;
    }
}

void PathList::growIndex(size_t entries)
{
    size_t size = 16;
    // Counts entries, not distinct paths, so repeats only leave the index emptier: 8 entries fit
    // in 16 slots, 9 need 32.
    while (size < 2 * entries)
        size *= 2;
    if (size <= mSlots.size())
        return;
    std::vector<Slot> old;
    old.swap(mSlots);
    mSlots.assign(size, Slot());
    const size_t mask = size - 1;
    for (const Slot &slot : old) {
        if (slot.first < 0)
            continue;
        const Entry &e = mEntries[size_t(slot.first)];
        size_t i = hashOf(mBytes.data() + e.offset, e.size) & mask;
        // Each old slot stands for a different path, so the first free slot will do without
        // comparing. The tag and the head of the chain move along unchanged.
        while (mSlots[i].first >= 0)
            i = (i + 1) & mask;
        mSlots[i] = slot;
    }
}

void PathList::append(const QString &path)
{
    std::string bytes;
    Utf8Of(path, bytes);
    append(bytes.data(), bytes.size());
}

void PathList::append(const char *utf8, size_t size)
{
    const int index = int(mEntries.size());
    // Must come before the slot is looked up: it creates the index on the first append and may
    // move every slot later.
    growIndex(mEntries.size() + 1);
    Entry entry;
    entry.offset = uint32_t(mBytes.size());
    entry.size = uint32_t(size);
    mBytes.append(utf8, size);
    mEntries.push_back(entry);
    ++mAlive;
    const size_t hash = hashOf(utf8, size);
    Slot &slot = mSlots[slotOf(utf8, size, hash)];
    if (slot.first < 0) {
        slot.tag = uint32_t(hash >> 32) | 1;
        slot.first = index;
        return;
    }
    // A repeated path goes to the end of its chain: one appended at 0, 3 and 5 has first 0, then
    // next 3, then next 5. Removed entries stay linked, so a path appended again after its removal
    // counts as present once more.
    int i = slot.first;
    while (mEntries[size_t(i)].next >= 0)
        i = mEntries[size_t(i)].next;
    mEntries[size_t(i)].next = index;
}

int PathList::removeOccurrences(const Slot &slot)
{
    int removed = 0;
    // An unknown path arrives as an empty slot with first at -1, so the loop does not run and 0 is
    // returned. Entries already marked are passed over, which keeps mAlive equal to the number of
    // unmarked ones.
    for (int i = slot.first; i >= 0; i = mEntries[size_t(i)].next)
        if (!mEntries[size_t(i)].removed) {
            mEntries[size_t(i)].removed = true;
            ++removed;
        }
    mAlive -= removed;
    return removed;
}

int PathList::removeAll(const QString &path)
{
    std::string bytes;
    Utf8Of(path, bytes);
    return removeAll(bytes.data(), bytes.size());
}

int PathList::removeAll(const char *utf8, size_t size)
{
    if (mSlots.empty())
        return 0;
    // The index keeps the path: a later removal finds its occurrences already gone.
    return removeOccurrences(mSlots[slotOf(utf8, size, hashOf(utf8, size))]);
}

void PathList::removeIf(const std::function<bool(size_t, std::string_view)> &drop)
{
    // Entries are never compacted, so i still is the position at which the path was appended,
    // whatever was removed before.
    for (size_t i = 0; i < mEntries.size(); ++i) {
        Entry &e = mEntries[i];
        if (!e.removed && drop(i, std::string_view(mBytes.data() + e.offset, e.size))) {
            e.removed = true;
            --mAlive;
        }
    }
}

void PathList::removeEach(const QString *const *paths, size_t n)
{
    if (mSlots.empty())
        return;
    constexpr size_t kGroup = 32;
    const size_t mask = mSlots.size() - 1;
    std::string bytes[kGroup];
    // With n at 70 the groups are 32, 32 and 6 paths.
    for (size_t at = 0; at < n; at += kGroup) {
        const size_t group = std::min(kGroup, n - at);
        size_t hashes[kGroup];
        // First the slots of the whole group, then the entries they name, then the paths' bytes: each
        // round's loads are under way together.
        for (size_t k = 0; k < group; ++k) {
            Utf8Of(*paths[at + k], bytes[k]);
            hashes[k] = hashOf(bytes[k].data(), bytes[k].size());
            __builtin_prefetch(&mSlots[hashes[k] & mask]);
        }
        for (size_t k = 0; k < group; ++k) {
            // This is only where probing starts and may belong to another path; a wrong guess
            // costs a needless prefetch, while slotOf below does the real search. Removals leave
            // slots untouched, so the hashes and mask hold for the whole call.
            const Slot &slot = mSlots[hashes[k] & mask];
            if (slot.first >= 0)
                __builtin_prefetch(&mEntries[size_t(slot.first)]);
        }
        for (size_t k = 0; k < group; ++k) {
            const Slot &slot = mSlots[hashes[k] & mask];
            if (slot.first >= 0)
                __builtin_prefetch(mBytes.data() + mEntries[size_t(slot.first)].offset);
        }
        for (size_t k = 0; k < group; ++k)
            removeOccurrences(mSlots[slotOf(bytes[k].data(), bytes[k].size(), hashes[k])]);
    }
}

bool PathList::contains(const QString &path) const
{
    if (mSlots.empty())
        return false;
    std::string bytes;
    Utf8Of(path, bytes);
    // Finding the chain is not enough, as the index also keeps removed paths; one unmarked
    // occurrence decides.
    for (int i = mSlots[slotOf(bytes.data(), bytes.size(), hashOf(bytes.data(), bytes.size()))].first; i >= 0;
         i = mEntries[size_t(i)].next)
        if (!mEntries[size_t(i)].removed)
            return true;
    return false;
}

void PathList::reserve(qsizetype n, size_t bytes)
{
    mEntries.reserve(size_t(n));
    mBytes.reserve(bytes);
    // Sizing the index for n entries now spares the repeated rehashing that appending them one by
    // one would cause.
    growIndex(size_t(n));
}

QStringList PathList::toStringList() const
{
    QStringList list;
    list.reserve(mAlive);
    for (const Entry &e : mEntries)
        if (!e.removed)
            list.append(QString::fromUtf8(mBytes.data() + e.offset, qsizetype(e.size)));
    return list;
}

namespace {
// What a walk of one tree leaves beside the paths it appends: its directories and its linked directories.
struct WalkedTree
{
    std::unordered_set<std::string> dirs;
    // A subset of dirs: a link to a directory is entered in both sets.
    std::unordered_set<std::string> linkedDirs;
};

// Appends the files below the directory open at fd (which it closes) that are not hidden, their paths
// below prefix, as ListInto lists them; directories and links to them are noted in walked instead.
void WalkInto(int fd, std::string &prefix, PathList &into, WalkedTree &walked, int depth)
{
    DIR *dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    // One string serves the whole recursion, and each level cuts it back to its own length. With
    // "a" as prefix, entry "b" makes it "a/b", the child returns it as "a/b", and the resize
    // restores "a".
    const size_t base = prefix.size();
    while (struct dirent *e = readdir(dir)) {
        const char *name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool isDir = e->d_type == DT_DIR;
        bool isLink = e->d_type == DT_LNK;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            isDir = S_ISDIR(st.st_mode);
            isLink = S_ISLNK(st.st_mode);
        }
        if (isLink) {
            struct stat st;
            isDir = fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (base > 0)
            prefix.push_back('/');
        prefix.append(name);
        if (!isDir) {
            // Only the file's own name is tested; hidden directories are still walked, so ".x/b"
            // is appended and "x/.b" is not.
            if (name[0] != '.')
                into.append(prefix.data(), prefix.size());
        } else {
            walked.dirs.insert(prefix);
            if (isLink) {
                walked.linkedDirs.insert(prefix);
            } else if (depth < kMaxListingDepth) {
                const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0)
                    WalkInto(child, prefix, into, walked, depth + 1);
            }
        }
        prefix.resize(base);
    }
    closedir(dir);
}

// Whether path, absent from root's listing, is a directory reached through one of its linked directories.
bool IsDirThroughLink(const QByteArray &root, const std::unordered_set<std::string> &links, std::string_view path)
{
    if (links.empty())
        return false;
    std::string prefix;
    // Tries each parent of the path, outermost first: for "l/x/y" that is "l", then "l/x". Linked
    // directories are not descended into, so nothing below one is in the set and the first match
    // settles it.
    for (size_t slash = path.find('/'); slash != std::string_view::npos && slash > 0; slash = path.find('/', slash + 1)) {
        prefix.assign(path.data(), slash);
        if (links.count(prefix)) {
            struct stat st;
            const std::string full = root.toStdString() + "/" + std::string(path);
            // The walk stopped at the link, so only the file system can tell what lies behind it;
            // stat follows the link.
            return ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
    }
    return false;
}

// After both walks: a path that is a directory under either root goes wherever it stands, and a file
// behind the other tree's linked directory that is a directory there goes too.
void DropDirectories(const QString &mediaRoot, const WalkedTree &media, size_t mediaCount, const QString &markerRoot,
                     const WalkedTree &markers, PathList &into)
{
    // Done first and by look-up alone, so the pass below, which may call stat, skips whatever is
    // already gone.
    for (const WalkedTree *tree : {&media, &markers})
        for (const std::string &dir : tree->dirs)
            into.removeAll(dir.data(), dir.size());
    if (media.linkedDirs.empty() && markers.linkedDirs.empty())
        return;
    const QByteArray mediaBytes = QFile::encodeName(mediaRoot);
    const QByteArray markerBytes = QFile::encodeName(markerRoot);
    into.removeIf([&](size_t index, std::string_view path) {
        // Indexes below mediaCount came from the media tree and are checked against the markers'
        // links, the rest the other way round. With 3 media files, 0 to 2 are media and 3 is the
        // first marker entry.
        return index < mediaCount ? IsDirThroughLink(markerBytes, markers.linkedDirs, path)
                                  : IsDirThroughLink(mediaBytes, media.linkedDirs, path);
    });
}
}

void ListVisibleFiles(const QString &mediaRoot, const QList<ListedEntry> &media, const QString &markerRoot,
                      const QList<ListedEntry> &markers, PathList &into)
{
    into.clear();
    WalkedTree walked[2];
    size_t mediaCount = 0;
    std::string bytes;
    for (int t = 0; t < 2; ++t) {
        for (const ListedEntry &e : t == 0 ? media : markers) {
            Utf8Of(e.path, bytes);
            if (e.isDir) {
                walked[t].dirs.insert(bytes);
                if (e.isSymlink)
                    walked[t].linkedDirs.insert(bytes);
            } else if (!IsHiddenPath(e.path)) {
                into.append(bytes.data(), bytes.size());
            }
        }
        // Nothing has been removed yet, so the count equals the number of entries appended and
        // marks where the marker tree begins.
        if (t == 0)
            mediaCount = size_t(into.count());
    }
    // Has to wait for both trees, because a directory in the second may rule out a file already
    // appended from the first.
    DropDirectories(mediaRoot, walked[0], mediaCount, markerRoot, walked[1], into);
}

void ListVisibleFiles(const QString &mediaRoot, const QString &markerRoot, PathList &into)
{
    into.clear();
    WalkedTree walked[2];
    size_t mediaCount = 0;
    for (int t = 0; t < 2; ++t) {
        const int fd = ::open(QFile::encodeName(t == 0 ? mediaRoot : markerRoot).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::string prefix;
        // A root that cannot be opened adds nothing, and the other tree is still listed.
        if (fd >= 0)
            WalkInto(fd, prefix, into, walked[t], 0);
        if (t == 0)
            mediaCount = size_t(into.count());
    }
    DropDirectories(mediaRoot, walked[0], mediaCount, markerRoot, walked[1], into);
}
