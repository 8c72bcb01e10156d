#include "FileStamp.h"

#include <ctime>

namespace {
int64_t Ns(const struct timespec &t) { return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec); }
}

FileStamp FileStamp::of(const struct stat &st)
{
    return FileStamp{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size), Ns(st.st_mtim), Ns(st.st_ctim)};
}

int64_t FileStamp::coarseNowNs()
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return Ns(t);
}
