// The program's texts in the user's language: a small invented translation, loaded the way the desktop
// program loads the user's, shows in a window and in an alert; English needs no file and stays as it is.
#include <gtest/gtest.h>

#include "Alert.h"
#include "App.h"
#include "Log.h"
#include "PasswordView.h"
#include "PasswordWinCon.h"
#include "TestSupport.h"
#include "Translations.h"

namespace {
QString TestTranslationsDir()
{
    return BinaryDir() + QStringLiteral("/tests/gui/translations");
}
}

TEST(Translations, AWindowAndAnAlertInTheUsersLanguage)
{
    TestEnv env;
    AlertRecorder alerts;
    LogCapture log;
    App app;
    ASSERT_TRUE(InstallTranslations(QLocale(QLocale::Esperanto), TestTranslationsDir()));
    {
        PasswordView view(passwordWinCon);
        EXPECT_EQ(view.windowTitle(), QStringLiteral("Agorda pasvorto"));
    }
    app.runCriticalAlertWithMsgKey(QStringLiteral("downloadFailed"), QStringLiteral("x"), QStringLiteral("ok"));
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].message, QStringLiteral("Elŝuto malsukcesis"));
    EXPECT_EQ(alerts.alerts()[0].button, QStringLiteral("Bone"));

    // English, and a language without a file, show the texts as written; only the latter is logged.
    for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedKingdom), QLocale(QLocale::German)}) {
        EXPECT_FALSE(InstallTranslations(locale, TestTranslationsDir()));
        PasswordView view(passwordWinCon);
        EXPECT_EQ(view.windowTitle(), QStringLiteral("Configuration Password"));
        alerts.clear();
        app.runCriticalAlertWithMsgKey(QStringLiteral("downloadFailed"), QStringLiteral("x"), QStringLiteral("ok"));
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts()[0].message, QStringLiteral("Download failed"));
        EXPECT_EQ(alerts.alerts()[0].button, QStringLiteral("OK"));
    }
    EXPECT_EQ(log.count("InstallTranslations none for de_DE in "), 1);
    EXPECT_EQ(log.count("InstallTranslations none for en_GB"), 0);
}
