// The desktop program's notification when an update ends with work left while its window is hidden.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Alert.h"
#include "App.h"
#include "GuiFixtures.h"
#include "LastUpdateRep.h"
#include "LoopbackDistPeer.h"
#include "MainWindow.h"
#include "MediaMgr.h"
#include "Preferences.h"
#include "SystemConfig.h"
#include "TestSupport.h"
#include "UpdateMediaWinCon.h"

TEST(MainWindow, NotifiesWorkLeftUndoneOnlyWhileHidden)
{
    TestEnv env;
    AlertRecorder alerts;
    LoopbackDistPeer peer;
    const QString lib = env.path(QStringLiteral("library"));
    StoreSettings(lib, 0x4B482020, QStringLiteral("ASL"));
    ASSERT_TRUE(WriteFile(lib + QStringLiteral("/KH/Languages.xml"), RealisticLanguagesXML()));
    ASSERT_TRUE(WriteFile(lib + QStringLiteral("/KH/ASL/Databases/Lookup.xml"), RealisticLookupXML(3)));
    // Nothing listens there: every download fails after its attempts.
    peer.mediaURL = QStringLiteral("http://127.0.0.1:9/");
    auto app = std::make_unique<App>();
    ASSERT_TRUE(systemConfig->ok());
    auto window = std::make_unique<MainWindow>(updateMediaWinCon);
    prefs->setAutoStart(true);
    updateMediaWinCon->autoStartBtn()->setState(true);
    QSignalSpy notices(window.get(), &MainWindow::noticeShown);
    QSignalSpy recorded(updateMediaWinCon, &UpdateMediaWinCon::updateRecorded);

    // Hidden (closed to the tray): the update that ends with failed files is notified, naming them.
    window->hide();
    app->applicationDidFinishLaunching();
    ASSERT_TRUE(WaitUntil([&] { return recorded.count() >= 1; }, 60000));
    ASSERT_EQ(updateMediaWinCon->updateRecord().outcome(), LastUpdateRep::Outcome::FailedDownloads);
    ASSERT_EQ(notices.count(), 1);
    const QString text = notices.first().at(1).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("could not be downloaded"))) << qPrintable(text);
    ASSERT_FALSE(updateMediaWinCon->updateRecord().failed().isEmpty());
    EXPECT_TRUE(text.contains(updateMediaWinCon->updateRecord().failed().first().path)) << qPrintable(text);
    EXPECT_TRUE(window->lastNotice().contains(text));

    // In view, the same outcome shows in the window and nothing is notified.
    window->show();
    updateMediaWinCon->check();
    ASSERT_TRUE(WaitUntil([&] { return recorded.count() >= 2; }, 60000));
    EXPECT_EQ(updateMediaWinCon->updateRecord().outcome(), LastUpdateRep::Outcome::FailedDownloads);
    EXPECT_EQ(notices.count(), 1);
    EXPECT_TRUE(updateMediaWinCon->lastUpdateFld()->text().endsWith(QStringLiteral("\u2014 failed downloads")));

    updateMediaWinCon->cancelAll();
    window.reset();
    app.reset();
}
