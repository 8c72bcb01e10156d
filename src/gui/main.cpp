// zelvo-updater: the desktop program.
#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <syslog.h>

#include "App.h"
#include "DeploymentSettings.h"
#include "Log.h"
#include "MainWindow.h"
#include "MessageBoxAlertPresenter.h"
#include "PasswordView.h"
#include "PasswordWinCon.h"
#include "PreferencesView.h"
#include "PreferencesWinCon.h"
#include "ProgressView.h"
#include "ProgressWinCon.h"
#include "SignalWatcher.h"
#include "UpdateMediaWinCon.h"

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvo Media Updater"));
    QApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setDesktopFileName(QStringLiteral("zelvo-updater"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zelvo-updater"),
                                                 application.style()->standardIcon(QStyle::SP_DriveNetIcon)));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Keeps the congregation's media library up to date."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Deployment settings file."),
                              QStringLiteral("FILE"));
    QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Mirror the log to standard error."));
    parser.addOption(config);
    parser.addOption(verbose);
    parser.process(application);

    LogOpen("zelvo-updater", LOG_NOTICE);
    if (parser.isSet(verbose))
        LogSetMirror(true);
    QStringList settingsWarnings;
    QString settingsError;
    if (!LoadDeploymentSettings(parser.value(config), &settingsWarnings, &settingsError)) {
        std::fprintf(stderr, "zelvo-updater: %s\n", qUtf8Printable(settingsError));
        MessageBoxAlertPresenter alerts;
        SetAlertPresenter(&alerts);
        ShowAlert(AlertStyle::Critical, QStringLiteral("The deployment settings cannot be read"), settingsError,
                  QStringLiteral("OK"));
        SetAlertPresenter(nullptr);
        return 2;
    }
    if (Deployment().helperMode.isEmpty())
        Deployment().helperMode = QStringLiteral("service");

    MessageBoxAlertPresenter alerts;
    SetAlertPresenter(&alerts);
    ReportDeploymentWarnings(settingsWarnings);
    int status;
    {
        App zelvo;
        // The views of the windows whose controllers App created; the dialogs stay above the main window.
        MainWindow mainWindow(updateMediaWinCon);
        ProgressView progressView(progressWinCon, &mainWindow);
        PasswordView passwordView(passwordWinCon, &mainWindow);
        PreferencesView preferencesView(preferencesWinCon, &mainWindow);

        // Closing the update window leaves the program running where a tray icon can bring it back;
        // without a tray there would be no way back, so closing it quits.
        if (!mainWindow.installTrayIcon()) {
            QObject::connect(&mainWindow, &MainWindow::closedByUser, &application, &QCoreApplication::quit,
                             Qt::QueuedConnection);
        }
        // A logout or kill ends the program the orderly way: check-out and the settings saved.
        SignalWatcher signalWatcher;
        QObject::connect(&signalWatcher, &SignalWatcher::received, &application, [](int) { QCoreApplication::quit(); });
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &zelvo, [&zelvo] { zelvo.applicationShouldTerminate(); });
        QTimer::singleShot(0, &zelvo, [&zelvo] { zelvo.applicationDidFinishLaunching(); });
        status = application.exec();
    }
    SetAlertPresenter(nullptr);
    return status;
}
