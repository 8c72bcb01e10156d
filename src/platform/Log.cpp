#include "Log.h"
#include "NamedFile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

#ifdef ZELVO_HAVE_SYSTEMD
// The location fields would name this file, not the caller.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>
#endif

namespace {
std::mutex gLogMutex;
bool gChosen = false;
LogSink gSink = LogSink::StandardError;
bool gSyslog = true;
int gPriority = LOG_NOTICE;
int gMirror = -1; // -1: decided by whether stderr is a terminal
// The most detailed priority the sinks take (-1: not read yet). Developer traces (LOG_DEBUG) go only when
// mirrored (--verbose) or asked for with ZELVO_LOG_LEVEL=debug; captures see every line.
int gLevel = -1;

int LevelLocked()
{
    if (gLevel < 0) {
        const char *asked = std::getenv("ZELVO_LOG_LEVEL");
        const std::string level = asked ? asked : "";
        gLevel = level == "debug" ? LOG_DEBUG : level == "notice" ? LOG_NOTICE : level == "warning" ? LOG_WARNING
                                                                                                  : LOG_INFO;
    }
    if (gMirror < 0)
        gMirror = isatty(STDERR_FILENO) ? 1 : 0;
    return gMirror == 1 ? LOG_DEBUG : gLevel;
}
LogCapture *gCapture = nullptr;
std::string gIdent = "zelvo";
std::string gIdentField = "SYSLOG_IDENTIFIER=zelvo";
bool gFileFallback = false;
int gFileFd = -1;
std::string gFilePath;
long gFileSize = 0;
// The file is the program's own (LogUseOwnFile): stamped lines without the process, no rotation.
bool gOwnFile = false;
bool gStamped = false;
// The log file's lines held for one write, and the thread whose lines are held.
bool gHold = false;
std::thread::id gHoldThread;
std::string gHeld;
constexpr size_t kHeldLimit = 32 * 1024;

#ifndef ZELVO_VERSION
#define ZELVO_VERSION "0"
#endif

bool Accepts(const char *path)
{
    if (!path || !*path)
        return false;
    sockaddr_un address{};
    if (std::strlen(path) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Creates the missing directories of path's parent, each with the given mode.
bool MakeParents(const std::string &path, mode_t mode)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// One write, so that lines of two threads or processes do not mix.
void WriteStandardError(const std::string &text)
{
    std::string_view rest(text);
    while (!rest.empty()) {
        const ssize_t n = write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        rest.remove_prefix(static_cast<size_t>(n));
    }
}

// A warning about the log itself, in syslog's form on standard error, where the lines go when the file
// can't take them. Called with the mutex held.
void WarnDirectly(const std::string &line)
{
    static const std::string pid = std::to_string(getpid());
    WriteStandardError(gIdent + "[" + pid + "]: " + line + "\n");
}

// Opens the log file for appending: a regular file of this user's own with one link, in a directory of
// this user's or root's, never through a symbolic link nor waiting on a FIFO, so that nobody else's file
// is written to or lengthened. *problem says why not. Called with the mutex held.
bool OpenLogFile(std::string *problem)
{
    if (gFilePath.empty())
        return false;
    const bool root = geteuid() == 0;
    if (!MakeParents(gFilePath, root ? 0750 : 0700)) {
        *problem = std::string("its directory: ") + std::strerror(errno);
        return false;
    }
    const int fd = OpenOwnFileForAppend(gFilePath, root ? 0640 : 0600, problem);
    if (fd < 0)
        return false;
    struct stat st;
    gFileFd = fd;
    gFileSize = fstat(fd, &st) == 0 ? long(st.st_size) : 0;
    return true;
}

void CloseLogFile()
{
    if (gFileFd >= 0)
        close(gFileFd);
    gFileFd = -1;
}

// Called with the mutex held.
void Choose()
{
    if (gChosen)
        return;
    gChosen = true;
    gOwnFile = false;
    gSink = LogSinkFor(kJournalSocket, kSyslogSocket);
#ifndef ZELVO_HAVE_SYSTEMD
    if (gSink == LogSink::Journal)
        gSink = Accepts(kSyslogSocket) ? LogSink::Syslog : LogSink::StandardError;
#endif
    CloseLogFile();
    gFilePath.clear();
    if (gSink == LogSink::StandardError && gFileFallback) {
        gFilePath = LogFilePathFor(gIdent.c_str());
        std::string problem;
        if (OpenLogFile(&problem)) {
            gSink = LogSink::File;
        } else {
            // Once, where the lines now go.
            if (!gFilePath.empty())
                WarnDirectly("Log file " + gFilePath + " not used: " + problem + "; the log goes to standard error");
            gFilePath.clear();
        }
    }
    if (gSink == LogSink::Syslog) {
        // Connected now and kept: glibc then sends each line on the open socket.
        closelog();
        openlog(gIdent.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
    }
}

// Writes all of text to the log file, counting its size. Called with the mutex held.
bool WriteAll(int fd, const std::string &text)
{
    std::string_view rest(text);
    while (!rest.empty()) {
        const ssize_t n = write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        rest.remove_prefix(static_cast<size_t>(n));
        gFileSize += long(n);
    }
    return true;
}

// "STAMP ident: text" with local time to the millisecond, as a server's log has it.
std::string StampedLine(const std::string &line)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    char stamp[48] = "";
    if (localtime_r(&now.tv_sec, &local)) {
        const size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
        std::snprintf(stamp + n, sizeof stamp - n, ".%03ld", now.tv_nsec / 1000000);
    }
    std::string text;
    text.reserve(std::strlen(stamp) + gIdent.size() + line.size() + 4);
    text.append(stamp).append(" ").append(gIdent).append(": ").append(line).append("\n");
    return text;
}

// One line of the log file: local time with its offset, the program and its process, the text.
std::string FileLine(const std::string &line)
{
    if (gOwnFile)
        return StampedLine(line);
    // The stamp changes once a second: made again only then.
    static time_t stampTime = -1;
    static char stamp[40] = "";
    const time_t now = time(nullptr);
    if (now != stampTime) {
        struct tm local;
        stamp[0] = '\0';
        if (localtime_r(&now, &local))
            strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
        stampTime = now;
    }
    static const std::string pid = std::to_string(getpid());
    std::string text;
    text.reserve(std::strlen(stamp) + gIdent.size() + pid.size() + line.size() + 6);
    text.append(stamp).append(" ").append(gIdent).append("[").append(pid).append("]: ").append(line).append("\n");
    return text;
}

// Whole lines for the log file. A file that would grow past the limit is moved aside first. False when they
// could not be written. Called with the mutex held.
bool WriteFileText(const std::string &text)
{
    if (text.empty())
        return true;
    if (!gOwnFile && gFileSize > 0 && gFileSize + long(text.size()) > kLogFileLimit) {
        // Another process of the program may have moved it already: then the new file is its.
        struct stat open, named;
        const bool ours = fstat(gFileFd, &open) == 0 && lstat(gFilePath.c_str(), &named) == 0
                          && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
        if (ours && named.st_size + long(text.size()) > kLogFileLimit
            && rename(gFilePath.c_str(), (gFilePath + ".1").c_str()) != 0) {
            // The file stays bounded all the same: it starts anew in place, and says so once.
            const std::string why = std::strerror(errno);
            if (ftruncate(gFileFd, 0) != 0)
                return false;
            gFileSize = 0;
            static bool told = false;
            if (!told) {
                told = true;
                const std::string warning = "Log file " + gFilePath + " can't be moved to " + gFilePath + ".1 (" + why
                                            + "): it starts anew in place";
                WarnDirectly(warning);
                if (!WriteAll(gFileFd, FileLine(warning)))
                    return false;
            }
        } else {
            CloseLogFile();
            std::string problem;
            if (!OpenLogFile(&problem)) {
                // No new try for every line: they go to standard error from now on.
                gFileSize = 0;
                WarnDirectly("Log file " + gFilePath + " not used any more: " + problem + "; the log goes to standard error");
                return false;
            }
        }
    }
    return WriteAll(gFileFd, text);
}

// Writes the held lines; those that cannot be written go to standard error. Called with the mutex held.
void FlushHeld()
{
    if (gHeld.empty())
        return;
    std::string held;
    held.swap(gHeld);
    if (!WriteFileText(held))
        WriteStandardError(held);
}

// One line of the log file: local time with its offset, the program and its process, the text; held when
// the calling thread's lines are. False when the line could not be written.
bool WriteToFile(int priority, const std::string &line)
{
    const std::string text = FileLine(line);
    if (gHold && std::this_thread::get_id() == gHoldThread && (priority & LOG_PRIMASK) > LOG_WARNING) {
        gHeld += text;
        if (gHeld.size() >= kHeldLimit)
            FlushHeld();
        return true;
    }
    FlushHeld();
    return WriteFileText(text);
}

#ifdef ZELVO_HAVE_SYSTEMD
bool SendToJournal(int priority, const std::string &line)
{
    const std::string message = "MESSAGE=" + line;
    char priorityField[16];
    std::snprintf(priorityField, sizeof priorityField, "PRIORITY=%d", priority & LOG_PRIMASK);
    char pidField[32];
    std::snprintf(pidField, sizeof pidField, "SYSLOG_PID=%ld", static_cast<long>(getpid()));
    static const char facility[] = "SYSLOG_FACILITY=1"; // LOG_USER
    static const char version[] = "ZELVO_VERSION=" ZELVO_VERSION;
    const iovec fields[] = {
        {const_cast<char *>(message.data()), message.size()},
        {priorityField, std::strlen(priorityField)},
        {const_cast<char *>(gIdentField.data()), gIdentField.size()},
        {const_cast<char *>(facility), sizeof facility - 1},
        {pidField, std::strlen(pidField)},
        {const_cast<char *>(version), sizeof version - 1},
    };
    return sd_journal_sendv(fields, static_cast<int>(sizeof fields / sizeof fields[0])) >= 0;
}
#endif
}

LogSink LogSinkFor(const char *journalSocket, const char *syslogSocket)
{
    if (Accepts(journalSocket))
        return LogSink::Journal;
    if (Accepts(syslogSocket))
        return LogSink::Syslog;
    return LogSink::StandardError;
}

const char *LogSinkName(LogSink sink)
{
    switch (sink) {
    case LogSink::Journal:
        return "journal";
    case LogSink::Syslog:
        return "syslog";
    case LogSink::File:
        return "file";
    case LogSink::StandardError:
        break;
    }
    return "standard error";
}

void LogOpen(const char *ident, int priority, bool fileFallback)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gIdent = ident;
    gIdentField = "SYSLOG_IDENTIFIER=" + gIdent;
    gPriority = priority;
    gFileFallback = fileFallback;
    // What the sink held so far goes where it was meant to.
    if (gSink == LogSink::File && gFileFd >= 0)
        FlushHeld();
    gHeld.clear();
    gChosen = false;
    Choose();
}

std::string LogFilePathFor(const char *ident)
{
    std::string dir;
    const char *own = std::getenv("ZELVO_LOG_DIR");
    const char *state = std::getenv("XDG_STATE_HOME");
    const char *home = std::getenv("HOME");
    if (own && *own == '/')
        dir = own;
    else if (geteuid() == 0)
        dir = "/var/log/zelvo";
    else if (state && *state == '/')
        dir = std::string(state) + "/zelvo";
    else if (home && *home == '/')
        dir = std::string(home) + "/.local/state/zelvo";
    else
        return std::string();
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir + "/" + ident + ".log";
}

std::string LogCurrentFile()
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    Choose();
    return gSink == LogSink::File ? gFilePath : std::string();
}

LogSink LogCurrentSink()
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    Choose();
    return gSink;
}

bool LogUseOwnFile(const std::string &path, std::string *problem)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    std::string why;
    if (path.empty()) {
        if (gOwnFile) {
            FlushHeld();
            CloseLogFile();
            gFilePath.clear();
            gChosen = false;
            gOwnFile = false;
        }
        return true;
    }
    const int fd = OpenOwnFileForAppend(path, 0640, &why);
    if (fd < 0) {
        if (problem)
            *problem = why.empty() ? std::strerror(errno) : why;
        return false;
    }
    Choose();
    if (gSink == LogSink::File)
        FlushHeld();
    gHeld.clear();
    CloseLogFile();
    if (gSink == LogSink::Syslog)
        closelog();
    gChosen = true;
    gSink = LogSink::File;
    gOwnFile = true;
    gFilePath = path;
    gFileFd = fd;
    gFileSize = 0;
    return true;
}

bool LogReopenOwnFile(std::string *problem)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    std::string why;
    if (!gOwnFile || gFileFd < 0) {
        if (problem)
            *problem = "no log file of its own is in use";
        return false;
    }
    const int fd = OpenOwnFileForAppend(gFilePath, 0640, &why);
    if (fd < 0) {
        if (problem)
            *problem = why.empty() ? std::strerror(errno) : why;
        return false;
    }
    // What is held belongs to the file it was written for.
    FlushHeld();
    CloseLogFile();
    gFileFd = fd;
    gFileSize = 0;
    return true;
}

void LogSetStamped(bool stamped)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gStamped = stamped;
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

void LogLineAt(int priority, const std::string &line)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    if ((priority & LOG_PRIMASK) > LevelLocked()) {
        for (LogCapture *c = gCapture; c; c = c->mPrevious)
            c->add(priority, line);
        return;
    }
    bool toStandardError = false;
    // A file of the program's own is not the system log: it takes the lines even with that off.
    if (gSyslog || gOwnFile) {
        Choose();
        switch (gSink) {
        case LogSink::Journal:
#ifdef ZELVO_HAVE_SYSTEMD
            // A journal that went away since the start: the line still goes somewhere.
            toStandardError = !SendToJournal(priority, line);
#endif
            break;
        case LogSink::Syslog:
            syslog(priority, "%s", line.c_str());
            break;
        case LogSink::File:
            // The file keeps every line; the terminal only what someone should act on.
            toStandardError = !WriteToFile(priority, line) || (priority & LOG_PRIMASK) <= LOG_WARNING;
            break;
        case LogSink::StandardError:
            toStandardError = true;
            break;
        }
    }
    if (gMirror < 0)
        gMirror = isatty(STDERR_FILENO) ? 1 : 0;
    if (gMirror) {
        WriteStandardError(gStamped ? StampedLine(line) : gIdent + ": " + line + "\n");
    } else if (toStandardError) {
        // In syslog's own form, so that a reader tells it from the program's messages; on a terminal it first
        // erases a progress line that the line would otherwise continue.
        static const bool terminal = isatty(STDERR_FILENO);
        static const std::string pid = std::to_string(getpid());
        WriteStandardError((terminal ? "\r\x1b[K" : "") + gIdent + "[" + pid + "]: " + line + "\n");
    }
    for (LogCapture *c = gCapture; c; c = c->mPrevious)
        c->add(priority, line);
}

void LogHoldFileLines(bool hold)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    static bool flushedAtExit = false;
    if (!hold)
        FlushHeld();
    else if (!flushedAtExit)
        flushedAtExit = std::atexit(LogFlush) == 0;
    gHold = hold;
    gHoldThread = std::this_thread::get_id();
}

void LogFlush()
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    FlushHeld();
}

bool LogHasHeldLines()
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    return !gHeld.empty();
}

void LogLine(const std::string &line)
{
    int priority;
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        priority = gPriority;
    }
    LogLineAt(priority, line);
}

namespace {
std::string Format(const char *fmt, va_list args)
{
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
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
    return line;
}
}

void Log(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::string line = Format(fmt, args);
    va_end(args);
    LogLine(line);
}

bool LogWanted(int priority)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    return (priority & LOG_PRIMASK) <= LevelLocked() || gCapture;
}

void LogAt(int priority, const char *fmt, ...)
{
    if (!LogWanted(priority))
        return;
    va_list args;
    va_start(args, fmt);
    const std::string line = Format(fmt, args);
    va_end(args);
    LogLineAt(priority, line);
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

void LogCapture::add(int priority, const std::string &line) { mEntries.push_back({priority, line}); }

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    std::vector<std::string> lines;
    lines.reserve(mEntries.size());
    for (const auto &e : mEntries)
        lines.push_back(e.text);
    return lines;
}

std::vector<LogEntry> LogCapture::entries() const
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    return mEntries;
}

int LogCapture::count(const std::string &text) const
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    int n = 0;
    for (const auto &e : mEntries)
        if (e.text.find(text) != std::string::npos)
            ++n;
    return n;
}

int LogCapture::priorityOf(const std::string &text) const
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    for (const auto &e : mEntries)
        if (e.text.find(text) != std::string::npos)
            return e.priority;
    return -1;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    mEntries.clear();
}
