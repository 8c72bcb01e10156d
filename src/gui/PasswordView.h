// The password window on screen, over PasswordWinCon.
#pragma once

#include <QDialog>
#include <memory>

class PasswordWinCon;
namespace Ui {
class Password;
}

class PasswordView : public QDialog
{
    Q_OBJECT
public:
    explicit PasswordView(PasswordWinCon *winCon, QWidget *parent = nullptr);
    ~PasswordView() override;

    Ui::Password &ui() { return *mUi; }

public Q_SLOTS:
    void ok();
    void cancel();
    // Escape and the window's close button.
    void reject() override;

private:
    PasswordWinCon *mWinCon;
    std::unique_ptr<Ui::Password> mUi;
};
