/*
 * Puts the update view and the menus in one window and leaves the work to the controller: menu
 * commands go to the view, showing and closing go to the controller. When the controller reports a
 * recorded update, the window may show a desktop notice, through the tray icon if
 * installTrayIcon() has made one, otherwise over D-Bus where that is built in.
 */
#include "MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#ifdef ZELVO_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

#include "App.h"
#include "LastUpdateRep.h"
#include "PaintPacer.h"
#include "UpdateMediaView.h"
#include "UpdateMediaWinCon.h"
#include "ViewBindings.h"
#include "WindowController.h"
#include "ui_MainWindow.h"

// winCon must not be null, as its buttons are used here. The window keeps a plain pointer and does
// not own it.
MainWindow::MainWindow(UpdateMediaWinCon *winCon, QWidget *parent)
    : QMainWindow(parent), mWinCon(winCon), mUi(std::make_unique<Ui::MainWindow>())
{
    mUi->setupUi(this);
    mUpdateView = new UpdateMediaView(winCon, this);
    setCentralWidget(mUpdateView);
    // The view has replaced the form's own central widget. The pointer is cleared because ui()
    // still exposes it.
    delete mUi->mCentralWidget;
    mUi->mCentralWidget = nullptr;

    // The menu's Check and Start do what the buttons do, and only when the buttons may be used.
    connect(mUi->mCheckAction, &QAction::triggered, mUpdateView, &UpdateMediaView::check);
    connect(mUi->mStartAction, &QAction::triggered, mUpdateView, &UpdateMediaView::start);
    // The state is copied once by hand, because enabledChanged reports only later changes.
    auto follow = [](QAction *action, Button *button) {
        action->setEnabled(button->isEnabled());
        connect(button, &Button::enabledChanged, action, &QAction::setEnabled);
    };
    follow(mUi->mCheckAction, winCon->checkBtn());
    follow(mUi->mStartAction, winCon->startBtn());
    mUi->mUpdateMenu->addActions(mUpdateView->chooseActions());
    // During a run the window (the progress panel in it too) lays out and paints at most every
    // PaintPacer::kIntervalMs; the user's scrolling at other times keeps the screen's pace.
    new PaintPacer(this, [winCon] { return winCon->isDownloading(); });

    // Never larger than the screen it opens on.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // Each dimension is limited separately: with 1000 x 700 available, room is 920 x 644, and
        // a window of 800 x 700 becomes 800 x 644.
        const QSize room = screen->availableSize() * 0.92;
        resize(size().boundedTo(room));
    }
    AttachWindow(this, winCon);
    connect(winCon, &UpdateMediaWinCon::updateRecorded, this, &MainWindow::notifyIfUnattended);
}

void MainWindow::notifyIfUnattended()
{
    // A minimized window counts as unattended, although isVisible() is still true for it.
    const QString text = UnattendedNotice(mWinCon->updateRecord(), isVisible() && !isMinimized());
    if (text.isEmpty())
        return;
    const QString title = tr("Zelvo Media Updater: update incomplete");
    // Recorded, and signalled below, whichever way the notice goes out, even if neither way is
    // available.
    mLastNotice = title + QLatin1Char('\n') + text;
    if (mTrayIcon && QSystemTrayIcon::supportsMessages()) {
        mTrayIcon->showMessage(title, text, QSystemTrayIcon::Warning);
    } else {
#ifdef ZELVO_HAVE_QTDBUS
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
            // The types must match the service's signature, hence 0u: it replaces no earlier
            // notice. The final -1 leaves the display time to the service.
            call << QApplication::applicationName() << 0u << QStringLiteral("zelvo-updater") << title << text
                 << QStringList() << QVariantMap() << -1;
            // NoBlock sends without waiting for a reply, so a slow service cannot freeze the
            // window.
            bus.call(call, QDBus::NoBlock);
        }
#endif
    }
    Q_EMIT noticeShown(title, text);
}

// Defined here because unique_ptr needs the complete Ui::MainWindow to delete it.
MainWindow::~MainWindow() = default;

QMenuBar *MainWindow::mainMenu() const { return mUi->mMainMenu; }

bool MainWindow::installTrayIcon()
{
    // A repeated call adds no second icon. After a false result, mTrayIcon is still null and a
    // later call may succeed.
    if (mTrayIcon)
        return true;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    // The window is the parent because setContextMenu() does not take ownership.
    auto *menu = new QMenu(this);
    menu->addAction(mUi->mShowUpdateWindowAction);
    menu->addAction(mUi->mShowBaseSettingsAction);
    menu->addSeparator();
    menu->addAction(mUi->mQuitAction);
    mTrayIcon = new QSystemTrayIcon(QApplication::windowIcon(), this);
    mTrayIcon->setToolTip(QApplication::applicationName());
    mTrayIcon->setContextMenu(menu);
    connect(mTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showUpdateWindow();
    });
    mTrayIcon->show();
    return true;
}

void MainWindow::quit() { QCoreApplication::quit(); }

void MainWindow::showBaseSettings()
{
    if (app)
        app->showBaseSettings();
}

void MainWindow::showUpdateWindow() { mWinCon->showWindow(); }

void MainWindow::about()
{
    QMessageBox::about(this, tr("About Zelvo Media Updater"),
                       tr("<b>Zelvo Media Updater</b> %1<p>Keeps the congregation's library of sign-language "
                          "media up to date.</p>")
                           .arg(QStringLiteral(ZELVO_VERSION)));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The controller closes first, so its close() has returned when closedByUser goes out.
    mWinCon->close();
    event->accept();
    Q_EMIT closedByUser();
}
