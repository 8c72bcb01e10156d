// Opens of the files in one directory as the kernel sees them (fanotify permission events, which need the
// administrator's rights): each open waits until the watch's handler, on the watch's own thread, returns,
// and the handler learns the path and the thread that opens it. For tests that must see which threads
// touch the disk, or must hold a write until something else has happened.
#pragma once

#include "WakeableThread.h"

#include <QString>
#include <functional>
#include <sys/types.h>

class OpenWatch
{
public:
    struct Open
    {
        QString path;
        pid_t thread = 0; // the opening thread's id
    };
    using Handler = std::function<void(const Open &)>;

    explicit OpenWatch(Handler handler);
    ~OpenWatch();
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    // Whether this process may watch opens at all.
    bool available() const { return mFd >= 0; }
    // Watches the opens of the files directly in dir from now on; false when it cannot.
    bool watch(const QString &dir);

private:
    void run();
    Handler mHandler;
    int mFd = -1;
    WakeableThread mWorker;
};
