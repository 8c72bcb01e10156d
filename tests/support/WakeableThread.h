// A test peer's worker thread whose loop polls wakeFd() beside its own descriptors; stop() wakes it and
// waits for it to end.
#pragma once

#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <utility>

class WakeableThread
{
public:
    WakeableThread() = default;
    ~WakeableThread() { stop(); }
    WakeableThread(const WakeableThread &) = delete;
    WakeableThread &operator=(const WakeableThread &) = delete;

    // Makes the wake pipe; false when it cannot.
    bool open() { return mWake[0] >= 0 || pipe2(mWake, O_CLOEXEC) == 0; }
    template <typename Loop>
    void start(Loop &&loop)
    {
        mThread = std::thread(std::forward<Loop>(loop));
    }
    void stop()
    {
        if (mThread.joinable()) {
            char c = 0;
            (void)!write(mWake[1], &c, 1);
            mThread.join();
        }
        for (int &fd : mWake)
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
    }
    // Readable once stop() is called.
    int wakeFd() const { return mWake[0]; }

private:
    int mWake[2] = {-1, -1};
    std::thread mThread;
};
