// System log of every program: the journal where it runs, else syslog(3), else a log file of the program's
// own (for the programs that ask for one) or standard error; optionally mirrored to standard error, and a
// sink for tests.
#pragma once

#include <string>
#include <vector>

// Writes one line in printf form (%@ of the original texts is %s here) at the program's priority.
void Log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The same at a priority of its own (a syslog level, LOG_ERR .. LOG_DEBUG).
void LogAt(int priority, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Whether a line of that priority goes anywhere (its level is logged, or a capture collects every line);
// LogAt makes no line that would not, and a caller may skip making its arguments.
bool LogWanted(int priority);
// Writes one finished line as it stands.
void LogLine(const std::string &line);
void LogLineAt(int priority, const std::string &line);

// Where the system log's lines go.
enum class LogSink { Journal, Syslog, File, StandardError };
inline constexpr const char *kJournalSocket = "/run/systemd/journal/socket";
inline constexpr const char *kSyslogSocket = "/dev/log";
// The first of the two datagram sockets that takes a connection (the journal's, then syslog's), else standard
// error: a socket file without a listener counts as missing.
LogSink LogSinkFor(const char *journalSocket, const char *syslogSocket);
const char *LogSinkName(LogSink sink);

// Opens the log under the program's name: chooses the sink once, and for syslog opens it once (no connection
// per line). priority is the level of the lines that carry none of their own. With fileFallback, a machine
// without journal and syslog gets the lines in LogFilePathFor(ident), and standard error only the warnings
// and errors among them (all of them when mirrored); without it, or when the file cannot be opened, every
// line goes to standard error.
void LogOpen(const char *ident, int priority, bool fileFallback = false);
// The log file of a program: $ZELVO_LOG_DIR/NAME.log when set, else /var/log/zelvo/NAME.log for root, else
// $XDG_STATE_HOME/zelvo/NAME.log ($HOME/.local/state when unset).
std::string LogFilePathFor(const char *ident);
// The file the lines go to, or empty when the sink is not a file.
std::string LogCurrentFile();
// A log file that would grow past this many bytes is renamed to NAME.log.1 (replacing the one before)
// and started anew.
inline constexpr long kLogFileLimit = 4L * 1024 * 1024;
// Makes path the program's own log file (a server's --log FILE), opened as in OpenOwnFileForAppend: every
// line goes there as "STAMP ident: text", whatever journal or syslog the machine has, and it is never
// rotated here (logrotate moves it and LogReopenFile follows). False with *problem when it cannot be
// opened; the sink is then unchanged. An empty path ends it: the sink is chosen anew.
bool LogUseOwnFile(const std::string &path, std::string *problem = nullptr);
// Opens the own file's name anew (after logrotate moved it); when that fails, false with *problem, and the
// file open stays in use.
bool LogReopenOwnFile(std::string *problem = nullptr);
// Lines on standard error as "STAMP ident: text" too (a server whose log is standard error).
void LogSetStamped(bool stamped);
// The sink in use (chosen on the first line when LogOpen was not called).
LogSink LogCurrentSink();
// Mirrors every line to standard error (on by default when standard error is a terminal).
void LogSetMirror(bool mirror);
// Turns the system log off, whatever its sink (tests, and programs that only want the mirror).
void LogSetSyslog(bool enabled);
// While on, the log file's lines of the calling thread gather and go in one write at LogFlush() (an event
// loop calls it a moment after it first waits with lines held), at a warning or worse, or at 32 KiB; other
// threads' lines go at once. Lines held when the process dies abnormally are lost: at most that moment's.
void LogHoldFileLines(bool hold);
void LogFlush();
bool LogHasHeldLines();

struct LogEntry
{
    int priority;
    std::string text;
};

// Collects every line written while it lives; thread-safe, nests.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<std::string> lines() const;
    std::vector<LogEntry> entries() const;
    // Number of lines that contain the text.
    int count(const std::string &text) const;
    bool contains(const std::string &text) const { return count(text) > 0; }
    // The priority of the first line that contains the text, or -1.
    int priorityOf(const std::string &text) const;
    void clear();

private:
    friend void LogLineAt(int priority, const std::string &line);
    void add(int priority, const std::string &line);
    LogCapture *mPrevious;
    std::vector<LogEntry> mEntries;
};
