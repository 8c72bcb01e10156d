// zelvo-update in the user's language: a small invented translation shows in the help, in a usage error
// and on the terminal of an update, while the log and the update's record of the same run stay English.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <cstdio>

#include "App.h"
#include "CliOptions.h"
#include "Clock.h"
#include "Conversions.h"
#include "DeploymentSettings.h"
#include "Log.h"
#include "LoopbackDistPeer.h"
#include "NginxMediaServer.h"
#include "SampleLibrary.h"
#include "Preferences.h"
#include "ProgramRunner.h"
#include "TerminalProgress.h"
#include "TestSupport.h"
#include "Translations.h"
#include "UpdateMediaWinCon.h"
#include "UpdateRunner.h"

namespace {
// The invented translation sits in a directory of its own, apart from BinaryDir()/translations,
// where the later tests find the shipped languages.
QString TestTranslationsDir() { return BinaryDir() + QStringLiteral("/tests/cli/translations"); }

// Gives back all that was written to f so far, as raw bytes that the callers decode as UTF-8. The
// flush comes first because C requires one (or a seek) between writing and reading the same
// stream, and the rewind because writing left the position at the end. f stays open and remains
// the caller's to close.
QByteArray ReadBack(std::FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    QByteArray bytes;
    char buffer[4096];
    size_t n;
    // A short read is normal for the last block, so n and not the buffer's size says how much to
    // keep. Zero ends the loop at the end of the file and equally on a read error.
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
    ASSERT_TRUE(env.writeSystemConfig(base));
    ASSERT_TRUE(InstallTranslations(QLocale(QLocale::Esperanto), TestTranslationsDir()));

    // Parsed only after the translation is installed, since the help is compared in the language
    // in force at the time of the call.
    const CliParseResult help = ParseCliOptions({QStringLiteral("zelvo-update"), QStringLiteral("--help")});
    EXPECT_TRUE(help.text.startsWith(QStringLiteral("Uzado: "))) << help.text.toStdString();
    // The option's name as it is typed, its text translated.
    const QStringList helpLine = help.text.split(QLatin1Char('\n')).filter(QStringLiteral("Montri ĉi tiun helpon."));
    // The filter keeps the lines containing the translated text. Anything but exactly one has to
    // stop the test here, because helpLine[0] is read next.
    ASSERT_EQ(helpLine.size(), 1) << help.text.toStdString();
    EXPECT_TRUE(helpLine[0].contains(QStringLiteral("-h, --help"))) << helpLine[0].toStdString();
    const CliParseResult wrong =
        ParseCliOptions({QStringLiteral("zelvo-update"), QStringLiteral("--timeout"), QStringLiteral("ofte")});
    EXPECT_EQ(wrong.action, CliParse::Error);
    // Only the sentence around them is translated: the option's name and the rejected word 'ofte'
    // must come back exactly as typed.
    EXPECT_EQ(wrong.text.toStdString(), "--timeout bezonas nombron da sekundoj pli ol 0, ne 'ofte'");

    // tmpfile opens for writing and reading, which ReadBack needs, and the file disappears when it
    // is closed. The mode and the width of 80 are passed to TerminalProgress explicitly.
    std::FILE *terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    {
        // The block makes the runner, the app and out go, in that order, before fclose: out is
        // given the stream and must not outlive it.
        TerminalProgress out(terminal, TerminalProgress::Mode::Plain, 80);
        App app;
        prefs->setAutoStart(true);
        CliOptions options;
        options.timeoutSeconds = 1;
        UpdateRunner runner(options, out);
        runner.begin();
        app.applicationDidFinishLaunching();
        // Time moves only by these steps, so the one-second time-out passes without a real wait.
        // The bound of 100 steps turns a runner that never finishes into a failed assertion
        // instead of a hanging test.
        for (int i = 0; i < 100 && !runner.isFinished(); ++i)
            clock.advance(100);
        ASSERT_TRUE(runner.isFinished());
        EXPECT_EQ(runner.exitCode(), kExitDistServerSilent);
        const QString server = QStringLiteral("127.0.0.1:%1").arg(peer.port());
        // The record is compared with the English sentence while the terminal, checked below, must
        // show the same failure in Esperanto with the same server and the same 1 s. The port comes
        // from the peer, so the expected texts are put together at run time.
        EXPECT_EQ(updateMediaWinCon->updateRecord().detail().toStdString(),
                  QStringLiteral("no answer from the distribution server %1 within 1 s").arg(server).toStdString());
        const QString shown = QString::fromUtf8(ReadBack(terminal));
        EXPECT_TRUE(shown.contains(QStringLiteral("Atendante aprobon de la distribua servilo %1\n").arg(server)))
            << shown.toStdString();
        // endsWith, not contains: the failure has to be the last thing on the terminal, with its
        // line break and nothing after it.
        EXPECT_TRUE(shown.endsWith(QStringLiteral("zelvo-update: neniu respondo de la distribua servilo %1 ene de 1 s\n").arg(server)))
            << shown.toStdString();
    }
    std::fclose(terminal);
    EXPECT_TRUE(log.contains("zelvo-update exit status 3"));
    // "servilo" occurs in both Esperanto messages expected on the terminal, so its absence from
    // every log line shows that neither was logged in translation.
    for (const std::string &line : log.lines())
        EXPECT_EQ(line.find("servilo"), std::string::npos) << line;
    // The installed language holds for the whole process, so the test ends by asking for English.
    // False is the expected answer: this directory has no English translation, and as the Italian
    // case further down shows, texts are then English.
    EXPECT_FALSE(InstallTranslations(QLocale(QLocale::English), TestTranslationsDir()));
}

// The status of an inconsistent database set follows the sequencer's outcome, not the words of the
// summary: under a translation that changes them it stays 8, and the terminal shows the translated text.
TEST(CliTranslations, TheInconsistentSetKeepsItsStatusInAnotherLanguage)
{
    LogCapture log;
    TestEnv env;
    NginxMediaServer nginx;
    const SampleLibrary library = SampleLibrary::createDefault();
    QString error;
    // The publisher's files go to a directory separate from the client's "library", which starts
    // empty, so the update has something to fetch. They are written before nginx starts.
    ASSERT_TRUE(library.write(nginx.root(), env.path(QStringLiteral("publisher")), &error)) << error.toStdString();
    ASSERT_TRUE(nginx.start()) << nginx.error().toStdString();
    Deployment().mediaServerUser = QString::fromUtf8(nginx.user());
    Deployment().mediaServerPassword = QString::fromUtf8(nginx.password());
    // The distribution server calls the set out of date before the fetch and after it.
    LoopbackDistPeer peer;
    peer.mediaURL = nginx.baseURL();
    peer.dbStatus = [](const QJsonObject &) { return false; };
    const QString base = env.path(QStringLiteral("library"));
    ASSERT_TRUE(QDir().mkpath(base));
    ASSERT_TRUE(env.writeSystemConfig(base));
    ASSERT_TRUE(InstallTranslations(QLocale(QLocale::Esperanto), TestTranslationsDir()));
    std::FILE *terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    {
        TerminalProgress out(terminal, TerminalProgress::Mode::Plain, 80);
        App app;
        UpdateRunner runner(CliOptions(), out);
        runner.begin();
        app.applicationDidFinishLaunching();
        // No ManualClock here: a real nginx serves the files, so the test waits in real time, up
        // to 30000 ms. The assertion keeps the exit code from being read before the runner has
        // one.
        ASSERT_TRUE(WaitUntil([&] { return runner.isFinished(); }, 30000));
        EXPECT_EQ(runner.exitCode(), kExitInconsistentSet);
        // The window's field holds the translated sentence alone; the terminal check below expects
        // the same words behind the "zelvo-update: " prefix.
        EXPECT_EQ(updateMediaWinCon->downloadSummaryFld()->text().toStdString(),
                  "ERARO: la elŝutita aro de datumbazoj ne kongruas");
        app.applicationShouldTerminate();
    }
    // Read after the block, unlike in the first test, so the check of the last line also covers
    // whatever is written while the app terminates and the objects are destroyed.
    const QString shown = QString::fromUtf8(ReadBack(terminal));
    std::fclose(terminal);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("zelvo-update: ERARO: la elŝutita aro de datumbazoj ne kongruas\n")))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("inconsistent"))) << shown.toStdString();
    EXPECT_TRUE(log.contains("zelvo-update exit status 8"));
    EXPECT_FALSE(InstallTranslations(QLocale(QLocale::English), TestTranslationsDir()));
}

// The shipped translations, checked the way their maintainer works with them: lupdate brings a copy of each
// up to the sources' texts, lrelease counts what is unfinished, and every translation keeps its source's
// placeholders, markup and accelerator.
namespace {
// One message element of a .ts file. Context and source serve to name the text in failure reports;
// source is also what each translation's markers are compared with.
struct Message
{
    QString context;
    QString source;
    QStringList translations; // one per plural form
    bool unfinished = false;
};

// Reads the file in one pass and relies on the format's order: the context's name before its
// messages, the source before its translation. A message is added when its translation element
// ends, and entries marked vanished or obsolete are left out. A file that can't be opened gives an
// empty list; malformed XML ends the loop with the messages read up to there.
QList<Message> ReadTs(const QString &path)
{
    QList<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message m;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // The view points into the reader's own data and holds only until the reader moves on.
        // Each branch may therefore read further only once its comparison is done.
        const QStringView name = xml.name();
        if (name == u"name") {
            context = xml.readElementText();
        } else if (name == u"message") {
            // m lives outside the loop, so it is replaced whole here; otherwise the forms of one
            // message would pile up on those of the message before.
            m = Message{context, QString(), {}, false};
        } else if (name == u"source") {
            m.source = xml.readElementText();
        } else if (name == u"translation") {
            // The attributes belong to the current start element, so both type checks have to come
            // before the inner loop reads on.
            m.unfinished = xml.attributes().value(QLatin1String("type")) == u"unfinished";
            const bool obsolete = xml.attributes().value(QLatin1String("type")) == u"vanished" || xml.attributes().value(QLatin1String("type")) == u"obsolete";
            // A plural translation holds its forms; a plain one its text.
            QString text;
            // readElementText consumes the end of each numerusform, so the end awaited here is the
            // translation's own. White space between plural forms also lands in text, but is
            // dropped because text counts only when no form was found.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == u"numerusform")
                    m.translations << xml.readElementText();
                else if (xml.isCharacters())
                    text += xml.text();
                else if (xml.isEndElement() && xml.name() == u"translation")
                    break;
            }
            // An empty plain translation becomes one empty string rather than an empty list. The
            // completeness test depends on that: it looks for an empty string among the
            // translations.
            if (m.translations.isEmpty())
                m.translations << text;
            if (!obsolete)
                messages << m;
        }
    }
    return messages;
}

// Placeholders (%1, %L1, %n, %Ln), markup tags and accelerators (one & not followed by &), sorted.
QStringList Markers(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%L?[0-9n]|<[^>]*>|&(?!&)(?=\\S)"));
    QStringList found;
    QString withoutDoubled = text;
    withoutDoubled.replace(QStringLiteral("&&"), QStringLiteral("  "));
    for (auto it = marker.globalMatch(withoutDoubled); it.hasNext();) {
        QString m = it.next().captured();
        // The Qt placeholders %n and %Ln are one kind, as are %1 and %L1.
        m.remove(QLatin1Char('L'));
        found << m;
    }
    // Languages order their words differently: "%1 of %2" and "%2: %1" must both give %1, %2.
    // Repeats are kept, so a marker used twice in the source has to appear twice in the
    // translation.
    found.sort();
    return found;
}

// The macro must expand to a quoted string, as QStringLiteral takes only literals. It names a list
// file: the callers put @ before it, which makes lupdate read the source paths from it.
QString SourcesList() { return QStringLiteral(ZELVO_TR_SOURCES_LIST); }

struct LanguageCase
{
    const char *language;
    // Set for English, whose source texts need no translation apart from their plural forms.
    bool pluralOnly;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in LanguageCase's
// namespace. Failures then show the language instead of the struct's bytes.
void PrintTo(const LanguageCase &c, std::ostream *os) { *os << c.language; }
}

class ShippedTranslation : public ::testing::TestWithParam<LanguageCase>
{
};

TEST_P(ShippedTranslation, IsCompleteAgainstTheSourcesAndKeepsPlaceholders)
{
    const QString lang = QString::fromLatin1(GetParam().language);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shipped = SourceDir() + QStringLiteral("/translations/zelvo_%1.ts").arg(lang);
    const QString ts = dir.filePath(QStringLiteral("zelvo_%1.ts").arg(lang));
    // lupdate rewrites the file it is given, so it gets a copy and the source tree stays as it
    // was.
    ASSERT_TRUE(QFile::copy(shipped, ts)) << shipped.toStdString();

    // The sources' texts now: new ones arrive unfinished.
    QStringList lupdateArgs{QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-no-obsolete"),
                            QStringLiteral("-source-language"), QStringLiteral("en_US"), QLatin1Char('@') + SourcesList(),
                            QStringLiteral("-ts"), ts};
    // Put in front because file names follow -ts at the end of the list.
    if (GetParam().pluralOnly)
        lupdateArgs.prepend(QStringLiteral("-pluralonly"));
    const ProgramResult updated = RunProgram(QStringLiteral(ZELVO_LUPDATE), lupdateArgs);
    ASSERT_EQ(updated.exitCode, 0) << updated.text().toStdString();

    const ProgramResult released = RunProgram(QStringLiteral(ZELVO_LRELEASE), {ts, QStringLiteral("-qm"), dir.filePath(QStringLiteral("x.qm"))});
    ASSERT_EQ(released.exitCode, 0) << released.text().toStdString();
    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("Generated (\\d+) translation\\(s\\) \\((\\d+) finished and (\\d+) unfinished\\)"))
            .match(released.text());
    // Needed before the figures are used: without a match captured() is empty and toInt() gives 0,
    // which would look like nothing unfinished. For "Generated 120 translation(s) (118 finished
    // and 2 unfinished)" the captures are 120, 118 and 2.
    ASSERT_TRUE(counts.hasMatch()) << released.text().toStdString();

    const QList<Message> messages = ReadTs(ts);
    QString unfinished;
    for (const Message &m : messages)
        if (m.unfinished || m.translations.contains(QString()))
            unfinished += QStringLiteral("\n  [%1] %2").arg(m.context, m.source);
    // lrelease counts a text with a translation marked unfinished, and ignores one without any.
    const int ignored = QRegularExpression(QStringLiteral("Ignored (\\d+) untranslated")).match(released.text()).captured(1).toInt();
    // When lrelease prints no "Ignored" line, that capture is empty and counts as 0. With 2
    // unfinished and 3 ignored the sum is 5 and the test fails; the list built from the .ts only
    // tells the translator which texts they are.
    EXPECT_EQ(counts.captured(3).toInt() + ignored, 0)
        << "zelvo_" << lang.toStdString() << ".ts lacks translations of these texts (run cmake --build BUILD --target "
        << "update_translations, then translate them in translations/zelvo_" << lang.toStdString() << ".ts):"
        << unfinished.toStdString();
    // An empty translation file would have nothing unfinished either, so at least one text must
    // have been generated.
    EXPECT_GT(counts.captured(1).toInt(), 0);

    for (const Message &m : messages) {
        if (m.unfinished)
            continue;
        for (const QString &form : m.translations) {
            // Each plural form is held to the source by itself. "Removed %Ln obsolete files."
            // gives %n, so a singular form that spells out "one" instead of using the placeholder
            // fails.
            EXPECT_EQ(Markers(form), Markers(m.source))
                << lang.toStdString() << " [" << m.context.toStdString() << "] " << m.source.toStdString() << " -> "
                << form.toStdString();
        }
    }

    // The build's .qm of the same file loads, and is the language it says.
    QTranslator translator;
    // This is the .qm from the build tree, not the x.qm made above, which serves only for
    // lrelease's counts.
    ASSERT_TRUE(translator.load(BinaryDir() + QStringLiteral("/translations/zelvo_%1.qm").arg(lang)));
    EXPECT_EQ(translator.language(), lang);
    EXPECT_FALSE(translator.isEmpty());
}

// The last argument turns the language into the test's name, where GoogleTest allows only letters,
// digits and underscores: "pt_BR" fits, "pt-BR" would not.
INSTANTIATE_TEST_SUITE_P(Languages, ShippedTranslation,
                         ::testing::Values(LanguageCase{"de", false}, LanguageCase{"es", false}, LanguageCase{"fr", false},
                                           LanguageCase{"pt_BR", false}, LanguageCase{"en", true}),
                         [](const auto &info) { return std::string(info.param.language); });

// The template lists the sources' texts as they are now.
TEST(ShippedTranslationTemplate, ListsTheSourcesTexts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ts = dir.filePath(QStringLiteral("zelvo.ts"));
    ASSERT_TRUE(QFile::copy(SourceDir() + QStringLiteral("/translations/zelvo.ts"), ts));
    const ProgramResult updated = RunProgram(QStringLiteral(ZELVO_LUPDATE),
                                             {QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-no-obsolete"),
                                              QStringLiteral("-source-language"), QStringLiteral("en_US"),
                                              QLatin1Char('@') + SourcesList(), QStringLiteral("-ts"), ts});
    ASSERT_EQ(updated.exitCode, 0) << updated.text().toStdString();
    // Checked in lupdate's report, not in the file: no text of the sources may be new to the
    // template, and the next check wants no entry that the sources have dropped.
    EXPECT_TRUE(updated.text().contains(QStringLiteral("(0 new and "))) << updated.text().toStdString();
    EXPECT_FALSE(updated.text().contains(QStringLiteral("obsolete"))) << updated.text().toStdString()
        << "\nrun cmake --build BUILD --target update_translations";
}

// Each language's terminal texts, plural forms and figures, while the record's forms stay English.
struct TerminalCase
{
    QLocale locale;
    // What InstallTranslations must return. It is true for en_US and the C locale as well, which
    // get English plural forms from the shipped "en".
    bool translated;
    const char *defaultLocale; // QLocale() after the installation
    const char *oneRemoved;
    const char *manyUpToDate; // 12345 files
    const char *size;         // FileSizeText(1536)
    const char *oneByte;
    const char *help;         // the help's text of --help
    const char *timeLeft;     // the window's ExpectedTimeString of 1 day 2 hours 12 minutes
    const char *toDownload;   // the window's summary of 1234 files of 12345
};

void PrintTo(const TerminalCase &c, std::ostream *os) { *os << c.locale.name().toStdString(); }

class TerminalLanguage : public ::testing::TestWithParam<TerminalCase>
{
};

TEST_P(TerminalLanguage, TextsPluralsAndFiguresInTheLanguage)
{
    const TerminalCase &c = GetParam();
    LogCapture log;
    // Everything below reads the process-wide language this call leaves behind, so it has to come
    // first; each case replaces the language of the one before.
    EXPECT_EQ(InstallTranslations(c.locale, BinaryDir() + QStringLiteral("/translations")), c.translated);
    EXPECT_EQ(QLocale().name().toStdString(), c.defaultLocale);
    // The English text is the key of the lookup and must match the runner's source exactly. The
    // count 1 picks the singular form; 12345 below picks the plural and is long enough to show the
    // language's digit grouping.
    EXPECT_EQ(UpdateRunner::tr("Removed %Ln obsolete files.", nullptr, 1).toStdString(), c.oneRemoved);
    EXPECT_EQ(UpdateRunner::tr("The library is up to date: %Ln files.", nullptr, 12345).toStdString(), c.manyUpToDate);
    EXPECT_EQ(FileSizeText(1536).toStdString(), c.size);
    EXPECT_EQ(FileSizeText(1).toStdString(), c.oneByte);
    // 1536 / 1024 = 1.5, which FileSizeText writes as "1,5" in German while this function keeps
    // the point in every case.
    EXPECT_EQ(StringFromFileSize(1536), QStringLiteral("1.5 KiB")) << "the record's form";
    const CliParseResult help = ParseCliOptions({QStringLiteral("zelvo-update"), QStringLiteral("--help")});
    const QStringList helpLine = help.text.split(QLatin1Char('\n')).filter(QStringLiteral("-h, --help"));
    ASSERT_EQ(helpLine.size(), 1) << help.text.toStdString();
    EXPECT_TRUE(helpLine[0].endsWith(QString::fromUtf8(c.help))) << helpLine[0].toStdString();
    // 86400 + 7200 + 720 + 5 = 94325 seconds; the expected texts stop at the minutes, so the 5
    // seconds must not show.
    EXPECT_EQ(UpdateMediaWinCon::ExpectedTimeString(86400 + 2 * 3600 + 12 * 60 + 5).toStdString(), c.timeLeft);
    // 1234 and 12345 differ on purpose in length: Spanish groups digits only from five on, hence
    // "1234 de 12.345", where German writes "1.234 von 12.345".
    EXPECT_EQ(UpdateMediaWinCon::DownloadSummaryText(1234, 12345).toStdString(), c.toDownload);
    // One such line is expected only for a language that is neither translated nor English, here
    // Italian. The C locale's language isn't English, but it counts as translated and so expects 0
    // too.
    EXPECT_EQ(log.count("InstallTranslations none"), c.translated || c.locale.language() == QLocale::English ? 0 : 1);
    EXPECT_EQ(log.count("InstallTranslations no Qt translation"), 0) << "qt6-translations-l10n ships Qt's own";
}

// The tests are named after the requested locale, not defaultLocale: Italian falls back to en_US
// and would otherwise share its name with the American case. The two German cases have the same
// words but their own separators, "12.345" and "1,5" against "12’345" and "1.5".
INSTANTIATE_TEST_SUITE_P(
    Languages, TerminalLanguage,
    ::testing::Values(
        TerminalCase{QLocale(QLocale::German, QLocale::Germany), true, "de_DE", "1 veraltete Datei entfernt.",
                     "Die Bibliothek ist aktuell: 12.345 Dateien.", "1,5 KiB", "1 Byte", "Diese Hilfe anzeigen.",
                     "1 Tag 2 Std. 12 Min.", "Herunterzuladen: 1.234 von 12.345 Dateien"},
        TerminalCase{QLocale(QLocale::German, QLocale::Switzerland), true, "de_CH", "1 veraltete Datei entfernt.",
                     "Die Bibliothek ist aktuell: 12’345 Dateien.", "1.5 KiB", "1 Byte", "Diese Hilfe anzeigen.",
                     "1 Tag 2 Std. 12 Min.", "Herunterzuladen: 1’234 von 12’345 Dateien"},
        TerminalCase{QLocale(QLocale::Spanish, QLocale::Spain), true, "es_ES", "Eliminado 1 archivo obsoleto.",
                     "La biblioteca está al día: 12.345 archivos.", "1,5 KiB", "1 byte", "Muestra esta ayuda.",
                     "1 día 2 h 12 min", "Por descargar: 1234 de 12.345 archivos"},
        TerminalCase{QLocale(QLocale::French, QLocale::France), true, "fr_FR", "1 fichier obsolète supprimé.",
                     "La médiathèque est à jour : 12\u202f345 fichiers.", "1,5 Kio", "1 octet", "Affiche cette aide.",
                     "1 jour 2 h 12 min", "À télécharger : 1\u202f234 sur 12\u202f345 fichiers"},
        TerminalCase{QLocale(QLocale::Portuguese, QLocale::Brazil), true, "pt_BR", "1 arquivo obsoleto removido.",
                     "A biblioteca está atualizada: 12.345 arquivos.", "1,5 KiB", "1 byte", "Mostra esta ajuda.",
                     "1 dia 2 h 12 min", "A baixar: 1.234 de 12.345 arquivos"},
        TerminalCase{QLocale(QLocale::English, QLocale::UnitedStates), true, "en_US", "Removed 1 obsolete file.",
                     "The library is up to date: 12,345 files.", "1.5 KiB", "1 byte", "Show this help.",
                     "1 day 2 hrs 12 mins", "Files to be downloaded: 1,234 of 12,345"},
        TerminalCase{QLocale::c(), true, "C", "Removed 1 obsolete file.", "The library is up to date: 12345 files.",
                     "1.5 KiB", "1 byte", "Show this help.",
                     "1 day 2 hrs 12 mins", "Files to be downloaded: 1234 of 12345"},
        // No translation: English texts, and English figures beside them.
        TerminalCase{QLocale(QLocale::Italian, QLocale::Italy), false, "en_US", "Removed 1 obsolete file.",
                     "The library is up to date: 12,345 files.", "1.5 KiB", "1 byte", "Show this help.",
                     "1 day 2 hrs 12 mins", "Files to be downloaded: 1,234 of 12,345"}),
    [](const auto &info) { return info.param.locale.name().toStdString(); });
