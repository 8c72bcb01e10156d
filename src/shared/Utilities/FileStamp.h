// What stat tells of a file that its content may have changed: device, inode, size, and modification and
// change time in nanoseconds. A digest kept with these is the file's while they match, unless a change
// could have come within the clock's tick after the digest began to be taken (racyAt).
#pragma once

#include <cstdint>
#include <sys/stat.h>

struct FileStamp
{
    uint64_t dev = 0;
    uint64_t ino = 0;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;

    static FileStamp of(const struct stat &st);
    // The realtime clock as file times take it (its coarse form, never ahead of theirs), in nanoseconds.
    static int64_t coarseNowNs();
    bool operator==(const FileStamp &) const = default;
    // Whether a change of the file could still leave these stat data as they are after the instant.
    bool racyAt(int64_t instantNs) const { return mtimeNs >= instantNs || ctimeNs >= instantNs; }
};
