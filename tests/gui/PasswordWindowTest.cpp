// The password window on screen over the real configuration: the lock in front of a guarded window.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Alert.h"
#include "App.h"
#include "GuiTestSupport.h"
#include "PasswordView.h"
#include "PasswordWinCon.h"
#include "SystemConfig.h"
#include "TestSupport.h"

namespace {
// Types passwords into a real PasswordView and checks whether the window behind the lock opens.
// The fixture binds the view to the global passwordWinCon, and checkLock() hands that controller
// the window to guard. While locked it shows the password view, and it goes straight to the
// guarded window once the right password has been given. After each attempt the tests look at both
// windows, the lock, the emptied field and the remembered window controller.
class GuardedWinCon : public WindowController
{
public:
    GuardedWinCon() : WindowController(QStringLiteral("Guarded")) {}
};

class PasswordWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mView = std::make_unique<PasswordView>(passwordWinCon);
        mField = Outlet<QLineEdit>(mView.get(), "mPasswordFld");
    }
    void TearDown() override { mView.reset(); }

    void enter(const QString &password, Qt::Key key = Qt::Key_Return)
    {
        // Each call asks for the window again, so a test can make several attempts in a row. A
        // failed assertion here leaves only this helper, not the test that called it.
        passwordWinCon->checkLock(&mGuarded);
        ASSERT_TRUE(mView->isVisible());
        QTest::keyClicks(mField, password);
        QTest::keyClick(mField, key);
    }

    TestEnv mEnv;
    AlertRecorder mAlerts;
    // Constructed before SetUp() runs, which already needs passwordWinCon for the view.
    App mApp;
    GuardedWinCon mGuarded;
    std::unique_ptr<PasswordView> mView;
    QLineEdit *mField = nullptr;
};
}

TEST_F(PasswordWindow, TheFieldHidesWhatIsTyped)
{
    EXPECT_EQ(mField->echoMode(), QLineEdit::Password);
    EXPECT_EQ(mView->windowTitle(), QStringLiteral("Configuration Password"));
    EXPECT_TRUE(passwordWinCon->locked());
}

TEST_F(PasswordWindow, WrongPasswordsCloseSilentlyAndKeepTheLock)
{
    // Wrong, wrong letter case, empty, and the right one with something after it.
    systemConfig->setPassword(QStringLiteral("Kandro"));
    // The last entry is the right password cut short by one letter, so a matching beginning is not
    // enough either.
    for (const QString &wrong : {QStringLiteral("4718"), QStringLiteral("kandro"), QString(), QStringLiteral("Kandro "),
                                 QStringLiteral("Kandr")}) {
        enter(wrong);
        EXPECT_FALSE(mView->isVisible()) << wrong.toStdString();
        EXPECT_FALSE(mGuarded.isVisible()) << wrong.toStdString();
        EXPECT_TRUE(passwordWinCon->locked());
        EXPECT_EQ(mField->text(), QString());
        EXPECT_EQ(passwordWinCon->winCon(), nullptr);
    }
    EXPECT_TRUE(mAlerts.alerts().isEmpty());
}

TEST_F(PasswordWindow, EscapeAndCancelForgetTheWindow)
{
    // This is the password that opens the window in the next test, so it is Escape that keeps the
    // window shut here and not a wrong entry.
    enter(QStringLiteral("4718"), Qt::Key_Escape);
    EXPECT_FALSE(mView->isVisible());
    EXPECT_FALSE(mGuarded.isVisible());
    EXPECT_TRUE(passwordWinCon->locked());
    EXPECT_EQ(mField->text(), QString());
    EXPECT_EQ(passwordWinCon->winCon(), nullptr);

    passwordWinCon->checkLock(&mGuarded);
    QTest::keyClicks(mField, QStringLiteral("4718"));
    QTest::mouseClick(Outlet<QDialogButtonBox>(mView.get(), "mButtonBox")->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    EXPECT_FALSE(mView->isVisible());
    EXPECT_FALSE(mGuarded.isVisible());
    EXPECT_TRUE(passwordWinCon->locked());
}

TEST_F(PasswordWindow, TheRightPasswordOpensTheWindowAndLaterOpeningsDoNotAsk)
{
    // The factory default of the deployment.
    passwordWinCon->checkLock(&mGuarded);
    QTest::keyClicks(mField, QStringLiteral("4718"));
    QTest::mouseClick(Outlet<QDialogButtonBox>(mView.get(), "mButtonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(mView->isVisible());
    EXPECT_TRUE(mGuarded.isVisible());
    EXPECT_FALSE(passwordWinCon->locked());
    EXPECT_EQ(mField->text(), QString());

    // Closed first, so that its being visible again can only come from the second checkLock().
    mGuarded.close();
    passwordWinCon->checkLock(&mGuarded);
    EXPECT_FALSE(mView->isVisible());
    EXPECT_TRUE(mGuarded.isVisible());
}
