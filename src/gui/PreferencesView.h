// The preferences window on screen, over PreferencesWinCon.
#pragma once

#include <QDialog>
#include <memory>

class PreferencesWinCon;
namespace Ui {
class Preferences;
}

class PreferencesView : public QDialog
{
    Q_OBJECT
public:
    explicit PreferencesView(PreferencesWinCon *winCon, QWidget *parent = nullptr);
    ~PreferencesView() override;

    Ui::Preferences &ui() { return *mUi; }

public Q_SLOTS:
    void save();
    // Lets the user pick the base directory instead of typing it.
    void chooseBaseDir();
    // Cancel, Escape and the window's close button: closes without applying anything.
    void reject() override;

private:
    void selectLanguageFromController();

    PreferencesWinCon *mWinCon;
    std::unique_ptr<Ui::Preferences> mUi;
};
