/*
 * Guards a library with an fcntl write lock, which lasts as long as mFd stays open. tryLock lets
 * go of another library's lock before it opens the new file, so a failed attempt leaves nothing
 * held, not even the earlier lock.
 */
#include "LibraryLock.h"

#include "Log.h"
#include "NuvekHelperMgr.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

LibraryLock::~LibraryLock() { release(); }

void LibraryLock::release()
{
    if (mFd >= 0)
        ::close(mFd); // closing drops the process's lock
    mFd = -1;
    mBaseDir.clear();
}

LibraryLock::Result LibraryLock::tryLock(const QString &baseDir, bool create)
{
    // Returning early matters: closing any second descriptor of the same file would drop the
    // process's lock.
    if (mFd >= 0 && mBaseDir == baseDir)
        return Result::Held;
    release();
    mHolder = 0;
    const QString path = QDir(baseDir).filePath(QString::fromLatin1(kLibraryLockFileName));
    // The helper creates it (and the base directory) for the shared group, like every file of the library.
    if (create && helperMgr && !QFile::exists(path))
        helperMgr->createFile(path);
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symbolic link as the lock file, and O_NONBLOCK keeps open from waiting
    // on a special file.
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(native.constData(), flags);
    if (fd < 0 && errno == ENOENT && create)
        fd = ::open(native.constData(), flags | O_CREAT, 0660);
    if (fd < 0) {
        if (create)
            Log("LibraryLock can't open %s: %s", native.constData(), std::strerror(errno));
        return Result::Unavailable;
    }
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lock) == 0) {
        mFd = fd;
        mBaseDir = baseDir;
        return Result::Held;
    }
    const int error = errno;
    if (error == EACCES || error == EAGAIN) {
        struct flock probe;
        std::memset(&probe, 0, sizeof probe);
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        // The holder may let go between the two fcntl calls; l_type is then F_UNLCK and mHolder
        // stays 0.
        if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
            mHolder = probe.l_pid;
        ::close(fd);
        return Result::Busy;
    }
    Log("LibraryLock can't lock %s: %s", native.constData(), std::strerror(error));
    ::close(fd);
    return Result::Unavailable;
}
