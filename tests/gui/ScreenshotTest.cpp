// Renders the four windows filled as a user sees them (a catalogue of a few hundred records of every kind,
// a download in progress) to PNG files under the build directory, so that anyone can look at them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTest>

#include "Alert.h"
#include "App.h"
#include "AuthorizationInfo.h"
#include "GuiFixtures.h"
#include "GuiTestSupport.h"
#include "HttpTestServer.h"
#include "LoopbackDistPeer.h"
#include "MainWindow.h"
#include "MediaMgr.h"
#include "PasswordView.h"
#include "PasswordWinCon.h"
#include "PreferencesView.h"
#include "PreferencesWinCon.h"
#include "ProgressView.h"
#include "ProgressWinCon.h"
#include "SystemConfig.h"
#include "TestSupport.h"
#include "UpdateMediaView.h"
#include "UpdateMediaWinCon.h"

namespace {
QString ShotPath(const QString &name) { return BinaryDir() + QStringLiteral("/screenshots/") + name + QStringLiteral(".png"); }

// Saves the window's picture; checks that it fits a 1280x800 screen and is not blank.
void Shoot(QWidget *window, const QString &name)
{
    QApplication::processEvents();
    const QImage image = window->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(window->frameGeometry().width(), 1280) << name.toStdString();
    EXPECT_LE(window->frameGeometry().height(), 800 - 40) << name.toStdString();
    // More than one colour: something was drawn.
    const QRgb first = image.pixel(0, 0);
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; y += 7)
        for (int x = 0; x < image.width() && !drawn; x += 7)
            drawn = image.pixel(x, y) != first;
    EXPECT_TRUE(drawn) << name.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ShotPath(name)).path()));
    ASSERT_TRUE(image.save(ShotPath(name))) << ShotPath(name).toStdString();
    std::printf("screenshot %s\n", qUtf8Printable(ShotPath(name)));
}
}

TEST(Screenshots, TheFourWindowsFilled)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    TestEnv env;
    AlertRecorder alerts;
    LoopbackDistPeer peer;
    peer.mediaName = QStringLiteral("Riverside volunteer media server");
    HttpTestServer media;
    ASSERT_TRUE(media.isListening());
    peer.mediaURL = media.baseURL();
    const QString lib = env.path(QStringLiteral("library"));
    StoreSettings(lib, kSystemTypeKH, QStringLiteral("ASL"));
    ASSERT_TRUE(WriteFile(lib + QStringLiteral("/KH/Languages.xml"), RealisticLanguagesXML()));
    ASSERT_TRUE(WriteFile(lib + QStringLiteral("/KH/ASL/Databases/Lookup.xml"), RealisticLookupXML(320)));
    for (const char *obsolete : {"Songs/sg_ASL_151_r480P.mp4", "Bible/Chapters/Genesis/bk_01_Ge_ASL_03_r480P.mp4",
                                 "Videos/Programs/co-r19_ASL_04.mp4", "Pictures/Meetings/illustration_old.jpg"})
        ASSERT_TRUE(WriteFile(lib + QStringLiteral("/KH/ASL/Media/") + QLatin1String(obsolete), "old"));

    App app;
    authorizationInfo->setCongregationName(QStringLiteral("Riverside Sign Language Congregation"));
    authorizationInfo->setSystemName(QStringLiteral("Meeting hall, east room"));
    authorizationInfo->setCity(QStringLiteral("Marrowby"));
    authorizationInfo->setState(QStringLiteral("Upper Tessel"));
    authorizationInfo->setCountry(QStringLiteral("Kelvany"));
    authorizationInfo->setContactEmail(QStringLiteral("av-coordinator@riverside.example.org"));
    authorizationInfo->setNotes(QStringLiteral("Second system for the overflow room; please enable it with the same media server."));

    MainWindow window(updateMediaWinCon);
    // The offscreen screen is small; this is the size the window opens with on a 1280x800 desktop.
    window.resize(1180, 700);
    window.show();
    QApplication::processEvents();
    ProgressView progress(progressWinCon);
    window.updateView()->setProgressPanel(&progress);
    PasswordView password(passwordWinCon, &window);
    PreferencesView preferences(preferencesWinCon, &window);
    app.applicationDidFinishLaunching();
    ASSERT_TRUE(WaitUntil([] { return mediaMgr->step() == UpdateStep::ReadyForDownload; }, 30000));

    // A download in progress, for real: a dozen songs chosen, the first fetched whole, the second stalled at
    // 43 % by the media server.
    const MediaFileRepList arranged = updateMediaWinCon->arrangedRecords();
    ASSERT_GE(arranged.size(), 300);
    updateMediaWinCon->uncheckAll();
    MediaFileRepList chosen;
    for (const MediaFileRepPtr &rep : arranged) {
        if (rep->type() == MediaFileRep::Song && rep->fileSize() < 32 * 1024 * 1024 && chosen.size() < 12) {
            rep->setShouldDownload(true);
            chosen.append(rep);
        }
    }
    ASSERT_EQ(chosen.size(), 12);
    updateMediaWinCon->updateDownloadSummary();
    int mediaRequests = 0;
    media.setHandler([&](const HttpTestRequest &request) {
        // A marker file whose bytes are the ones its record's digest names (the fixture's digest is that of the
        // file name): without it the media file would wait.
        if (request.path().endsWith(".xml")) {
            const QByteArray path = request.path();
            const QByteArray name = QByteArray::fromPercentEncoding(path.mid(path.lastIndexOf('/') + 1));
            return HttpTestResponse::ok(name.left(name.size() - 4));
        }
        const MediaFileRepPtr &rep = chosen[std::min<qsizetype>(mediaRequests++, 1)];
        HttpTestResponse response = HttpTestResponse::ok(QByteArray(qsizetype(rep->fileSize()), 'v'));
        if (mediaRequests > 1) {
            response.chunkSize = int(rep->fileSize() * 43 / 100);
            response.chunkDelayMs = 600000;
        }
        return response;
    });
    updateMediaWinCon->start();
    ASSERT_TRUE(WaitUntil([&] {
        return mediaRequests == 2 && progressWinCon->indicator()->doubleValue() > 0
               && !progressWinCon->sourceLbl()->text().isEmpty();
    }, 30000));
    Shoot(&window, QStringLiteral("update-window"));
    Shoot(&progress, QStringLiteral("progress-window"));
    updateMediaWinCon->cancelAll();

    // The password window with a password half typed, then the preferences.
    app.showBaseSettings();
    QTest::keyClicks(Outlet<QLineEdit>(&password, "mPasswordFld"), QStringLiteral("47"));
    Shoot(&password, QStringLiteral("password-window"));
    QTest::keyClicks(Outlet<QLineEdit>(&password, "mPasswordFld"), QStringLiteral("18"));
    QTest::keyClick(Outlet<QLineEdit>(&password, "mPasswordFld"), Qt::Key_Return);
    ASSERT_TRUE(preferences.isVisible());
    Shoot(&preferences, QStringLiteral("preferences-window"));
    updateMediaWinCon->cancelAll();
}
