// System log of every program: syslog(3), optionally mirrored to standard error, and a sink for tests.
#pragma once

#include <string>
#include <vector>

// Writes one line in printf form (%@ of the original texts is %s here).
void Log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes one finished line as it stands.
void LogLine(const std::string &line);

// Opens the log under the program's name; priority is the syslog level of every line.
void LogOpen(const char *ident, int priority);
// Mirrors every line to standard error (on by default when standard error is a terminal).
void LogSetMirror(bool mirror);
// Turns the system log off (tests, and programs that only want the mirror).
void LogSetSyslog(bool enabled);

// Collects every line written while it lives; thread-safe, nests.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<std::string> lines() const;
    // Number of lines that contain the text.
    int count(const std::string &text) const;
    bool contains(const std::string &text) const { return count(text) > 0; }
    void clear();

private:
    friend void LogLine(const std::string &line);
    void add(const std::string &line);
    LogCapture *mPrevious;
    std::vector<std::string> mLines;
};
