// Deep listings of the library's trees, and the list of entries that no record names.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ListedEntry
{
    // Relative to the listed root, components joined with "/".
    QString path;
    // A directory (a symbolic link counts as what it points to, but is never descended into).
    bool isDir = false;
    bool isSymlink = false;
    // Directories only: the number of entries below it, and whether the only one is named ".DS_Store".
    int descendants = 0;
    bool onlyDSStore = false;
    // Directories only: everything below was listed to its end (not cut off by the depth bound, an
    // unreadable directory or an entry that could not be examined).
    bool complete = true;
};

// Directories deeper than this below the root are listed but not descended into.
inline constexpr int kMaxListingDepth = 256;

// Every file and directory below root, parents before their content; a directory that cannot be read
// contributes nothing below it and is marked incomplete, as are its parents. A missing root gives an
// empty list.
QList<ListedEntry> DeepListing(const QString &root);

// Whether the last component of a relative path begins with ".".
bool IsHiddenPath(const QString &path);
// The extension of the last component ("xml" for "a/b.xml"), or "".
QString PathExtension(const QString &path);

// An ordered list of relative paths in which every occurrence of a path can be removed at once without
// scanning the list; the order of the rest is kept. The paths are held as their file-system bytes (UTF-8),
// one after the other in one buffer.
class PathList
{
public:
    void clear();
    void reserve(qsizetype n, size_t bytes = 0);
    void append(const QString &path);
    // A path as its UTF-8 bytes.
    void append(const char *utf8, size_t size);
    // Removes every occurrence; the number removed.
    int removeAll(const QString &path);
    int removeAll(const char *utf8, size_t size);
    // Removes each remaining entry (not every occurrence of its path) for which drop holds, given its
    // index in the order appended and its path.
    void removeIf(const std::function<bool(size_t index, std::string_view path)> &drop);
    // removeAll of each of n paths. The look-ups of a batch go to memory together rather than one after
    // the other, which is what a large list's look-ups wait for.
    void removeEach(const QString *const *paths, size_t n);
    bool contains(const QString &path) const;
    int count() const { return mAlive; }
    bool isEmpty() const { return mAlive == 0; }
    // The remaining paths, in order.
    QStringList toStringList() const;

private:
    struct Entry
    {
        uint32_t offset = 0;
        uint32_t size = 0;
        int32_t next = -1;    // next index holding the same path, or -1
        bool removed = false;
    };
    // One slot of the open-addressed index of first occurrences: part of the path's hash, so that most
    // slots of other paths are passed without looking at their entries, and the entry's index.
    struct Slot
    {
        uint32_t tag = 0;
        int32_t first = -1;
    };
    static size_t hashOf(const char *bytes, size_t size);
    // The slot of the path's first occurrence, or of the empty slot where it would go.
    size_t slotOf(const char *bytes, size_t size, size_t hash) const;
    bool equals(const Entry &e, const char *bytes, size_t size) const;
    // Marks every occurrence of the slot's path removed; how many were still there.
    int removeOccurrences(const Slot &slot);
    void growIndex(size_t entries);

    std::string mBytes;
    std::vector<Entry> mEntries;
    std::vector<Slot> mSlots; // a power of two in size, at most half used
    int mAlive = 0;
};

// The entries of the media tree and then of the marker-file tree that are neither directories (under
// either root) nor hidden: every occurrence of such a path is left out.
void ListVisibleFiles(const QString &mediaRoot, const QList<ListedEntry> &media, const QString &markerRoot,
                      const QList<ListedEntry> &markers, PathList &into);
// The same of both trees walked here, their listings never held as texts of their own.
void ListVisibleFiles(const QString &mediaRoot, const QString &markerRoot, PathList &into);
