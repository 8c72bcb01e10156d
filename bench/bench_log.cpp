// The cost of one log line: through Log() with the sink it chooses on this machine, against the plain
// syslog(3) call per line that glibc makes without LOG_NDELAY (on a machine without a log socket it tries to
// connect again for every line).
//
// Standard error goes to /dev/null while a case runs, so that the standard-error sink costs its write and
// nothing more.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "Log.h"

namespace {
const char kLine[] = "Downloader downloadFinished KH/ASL/Media/item-0042.m4v (2.5 MB)";

// Standard error to /dev/null for the lifetime of the object.
class QuietStandardError
{
public:
    QuietStandardError() : mSaved(dup(STDERR_FILENO))
    {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStandardError()
    {
        dup2(mSaved, STDERR_FILENO);
        close(mSaved);
    }

private:
    int mSaved;
};

void BM_SyslogPerLine(benchmark::State &state)
{
    QuietStandardError quiet;
    openlog("bench_log", LOG_PID, LOG_USER);
    for (auto _ : state)
        syslog(LOG_NOTICE, "%s", kLine);
    closelog();
}
BENCHMARK(BM_SyslogPerLine);

void BM_LogLine(benchmark::State &state)
{
    QuietStandardError quiet;
    LogSetSyslog(true);
    LogSetMirror(false);
    LogOpen("bench_log", LOG_NOTICE);
    state.SetLabel(LogSinkName(LogCurrentSink()));
    for (auto _ : state)
        Log("%s", kLine);
}
BENCHMARK(BM_LogLine);

// Formatting, the lock and the capture list alone: the floor of any sink.
void BM_LogLineSystemLogOff(benchmark::State &state)
{
    LogSetSyslog(false);
    LogSetMirror(false);
    for (auto _ : state)
        Log("%s", kLine);
    LogSetSyslog(true);
}
BENCHMARK(BM_LogLineSystemLogOff);
}

BENCHMARK_MAIN();
