// Alerts as modal message boxes.
#pragma once

#include "Alert.h"

class MessageBoxAlertPresenter : public AlertPresenter
{
public:
    void showAlert(const AlertRecord &alert) override;
};
