// The marker files' digests as the last check took them, each with the stat data of the file it was taken
// from (device, inode, size, modification and change time in nanoseconds), kept in a small file beside
// the library's databases: a marker file whose stat data still match is not read again. An entry whose
// times are not older than the start of the check that took it could have changed again within the
// clock's tick unseen: it is never trusted. A file that is missing, of another version, damaged or too
// large is not used; the next check writes it anew.
#pragma once

#include "FileStamp.h"
#include "Hash.h"

#include <QString>
#include <cstdint>
#include <sys/stat.h>
#include <vector>

class MarkerDigestCache
{
public:
    struct Entry
    {
        FileStamp stamp;
        Hash::Digest digest{};
    };
    static constexpr int32_t kNone = -1;

    // The name of the file in the databases directory.
    static QString fileName();
    // The realtime clock as file times take it (its coarse form, which is never ahead of theirs): the
    // instant a check begins.
    static int64_t nowNs();
    // Where nowNs comes from; null for the clock. Tests set the instant their checks begin.
    using NowSource = int64_t (*)();
    static void setNowSource(NowSource source);

    // Reads the file at path, keeping at most maxEntries; false, and an empty cache, when it is missing,
    // of another version, damaged or too large (one log line for all but a missing one).
    bool load(const QString &path, size_t maxEntries);
    // The entry whose file had these stat data when its digest was taken, or kNone. Safe from several
    // threads once loaded.
    int32_t find(const FileStamp &stamp) const;
    // The same, trying the entry at guess first: a check writes the entries in the records' order, so
    // the next check mostly finds a record's entry where the one before it suggests.
    int32_t find(const FileStamp &stamp, size_t guess) const;
    const Entry &entry(int32_t index) const { return mEntries[size_t(index)]; }
    size_t size() const { return mEntries.size(); }
    bool isEmpty() const { return mEntries.empty(); }

    // Writes entries to path in place of what it held (atomically), leaving out those that are racy at
    // startedNs, the instant the check that took them began. False with a log line when it cannot.
    static bool save(const QString &path, const std::vector<Entry> &entries, int64_t startedNs);

private:
    static size_t hashOf(const FileStamp &stamp);
    void index();

    std::vector<Entry> mEntries;
    std::vector<int32_t> mSlots; // open addressing on device and inode, a power of two, at most half full
};
