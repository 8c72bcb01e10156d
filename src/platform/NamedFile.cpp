/*
 * Writes files by name without ever writing through what the name already holds. Replacing fills a
 * temporary file in the same directory, since rename cannot cross file systems, gives it owner,
 * group and mode, syncs it and renames it over the name; on a failure the temporary name is
 * unlinked. Appending checks the directory, opens the name relative to that directory's
 * descriptor, then checks the opened file. Both report failures through one helper as words plus
 * errno.
 */
#include "NamedFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool Fail(std::string *problem, const std::string &what, int err)
{
    // errno is set last, because assigning the string may allocate and change it.
    if (problem)
        *problem = what;
    errno = err;
    return false;
}

// The directory part and the last component of path ("." for a bare name).
void Split(const std::string &path, std::string &dir, std::string &name)
{
    // "/var/log/x" splits into "/var/log" and "x", and "/x" keeps "/" as its directory. "logs/"
    // leaves an empty name, which both callers refuse.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        dir.assign(1, '.');
        name = path;
    } else {
        dir.assign(path, 0, slash == 0 ? 1 : slash);
        name.assign(path, slash + 1);
    }
}

std::string TypeText(mode_t mode)
{
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}
}

bool ReplaceNamedFile(const std::string &path, const char *data, size_t size, mode_t mode, bool keepAttributes,
                      std::string *problem)
{
    std::string dir, name;
    Split(path, dir, name);
    if (name.empty() || name == "." || name == "..")
        return Fail(problem, "no file name", EINVAL);
    std::string temp = dir + "/." + name + ".XXXXXX";
    // mkostemp creates the name itself (O_EXCL): nothing planted there is opened.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(problem, std::strerror(errno), errno);
    // err is passed by value, so the errno of the failed call outlives close and unlink.
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return Fail(problem, std::strerror(err), err);
    };
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is reported as a full disk; otherwise the loop could spin without
        // progress.
        if (n <= 0)
            return abandon(n < 0 ? errno : ENOSPC);
        done += size_t(n);
    }
    // Only a file the name itself holds, and no other name shares, lends its attributes.
    struct stat st;
    if (keepAttributes && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
        // Owner and group together first, then the group alone (uid -1 leaves the owner). This
        // precedes fchmod because a change of owner can clear the set-user-ID and set-group-ID
        // bits.
        if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, uid_t(-1), st.st_gid) != 0) {
            // Not allowed to keep the group: the file stays the writer's own.
        }
        mode = st.st_mode & 07777;
    }
    if (fchmod(fd, mode) != 0)
        return abandon(errno);
    // Synced before the rename: otherwise a crash could leave the name on a file whose bytes never
    // reached the disk.
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return Fail(problem, std::strerror(err), err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return Fail(problem, std::strerror(err), err);
    }
    // The rename itself survives a crash.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

int OpenOwnFileForAppend(const std::string &path, mode_t mode, std::string *problem)
{
    std::string dir, name;
    Split(path, dir, name);
    if (name.empty() || name == "." || name == "..") {
        Fail(problem, "it names no file", EINVAL);
        return -1;
    }
    const uid_t self = geteuid();
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        Fail(problem, std::string("its directory: ") + std::strerror(errno), errno);
        return -1;
    }
    struct stat st;
    // Checked through dfd, which openat uses too, so both mean the same directory even if its path
    // is renamed in between.
    if (fstat(dfd, &st) != 0 || (st.st_uid != self && st.st_uid != 0)) {
        ::close(dfd);
        Fail(problem, "its directory belongs to another account", EPERM);
        return -1;
    }
    // Mode 1777 passes, as the sticky bit keeps others from renaming or removing entries they do
    // not own; 0777 is refused.
    if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX)) {
        ::close(dfd);
        Fail(problem, "its directory is writable by every account", EPERM);
        return -1;
    }
    const int fd = openat(dfd, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode);
    // Kept because fstatat and close can overwrite errno.
    const int openErr = errno;
    if (fd < 0) {
        struct stat there;
        // ELOOP is a link at the name; ENXIO a FIFO nobody reads; the entry itself says which.
        const bool known = fstatat(dfd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode);
        ::close(dfd);
        Fail(problem, known ? "it is " + TypeText(there.st_mode) : std::string(std::strerror(openErr)), openErr);
        return -1;
    }
    ::close(dfd);
    std::string wrong;
    // Asked of the descriptor, not the name, so the answers describe the file that was really
    // opened.
    if (fstat(fd, &st) != 0)
        wrong = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        wrong = "it is " + TypeText(st.st_mode);
    else if (st.st_uid != self)
        wrong = "it belongs to another account";
    else if (st.st_nlink != 1)
        wrong = "it has " + std::to_string(st.st_nlink) + " hard links";
    if (!wrong.empty()) {
        ::close(fd);
        Fail(problem, wrong, EPERM);
        return -1;
    }
    // Writes to the file wait for the disk as usual.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
