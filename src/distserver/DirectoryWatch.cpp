#include "DirectoryWatch.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
// Everything that can change a file's identity or content, or what a name in the directory leads to.
constexpr uint32_t kMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Reads of one take: a directory busy without end still gets its answer.
constexpr int kMaxReads = 16;
}

DirectoryWatch::DirectoryWatch() : mFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

DirectoryWatch::~DirectoryWatch()
{
    if (mFd >= 0)
        ::close(mFd);
}

void DirectoryWatch::setRoot(const QByteArray &root)
{
    mRoot = root;
    while (mRoot.size() > 1 && mRoot.endsWith('/'))
        mRoot.chop(1);
    mWatched.clear();
    ++mGeneration;
}

bool DirectoryWatch::watchPathTo(const QByteArray &file)
{
    if (mFd < 0 || mRoot.isEmpty())
        return false;
    const bool under = mRoot == "/" ? file.startsWith('/') : file.startsWith(mRoot + '/');
    if (!under || file.contains("/../") || file.contains("/./"))
        return false;
    // The root first, then each directory below it on the way to the file.
    qsizetype end = mRoot.size();
    for (;;) {
        const QByteArray dir = file.left(end == 0 ? 1 : end);
        if (!mWatched.contains(dir)) {
            if (inotify_add_watch(mFd, dir.constData(), kMask) < 0)
                return false;
            mWatched.insert(dir);
        }
        const qsizetype next = file.indexOf('/', end + 1);
        if (next < 0)
            return true;
        end = next;
    }
}

void DirectoryWatch::takeChanges()
{
    if (mFd < 0)
        return;
    alignas(inotify_event) char buffer[4096];
    for (int i = 0; i < kMaxReads; ++i) {
        const ssize_t n = ::read(mFd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        // A directory replaced keeps its old watch: every one is added again on the way to a file.
        mWatched.clear();
        ++mGeneration;
    }
}
