#include "App.h"

#include "DeploymentSettings.h"
#include "Log.h"
#include "Platform.h"

// Managers, in the order of start-up.
#include "Distributor.h"
#include "NuvekHelperMgr.h"
#include "SystemConfig.h"
#include "AuthorizationInfo.h"
#include "Preferences.h"
#include "PasswordWinCon.h"
#include "PreferencesWinCon.h"
#include "LanguageMgr.h"
#include "DatabasesMgr.h"
#include "ProgressWinCon.h"
#include "Downloader.h"
#include "URLFinder.h"
#include "MediaMgr.h"
#include "UpdateMediaWinCon.h"

#include <QUrl>

App *app = nullptr;

template <typename T, typename... Args> T *App::own(Args &&...args)
{
    T *object = new T(std::forward<Args>(args)...);
    mManagers.emplace_back(object);
    return object;
}

App::App(std::function<void()> beforeSetupSystemDir)
{
    // The managers reach each other through the application from here on.
    app = this;

    // First the helper client for the shared group.
    mManagers.emplace_back(NuvekHelperMgr::createWithGroupName(QStringLiteral("kandro-users")));

    // The support directory, created through the helper unless the run only reads.
    setSupportDir(SupportDirectory());

    if (!ReadOnlyRun())
        helperMgr->createDirectory(mSupportDir);

    // The application's properties.
    mAppProperties.insert(QStringLiteral("CFBundleName"), QStringLiteral("Zelvo Media Updater"));
    mAppProperties.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral(ZELVO_VERSION));
    if (QStringLiteral(ZELVO_REPOSITORY_URL).size() > 0)
        mAppProperties.insert(QStringLiteral("RepositoryURL"), QStringLiteral(ZELVO_REPOSITORY_URL));
    mRepositoryURL = mAppProperties.value(QStringLiteral("RepositoryURL")).toString();

    // The settings files and the windows that edit them: SystemConfig, AuthorizationInfo, Preferences, PasswordWinCon, PreferencesWinCon, URLFinder, LanguageMgr.

    own<SystemConfig>();
    own<AuthorizationInfo>();
    own<Preferences>();
    own<PasswordWinCon>();
    own<PreferencesWinCon>();
    own<URLFinder>();
    own<LanguageMgr>();

    // Then validate the base directory, load the languages, lay out the library.

    if (beforeSetupSystemDir)
        beforeSetupSystemDir();

    systemConfig->setupSystemDir();

    // Last the update's managers: DatabasesMgr, ProgressWinCon, Downloader, Distributor, MediaMgr, UpdateMediaWinCon.

    own<DatabasesMgr>();
    own<ProgressWinCon>();
    own<Downloader>();
    // The hall mirror's credential goes to the mirror alone, the media server's to the media server alone.
    if (!Deployment().mirrorURL.isEmpty())
        Downloader::setOriginCredential(QUrl(Deployment().mirrorURL), Deployment().mirrorUser,
                                        Deployment().mirrorPassword, QStringLiteral("mediaServer/mirrorUser"));
    own<Distributor>();
    own<MediaMgr>();
    own<UpdateMediaWinCon>();
    // The update's record, which the window's controller keeps, notes a database set that could not be had.
    connect(databasesMgr, &DatabasesMgr::notFetched, updateMediaWinCon, [](const QString &cause) {
        updateMediaWinCon->endUpdateRecord(LastUpdateRep::Outcome::DatabasesNotFetched, cause);
    });
}

App::~App()
{
    while (!mManagers.empty())
        mManagers.pop_back();
    if (app == this)
        app = nullptr;
}

void App::applicationDidFinishLaunching()
{
    Log("applicationDidFinishLaunching");
    if (systemConfig && systemConfig->ok())
        mediaMgr->start();
    else if (systemConfig && systemConfig->libraryBusy() && updateMediaWinCon)
        updateMediaWinCon->waitForLibrary();
}

bool App::applicationShouldTerminate()
{
    if (mTerminated)
        return true;
    mTerminated = true;
    // An update still under way ends here.
    if (updateMediaWinCon)
        updateMediaWinCon->endUpdateRecord(LastUpdateRep::Outcome::Interrupted);
    // The check-out goes before the settings files are saved.
    if (distributor)
        distributor->checkOut();

    // Then the settings files with unsaved changes.
    if (systemConfig)
        systemConfig->save();
    if (authorizationInfo)
        authorizationInfo->save();
    if (prefs)
        prefs->save();

    // The user defaults live in QSettings, which writes itself; nothing else is pending.
    Q_EMIT terminated();
    return true;
}

void App::showBaseSettings()
{
    passwordWinCon->checkLock(preferencesWinCon);
}
