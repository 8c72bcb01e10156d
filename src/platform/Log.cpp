#include "Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace {
std::mutex gLogMutex;
bool gOpened = false;
bool gSyslog = true;
int gPriority = LOG_NOTICE;
int gMirror = -1; // -1: decided by whether stderr is a terminal
LogCapture *gCapture = nullptr;
std::string gIdent = "zelvo";
}

void LogOpen(const char *ident, int priority)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gIdent = ident;
    gPriority = priority;
    openlog(gIdent.c_str(), LOG_PID, LOG_USER);
    gOpened = true;
}

void LogSetMirror(bool mirror)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gMirror = mirror ? 1 : 0;
}

void LogSetSyslog(bool enabled)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gSyslog = enabled;
}

void LogLine(const std::string &line)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    if (gSyslog) {
        if (!gOpened) {
            openlog(gIdent.c_str(), LOG_PID, LOG_USER);
            gOpened = true;
        }
        syslog(gPriority, "%s", line.c_str());
    }
    if (gMirror < 0)
        gMirror = isatty(STDERR_FILENO) ? 1 : 0;
    if (gMirror)
        std::fprintf(stderr, "%s: %s\n", gIdent.c_str(), line.c_str());
    for (LogCapture *c = gCapture; c; c = c->mPrevious)
        c->add(line);
}

void Log(const char *fmt, ...)
{
    char small[512];
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    std::string line;
    if (n < 0) {
        line = fmt;
    } else if (static_cast<size_t>(n) < sizeof small) {
        line.assign(small, static_cast<size_t>(n));
    } else {
        line.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(line.data(), line.size(), fmt, copy);
        line.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    LogLine(line);
}

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    mPrevious = gCapture;
    gCapture = this;
}

LogCapture::~LogCapture()
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    // Captures end in reverse order of creation.
    if (gCapture == this)
        gCapture = mPrevious;
}

void LogCapture::add(const std::string &line) { mLines.push_back(line); }

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    return mLines;
}

int LogCapture::count(const std::string &text) const
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    int n = 0;
    for (const auto &l : mLines)
        if (l.find(text) != std::string::npos)
            ++n;
    return n;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    mLines.clear();
}
