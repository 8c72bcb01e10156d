/*
 * Shows an alert as a modal message box with a single button and returns only when the user has
 * closed it; styles other than critical and warning get the information icon.
 */
#include "MessageBoxAlertPresenter.h"

#include <QMessageBox>

void MessageBoxAlertPresenter::showAlert(const AlertRecord &alert)
{
    QMessageBox box;
    box.setIcon(alert.style == AlertStyle::Critical  ? QMessageBox::Critical
                : alert.style == AlertStyle::Warning ? QMessageBox::Warning
                                                     : QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Zelvo Media Updater"));
    box.setText(alert.message);
    box.setInformativeText(alert.info);
    box.addButton(alert.button, QMessageBox::AcceptRole);
    box.exec();
}
