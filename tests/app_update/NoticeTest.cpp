// The decision behind the desktop notification at the end of an unattended update.
#include <gtest/gtest.h>

#include "Conversions.h"
#include "LastUpdateRep.h"
#include "TestSupport.h"
#include "Translations.h"

// Each record is asked about twice, with the window in view and with it hidden, so a case differs
// from its neighbours just in how the update ended and what it left.
TEST(UnattendedNotice, OnlyWorkLeftUndoneWithTheWindowHiddenIsNotified)
{
    // English as the program shows it: with the English plural forms ("1 obsolete entry").
    ASSERT_TRUE(InstallTranslations(QLocale::c(), BinaryDir() + QStringLiteral("/translations")));
    const QDateTime now = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC);
    // Builds a finished record: begin, the case's own counts, then end one minute later. Returned
    // by value, so no case shares counts with another.
    auto ended = [&](LastUpdateRep::Outcome outcome, const std::function<void(LastUpdateRep &)> &fill) {
        LastUpdateRep r;
        r.begin(now);
        // Cases that pass {} give an empty std::function, and calling one throws.
        if (fill)
            fill(r);
        // The shortage is the one outcome given a detail text here; its case below looks for both
        // figures in the notice.
        r.end(outcome, now.addSecs(60), outcome == LastUpdateRep::Outcome::NotEnoughSpace
                                            ? QStringLiteral("2.0 GiB needed (and 100.0 MiB kept free), 1.0 GiB free")
                                            : QString());
        return r;
    };
    // The first case has fetched files and still expects silence: work that was done is no reason
    // for a notice.
    const struct {
        const char *name;
        LastUpdateRep record;
        QStringList mentions; // empty: no notice
    } cases[] = {
        {"up to date", ended(LastUpdateRep::Outcome::UpToDate, [](LastUpdateRep &r) { r.addFetched(10); }), {}},
        {"cancelled by the user", ended(LastUpdateRep::Outcome::Cancelled, {}), {}},
        {"interrupted by the program's end", ended(LastUpdateRep::Outcome::Interrupted, {}), {}},
        {"failed downloads",
         ended(LastUpdateRep::Outcome::FailedDownloads,
               [](LastUpdateRep &r) {
                   // Five failures against a limit of three names: bk_1 to bk_3 are named and 5 -
                   // 3 = 2 become "and 2 more", so bk_4 must not appear.
                   for (int i = 1; i <= 5; ++i)
                       r.addFailed(QStringLiteral("Songs/bk_%1.m4v").arg(i), QStringLiteral("HTTP status 404"));
                   // The first number is files still to download, the second removals still to do;
                   // the 2 here gives "2 obsolete".
                   r.setLeft(5, 2);
               }),
         {"5 files could not be downloaded", "Songs/bk_1.m4v", "Songs/bk_3.m4v", "and 2 more", "2 obsolete"}},
        {"work left", ended(LastUpdateRep::Outcome::WorkLeft, [](LastUpdateRep &r) { r.setLeft(3, 1); }),
         {"3 files still to download", "1 obsolete entry still to remove"}},
        {"not enough space",
         ended(LastUpdateRep::Outcome::NotEnoughSpace, [](LastUpdateRep &r) { r.setLeft(4, 0); }),
         {"free space", "2.0 GiB needed", "1.0 GiB free", "4 files still to download"}},
        {"on hold", ended(LastUpdateRep::Outcome::OnHold, {}), {"on hold"}},
        {"inconsistent set", ended(LastUpdateRep::Outcome::InconsistentSet, {}), {"inconsistent"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The window in view: the user sees it there; never a notification.
        EXPECT_TRUE(UnattendedNotice(c.record, true).isEmpty());
        const QString text = UnattendedNotice(c.record, false);
        // Compares both ways: a notice where none is due fails as much as a missing one. For cases
        // without mentions this is the main check, as the loop below then has nothing to look for.
        EXPECT_EQ(text.isEmpty(), c.mentions.isEmpty()) << qPrintable(text);
        for (const QString &m : c.mentions)
            EXPECT_TRUE(text.contains(m)) << qPrintable(m) << " not in: " << qPrintable(text);
        EXPECT_FALSE(text.contains("bk_4.m4v")) << "at most three names";
    }
    // An update still under way is not over.
    LastUpdateRep open;
    // Begun but never ended, with the window hidden, so the missing end is what keeps it silent.
    open.begin(now);
    EXPECT_TRUE(UnattendedNotice(open, false).isEmpty());
}

// The notice and the window's line of the last update and check in the user's language; the record's
// own text and causes stay English.
TEST(UnattendedNotice, TheNoticeAndTheWindowsLineSpeakTheUsersLanguage)
{
    const QDateTime now = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC);
    LastUpdateRep left;
    left.begin(now);
    // Three files and one removal put a plural and a singular form into the same sentence.
    left.setLeft(3, 1);
    left.end(LastUpdateRep::Outcome::WorkLeft, now.addSecs(60));
    LastUpdateRep failed;
    failed.begin(now);
    // A single failure, to get the singular "1 file could not be downloaded" in each language.
    // Nothing is set as left, so the expected notice ends after the name.
    failed.addFailed(QStringLiteral("Songs/bk_1.m4v"), QStringLiteral("HTTP status 404"));
    failed.end(LastUpdateRep::Outcome::FailedDownloads, now.addSecs(60));
    // The check ends an hour after the update began, so its time differs from the update's and a
    // swap of the two would show in the summary.
    LastUpdateRep::Check check;
    check.end = now.addSecs(3600);
    check.outcome = LastUpdateRep::Outcome::WorkLeft;
    check.filesToDownload = 1;
    // 1536 / 1024 = 1.5, which shows the decimal separator and the unit of each language: "1,5
    // KiB", "1,5 Kio", "1.5 KiB".
    check.bytesToDownload = 1536;
    check.removals = 2;
    failed.setLastCheck(check);

    struct Case
    {
        QLocale locale;
        const char *leftNotice;
        const char *failedNotice;
        const char *updateLine; // before " DATE — "
        const char *outcome;
        const char *checkLine;
        const char *found;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany),
         "Die Bibliothek ist nicht aktuell: 3 Dateien noch herunterzuladen, 1 veralteter Eintrag noch zu entfernen.",
         "1 Datei konnte nicht heruntergeladen werden: Songs/bk_1.m4v.", "Letzte Aktualisierung:", "fehlgeschlagene Downloads",
         "Letzte Prüfung:", "1 Datei herunterzuladen (1,5 KiB), 2 zu entfernen"},
        {QLocale(QLocale::French, QLocale::France),
         "La médiathèque n'est pas à jour : 3 fichiers encore à télécharger, 1 entrée obsolète encore à supprimer.",
         "1 fichier n'a pas pu être téléchargé : Songs/bk_1.m4v.", "Dernière mise à jour :", "téléchargements échoués",
         "Dernière vérification :", "1 fichier à télécharger (1,5 Kio), 2 à supprimer"},
        {QLocale::c(), "The library is not up to date: 3 files still to download, 1 obsolete entry still to remove.",
         "1 file could not be downloaded: Songs/bk_1.m4v.", "Last update:", "failed downloads", "Last check:",
         "1 file to download (1.5 KiB), 2 to remove"},
    };
    // Taken before the loop installs a language, to be compared again under each one.
    const QString record = failed.toText();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // Must precede the texts below, which are made anew in each turn. A failed installation
        // would show as a wrong text in the German and French turns.
        InstallTranslations(c.locale, BinaryDir() + QStringLiteral("/translations"));
        EXPECT_EQ(UnattendedNotice(left, false).toStdString(), c.leftNotice);
        EXPECT_EQ(UnattendedNotice(failed, false).toStdString(), c.failedNotice);
        // The expected dates come from DateTimeText under the same language, so the test fixes the
        // wording and layout of the two lines but not the date format. Passing all six strings to
        // one arg() call fills the places in a single pass, so a percent sign inside a value is
        // not taken for a place.
        const QString line = QStringLiteral("%1 %2 \u2014 %3\n%4 %5 \u2014 %6")
                                 .arg(QString::fromUtf8(c.updateLine), DateTimeText(failed.endTime()),
                                      QString::fromUtf8(c.outcome), QString::fromUtf8(c.checkLine), DateTimeText(check.end),
                                      QString::fromUtf8(c.found));
        EXPECT_EQ(failed.summaryLine().toStdString(), line.toStdString());
        EXPECT_EQ(failed.toText(), record) << "the record's text stays as it is";
    }
    // Equality in the loop shows just that the text did not change; these two show that it is the
    // English one, with the cause as it was recorded.
    EXPECT_TRUE(record.contains(QStringLiteral("Last check: "))) << record.toStdString();
    EXPECT_TRUE(record.contains(QStringLiteral("HTTP status 404"))) << record.toStdString();
    // The default locale belongs to the whole process, so it is set back for the tests that run
    // after this one.
    QLocale::setDefault(QLocale::c());
}
