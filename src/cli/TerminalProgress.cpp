/*
 * Formats progress figures as text and puts them on a stdio stream according to the mode. The free
 * functions build the bar, the rate, the remaining time and the download line from them; the class
 * decides when a line goes out. On a terminal, status() and download() store their text in
 * mStatusLine and redraw() paints it in place, while message() takes it away, prints and paints it
 * again. In plain mode both write whole lines and drop repeats; in quiet mode only message()
 * writes. mStatusShown records whether the status line is on the screen.
 */
#include "TerminalProgress.h"

#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Clock.h"
#include "Conversions.h"

QString FormatProgressBar(double fraction, int width)
{
    if (width < 1)
        width = 1;
    // The negated test also catches NaN, which would pass a plain "less than 0" and reach the
    // conversion to int.
    if (!(fraction >= 0))
        fraction = 0;
    if (fraction > 1)
        fraction = 1;
    // Rounded down: 0.5 of width 9 gives 4 cells of "=", then ">" and 4 blanks.
    const int filled = int(std::floor(fraction * width));
    QString bar(width, QLatin1Char(' '));
    for (int i = 0; i < filled; ++i)
        bar[i] = QLatin1Char('=');
    // At fraction 1 filled equals width, and there is no cell left for the arrow head.
    if (filled < width && fraction > 0)
        bar[filled] = QLatin1Char('>');
    return QLatin1Char('[') + bar + QLatin1Char(']');
}

QString FormatRate(double bytesPerSecond)
{
    if (!(bytesPerSecond > 0) || !std::isfinite(bytesPerSecond))
        return QString();
    return FileSizeText(bytesPerSecond) + QStringLiteral("/s");
}

double RemainingSeconds(double doneBytes, double totalBytes, double rate)
{
    // NaN fails these comparisons and gives -1 as well, which FormatRemaining() turns into
    // "--:--".
    if (!(rate > 0) || !std::isfinite(rate) || !(totalBytes >= doneBytes))
        return -1;
    return (totalBytes - doneBytes) / rate;
}

QString FormatRemaining(double seconds)
{
    // The upper bound of 100 days also keeps infinity out of the conversion to an integer.
    if (!(seconds >= 0) || seconds > 100.0 * 86400)
        return QStringLiteral("--:--");
    // Rounded up, so 59.2 seconds read "1:00" and "0:00" appears only when nothing is left.
    const qint64 s = qint64(std::ceil(seconds));
    const qint64 h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    if (h > 0)
        return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                                 static_cast<long long>(sec));
    return QString::asprintf("%lld:%02lld", static_cast<long long>(m), static_cast<long long>(sec));
}

QString FormatDownloadLine(const DownloadProgress &p, int width, bool withBar)
{
    const double fraction = p.totalBytes > 0 ? p.doneBytes / p.totalBytes : 0;
    const QString counts = QStringLiteral("%1/%2").arg(p.fileIndex).arg(p.fileCount);
    // Rounded down, so 99.9 % shows as 99; padding to three places keeps the figures after it from
    // shifting.
    const QString percent = QStringLiteral("%1%").arg(int(std::floor(fraction * 100)), 3);
    const QString bytes = TerminalProgress::tr("%1 of %2").arg(FileSizeText(p.doneBytes), FileSizeText(p.totalBytes));
    const QString rate = FormatRate(p.rate);
    const QString left = TerminalProgress::tr("%1 left").arg(FormatRemaining(RemainingSeconds(p.doneBytes, p.totalBytes, p.rate)));
    QString tail = QStringLiteral("  ") + bytes;
    if (!rate.isEmpty())
        tail += QStringLiteral("  ") + rate;
    tail += QStringLiteral("  ") + left;
    // Plain lines say what the counts are; the bar's line has no room for it.
    const QString head = withBar ? TerminalProgress::tr("Downloading %1").arg(counts) + QLatin1Char(' ')
                                 : TerminalProgress::tr("Downloading %1 files,").arg(counts);
    QString line;
    if (withBar) {
        // The bar takes what is left after the figures and some room for the file's name, 10 to 30 columns.
        int barWidth = width - int(head.size() + percent.size() + tail.size()) - 4 - 24;
        if (barWidth > 30)
            barWidth = 30;
        // With width 100, a head of 20, a percentage of 4 and a tail of 30 characters, 18 columns
        // remain for the bar.
        if (barWidth >= 10)
            line = head + FormatProgressBar(fraction, barWidth) + QLatin1Char(' ') + percent + tail;
        else
            line = head + percent + tail;
    } else {
        line = head + percent + tail;
    }
    if (!p.current.isEmpty() && line.size() + 2 + 8 <= width) {
        QString name = p.current;
        const int room = width - int(line.size()) - 2;
        // The end of a path tells files apart best, so its start is cut: with room 10 the last 7
        // characters follow the dots. Room is at least 8 here.
        if (name.size() > room)
            name = QStringLiteral("...") + name.right(room - 3);
        line += QStringLiteral("  ") + name;
    }
    if (width > 0 && line.size() > width)
        line.truncate(width);
    return line;
}

TerminalProgress::TerminalProgress(FILE *stream, bool quiet)
    : mStream(stream), mMode(quiet ? Mode::Quiet : (isatty(fileno(stream)) ? Mode::Terminal : Mode::Plain))
{
}

TerminalProgress::TerminalProgress(FILE *stream, Mode mode, int width) : mStream(stream), mMode(mode), mFixedWidth(width)
{
}

TerminalProgress::~TerminalProgress() { clear(); }

int TerminalProgress::width() const
{
    if (mFixedWidth > 0)
        return mFixedWidth;
    struct winsize ws;
    // Asked for at each use, so a resized window counts from the next draw. One column stays free
    // because a full row may wrap, and the carriage return would then reach only the second row.
    if (ioctl(fileno(mStream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20)
        return ws.ws_col - 1;
    return 79;
}

void TerminalProgress::write(const QString &text)
{
    // The status line has no line feed, so without the flush it could stay in the stream's buffer.
    std::fputs(text.toUtf8().constData(), mStream);
    std::fflush(mStream);
}

void TerminalProgress::redraw()
{
    if (mStatusLine.isEmpty())
        return;
    QString shown = mStatusLine;
    // status() texts are not fitted to the width, and the window may have shrunk since the line
    // was made.
    if (shown.size() > width())
        shown.truncate(width());
    // Carriage return, the line, and erase whatever the previous one left to its right.
    write(QStringLiteral("\r") + shown + QStringLiteral("\x1b[K"));
    mStatusShown = true;
}

// mStatusLine keeps its text, which lets message() draw it again afterwards.
void TerminalProgress::clear()
{
    if (mMode == Mode::Terminal && mStatusShown) {
        write(QStringLiteral("\r\x1b[K"));
        mStatusShown = false;
    }
}

void TerminalProgress::status(const QString &text, const QString &plainText)
{
    switch (mMode) {
    case Mode::Terminal:
        if (text == mStatusLine && mStatusShown)
            return;
        mStatusLine = text;
        redraw();
        break;
    case Mode::Plain: {
        const QString plain = plainText.isEmpty() ? text : plainText;
        if (plain == mLastPlain)
            return;
        mLastPlain = plain;
        write(plain + QLatin1Char('\n'));
        break;
    }
    case Mode::Quiet:
        break;
    }
}

void TerminalProgress::download(const DownloadProgress &progress)
{
    const int64_t now = ClockNowMs();
    switch (mMode) {
    case Mode::Terminal:
        // At most ten redraws a second.
        if (mLastDrawMs >= 0 && now - mLastDrawMs < 100 && mStatusShown)
            return;
        mLastDrawMs = now;
        mStatusLine = FormatDownloadLine(progress, width(), true);
        redraw();
        break;
    case Mode::Plain: {
        // A line when the download moved (bytes, file, attempt), at most one every few seconds: the rate
        // and the estimate alone change with the clock on every poll.
        const QString moved = QStringLiteral("%1/%2|%3|%4").arg(progress.fileIndex).arg(progress.fileCount)
                                  .arg(progress.doneBytes, 0, 'f', 0).arg(progress.current);
        if (moved == mLastPlainProgress)
            return;
        // A move held back here is not remembered, so a later call still prints it once the
        // interval is over.
        if (mLastPlainMs >= 0 && double(now - mLastPlainMs) < mPlainInterval * 1000)
            return;
        mLastPlainMs = now;
        mLastPlainProgress = moved;
        // Stored in mLastPlain too, so that a step text shown before the download prints again
        // after it.
        mLastPlain = FormatDownloadLine(progress, 1000, false);
        write(mLastPlain + QLatin1Char('\n'));
        break;
    }
    case Mode::Quiet:
        break;
    }
}

void TerminalProgress::line(const QString &text)
{
    if (mMode == Mode::Quiet)
        return;
    message(text);
}

void TerminalProgress::message(const QString &text)
{
    if (mMode == Mode::Terminal) {
        const bool hadStatus = mStatusShown;
        clear();
        write(text + QLatin1Char('\n'));
        if (hadStatus)
            redraw();
        return;
    }
    write(text + QLatin1Char('\n'));
}
