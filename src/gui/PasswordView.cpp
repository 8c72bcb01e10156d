/*
 * Binds the password form to its controller, which receives ok and cancel and whose show requests
 * move the focus.
 */
#include "PasswordView.h"

#include "PasswordWinCon.h"
#include "ViewBindings.h"
#include "ui_Password.h"

PasswordView::PasswordView(PasswordWinCon *winCon, QWidget *parent)
    : QDialog(parent), mWinCon(winCon), mUi(std::make_unique<Ui::Password>())
{
    mUi->setupUi(this);
    setFixedHeight(sizeHint().height());
    BindLineEdit(mUi->mPasswordFld, &winCon->passwordFld());
    // Each opening starts with the field focused.
    connect(winCon, &WindowController::showRequested, this, [this] { mUi->mPasswordFld->setFocus(); });
    AttachWindow(this, winCon);
}

PasswordView::~PasswordView() = default;

void PasswordView::ok() { mWinCon->ok(); }

void PasswordView::cancel() { mWinCon->cancel(); }

// While the controller is visible, dismissing the dialog counts as its cancel; QDialog's own
// handling is used only once the controller is no longer visible.
void PasswordView::reject()
{
    if (mWinCon->isVisible())
        mWinCon->cancel();
    else
        QDialog::reject();
}
