// One update of a library at a time: a write lock (fcntl) on a file in the base directory, held from the
// layout of the library until the process ends. The lock goes with the process, so a crashed update
// leaves nothing to clean up.
#pragma once

#include <QString>
#include <sys/types.h>

inline constexpr const char *kLibraryLockFileName = ".zelvo.lock";

class LibraryLock
{
public:
    enum class Result { Held, Busy, Unavailable };

    LibraryLock() = default;
    ~LibraryLock();
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;

    // Locks the lock file of baseDir (creating it when create is true), releasing a lock on another
    // library first. Busy: another process holds it (holder() names it). Unavailable: the file cannot be
    // opened or locked (missing and not to be created, or the file system refuses).
    Result tryLock(const QString &baseDir, bool create);
    void release();

    bool isHeld() const { return mFd >= 0; }
    QString baseDir() const { return mBaseDir; }
    // The process that held the lock at the last Busy result.
    pid_t holder() const { return mHolder; }

private:
    int mFd = -1;
    QString mBaseDir;
    pid_t mHolder = 0;
};
