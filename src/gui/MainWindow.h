// The main window: the media update window with the program's main menu.
#pragma once

#include <QMainWindow>
#include <memory>

class QSystemTrayIcon;
class UpdateMediaView;
class UpdateMediaWinCon;
namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(UpdateMediaWinCon *winCon, QWidget *parent = nullptr);
    ~MainWindow() override;

    Ui::MainWindow &ui() { return *mUi; }
    UpdateMediaView *updateView() const { return mUpdateView; }
    // The main menu (the menu bar).
    QMenuBar *mainMenu() const;
    // An icon in the system tray with the commands that bring the windows back; false when the desktop
    // has no tray.
    bool installTrayIcon();
    // Tells the desktop how an update that ended while this window was hidden left the library: through
    // the tray icon, else the desktop's notification service; nothing when all went well.
    void notifyIfUnattended();
    // The last notification shown (title and text), for the record.
    QString lastNotice() const { return mLastNotice; }

public Q_SLOTS:
    void quit();
    void showBaseSettings();
    // Shows the update window again after it was closed.
    void showUpdateWindow();
    void about();

Q_SIGNALS:
    // The user closed the window (the controller has stopped its work and cleared its lists).
    void closedByUser();
    // A desktop notification was shown.
    void noticeShown(const QString &title, const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    UpdateMediaWinCon *mWinCon;
    std::unique_ptr<Ui::MainWindow> mUi;
    UpdateMediaView *mUpdateView;
    QSystemTrayIcon *mTrayIcon = nullptr;
    QString mLastNotice;
};
