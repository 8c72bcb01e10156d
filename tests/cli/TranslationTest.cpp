// zelvo-update in the user's language: a small invented translation shows in the help, in a usage error
// and on the terminal of an update, while the log and the update's record of the same run stay English.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdio>

#include "App.h"
#include "CliOptions.h"
#include "Clock.h"
#include "Log.h"
#include "LoopbackDistPeer.h"
#include "Preferences.h"
#include "TerminalProgress.h"
#include "TestSupport.h"
#include "Translations.h"
#include "UpdateMediaWinCon.h"
#include "UpdateRunner.h"

namespace {
// Both InstallTranslations calls of the test read this directory of the build tree, so the
// Esperanto words expected below come from the test's own catalogue.
QString TestTranslationsDir() { return BinaryDir() + QStringLiteral("/tests/cli/translations"); }

// Returns all that was written to f through the same handle, and leaves the position at its end. A
// read that fails ends the loop like the end of the file, so the text would come back short.
QByteArray ReadBack(std::FILE *f)
{
    // C requires a flush or a reposition between writing to a stream and reading from it; these
    // two steps also bring the buffered text within reach of fread.
    std::fflush(f);
    std::rewind(f);
    QByteArray bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, qsizetype(n));
    return bytes;
}
}

TEST(CliTranslations, TheTerminalInTheUsersLanguageTheLogAndTheRecordInEnglish)
{
    ManualClock clock;
    LogCapture log;
    TestEnv env;
    // A distribution server that never answers: the update ends after its time-out with status 3.
    LoopbackDistPeer peer;
    peer.silent = true;
    const QString base = env.path(QStringLiteral("library"));
    ASSERT_TRUE(QDir().mkpath(base));
    // Written before App starts, so the run finds a system type and an existing library and gets
    // as far as waiting for the server.
    ASSERT_TRUE(WriteFile(env.supportDir() + QStringLiteral("/SystemConfig.xml"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootElement>\n<systemType>KH  </systemType>\n"
                          "<languageAbbrev>ASL</languageAbbrev>\n<baseDir>"
                              + base.toUtf8() + "</baseDir>\n</rootElement>\n"));
    ASSERT_TRUE(InstallTranslations(QLocale(QLocale::Esperanto), TestTranslationsDir()));

    const CliParseResult help = ParseCliOptions({QStringLiteral("zelvo-update"), QStringLiteral("--help")});
    EXPECT_TRUE(help.text.startsWith(QStringLiteral("Uzado: "))) << help.text.toStdString();
    // The option's name as it is typed, its text translated.
    const QStringList helpLine = help.text.split(QLatin1Char('\n')).filter(QStringLiteral("Montri ĉi tiun helpon."));
    // Asserted, because helpLine[0] below is valid only if the filter found a line.
    ASSERT_EQ(helpLine.size(), 1) << help.text.toStdString();
    EXPECT_TRUE(helpLine[0].contains(QStringLiteral("-h, --help"))) << helpLine[0].toStdString();
    const CliParseResult wrong =
        ParseCliOptions({QStringLiteral("zelvo-update"), QStringLiteral("--timeout"), QStringLiteral("ofte")});
    EXPECT_EQ(wrong.action, CliParse::Error);
    EXPECT_EQ(wrong.text.toStdString(), "--timeout bezonas nombron da sekundoj pli ol 0, ne 'ofte'");

    std::FILE *terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    {
        // Declared before app and runner, so it is destroyed after them; the block ends all three
        // before the terminal is closed.
        TerminalProgress out(terminal, TerminalProgress::Mode::Plain, 80);
        App app;
        prefs->setAutoStart(true);
        CliOptions options;
        options.timeoutSeconds = 1;
        UpdateRunner runner(options, out);
        runner.begin();
        app.applicationDidFinishLaunching();
        // The test moves the time itself. The bound of 100 steps turns a runner that never
        // finishes into a failed assertion instead of a hang.
        for (int i = 0; i < 100 && !runner.isFinished(); ++i)
            clock.advance(100);
        ASSERT_TRUE(runner.isFinished());
        EXPECT_EQ(runner.exitCode(), kExitDistServerSilent);
        const QString server = QStringLiteral("127.0.0.1:%1").arg(peer.port());
        // The record of the same run keeps the English reason, with the 1 s of
        // options.timeoutSeconds.
        EXPECT_EQ(updateMediaWinCon->updateRecord().detail().toStdString(),
                  QStringLiteral("no answer from the distribution server %1 within 1 s").arg(server).toStdString());
        const QString shown = QString::fromUtf8(ReadBack(terminal));
        EXPECT_TRUE(shown.contains(QStringLiteral("Atendante aprobon de la distribua servilo %1\n").arg(server)))
            << shown.toStdString();
        // endsWith, not contains: the reason has to be the last thing the user sees.
        EXPECT_TRUE(shown.endsWith(QStringLiteral("zelvo-update: neniu respondo de la distribua servilo %1 ene de 1 s\n").arg(server)))
            << shown.toStdString();
    }
    std::fclose(terminal);
    EXPECT_TRUE(log.contains("zelvo-update exit status 3"));
    // "servilo" stands in both translated messages expected above, so a log line containing it
    // would have been translated.
    for (const std::string &line : log.lines())
        EXPECT_EQ(line.find("servilo"), std::string::npos) << line;
    // English gives false where Esperanto gave true, and the test ends with English selected.
    EXPECT_FALSE(InstallTranslations(QLocale(QLocale::English), TestTranslationsDir()));
}
