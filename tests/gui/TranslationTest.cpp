// The program's texts in the user's language: a small invented translation, loaded the way the desktop
// program loads the user's, shows in a window and in an alert; English needs no file and stays as it is.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHash>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QXmlStreamReader>

#include "Alert.h"
#include "App.h"
#include "GuiFixtures.h"
#include "GuiTestSupport.h"
#include "LoopbackDistPeer.h"
#include "MainWindow.h"
#include "MediaListModels.h"
#include "MediaMgr.h"
#include "Log.h"
#include "PasswordView.h"
#include "PasswordWinCon.h"
#include "PreferencesView.h"
#include "PreferencesWinCon.h"
#include "SystemConfig.h"
#include "TestSupport.h"
#include "Downloader.h"
#include "Translations.h"
#include "UpdateMediaWinCon.h"

namespace {
// The invented language's files lie apart from the shipped ones, which the WindowLanguage tests
// load from /translations in the build directory.
QString TestTranslationsDir()
{
    return BinaryDir() + QStringLiteral("/tests/gui/translations");
}
}

TEST(Translations, AWindowAndAnAlertInTheUsersLanguage)
{
    TestEnv env;
    AlertRecorder alerts;
    // The capture has to exist before the first InstallTranslations call, because the counts at
    // the end of the test cover every call made here.
    LogCapture log;
    App app;
    // Installed before the view is built, since the title is compared as soon as the constructor
    // has returned.
    ASSERT_TRUE(InstallTranslations(QLocale(QLocale::Esperanto), TestTranslationsDir()));
    {
        // The view lives only in this block, so it is gone before another language is installed;
        // each later pass builds a new one.
        PasswordView view(passwordWinCon);
        EXPECT_EQ(view.windowTitle(), QStringLiteral("Agorda pasvorto"));
    }
    ShowDownloadFailedAlert(QStringLiteral("x"));
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].message, QStringLiteral("Elŝuto malsukcesis"));
    EXPECT_EQ(alerts.alerts()[0].button, QStringLiteral("Bone"));

    // English, and a language without a file, show the texts as written; only the latter is logged.
    for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedKingdom), QLocale(QLocale::German)}) {
        // Though both calls return false, the Esperanto texts must be gone after them: the window
        // and the alert built next have to show the texts as written.
        EXPECT_FALSE(InstallTranslations(locale, TestTranslationsDir()));
        PasswordView view(passwordWinCon);
        EXPECT_EQ(view.windowTitle(), QStringLiteral("Configuration Password"));
        // Without this the size check and index 0 below would still refer to the alert of an
        // earlier pass.
        alerts.clear();
        ShowDownloadFailedAlert(QStringLiteral("x"));
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts()[0].message, QStringLiteral("Download failed"));
        EXPECT_EQ(alerts.alerts()[0].button, QStringLiteral("OK"));
    }
    // A QLocale made from German alone takes Germany as its territory, which is why the logged
    // name is de_DE.
    EXPECT_EQ(log.count("InstallTranslations none for de_DE in "), 1);
    EXPECT_EQ(log.count("InstallTranslations none for en_GB"), 0);
}

// Each shipped language: the update window after a check and one alert show no text of the English
// template, and the window's sizes and dates are in the language's form.
namespace {
// The template's texts whose translation into the language differs: where one shows, the window speaks
// English. Texts with arguments (a count of a plural text among them) match with any argument.
struct EnglishTexts
{
    // Texts without arguments, looked up as a whole and with their & signs.
    QSet<QString> plain;
    // One anchored expression for each text with arguments that has enough letters of its own.
    QList<QRegularExpression> patterns;

    // Compares whole texts: the exact lookup comes first, then each pattern in turn. An English
    // phrase inside a longer text is not found.
    bool shows(const QString &text) const
    {
        if (plain.contains(text))
            return true;
        for (const QRegularExpression &p : patterns)
            if (p.match(text).hasMatch())
                return true;
        return false;
    }
};

// Reads the language's .ts file in one forward pass, keeping the last source seen until its
// translation follows in the same message. A file that cannot be opened gives an empty result,
// with which shows() is false for any text, so the caller has to check the size.
EnglishTexts EnglishTextsOf(const QString &lang)
{
    EnglishTexts english;
    QFile file(SourceDir() + QStringLiteral("/translations/zelvo_%1.ts").arg(lang));
    if (!file.open(QIODevice::ReadOnly))
        return english;
    QXmlStreamReader xml(&file);
    QString source;
    bool numerus = false;
    // Matches arguments such as %1, %L1 and %n; static, so that the expression is built once.
    static const QRegularExpression placeholder(QStringLiteral("%L?[0-9n]"));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"message") {
            // Set anew at each message, so that a plural message does not affect the ones after
            // it.
            numerus = xml.attributes().value(QLatin1String("numerus")) == u"yes";
        } else if (xml.name() == u"source") {
            source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            QStringList forms;
            if (!numerus) {
                forms << xml.readElementText();
            } else {
                // A plural translation holds one child element per form. Reading each child's text
                // moves past its end, and the loop stops at the end of the translation element
                // itself.
                while (xml.readNextStartElement())
                    forms << xml.readElementText();
            }
            // A text that reads the same in both languages proves nothing when it shows, and an
            // empty form has no translation to expect. One such form is enough to leave out a
            // plural text.
            if (forms.contains(source) || forms.contains(QString()))
                continue;
            if (!source.contains(placeholder)) {
                english.plain.insert(source);
                continue;
            }
            // Only texts with some words of their own: "%1 of %2" would match anything.
            QString literal = source;
            // What remains is counted in letters: "%1 of %2" leaves two and is skipped, while "%1
            // files" leaves five and is kept.
            literal.remove(placeholder);
            if (literal.count(QRegularExpression(QStringLiteral("[A-Za-z]"))) < 4)
                continue;
            // escape() puts a backslash before the % too.
            QString pattern = QRegularExpression::escape(source);
            pattern.replace(QRegularExpression(QStringLiteral("\\\\%L?[0-9n]")), QStringLiteral(".*"));
            // The anchors keep a short text from matching inside a longer one, and the option lets
            // an argument contain line breaks.
            english.patterns << QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'),
                                                   QRegularExpression::DotMatchesEverythingOption);
        }
    }
    return english;
}

// What the window shows: titles, labels, buttons, menus and their actions, tool tips, column headers and
// the cells of the visible columns.
QStringList ShownTexts(QWidget *window)
{
    QStringList texts{window->windowTitle()};
    // findChildren goes through all levels and does not ask whether a widget is visible, so texts
    // of hidden widgets and closed menus are collected too.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        texts << w->toolTip() << w->windowTitle();
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << button->text();
        if (auto *menu = qobject_cast<QMenu *>(w))
            texts << menu->title();
        if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model()) {
            const QAbstractItemModel *model = view->model();
            for (int column = 0; column < model->columnCount(); ++column) {
                texts << model->headerData(column, Qt::Horizontal).toString()
                      << model->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString();
                // At most 20 rows are read for each column, which bounds the work on a long list;
                // a shorter list is read to its end.
                for (int row = 0; row < std::min(model->rowCount(), 20); ++row)
                    texts << model->index(row, column).data().toString();
            }
        }
    }
    // Actions are not widgets, so the loop above does not reach them.
    for (QAction *action : window->findChildren<QAction *>())
        texts << action->text() << action->toolTip();
    // Widgets without a title or tool tip have added empty strings, which say nothing about the
    // language.
    texts.removeAll(QString());
    return texts;
}

// One language and the forms its sizes and dates must take; the patterns are anchored, so they
// describe the whole cell.
struct WindowCase
{
    // Serves as locale name, as part of the .ts file's name and as the suffix of the test's name.
    const char *language;
    const char *sizePattern;
    const char *datePattern;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WindowCase; without it a failure would print the struct's bytes.
void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.language; }
}

class WindowLanguage : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P(WindowLanguage, TheUpdateWindowAndAnAlertSpeakIt)
{
    const WindowCase &c = GetParam();
    const QString lang = QString::fromLatin1(c.language);
    const EnglishTexts english = EnglishTextsOf(lang);
    // An unreadable or nearly empty file would otherwise let every "no English shown" check below
    // pass without testing anything.
    ASSERT_GT(english.plain.size(), 100) << "the shipped zelvo_" << c.language << ".ts";

    TestEnv env;
    AlertRecorder alerts;
    LoopbackDistPeer peer;
    peer.mediaURL = QStringLiteral("http://127.0.0.1:9/");
    const QString lib = env.path(QStringLiteral("library"));
    StoreSettings(lib, kSystemTypeKH, QStringLiteral("ASL"));
    ASSERT_TRUE(WriteFile(lib + QStringLiteral("/KH/Languages.xml"), RealisticLanguagesXML()));
    ASSERT_TRUE(WriteFile(lib + QStringLiteral("/KH/ASL/Databases/Lookup.xml"), RealisticLookupXML(40)));
    // A file that no record names, so that the removal list has something to show as well.
    ASSERT_TRUE(WriteFile(lib + QStringLiteral("/KH/ASL/Media/Songs/old_song.mp4"), "x"));
    // Comes before App and the window are built, so that texts set in their constructors are
    // already translated.
    ASSERT_TRUE(InstallTranslations(QLocale(lang), BinaryDir() + QStringLiteral("/translations")));
    App app;
    {
        MainWindow window(updateMediaWinCon);
        app.applicationDidFinishLaunching();
        // The texts are read only after the check has filled the lists; before that the cells
        // would be missing from the comparison.
        ASSERT_TRUE(WaitUntil([] { return mediaMgr->step() == UpdateStep::ReadyForDownload; }, 20000));
        QApplication::processEvents();
        const QStringList shown = ShownTexts(&window);
        for (const QString &text : shown)
            EXPECT_FALSE(english.shows(text)) << c.language << ": English text shown: " << text.toStdString();

        // Within each menu, among the menu bar's menus and the window's own controls, and within the
        // preferences dialog, no two entries share an accelerator.
        auto accelerator = [](const QString &text) {
            // A doubled & is a literal ampersand. It is replaced by two spaces, not removed, so
            // that positions still fit the original text: in "Save && &Quit" the result is 8 and
            // the key is the Q at 9.
            const qsizetype at = QString(text).replace(QStringLiteral("&&"), QStringLiteral("  ")).indexOf(QLatin1Char('&'));
            // Lower case makes &S and &s the same key. A text without a single &, or with one at
            // its very end, gives a null QChar.
            return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
        };
        // The controls of a window or dialog that take an Alt+letter: visible buttons, group boxes and
        // labels with a buddy.
        auto controls = [](QWidget *top) {
            QStringList texts;
            for (QWidget *w : top->findChildren<QWidget *>()) {
                // Asks whether the widget would show if top did, which also works for the
                // preferences dialog, never shown in this test.
                if (!w->isVisibleTo(top))
                    continue;
                if (auto *button = qobject_cast<QAbstractButton *>(w))
                    texts << button->text();
                if (auto *label = qobject_cast<QLabel *>(w); label && label->buddy())
                    texts << label->text();
                if (auto *box = qobject_cast<QGroupBox *>(w))
                    texts << box->title();
            }
            return texts;
        };
        QList<QMenu *> menus = window.findChildren<QMenu *>();
        QStringList titles = controls(&window);
        // Only menus placed directly on the menu bar compete with the window's controls. A
        // submenu's title is an entry of its parent menu and is counted there.
        for (QMenu *menu : menus)
            if (menu->menuAction() && window.menuBar()->actions().contains(menu->menuAction()))
                titles << menu->title();
        PreferencesView preferences(preferencesWinCon, &window);
        QList<QStringList> groups{titles, controls(&preferences)};
        EXPECT_GT(groups[1].size(), 12) << "the preferences dialog's labels and buttons";
        for (QMenu *menu : menus) {
            QStringList entries;
            for (QAction *action : menu->actions())
                entries << action->text();
            groups << entries;
        }
        for (const QStringList &group : groups) {
            // Starts empty for each group, since the same letter may be used again in another menu
            // or dialog.
            QHash<QChar, QString> taken;
            for (const QString &text : group) {
                const QChar key = accelerator(text);
                if (key.isNull())
                    continue;
                EXPECT_FALSE(taken.contains(key)) << c.language << ": " << text.toStdString() << " and "
                                                  << taken.value(key).toStdString() << " share &" << QString(key).toStdString();
                taken.insert(key, text);
            }
        }

        QTableView *table = Outlet<QTableView>(&window, "mTableView");
        ASSERT_GT(table->model()->rowCount(), 0);
        const QRegularExpression size(QString::fromUtf8(c.sizePattern)), date(QString::fromUtf8(c.datePattern));
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QString sizeText = table->model()->index(row, UpdatedFilesModel::FileSizeColumn).data().toString();
            const QString dateText = table->model()->index(row, UpdatedFilesModel::ModificationDateColumn).data().toString();
            EXPECT_TRUE(size.match(sizeText).hasMatch()) << sizeText.toStdString();
            // A row may have no date; only a date that is shown has to fit the pattern.
            if (!dateText.isEmpty()) {
                EXPECT_TRUE(date.match(dateText).hasMatch()) << dateText.toStdString();
            }
        }
        const QString required = Outlet<QLabel>(&window, "mDownloadSizeFld")->text();
        // Takes the last two words, number and unit: "Required space: 12,5 MiB" gives "12,5 MiB",
        // whatever the words before them are in the language.
        EXPECT_TRUE(size.match(required.section(QLatin1Char(' '), -2)).hasMatch()) << required.toStdString();
        // Ends running work while the window and App still exist.
        updateMediaWinCon->cancelAll();
    }
    // Drops whatever the check may have raised, so that index 0 is the alert shown next.
    alerts.clear();
    ShowDownloadFailedAlert(QStringLiteral("x"));
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_FALSE(english.shows(alerts.alerts()[0].message)) << alerts.alerts()[0].message.toStdString();
    // An empty message would pass the line above, as it matches no English text.
    EXPECT_FALSE(alerts.alerts()[0].message.isEmpty());
    // Qt's own dialogs beside ours: a standard button in the language.
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    // This text comes from Qt's own translations, not from a zelvo file, so the English texts
    // collected above do not cover it.
    EXPECT_NE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("&Cancel"));
}

// Each case runs the test once. The German size pattern accepts "12,5 MiB" and "3 Bytes" but not
// "12.5 MiB". The last argument names the test after its language; GoogleTest allows only letters,
// digits and underscores there, so pt_BR fits as it is.
INSTANTIATE_TEST_SUITE_P(
    Languages, WindowLanguage,
    ::testing::Values(
        WindowCase{"de", "^\\d+(,\\d)? (Bytes?|KiB|MiB|GiB)$", "^\\d{2}\\.\\d{2}\\.\\d{4} \\d{2}:\\d{2}$"},
        WindowCase{"es", "^\\d+(,\\d)? (bytes?|KiB|MiB|GiB)$", "^\\d{1,2}/\\d{1,2}/\\d{4} \\d{1,2}:\\d{2}$"},
        WindowCase{"fr", "^\\d+(,\\d)? (octets?|Kio|Mio|Gio)$", "^\\d{2}/\\d{2}/\\d{4} \\d{2}:\\d{2}$"},
        WindowCase{"pt_BR", "^\\d+(,\\d)? (bytes?|KiB|MiB|GiB)$", "^\\d{2}/\\d{2}/\\d{4} \\d{2}:\\d{2}$"}),
    [](const auto &info) { return std::string(info.param.language); });
