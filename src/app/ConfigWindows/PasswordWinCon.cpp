#include "PasswordWinCon.h"

#include "SystemConfig.h"

PasswordWinCon *passwordWinCon = nullptr;

PasswordWinCon::PasswordWinCon() : WindowController(QStringLiteral("Password"))
{
    passwordWinCon = this;
}

PasswordWinCon::~PasswordWinCon()
{
    if (passwordWinCon == this)
        passwordWinCon = nullptr;
}

void PasswordWinCon::show() { showWindow(); }

void PasswordWinCon::checkLock(WindowController *winCon)
{
    if (mLocked) {
        mWinCon = winCon;
        show();
    } else if (winCon) {
        winCon->showWindow();
    }
}

void PasswordWinCon::ok()
{
    close();
    // A wrong password says nothing: the window closes and the lock stays.
    if (systemConfig && systemConfig->checkPassword(mPasswordFld.stringValue())) {
        mLocked = false;
        if (mWinCon)
            mWinCon->showWindow();
    }
    mPasswordFld.setText(QString());
    mWinCon = nullptr;
}

void PasswordWinCon::cancel()
{
    close();
    mPasswordFld.setText(QString());
    mWinCon = nullptr;
}
