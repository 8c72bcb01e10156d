// Alerts as modal message boxes.
#pragma once

#include "Alert.h"

class QMessageBox;

class MessageBoxAlertPresenter : public AlertPresenter
{
public:
    void showAlert(const AlertRecord &alert) override;
    // Fills the box with the alert: each line of its text a paragraph of its own.
    static void Fill(QMessageBox &box, const AlertRecord &alert);
};
