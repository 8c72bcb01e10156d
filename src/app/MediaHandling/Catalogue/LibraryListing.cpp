#include "LibraryListing.h"

#include <QFile>
#include <QHashFunctions>
#include <algorithm>
#include <QSet>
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
    DIR *dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        complete = false;
        return 0;
    }
    int total = 0;
    for (;;) {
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
            isDir = fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        ListedEntry entry;
        entry.path = JoinedName(prefix, name);
        entry.isDir = isDir;
        entry.isSymlink = isLink;
        const qsizetype at = out.size();
        out.append(entry);
        ++total;
        if (!isDir || isLink)
            continue;
        // A directory whose content is not listed is not known to be empty.
        bool childComplete = false;
        if (depth < kMaxListingDepth) {
            const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                childComplete = true;
                const QString childPrefix = out[at].path;
                const int below = ListInto(child, childPrefix, out, depth + 1, childComplete);
                out[at].descendants = below;
                out[at].onlyDSStore = below == 1 && out[at + 1].path.endsWith(QLatin1String("/.DS_Store"));
                total += below;
            }
        }
        out[at].complete = childComplete;
        if (!childComplete)
            complete = false;
    }
    closedir(dir);
    return total;
}

// The symbolic links of a listing that lead to directories.
QSet<QString> LinkedDirs(const QList<ListedEntry> &entries)
{
    QSet<QString> links;
    for (const ListedEntry &e : entries)
        if (e.isSymlink && e.isDir)
            links.insert(e.path);
    return links;
}

// Whether path, absent from root's listing, is a directory reached through one of its linked directories.
bool IsDirThroughLink(const QString &root, const QSet<QString> &links, const QString &path)
{
    if (links.isEmpty())
        return false;
    for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash > 0; slash = path.indexOf(QLatin1Char('/'), slash + 1))
        if (links.contains(path.left(slash))) {
            struct stat st;
            return ::stat(QFile::encodeName(root + QLatin1Char('/') + path).constData(), &st) == 0
                && S_ISDIR(st.st_mode);
        }
    return false;
}
}

QList<ListedEntry> DeepListing(const QString &root)
{
    QList<ListedEntry> out;
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool complete = true;
    if (fd >= 0)
        ListInto(fd, QString(), out, 0, complete);
    return out;
}

bool IsHiddenPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return path.size() > slash + 1 && path[slash + 1] == QLatin1Char('.');
}

QString PathExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    if (dot <= slash + 1)
        return QString();
    return path.mid(dot + 1);
}

void PathList::clear()
{
    mEntries.clear();
    mSlots.clear();
    mAlive = 0;
}

size_t PathList::hashOf(const QString &path) { return size_t(qHash(QStringView(path), size_t(0x5a17))); }

size_t PathList::slotOf(const QString &path, size_t hash) const
{
    const size_t mask = mSlots.size() - 1;
    const uint32_t tag = uint32_t(hash >> 32) | 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = mSlots[i];
        if (slot.first < 0 || (slot.tag == tag && mEntries[size_t(slot.first)].path == path))
            return i;
    }
}

void PathList::growIndex(size_t entries)
{
    size_t size = 16;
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
        const size_t hash = hashOf(mEntries[size_t(slot.first)].path);
        size_t i = hash & mask;
        while (mSlots[i].first >= 0)
            i = (i + 1) & mask;
        mSlots[i] = slot;
    }
}

void PathList::append(const QString &path)
{
    const int index = int(mEntries.size());
    growIndex(mEntries.size() + 1);
    mEntries.push_back(Entry{path});
    ++mAlive;
    const size_t hash = hashOf(path);
    Slot &slot = mSlots[slotOf(path, hash)];
    if (slot.first < 0) {
        slot.tag = uint32_t(hash >> 32) | 1;
        slot.first = index;
        return;
    }
    int i = slot.first;
    while (mEntries[size_t(i)].next >= 0)
        i = mEntries[size_t(i)].next;
    mEntries[size_t(i)].next = index;
}

int PathList::removeOccurrences(const Slot &slot)
{
    int removed = 0;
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
    if (mSlots.empty())
        return 0;
    // The index keeps the path: a later removal finds its occurrences already gone.
    return removeOccurrences(mSlots[slotOf(path, hashOf(path))]);
}

void PathList::removeEach(const QString *const *paths, size_t n)
{
    if (mSlots.empty())
        return;
    constexpr size_t kGroup = 32;
    const size_t mask = mSlots.size() - 1;
    for (size_t at = 0; at < n; at += kGroup) {
        const size_t group = std::min(kGroup, n - at);
        size_t hashes[kGroup];
        // First the slots of the whole group, then the entries they name, then the paths' characters:
        // each round's loads are under way together.
        for (size_t k = 0; k < group; ++k) {
            hashes[k] = hashOf(*paths[at + k]);
            __builtin_prefetch(&mSlots[hashes[k] & mask]);
        }
        for (size_t k = 0; k < group; ++k) {
            const Slot &slot = mSlots[hashes[k] & mask];
            if (slot.first >= 0)
                __builtin_prefetch(&mEntries[size_t(slot.first)]);
        }
        for (size_t k = 0; k < group; ++k) {
            const Slot &slot = mSlots[hashes[k] & mask];
            if (slot.first >= 0)
                __builtin_prefetch(mEntries[size_t(slot.first)].path.constData());
        }
        for (size_t k = 0; k < group; ++k) {
            removeOccurrences(mSlots[slotOf(*paths[at + k], hashes[k])]);
        }
    }
}

bool PathList::contains(const QString &path) const
{
    if (mSlots.empty())
        return false;
    for (int i = mSlots[slotOf(path, hashOf(path))].first; i >= 0; i = mEntries[size_t(i)].next)
        if (!mEntries[size_t(i)].removed)
            return true;
    return false;
}

void PathList::reserve(qsizetype n)
{
    mEntries.reserve(size_t(n));
    growIndex(size_t(n));
}

QStringList PathList::toStringList() const
{
    QStringList list;
    list.reserve(mAlive);
    for (const Entry &e : mEntries)
        if (!e.removed)
            list.append(e.path);
    return list;
}

void ListVisibleFiles(const QString &mediaRoot, const QList<ListedEntry> &media, const QString &markerRoot,
                      const QList<ListedEntry> &markers, PathList &into)
{
    // A path is left out when it is hidden or a directory under either root; every path of a listing exists
    // under its own root, so only the directories need looking up across the two trees.
    QSet<QString> dirs;
    // The lengths of the directories' paths: most files need no look-up at all.
    std::vector<bool> dirLengths;
    auto addDir = [&](const QString &path) {
        dirs.insert(path);
        if (size_t(path.size()) >= dirLengths.size())
            dirLengths.resize(size_t(path.size()) + 1);
        dirLengths[size_t(path.size())] = true;
    };
    for (const ListedEntry &e : media)
        if (e.isDir)
            addDir(e.path);
    for (const ListedEntry &e : markers)
        if (e.isDir)
            addDir(e.path);
    auto isDir = [&](const QString &path) {
        return size_t(path.size()) < dirLengths.size() && dirLengths[size_t(path.size())] && dirs.contains(path);
    };
    const QSet<QString> mediaLinks = LinkedDirs(media);
    const QSet<QString> markerLinks = LinkedDirs(markers);

    auto dropped = [&](const ListedEntry &e, const QString &otherRoot, const QSet<QString> &otherLinks) {
        if (e.isDir || IsHiddenPath(e.path) || isDir(e.path))
            return true;
        // Absent from the other tree's listing, it can still be a directory there behind a linked directory.
        return IsDirThroughLink(otherRoot, otherLinks, e.path);
    };
    into.clear();
    into.reserve(media.size() + markers.size());
    for (const ListedEntry &e : media)
        if (!dropped(e, markerRoot, markerLinks))
            into.append(e.path);
    for (const ListedEntry &e : markers)
        if (!dropped(e, mediaRoot, mediaLinks))
            into.append(e.path);
}
