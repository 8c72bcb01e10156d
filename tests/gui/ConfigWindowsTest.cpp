// The password and preferences windows driven on screen over the real managers: the lock, saving with its
// authorization request (captured by a UDP peer on loopback), the system-type table and the language rule.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>

#include "Alert.h"
#include "App.h"
#include "AuthorizationInfo.h"
#include "Distributor.h"
#include "GuiTestSupport.h"
#include "LanguageMgr.h"
#include "PasswordView.h"
#include "PasswordWinCon.h"
#include "PreferencesView.h"
#include "PreferencesWinCon.h"
#include "SystemConfig.h"
#include "TestSupport.h"

namespace {
// Builds a minimal language list with one object per pair, in the order given; tests rely on that
// order when they look up a language by position. Names and abbreviations are inserted without XML
// escaping, so pass text free of characters such as & or <.
QByteArray LanguagesXML(const QList<std::pair<QString, QString>> &languages)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<rootElement>\n  <languages>\n";
    for (const auto &[name, abbrev] : languages)
        xml += "    <object><class>Language</class><name>" + name.toUtf8() + "</name><abbrev>" + abbrev.toUtf8()
               + "</abbrev></object>\n";
    return xml + "  </languages>\n</rootElement>\n";
}

// The member names and values of a packed flat object, in order.
QList<std::pair<QString, QString>> Members(const QByteArray &packed)
{
    // Matches are appended in the order they stand in the text, so callers can address members by
    // position and compare whole lists, order included.
    QList<std::pair<QString, QString>> members;
    // A member must begin on its own line, after CR LF and a tab. Its value is either a quoted
    // string, which ends at the next quote, or the bare rest of the line. The opening brace has no
    // such prefix and is passed over.
    static const QRegularExpression member(QStringLiteral("\r\n\t\"([^\"]*)\" : (\"[^\"]*\"|[^\r\n]*)"));
    auto it = member.globalMatch(QString::fromUtf8(packed));
    while (it.hasNext()) {
        auto m = it.next();
        QString value = m.captured(2);
        // Only quoted values lose their first and last character: "ASL" with its quotes has 5
        // characters, so mid(1, 3) leaves ASL, and a bare pair of quotes leaves an empty string.
        // Spaces inside the quotes survive, which matters for padded values such as "KH  ".
        if (value.startsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        members.append({m.captured(1), value});
    }
    return members;
}

// Each test gets its own loopback peer, library directory, App and pair of views. A test operates
// the widgets, then checks the result in two places: the managers, reached through global
// pointers, and the datagrams the peer received. SetUp leaves the program configured as KH with
// ASL, so the tests describe their changes relative to that state.
class ConfigWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, so the socket must be bound before its port is
        // copied into the settings below.
        ASSERT_TRUE(mPeer.bind(QHostAddress::LocalHost, 0));
        mEnv.settings().distributionHost = QStringLiteral("127.0.0.1");
        mEnv.settings().distributionPort = mPeer.localPort();
        mLib = mEnv.path(QStringLiteral("library"));
        // The two lists differ on purpose: KH has two languages, AH has a third, DVL, between
        // them. A test can therefore tell from the count or from the second entry which file was
        // loaded.
        ASSERT_TRUE(WriteFile(mLib + QStringLiteral("/KH/Languages.xml"),
                              LanguagesXML({{QStringLiteral("American SL"), QStringLiteral("ASL")},
                                            {QStringLiteral("Lanvek SL"), QStringLiteral("LVK")}})));
        ASSERT_TRUE(WriteFile(mLib + QStringLiteral("/AH/Languages.xml"),
                              LanguagesXML({{QStringLiteral("American SL"), QStringLiteral("ASL")},
                                            {QStringLiteral("Dorvel SL"), QStringLiteral("DVL")},
                                            {QStringLiteral("Lanvek SL"), QStringLiteral("LVK")}})));
        // The App comes after the settings and library files are in place, and before configure()
        // and the views, which use the global managers and window controllers.
        mApp = std::make_unique<App>();
        configure(kSystemTypeKH, QStringLiteral("ASL"));
        mPasswordView = std::make_unique<PasswordView>(passwordWinCon);
        mPreferencesView = std::make_unique<PreferencesView>(preferencesWinCon);

        // A queued request makes the client resolve the server's address; the peer then knows it too.
        distributor->checkIn();
        // The check-in stays in mDatagrams, but searches go by message type, so it does not
        // disturb the counting of authorization requests.
        ASSERT_TRUE(WaitUntil([this] { return !received(QStringLiteral("checkIn")).isEmpty(); }));
    }

    void TearDown() override
    {
        // The views go before the App, the reverse of SetUp, so that neither view outlives it.
        mPreferencesView.reset();
        mPasswordView.reset();
        mApp.reset();
    }

    // Can be called again within a test to replace the initial configuration, as long as the
    // preferences window has not been opened yet, because its fields are filled only once. The
    // ASSERT inside leaves only this helper; the calling test carries on after a failure.
    void configure(uint32_t type, const QString &language)
    {
        systemConfig->setBaseDir(mLib);
        systemConfig->setSystemType(type);
        systemConfig->setLanguageAbbrev(language);
        // Runs after the three setters because the system directory depends on base directory,
        // type and language together.
        systemConfig->setupSystemDir();
        ASSERT_TRUE(systemConfig->ok());
        // Saving at once leaves neither manager touched, the starting state that the test of an
        // unchanged save checks before it clicks.
        systemConfig->save();
        authorizationInfo->save();
    }

    // Datagrams of that message type received so far.
    QList<QByteArray> received(const QString &msgType)
    {
        // Moves everything waiting on the socket into mDatagrams, which is never emptied during a
        // test. The result is therefore cumulative: a second call returns the earlier matches
        // again, with new ones at the end.
        while (mPeer.hasPendingDatagrams()) {
            QByteArray datagram(int(mPeer.pendingDatagramSize()), '\0');
            mPeer.readDatagram(datagram.data(), datagram.size());
            mDatagrams.append(datagram);
        }
        QList<QByteArray> found;
        for (const QByteArray &d : mDatagrams) {
            const auto members = Members(d);
            // The type is taken from the first member's value, whatever its name, so this depends
            // on msgType leading each message. Datagrams without a recognisable member are
            // skipped.
            if (!members.isEmpty() && members.front().second == msgType)
                found.append(d);
        }
        return found;
    }

    // Lifts the lock directly, so tests of the preferences need not type a password first.
    void openPreferences()
    {
        passwordWinCon->setLocked(false);
        mApp->showBaseSettings();
        ASSERT_TRUE(mPreferencesView->isVisible());
    }

    void clickSave()
    {
        auto *box = Outlet<QDialogButtonBox>(mPreferencesView.get(), "mButtonBox");
        QTest::mouseClick(box->button(QDialogButtonBox::Save), Qt::LeftButton);
    }

    // The one authorization request sent after the last call.
    QList<std::pair<QString, QString>> authorizationRequest()
    {
        // Since received() is cumulative, a new request shows only as a count above the number
        // already seen. With one seen earlier, the wait ends at two.
        const int before = mRequestsSeen;
        EXPECT_TRUE(WaitUntil([&] { return received(QStringLiteral("authorizationRequest")).size() > before; }));
        // The wait ends with the first new request; this extra time lets a second one arrive, so
        // that the exact count below would expose a duplicate.
        Spin(50);
        const QList<QByteArray> requests = received(QStringLiteral("authorizationRequest"));
        EXPECT_EQ(requests.size(), before + 1);
        mRequestsSeen = int(requests.size());
        // If nothing arrived the list is empty, so callers check the size, or use value(), before
        // indexing. A function returning a value cannot use ASSERT, hence the EXPECTs above.
        return requests.isEmpty() ? QList<std::pair<QString, QString>>() : Members(requests.back());
    }

    // Declared first and so destroyed last, after the views, the App and the socket.
    TestEnv mEnv;
    AlertRecorder mAlerts;
    QUdpSocket mPeer;
    QList<QByteArray> mDatagrams;
    int mRequestsSeen = 0;
    QString mLib;
    std::unique_ptr<App> mApp;
    std::unique_ptr<PasswordView> mPasswordView;
    std::unique_ptr<PreferencesView> mPreferencesView;
};
}

TEST_F(ConfigWindows, BaseSettingsOpenThePreferencesBehindTheLock)
{
    auto *field = Outlet<QLineEdit>(mPasswordView.get(), "mPasswordFld");
    mApp->showBaseSettings();
    EXPECT_TRUE(mPasswordView->isVisible());
    EXPECT_FALSE(mPreferencesView->isVisible());
    // One digit off the accepted 4718, so the window behind the lock must stay closed.
    QTest::keyClicks(field, QStringLiteral("4719"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(mPreferencesView->isVisible());

    mApp->showBaseSettings();
    // Typed keys are added to what the field holds. Acceptance here also shows that the earlier
    // wrong entry was gone, as 47194718 would not match.
    QTest::keyClicks(field, QStringLiteral("4718"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(mPasswordView->isVisible());
    EXPECT_TRUE(mPreferencesView->isVisible());
    EXPECT_EQ(mPreferencesView->windowTitle(), QStringLiteral("Base Settings"));

    // Escape closes without saving; the second opening does not ask.
    QTest::keyClick(mPreferencesView.get(), Qt::Key_Escape);
    EXPECT_FALSE(mPreferencesView->isVisible());
    EXPECT_TRUE(received(QStringLiteral("authorizationRequest")).isEmpty());
    mApp->showBaseSettings();
    EXPECT_FALSE(mPasswordView->isVisible());
    EXPECT_TRUE(mPreferencesView->isVisible());
}

TEST_F(ConfigWindows, FilledOnceFromTheSettings)
{
    // Set before the first opening, since that is when the fields take their values.
    authorizationInfo->setCongregationName(QStringLiteral("Riverside"));
    authorizationInfo->setCity(QStringLiteral("Marrowby"));
    openPreferences();
    EXPECT_EQ(Outlet<QComboBox>(mPreferencesView.get(), "mSystemTypePopUp")->currentIndex(), 1);
    EXPECT_EQ(Outlet<QComboBox>(mPreferencesView.get(), "mLanguagesView")->currentText(), QStringLiteral("American SL"));
    EXPECT_EQ(Outlet<QLineEdit>(mPreferencesView.get(), "mBaseDirFld")->text(), mLib);
    EXPECT_EQ(Outlet<QLineEdit>(mPreferencesView.get(), "mCongregationNameFld")->text(), QStringLiteral("Riverside"));
    EXPECT_EQ(Outlet<QLineEdit>(mPreferencesView.get(), "mCityFld")->text(), QStringLiteral("Marrowby"));
    EXPECT_EQ(Outlet<QLineEdit>(mPreferencesView.get(), "mPasswordFld")->echoMode(), QLineEdit::Password);

    // Edited and closed without saving: nothing applied, and the next opening shows the edit.
    QTest::keyClicks(Outlet<QLineEdit>(mPreferencesView.get(), "mCityFld"), QStringLiteral(" North"));
    QTest::keyClick(mPreferencesView.get(), Qt::Key_Escape);
    EXPECT_EQ(authorizationInfo->city(), QStringLiteral("Marrowby"));
    // Changing the stored city while the window is closed separates the two possible sources: a
    // refill would show Elsewhere, whereas the kept edit shows Marrowby North.
    authorizationInfo->setCity(QStringLiteral("Elsewhere"));
    mApp->showBaseSettings();
    EXPECT_EQ(Outlet<QLineEdit>(mPreferencesView.get(), "mCityFld")->text(), QStringLiteral("Marrowby North"));
}

TEST_F(ConfigWindows, SavingWithoutChangesSendsOneRequestAndTouchesBothFiles)
{
    openPreferences();
    EXPECT_FALSE(systemConfig->isTouched());
    EXPECT_FALSE(authorizationInfo->isTouched());
    const QString systemDir = systemConfig->systemDir();
    clickSave();
    EXPECT_FALSE(mPreferencesView->isVisible());
    EXPECT_TRUE(systemConfig->isTouched());
    EXPECT_TRUE(authorizationInfo->isTouched());
    // With type and base directory unchanged, saving must lead back to the same directory.
    EXPECT_EQ(systemConfig->systemDir(), systemDir);

    const QString empty;
    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("msgType"), QStringLiteral("authorizationRequest")},
        {QStringLiteral("uuid"), QStringLiteral("02:00:00:00:00:01")},
        {QStringLiteral("congregationName"), empty}, {QStringLiteral("systemName"), empty},
        {QStringLiteral("city"), empty}, {QStringLiteral("state"), empty}, {QStringLiteral("country"), empty},
        {QStringLiteral("coordinatorName"), empty}, {QStringLiteral("coordinatorEmail"), empty},
        {QStringLiteral("coordinatorPhone"), empty}, {QStringLiteral("sysAdminName"), empty},
        {QStringLiteral("sysAdminEmail"), empty}, {QStringLiteral("sysAdminPhone"), empty},
        {QStringLiteral("notes"), empty}, {QStringLiteral("systemType"), QStringLiteral("KH  ")},
        {QStringLiteral("languageAbbrev"), QStringLiteral("ASL")}};
    // Compares all 16 members including their order. The null QString used for the blanks equals
    // an empty one under ==, so this does not distinguish the two.
    EXPECT_EQ(authorizationRequest(), expected);

    // Both files are written by the deferred save; the fields saved empty are empty, not missing.
    EXPECT_TRUE(WaitUntil([] { return !systemConfig->isTouched() && !authorizationInfo->isTouched(); }));
    EXPECT_TRUE(QFileInfo::exists(mEnv.supportDir() + QStringLiteral("/AuthorizationInfo.xml")));
    EXPECT_EQ(authorizationInfo->congregationName(), QStringLiteral(""));
    // Needed besides the comparison above, because Qt's == treats null and empty strings as equal.
    EXPECT_FALSE(authorizationInfo->congregationName().isNull());
}

TEST_F(ConfigWindows, IdentificationAndNewPasswordAreSaved)
{
    openPreferences();
    // The factory password is in use: the window says so, once.
    QLabel *note = Outlet<QLabel>(mPreferencesView.get(), "mPasswordNoteFld");
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QStringLiteral("factory password"))) << note->text().toStdString();
    QTest::keyClicks(Outlet<QLineEdit>(mPreferencesView.get(), "mCongregationNameFld"), QStringLiteral("Riverside"));
    QTest::keyClicks(Outlet<QLineEdit>(mPreferencesView.get(), "mSystemNameFld"), QStringLiteral("Hall A"));
    QTest::keyClicks(Outlet<QLineEdit>(mPreferencesView.get(), "mContactEmailFld"), QStringLiteral("av@example.org"));
    // The quotes put characters into the request that the packed format itself uses; the count of
    // 16 members is checked further down.
    QTest::keyClicks(Outlet<QPlainTextEdit>(mPreferencesView.get(), "mNotesFld"), QStringLiteral("Two \"quoted\" lines"));
    QTest::keyClicks(Outlet<QLineEdit>(mPreferencesView.get(), "mPasswordFld"), QStringLiteral("n3w-Secret"));
    // One typo in the second field: nothing is applied, the window stays and says why.
    QLineEdit *again = Outlet<QLineEdit>(mPreferencesView.get(), "mPasswordAgainFld");
    QTest::keyClicks(again, QStringLiteral("n3w-Secert"));
    QTest::keyClick(Outlet<QLineEdit>(mPreferencesView.get(), "mCountryFld"), Qt::Key_Return);
    EXPECT_TRUE(mPreferencesView->isVisible());
    EXPECT_TRUE(note->text().startsWith(QStringLiteral("The two new passwords differ"))) << note->text().toStdString();
    EXPECT_TRUE(again->text().isEmpty());
    // Still null, so the refused save held back the identification fields too, not just the
    // password.
    EXPECT_TRUE(authorizationInfo->congregationName().isNull());
    EXPECT_TRUE(systemConfig->checkPassword(QStringLiteral("4718")));
    EXPECT_TRUE(systemConfig->usesFactoryPassword());
    // Only the second field is retyped: the refusal cleared it but left the first entry in place.
    QTest::keyClicks(again, QStringLiteral("n3w-Secret"));
    // Return in a line field saves.
    QTest::keyClick(Outlet<QLineEdit>(mPreferencesView.get(), "mCountryFld"), Qt::Key_Return);
    EXPECT_FALSE(mPreferencesView->isVisible());
    EXPECT_FALSE(systemConfig->usesFactoryPassword());
    // Opened again, the window no longer asks for a new password.
    preferencesWinCon->showWindow();
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(Outlet<QLineEdit>(mPreferencesView.get(), "mPasswordFld")->text().isEmpty());
    preferencesWinCon->close();

    EXPECT_EQ(authorizationInfo->congregationName(), QStringLiteral("Riverside"));
    EXPECT_EQ(authorizationInfo->systemName(), QStringLiteral("Hall A"));
    EXPECT_EQ(authorizationInfo->contactEmail(), QStringLiteral("av@example.org"));
    EXPECT_TRUE(systemConfig->checkPassword(QStringLiteral("n3w-Secret")));
    EXPECT_FALSE(systemConfig->checkPassword(QStringLiteral("4718")));
    // Expects exactly one request since the test began, which also proves that the refused save
    // sent none.
    const auto request = authorizationRequest();
    ASSERT_EQ(request.size(), 16);
    // Positions follow the request's fixed order: 2 is congregationName, 3 systemName and 8
    // coordinatorEmail, which carries the contact e-mail.
    EXPECT_EQ(request[2].second, QStringLiteral("Riverside"));
    EXPECT_EQ(request[3].second, QStringLiteral("Hall A"));
    EXPECT_EQ(request[8], std::make_pair(QStringLiteral("coordinatorEmail"), QStringLiteral("av@example.org")));
    // The password goes nowhere near the request.
    for (const auto &member : request)
        EXPECT_FALSE(member.second.contains(QStringLiteral("n3w-Secret")));
}

TEST_F(ConfigWindows, TypeChangeLaysOutTheNewSystemDirectory)
{
    openPreferences();
    auto *type = Outlet<QComboBox>(mPreferencesView.get(), "mSystemTypePopUp");
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Down); // KH -> AH
    ASSERT_EQ(type->currentIndex(), 2);
    clickSave();
    EXPECT_EQ(systemConfig->systemType(), kSystemTypeAH);
    EXPECT_EQ(systemConfig->systemDir(), mLib + QStringLiteral("/AH"));
    EXPECT_EQ(systemConfig->databasesDir(), mLib + QStringLiteral("/AH/ASL/Databases"));
    ASSERT_EQ(languageMgr->languages().size(), 3);
    // DVL appears only in the AH list, so finding it second shows that the list was reloaded from
    // the new directory.
    EXPECT_EQ(languageMgr->languages()[1]->abbrev(), QStringLiteral("DVL"));
    const auto request = authorizationRequest();
    ASSERT_EQ(request.size(), 16);
    EXPECT_EQ(request[14], std::make_pair(QStringLiteral("systemType"), QStringLiteral("AH  ")));
    EXPECT_EQ(request[15], std::make_pair(QStringLiteral("languageAbbrev"), QStringLiteral("ASL")));
    // The language list follows the reload.
    EXPECT_EQ(Outlet<QComboBox>(mPreferencesView.get(), "mLanguagesView")->count(), 3);
}

TEST_F(ConfigWindows, TypeAndLanguageTogetherUseThePreviousLanguage)
{
    openPreferences();
    // Selects DC, for which no language file was written. Nothing is applied until the save, so
    // the language box still offers the KH list.
    Outlet<QComboBox>(mPreferencesView.get(), "mSystemTypePopUp")->setCurrentIndex(3);
    auto *languages = Outlet<QComboBox>(mPreferencesView.get(), "mLanguagesView");
    languages->setFocus();
    QTest::keyClick(languages, Qt::Key_Down); // ASL -> LVK
    ASSERT_EQ(languages->currentText(), QStringLiteral("Lanvek SL"));
    clickSave();
    EXPECT_EQ(systemConfig->systemDir(), mLib + QStringLiteral("/DC"));
    // The directory is laid out with ASL even though LVK is stored by the same save; the request
    // below carries ASL as well.
    EXPECT_EQ(systemConfig->databasesDir(), mLib + QStringLiteral("/DC/ASL/Databases"));
    EXPECT_EQ(systemConfig->languageAbbrev(), QStringLiteral("LVK"));
    const auto request = authorizationRequest();
    ASSERT_EQ(request.size(), 16);
    EXPECT_EQ(request[14].second, QStringLiteral("DC  "));
    EXPECT_EQ(request[15].second, QStringLiteral("ASL"));
}

TEST_F(ConfigWindows, SystemTypeTable)
{
    const struct {
        uint32_t stored;
        int index;
    } shown[] = {{0, 0}, {kSystemTypePersonal, 0}, {0x41424344, 0}, {kSystemTypeKH, 1}, {kSystemTypeAH, 2},
                 {kSystemTypeDC, 3}};
    // Any stored value outside the named types, including 0, falls back to the first entry.
    for (const auto &c : shown)
        EXPECT_EQ(IndexForSystemType(c.stored), c.index) << std::hex << c.stored;
    const struct {
        int index;
        uint32_t saved;
    } saved[] = {{-1, kSystemTypePersonal}, {0, kSystemTypePersonal}, {1, kSystemTypeKH}, {2, kSystemTypeAH},
                 {3, kSystemTypeDC}, {4, kSystemTypePersonal}};
    // Both no selection (-1) and an index past the end (4) give Personal. The two mappings are not
    // exact inverses: a stored 0 shows index 0, which saves as Personal.
    for (const auto &c : saved)
        EXPECT_EQ(SystemTypeForIndex(c.index), c.saved) << c.index;
}

TEST_F(ConfigWindows, FirstStartTypeAndMissingLanguage)
{
    // A stored type of 0 shows Personal and saving it counts as a change; a configured language missing
    // from the list selects nothing and stays.
    ASSERT_TRUE(WriteFile(mLib + QStringLiteral("/Unknown System/Languages.xml"),
                          LanguagesXML({{QStringLiteral("American SL"), QStringLiteral("ASL")}})));
    // Replaces the KH setup before the window first opens. The language file for type 0 has to
    // exist by now, and BVS is deliberately absent from it.
    configure(0, QStringLiteral("BVS"));
    openPreferences();
    EXPECT_EQ(Outlet<QComboBox>(mPreferencesView.get(), "mSystemTypePopUp")->currentIndex(), 0);
    EXPECT_EQ(Outlet<QComboBox>(mPreferencesView.get(), "mLanguagesView")->currentIndex(), -1);
    clickSave();
    EXPECT_EQ(systemConfig->systemType(), kSystemTypePersonal);
    EXPECT_EQ(systemConfig->systemDir(), mLib + QStringLiteral("/Personal"));
    EXPECT_EQ(systemConfig->languageAbbrev(), QStringLiteral("BVS"));
    // value(14) yields an empty pair when the list is too short, so a request that never came
    // fails the comparison instead of reading out of range.
    EXPECT_EQ(authorizationRequest().value(14).second, QStringLiteral("Pers"));
}
