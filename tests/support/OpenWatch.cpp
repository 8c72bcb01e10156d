/*
 * Answers the kernel's permission events one by one on the worker thread. run() sleeps until an
 * open or a wake-up arrives, resolves the path, calls the handler and only then lets the open go
 * on. The handler must therefore not open a file in a watched directory itself, as it would wait
 * for its own answer.
 */
#include "OpenWatch.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

OpenWatch::OpenWatch(Handler handler) : mHandler(std::move(handler))
{
    // Permission events need a content class. FAN_REPORT_TID puts the thread's id, not the
    // process's, into the event's pid field.
    mFd = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_TID, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    if (mFd < 0)
        return;
    if (!mWorker.open()) {
        close(mFd);
        mFd = -1;
        return;
    }
    mWorker.start([this] { run(); });
}

OpenWatch::~OpenWatch()
{
    // The worker ends before the descriptor closes, so run() never polls a closed one.
    mWorker.stop();
    // Opens still waiting go on when the group closes.
    if (mFd >= 0)
        close(mFd);
}

bool OpenWatch::watch(const QString &dir)
{
    return mFd >= 0
        && fanotify_mark(mFd, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, QFile::encodeName(dir).constData())
               == 0;
}

void OpenWatch::run()
{
    for (;;) {
        struct pollfd p[2] = {{mFd, POLLIN, 0}, {mWorker.wakeFd(), POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents)
            return;
        alignas(struct fanotify_event_metadata) char buffer[4096];
        const ssize_t n = read(mFd, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        auto *event = reinterpret_cast<struct fanotify_event_metadata *>(buffer);
        for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            // An event without a file, such as a queue overflow, has no open to answer.
            if (event->fd < 0)
                continue;
            char link[64], target[4096];
            snprintf(link, sizeof link, "/proc/self/fd/%d", event->fd);
            // readlink() adds no terminating zero, so the path is taken by its length.
            const ssize_t length = readlink(link, target, sizeof target - 1);
            Open open;
            open.path = length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
            open.thread = event->pid;
            mHandler(open);
            struct fanotify_response response = {event->fd, FAN_ALLOW};
            (void)!write(mFd, &response, sizeof response);
            // Each event brings its own open descriptor; left open, they would add up to the
            // process's limit.
            close(event->fd);
        }
    }
}
