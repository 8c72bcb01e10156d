#include <gtest/gtest.h>

#include <QDir>
#include <syslog.h>

#include "Alert.h"
#include "App.h"
#include "AuthorizationInfo.h"
#include "Hash.h"
#include "LanguageMgr.h"
#include "Log.h"
#include "NuvekHelperMgr.h"
#include "Preferences.h"
#include "QuitPeers.h"
#include "SampleLibrary.h"
#include "SystemConfig.h"
#include "TestSupport.h"
#include "UpdateMediaWinCon.h"

namespace {
QByteArray Doc(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootElement>\n" + body + "\n</rootElement>\n";
}

// A library of system type AH in language BVS with its four databases, and the three settings files of
// an installation that uses it.
struct Installation
{
    explicit Installation(const TestEnv &env)
        : base(env.path(QStringLiteral("library"))),
          settingsFiles{env.supportDir() + QStringLiteral("/SystemConfig.xml"),
                        env.supportDir() + QStringLiteral("/AuthorizationInfo.xml"),
                        env.supportDir() + QStringLiteral("/Zelvo Media Updater Preferences.xml")}
    {
        const QString databases = base + QStringLiteral("/AH/BVS/Databases/");
        written = WriteFile(base + QStringLiteral("/AH/Languages.xml"), library.languagesXML())
               && WriteFile(databases + QStringLiteral("Publications.xml"), library.publicationsXML())
               && WriteFile(databases + QStringLiteral("Bible.xml"), library.bibleXML())
               && WriteFile(databases + QStringLiteral("Lookup.xml"), library.lookupXML())
               && WriteFile(settingsFiles[0], Doc("<systemType>AH  </systemType><languageAbbrev>BVS</languageAbbrev><baseDir>"
                                                  + base.toUtf8() + "</baseDir>"))
               && WriteFile(settingsFiles[1], Doc("<congregationName>Riverside Hall</congregationName>"
                                                  "<systemName>Stage left</systemName>"))
               && WriteFile(settingsFiles[2], Doc("<autoStart>true</autoStart>"));
    }

    SampleLibrary library;
    QString base;
    QStringList settingsFiles;
    bool written = false;
};

} // namespace

TEST(App, StartupCreatesSupportDirAndTearsDown)
{
    TestEnv env;
    AlertRecorder alerts;
    {
        App a;
        EXPECT_EQ(app, &a);
        EXPECT_EQ(a.supportDir(), env.supportDir());
        EXPECT_TRUE(QDir(env.supportDir()).exists());
        ASSERT_NE(helperMgr, nullptr);
        EXPECT_EQ(helperMgr->groupName(), QStringLiteral("kandro-users"));
        EXPECT_FALSE(helperMgr->posixUserName().isEmpty());
        EXPECT_FALSE(a.repositoryURL().isEmpty());
        LogCapture log;
        a.applicationDidFinishLaunching();
        EXPECT_TRUE(log.contains("applicationDidFinishLaunching"));
        EXPECT_TRUE(a.applicationShouldTerminate());
    }
    EXPECT_EQ(app, nullptr);
    EXPECT_EQ(helperMgr, nullptr);
}

TEST(App, FirstStartLogsNoErrorAmongItsNotices)
{
    // No settings files, no Languages.xml: what a first start finds is no failure.
    TestEnv env;
    AlertRecorder alerts;
    LogCapture log;
    {
        App a;
        a.applicationDidFinishLaunching();
        EXPECT_TRUE(a.applicationShouldTerminate());
    }
    int missingNoted = 0;
    for (const LogEntry &e : log.entries()) {
        if (e.text.find("Error") == std::string::npos)
            continue;
        EXPECT_GT(e.priority, LOG_NOTICE) << e.text;
        missingNoted += e.text.find("No such file or directory") != std::string::npos;
    }
    // The settings files and the languages file, each noted once at the info level.
    EXPECT_GE(missingNoted, 3);
}

// What the user and the distribution server see of a start-up: the library the settings files name is laid
// out with its languages before the window shows, the check-in carries what the settings files say, and the
// media-server request the digests of that library's databases.
TEST(App, StartUpReadsTheSettingsAndLaysOutTheLibraryBeforeTheServerHearsOfIt)
{
    TestEnv env;
    AlertRecorder alerts;
    Installation installation(env);
    ASSERT_TRUE(installation.written);
    QuitPeers peers(env.path(QStringLiteral("helper.sock")), {});
    ASSERT_TRUE(peers.ok());
    App a;

    // The languages of the library named in the settings, with the configured one selected.
    QStringList offered;
    for (const auto &language : languageMgr->languages())
        offered.append(language->abbrev());
    EXPECT_EQ(offered, (QStringList{"ASL", "BVS", "CRV"}));
    ASSERT_NE(languageMgr->selectedLanguage(), nullptr);
    EXPECT_EQ(languageMgr->selectedLanguage()->abbrev(), QStringLiteral("BVS"));
    // The window shows the preference it read when it was loaded.
    EXPECT_TRUE(updateMediaWinCon->autoStartBtn()->state());

    a.applicationDidFinishLaunching();
    ASSERT_TRUE(WaitUntil([&] { return peers.types().contains(QStringLiteral("mediaServer?")); }))
        << peers.types().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(peers.types().first(), QStringLiteral("checkIn"));
    const QJsonObject checkIn = peers.first(QStringLiteral("checkIn"));
    EXPECT_EQ(checkIn.value("congregationName").toString(), QStringLiteral("Riverside Hall"));
    EXPECT_EQ(checkIn.value("systemName").toString(), QStringLiteral("Stage left"));
    EXPECT_EQ(checkIn.value("systemType").toString(), QStringLiteral("AH  "));
    EXPECT_EQ(checkIn.value("languageAbbrev").toString(), QStringLiteral("BVS"));
    const QJsonObject ask = peers.first(QStringLiteral("mediaServer?"));
    const SampleLibrary &library = installation.library;
    EXPECT_EQ(ask.value("languagesHash").toString(), Hash::hashSHA256ForData(library.languagesXML()));
    EXPECT_EQ(ask.value("publicationsHash").toString(), Hash::hashSHA256ForData(library.publicationsXML()));
    EXPECT_EQ(ask.value("bibleHash").toString(), Hash::hashSHA256ForData(library.bibleXML()));
    EXPECT_EQ(ask.value("lookupHash").toString(), Hash::hashSHA256ForData(library.lookupXML()));
    EXPECT_TRUE(a.applicationShouldTerminate());
}

// The distribution server notes the settings files as the check-out arrives; the helper creates each
// file only after that, so a file written earlier would show in what the server noted.
TEST(App, QuitChecksOutBeforeTheSettingsFilesChange)
{
    TestEnv env;
    AlertRecorder alerts;
    Installation installation(env);
    ASSERT_TRUE(installation.written);
    const QStringList &files = installation.settingsFiles;
    QuitPeers peers(env.path(QStringLiteral("helper.sock")), files);
    ASSERT_TRUE(peers.ok());
    if (!peers.canHold())
        GTEST_SKIP() << "as root without the right to watch opens (fanotify), writes cannot be held";
    App a;
    a.applicationDidFinishLaunching();
    // The check-in has found the server's address, so the check-out can reach it.
    ASSERT_TRUE(WaitUntil([&] { return peers.types().contains(QStringLiteral("checkIn")); }));

    // A change to each file, not yet written.
    systemConfig->setSystemType(kSystemTypeDC);
    systemConfig->touch();
    authorizationInfo->setNotes(QStringLiteral("changed before the quit"));
    authorizationInfo->touch();
    prefs->setAutoStart(false);
    prefs->touch();
    const QStringList before = QuitPeers::FilesState(files);
    ASSERT_TRUE(peers.arm());
    EXPECT_TRUE(a.applicationShouldTerminate());

    EXPECT_EQ(peers.first(QStringLiteral("checkOut")).value("uuid").toString(), QStringLiteral("02:00:00:00:00:01"))
        << peers.types().join(QLatin1Char(' ')).toStdString();
    const std::optional<QStringList> atCheckOut = peers.stateAtCheckOut();
    ASSERT_TRUE(atCheckOut.has_value());
    EXPECT_EQ(atCheckOut->join(QLatin1Char('\n')).toStdString(), before.join(QLatin1Char('\n')).toStdString());
    const QStringList after = QuitPeers::FilesState(files);
    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_NE(after[i], before[i]) << files[i].toStdString();
    EXPECT_TRUE(ReadFile(files[0]).contains("<systemType>DC  </systemType>"));
    EXPECT_TRUE(ReadFile(files[1]).contains("changed before the quit"));
    EXPECT_TRUE(ReadFile(files[2]).contains("<autoStart>false</autoStart>"));
    // Every file went through the hold, in the order of the shutdown.
    EXPECT_EQ(peers.held().join(QLatin1Char('\n')).toStdString(), files.join(QLatin1Char('\n')).toStdString());
}
