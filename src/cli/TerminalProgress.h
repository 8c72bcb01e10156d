// What zelvo-update shows on standard error: on a terminal one status line that is redrawn in place
// (the step it waits for, or a progress bar with bytes, rate and remaining time) above which finished
// files and messages scroll; otherwise plain lines; with --quiet only messages.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <cstdint>
#include <cstdio>

// A download run's progress as the status line shows it.
struct DownloadProgress
{
    int fileIndex = 0;      // 1-based position of the current file
    int fileCount = 0;
    double doneBytes = 0;
    double totalBytes = 0;
    double rate = 0;        // bytes a second; 0: not known yet
    QString current;        // the file being fetched
};

// "[=====>    ]" of the given inner width for a fraction 0..1.
QString FormatProgressBar(double fraction, int width);
// "1.5 MiB/s", or "" when the rate is not known.
QString FormatRate(double bytesPerSecond);
// "1:02:03", "2:05", or "--:--" when it cannot be estimated.
QString FormatRemaining(double seconds);
// Seconds left at the rate, or a negative number when it cannot be estimated.
double RemainingSeconds(double doneBytes, double totalBytes, double rate);
// The status line of a download run, fitted into width columns.
QString FormatDownloadLine(const DownloadProgress &p, int width, bool withBar);

class TerminalProgress
{
    // The texts of the status line.
    Q_DECLARE_TR_FUNCTIONS(TerminalProgress)

public:
    enum class Mode { Terminal, Plain, Quiet };

    // Terminal when the stream is a terminal (and not quiet), else plain.
    TerminalProgress(FILE *stream, bool quiet);
    TerminalProgress(FILE *stream, Mode mode, int width);
    ~TerminalProgress();

    Mode mode() const { return mMode; }

    // The step it waits for: redrawn in place on a terminal; otherwise one line when plainText (the text
    // without its running figures; empty: text) changes.
    void status(const QString &text, const QString &plainText = QString());
    // A download run's progress: the bar on a terminal; otherwise a line when it moved, at most one every
    // few seconds.
    void download(const DownloadProgress &progress);
    // A line that stays (a finished or failed file, a note); not shown when quiet.
    void line(const QString &text);
    // A message that is shown in every mode (errors, the result).
    void message(const QString &text);
    // Clears the status line.
    void clear();

    // Seconds between two plain progress lines.
    void setPlainInterval(double seconds) { mPlainInterval = seconds; }

private:
    void write(const QString &text);
    void redraw();
    int width() const;

    FILE *mStream;
    Mode mMode;
    int mFixedWidth = 0;
    QString mStatusLine;   // what the terminal's last line shows
    bool mStatusShown = false;
    QString mLastPlain;
    QString mLastPlainProgress; // what the last plain progress line showed, without rate and estimate
    double mPlainInterval = 5;
    int64_t mLastPlainMs = -1;
    int64_t mLastDrawMs = -1;
};

