// The password window that guards the preferences: until the configuration password has been entered once
// in this run, opening a guarded window asks for it first.
#pragma once

#include <QPointer>

#include "WindowController.h"

class PasswordWinCon : public WindowController
{
    Q_OBJECT
public:
    // Loads the "Password" window lazily; locked; sets passwordWinCon.
    PasswordWinCon();
    ~PasswordWinCon() override;

    // Brings the password window up.
    void show();
    // The guarded way to open a window: asks for the password first while locked.
    void checkLock(WindowController *winCon);
    // The two buttons of the password window.
    Q_INVOKABLE void ok();
    Q_INVOKABLE void cancel();

    bool locked() const { return mLocked; }
    void setLocked(bool locked) { mLocked = locked; }
    WindowController *winCon() const { return mWinCon; }
    void setWinCon(WindowController *winCon) { mWinCon = winCon; }

    // What is typed into the password field; the view hides it.
    TextField &passwordFld() { return mPasswordFld; }

private:
    bool mLocked = true;
    QPointer<WindowController> mWinCon;
    TextField mPasswordFld;
};

extern PasswordWinCon *passwordWinCon;
