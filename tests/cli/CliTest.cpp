// The command line's options and the texts of its progress display.
#include <gtest/gtest.h>

#include <QTemporaryFile>
#include <cstdio>

#include "CliOptions.h"
#include "Clock.h"
#include "TerminalProgress.h"

namespace {
// What a TerminalProgress wrote to a stream in the given mode.
QByteArray Written(TerminalProgress::Mode mode, const std::function<void(TerminalProgress &)> &use)
{
    std::FILE *f = std::tmpfile();
    {
        TerminalProgress out(f, mode, 80);
        use(out);
    }
    std::fflush(f);
    std::rewind(f);
    QByteArray bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, qsizetype(n));
    std::fclose(f);
    return bytes;
}

CliParseResult Parse(const QStringList &args) { return ParseCliOptions(QStringList{QStringLiteral("zelvo-update")} + args); }
}

TEST(CliOptions, ReadsEveryOptionAndRefusesWrongOnes)
{
    CliParseResult r = Parse({QStringLiteral("--config"), QStringLiteral("/etc/z.conf"), QStringLiteral("--check-only"),
                              QStringLiteral("--timeout"), QStringLiteral("12.5"), QStringLiteral("--base-dir"),
                              QStringLiteral("/srv/lib/../library/"), QStringLiteral("--system-type"), QStringLiteral("Personal"),
                              QStringLiteral("--language"), QStringLiteral("BVS"), QStringLiteral("--quiet"),
                              QStringLiteral("--limit-rate"), QStringLiteral("1.5M"), QStringLiteral("--helper"),
                              QStringLiteral("service")});
    ASSERT_EQ(r.action, CliParse::Run) << r.text.toStdString();
    EXPECT_EQ(r.options.helperMode, QStringLiteral("service"));
    EXPECT_EQ(r.options.configFile, QStringLiteral("/etc/z.conf"));
    EXPECT_TRUE(r.options.checkOnly);
    EXPECT_DOUBLE_EQ(r.options.timeoutSeconds, 12.5);
    EXPECT_EQ(r.options.baseDir, QStringLiteral("/srv/library"));
    EXPECT_EQ(r.options.systemType, 0x50657273u);
    EXPECT_EQ(r.options.language, QStringLiteral("BVS"));
    EXPECT_TRUE(r.options.quiet);
    EXPECT_FALSE(r.options.verbose);
    EXPECT_EQ(r.options.limitRate, qint64(3) << 19);
    EXPECT_EQ(Parse({QStringLiteral("--limit-rate"), QStringLiteral("0")}).options.limitRate, 0);

    CliParseResult defaults = Parse({});
    ASSERT_EQ(defaults.action, CliParse::Run);
    EXPECT_DOUBLE_EQ(defaults.options.timeoutSeconds, 300);
    EXPECT_EQ(defaults.options.systemType, 0u);
    EXPECT_TRUE(defaults.options.baseDir.isEmpty());
    EXPECT_EQ(defaults.options.limitRate, -1) << "the setting's rate";
    EXPECT_TRUE(defaults.options.helperMode.isEmpty()) << "the setting's mode";

    EXPECT_EQ(Parse({QStringLiteral("--help")}).action, CliParse::Help);
    EXPECT_TRUE(Parse({QStringLiteral("--help")}).text.contains(QStringLiteral("--check-only")));
    EXPECT_TRUE(Parse({QStringLiteral("--help")}).text.contains(QStringLiteral("--limit-rate <RATE>")));
    EXPECT_EQ(Parse({QStringLiteral("--version")}).action, CliParse::Version);

    const QStringList wrong[] = {
        {QStringLiteral("--timeout"), QStringLiteral("0")},        {QStringLiteral("--timeout"), QStringLiteral("-3")},
        {QStringLiteral("--timeout"), QStringLiteral("nan")},      {QStringLiteral("--system-type"), QStringLiteral("kh")},
        {QStringLiteral("--language"), QStringLiteral("../x")},    {QStringLiteral("--language"), QStringLiteral(".hidden")},
        {QStringLiteral("--base-dir"), QString()},                 {QStringLiteral("--quiet"), QStringLiteral("--verbose")},
        {QStringLiteral("extra")},                                 {QStringLiteral("--bogus")},
        {QStringLiteral("--timeout")},
        {QStringLiteral("--limit-rate"), QStringLiteral("fast")},  {QStringLiteral("--limit-rate"), QStringLiteral("-1k")},
        {QStringLiteral("--limit-rate")},
        {QStringLiteral("--helper"), QStringLiteral("root")},      {QStringLiteral("--helper")},
    };
    for (const QStringList &args : wrong) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        CliParseResult bad = Parse(args);
        EXPECT_EQ(bad.action, CliParse::Error);
        EXPECT_FALSE(bad.text.isEmpty());
    }
    for (const char *type : {"KH", "AH", "DC"})
        EXPECT_NE(SystemTypeFromName(QString::fromLatin1(type)), 0u) << type;
}

TEST(CliOptions, AMirrorIsAWebAddressWithoutACredential)
{
    EXPECT_TRUE(Parse({}).options.mirror.isNull()) << "the setting's mirror";
    for (const char *good : {"http://192.168.1.10:8470/", "https://hall.example/zelvo/", "http://hall-pc"}) {
        const CliParseResult r = Parse({QStringLiteral("--mirror"), QString::fromLatin1(good)});
        ASSERT_EQ(r.action, CliParse::Run) << good << ": " << r.text.toStdString();
        EXPECT_EQ(r.options.mirror, QString::fromLatin1(good));
    }
    for (const char *bad : {"", "ftp://hall/", "hall-pc", "http:///x", "http://hall:secret@hall-pc/", "http://hall/?a=1",
                            "http://hall/#top"}) {
        SCOPED_TRACE(bad);
        const CliParseResult r = Parse({QStringLiteral("--mirror"), QString::fromLatin1(bad)});
        EXPECT_EQ(r.action, CliParse::Error);
        EXPECT_TRUE(r.text.startsWith(QStringLiteral("--mirror needs"))) << r.text.toStdString();
        EXPECT_FALSE(r.text.contains(QStringLiteral("secret"))) << "a credential in the address stays unshown";
    }
    // The refused value is shown as typed, less a credential.
    const struct {
        const char *given;
        const char *shown;
    } echoes[] = {{"127.0.0.1:23791", "127.0.0.1:23791"},
                  {"hall-pc", "hall-pc"},
                  {"http://hall:secret@hall-pc/?a=1", "http://hall-pc/?a=1"},
                  {"hall:secret@10.0.0.5:8470", "10.0.0.5:8470"},
                  {"ftp://hall/x@y", "ftp://hall/x@y"}};
    for (const auto &e : echoes) {
        const CliParseResult r = Parse({QStringLiteral("--mirror"), QString::fromLatin1(e.given)});
        EXPECT_TRUE(r.text.endsWith(QStringLiteral("not '%1'").arg(QString::fromLatin1(e.shown)))) << r.text.toStdString();
    }
}

TEST(TerminalProgress, FiguresOfTheDownloadLine)
{
    EXPECT_EQ(FormatProgressBar(0, 10), QStringLiteral("[          ]"));
    EXPECT_EQ(FormatProgressBar(0.5, 10), QStringLiteral("[=====>    ]"));
    EXPECT_EQ(FormatProgressBar(1, 10), QStringLiteral("[==========]"));
    EXPECT_EQ(FormatProgressBar(7, 4), QStringLiteral("[====]"));
    EXPECT_EQ(FormatProgressBar(-1, 4), QStringLiteral("[    ]"));

    EXPECT_EQ(FormatRemaining(0), QStringLiteral("0:00"));
    EXPECT_EQ(FormatRemaining(59.2), QStringLiteral("1:00"));
    EXPECT_EQ(FormatRemaining(125), QStringLiteral("2:05"));
    EXPECT_EQ(FormatRemaining(3723), QStringLiteral("1:02:03"));
    EXPECT_EQ(FormatRemaining(-1), QStringLiteral("--:--"));
    EXPECT_EQ(RemainingSeconds(100, 1100, 0), -1);
    EXPECT_DOUBLE_EQ(RemainingSeconds(100, 1100, 250), 4);
    EXPECT_EQ(FormatRate(0), QString());
    EXPECT_EQ(FormatRate(1536), QStringLiteral("1.5 KiB/s"));

    DownloadProgress p;
    p.fileIndex = 3;
    p.fileCount = 29;
    p.doneBytes = 512 * 1024;
    p.totalBytes = 1024 * 1024;
    p.rate = 256 * 1024;
    p.current = QStringLiteral("Songs/sg_ASL_003.mp4");
    const QString line = FormatDownloadLine(p, 120, true);
    EXPECT_TRUE(line.startsWith(QStringLiteral("Downloading 3/29 [")));
    EXPECT_TRUE(line.contains(QStringLiteral(" 50%  512.0 KiB of 1.0 MiB  256.0 KiB/s  0:02 left  Songs/sg_ASL_003.mp4")))
        << line.toStdString();
    // Narrow terminals drop the bar and shorten the name; nothing runs past the width.
    for (int width : {30, 60, 80}) {
        const QString narrow = FormatDownloadLine(p, width, true);
        EXPECT_LE(narrow.size(), width) << narrow.toStdString();
    }
    EXPECT_FALSE(FormatDownloadLine(p, 60, true).contains(QLatin1Char('[')));
    EXPECT_FALSE(FormatDownloadLine(p, 120, false).contains(QLatin1Char('[')));
}

TEST(TerminalProgress, PlainModeWritesLinesAndTerminalModeRedrawsOneLine)
{
    auto script = [](TerminalProgress &out) {
        out.status(QStringLiteral("Checking 5 media files: 1"), QStringLiteral("Checking 5 media files"));
        out.status(QStringLiteral("Checking 5 media files: 2"), QStringLiteral("Checking 5 media files"));
        out.line(QStringLiteral("  done     a.mp4"));
        out.message(QStringLiteral("result"));
    };
    EXPECT_EQ(Written(TerminalProgress::Mode::Plain, script), QByteArray("Checking 5 media files\n  done     a.mp4\nresult\n"));
    EXPECT_EQ(Written(TerminalProgress::Mode::Quiet, script), QByteArray("result\n"));
    const QByteArray tty = Written(TerminalProgress::Mode::Terminal, script);
    // The status line is drawn in place, cleared for the lines that stay, drawn again, and cleared at the end.
    EXPECT_EQ(tty, QByteArray("\rChecking 5 media files: 1\x1b[K\rChecking 5 media files: 2\x1b[K\r\x1b[K  done     a.mp4\n"
                              "\rChecking 5 media files: 2\x1b[K\r\x1b[Kresult\n\rChecking 5 media files: 2\x1b[K\r\x1b[K"));
}

TEST(TerminalProgress, PlainDownloadLinesOnlyWhenTheDownloadMoved)
{
    ManualClock clock(1000);
    const QByteArray text = Written(TerminalProgress::Mode::Plain, [&clock](TerminalProgress &out) {
        DownloadProgress p;
        p.fileIndex = 1;
        p.fileCount = 2;
        p.totalBytes = 4096;
        p.current = QStringLiteral("a.mp4 (attempt 1 failed, retrying)");
        // A pause before the next attempt: polled for 30 s, only the rate falls with the clock.
        for (int poll = 0; poll < 300; ++poll) {
            p.rate = 100.0 / (poll + 1);
            out.download(p);
            clock.advance(100);
        }
        p.current = QStringLiteral("a.mp4 (attempt 2 failed, retrying)");
        out.download(p);
        clock.advance(10000);
        p.current = QStringLiteral("b.mp4");
        p.fileIndex = 2;
        p.doneBytes = 2048;
        out.download(p);
        // Moved, but within the interval of the line before.
        clock.advance(100);
        p.doneBytes = 3000;
        out.download(p);
    });
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_TRUE(lines[0].contains("attempt 1 failed")) << text.toStdString();
    EXPECT_TRUE(lines[1].contains("attempt 2 failed")) << text.toStdString();
    EXPECT_TRUE(lines[2].contains("b.mp4")) << text.toStdString();
    EXPECT_TRUE(lines[3].isEmpty());
}

// Descriptions wrap where the help's width ends, not in mid-phrase: every line of an option's text but
// its last is filled.
TEST(CliOptions, HelpWrapsOptionTextsOnlyWhereTheLineIsFull)
{
    const CliParseResult r = Parse({QStringLiteral("--help")});
    ASSERT_EQ(r.action, CliParse::Help);
    const QStringList lines = r.text.split(QLatin1Char('\n'));
    const qsizetype options = lines.indexOf(QStringLiteral("Options:"));
    ASSERT_GT(options, 0) << r.text.toStdString();
    QStringList entry;
    auto checkEntry = [&entry] {
        for (qsizetype i = 0; i + 1 < entry.size(); ++i)
            EXPECT_GE(entry[i].size(), 60) << "a line broken short:\n" << entry.join(QLatin1Char('\n')).toStdString();
        entry.clear();
    };
    int entries = 0;
    for (qsizetype i = options + 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        EXPECT_LE(line.size(), 80) << line.toStdString();
        if (line.startsWith(QStringLiteral("  -"))) {
            checkEntry();
            ++entries;
        }
        if (!line.trimmed().isEmpty())
            entry << line;
    }
    checkEntry();
    EXPECT_GE(entries, 10);
}
