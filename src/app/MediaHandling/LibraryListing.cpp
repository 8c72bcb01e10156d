/*
 * Walks directory trees into flat lists and merges the trees of media and marker files into one
 * list of visible files. DeepListing() goes down by directory descriptors and puts each directory
 * directly before its contents. ListVisibleFiles() notes what each path is under both roots, then
 * fills a PathList with those that are neither hidden nor a directory in either. Links to
 * directories are listed but not entered, so paths beyond them need a separate look at the file
 * system.
 */
#include "LibraryListing.h"

#include <QFile>
#include <QSet>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Lists the directory open at fd (which it closes) into out; returns the number of entries below it.
int ListInto(int fd, const QString &prefix, QList<ListedEntry> &out, int depth)
{
    DIR *dir = fdopendir(fd);
    // fdopendir() takes over the descriptor only when it succeeds.
    if (!dir) {
        ::close(fd);
        return 0;
    }
    int total = 0;
    while (struct dirent *e = readdir(dir)) {
        const char *name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        unsigned char type = e->d_type;
        bool isDir = false;
        bool isLink = false;
        // Some file systems don't report a type with the entry, so it is asked for here, without
        // following a link.
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            isDir = S_ISDIR(st.st_mode);
            isLink = S_ISLNK(st.st_mode);
        } else {
            isDir = type == DT_DIR;
            isLink = type == DT_LNK;
        }
        if (isLink) {
            struct stat st;
            // The link is followed only to learn whether it leads to a directory; a dangling one
            // counts as a plain entry.
            isDir = fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        const QString leaf = QFile::decodeName(QByteArray::fromRawData(name, qsizetype(std::strlen(name))));
        ListedEntry entry;
        entry.path = prefix.isEmpty() ? leaf : prefix + QLatin1Char('/') + leaf;
        entry.isDir = isDir;
        entry.isSymlink = isLink;
        // An index, because the recursion appends to out and may move its elements.
        const qsizetype at = out.size();
        out.append(entry);
        ++total;
        // Not entering links keeps the walk out of cycles. Each level holds its directory open, so
        // the depth limit also bounds the open descriptors.
        if (isDir && !isLink && depth < 256) {
            // O_NOFOLLOW makes the open fail if the entry has been replaced by a link since it was
            // read.
            const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                const QString childPrefix = out[at].path;
                const int below = ListInto(child, childPrefix, out, depth + 1);
                out[at].descendants = below;
                // Contents follow their directory, so a single entry below it sits at index at +
                // 1.
                out[at].onlyDSStore = below == 1 && out[at + 1].path.endsWith(QLatin1String("/.DS_Store"));
                // For a/b/c, b counts 1 below it and a counts 2.
                total += below;
            }
        }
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
    // Tries each leading part in turn, for "a/b/c" first "a", then "a/b". The first linked one
    // settles the answer, by a stat() that follows links.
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
    // A root that can't be opened gives an empty list, the same as an empty directory.
    if (fd >= 0)
        ListInto(fd, QString(), out, 0);
    return out;
}

bool IsHiddenPath(const QString &path)
{
    // Only the last component counts: "a/.b" is hidden, ".a/b" is not.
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
    // The three arrays run in parallel, one slot per append. mFirst holds the first slot of a path
    // and mNext leads to its next duplicate, with -1 at the end.
    mEntries.clear();
    mNext.clear();
    mRemoved.clear();
    mFirst.clear();
    mAlive = 0;
}

void PathList::append(const QString &path)
{
    const int index = int(mEntries.size());
    mEntries.push_back(path);
    mNext.push_back(-1);
    mRemoved.push_back(0);
    ++mAlive;
    auto it = mFirst.find(path);
    if (it == mFirst.end()) {
        mFirst.insert(path, index);
        return;
    }
    int i = it.value();
    while (mNext[size_t(i)] >= 0)
        i = mNext[size_t(i)];
    // Appending a, b, a leaves mNext as 2, -1, -1.
    mNext[size_t(i)] = index;
}

int PathList::removeAll(const QString &path)
{
    auto it = mFirst.find(path);
    if (it == mFirst.end())
        return 0;
    int removed = 0;
    for (int i = it.value(); i >= 0; i = mNext[size_t(i)])
        if (!mRemoved[size_t(i)]) {
            mRemoved[size_t(i)] = 1;
            ++removed;
        }
    // The slots stay in place, only marked, so the order of the others holds. Without its head the
    // old chain is out of reach, and a later append of the same path starts a new one.
    mFirst.erase(it);
    mAlive -= removed;
    return removed;
}

bool PathList::contains(const QString &path) const { return mFirst.contains(path); }

QStringList PathList::toStringList() const
{
    QStringList list;
    list.reserve(mAlive);
    for (size_t i = 0; i < mEntries.size(); ++i)
        if (!mRemoved[i])
            list.append(mEntries[i]);
    return list;
}

void ListVisibleFiles(const QString &mediaRoot, const QList<ListedEntry> &media, const QString &markerRoot,
                      const QList<ListedEntry> &markers, PathList &into)
{
    // What each path is under each root: bit 0 listed under media, 1 a directory there, 2 listed under
    // markers, 3 a directory there.
    QHash<QString, int> kinds;
    kinds.reserve(media.size() + markers.size());
    for (const ListedEntry &e : media)
        kinds[e.path] |= 1 | (e.isDir ? 2 : 0);
    for (const ListedEntry &e : markers)
        kinds[e.path] |= 4 | (e.isDir ? 8 : 0);
    const QSet<QString> mediaLinks = LinkedDirs(media);
    const QSet<QString> markerLinks = LinkedDirs(markers);

    auto dropped = [&](const QString &path) {
        const int kind = kinds.value(path);
        // A directory under either root drops the path, even if it is a file under the other.
        if (IsHiddenPath(path) || (kind & 2) || (kind & 8))
            return true;
        // The listing doesn't go beyond links, so a path missing from it may still be a directory
        // there.
        if (!(kind & 1) && IsDirThroughLink(mediaRoot, mediaLinks, path))
            return true;
        if (!(kind & 4) && IsDirThroughLink(markerRoot, markerLinks, path))
            return true;
        return false;
    };
    into.clear();
    for (const ListedEntry &e : media)
        if (!dropped(e.path))
            into.append(e.path);
    // A file listed under both roots is appended twice, once from each listing.
    for (const ListedEntry &e : markers)
        if (!dropped(e.path))
            into.append(e.path);
}
