/*
 * Sends the creation and sharing of library entries through one NuvekHelper, which the constructor
 * picks: operations in this process or a connection to the daemon. setupWithGroupName sets the
 * user and group that go with each request, so it must run before the first one. createDirectory
 * remembers the paths that succeeded, and createFile relies on that memory to skip the parent,
 * repairing it when a creation fails. noteRefusal then turns the state the helper keeps about
 * refused or unshared entries into alerts, each shown once per manager.
 */
#include "NuvekHelperMgr.h"

#include <syslog.h>
#include <QCoreApplication>

#include <QFile>
#include <sys/stat.h>

#include "Alert.h"
#include "DeploymentSettings.h"
#include "NuvekHelperConnection.h"
#include "Log.h"
#include "Platform.h"

// Set by the constructors and cleared by the destructor; it does not own the manager.
NuvekHelperMgr *helperMgr = nullptr;

NuvekHelperMgr *NuvekHelperMgr::createWithGroupName(const QString &groupName)
{
    auto *mgr = new NuvekHelperMgr();
    mgr->setupWithGroupName(groupName);
    return mgr;
}

NuvekHelperMgr::NuvekHelperMgr() : NuvekHelperMgr(Deployment().helperInProcess() ? Mode::InProcess : Mode::Service) {}

// mHelper may end up null when no daemon is reachable or installable, so each method tests it
// before use.
NuvekHelperMgr::NuvekHelperMgr(Mode mode)
{
    helperMgr = this;
    mInProcess = mode == Mode::InProcess;
    // The service mode may install the daemon here, which waits for the user's authorization.
    mHelper = mode == Mode::InProcess ? NuvekHelper::createInProcess() : NuvekHelper::create();
}

NuvekHelperMgr::NuvekHelperMgr(std::unique_ptr<NuvekHelper> helper) : mHelper(std::move(helper))
{
    helperMgr = this;
    // Looks at the member, since the parameter has been moved from and is null by now.
    mInProcess = mHelper && !dynamic_cast<NuvekHelperConnection *>(mHelper.get());
}

NuvekHelperMgr::~NuvekHelperMgr()
{
    // A manager constructed later may have taken the place; its pointer must stay.
    if (helperMgr == this)
        helperMgr = nullptr;
}

void NuvekHelperMgr::setupWithGroupName(const QString &groupName)
{
    mGroupName = groupName;
    mPosixUserName = CurrentPosixUserName();
}

void ShowMembershipAlert(const QString &user, const QString &group)
{
    const QString command = QStringLiteral("sudo %1 --install --member %2").arg(NuvekHelper::helperProgram(), user);
    Log("helperMgr account %s may not join %s: an administrator must run %s", qUtf8Printable(user),
        qUtf8Printable(group), qUtf8Printable(command));
    // The arg() with three values fills the placeholders in one pass, so a "%2" inside an inserted
    // value is not replaced in turn.
    ShowAlert(AlertStyle::Warning, QCoreApplication::translate("NuvekHelperMgr", "Zelvo - No Access to the Shared Library"),
              QCoreApplication::translate("NuvekHelperMgr",
                                          "The account %1 may not join the group %2 that shares the media library. "
                                          "An administrator must run:\n%3")
                  .arg(user, group, command),
              QCoreApplication::translate("General", "OK"));
}

// Call it right after a request: the helper's membership flag covers only its last call. It also
// runs without a helper, where only the first alert applies.
void NuvekHelperMgr::noteRefusal()
{
    if (!mToldUnshared && (!mHelper || mHelper->leftEntriesUnshared())) {
        // Set before the probe and the alert, so a request made meanwhile doesn't start a second
        // one.
        mToldUnshared = true;
        // Where the service runs but this program does not use it, the settings are what to change.
        const DeploymentSettings &s = Deployment();
        // Asked only in in-process mode, and the exchange waits at most a second. No answer gives
        // version 0, which fails the comparison just as 112 would; 113 passes.
        const bool serviceRuns = mInProcess && NuvekHelperConnection(s.helperSocketPath(), 1000).version() >= NuvekHelper::kVersion;
        // QT_TRANSLATE_NOOP marks the text for translation but leaves it as it is, so the log can
        // use it in English and the alert can translate it.
        const char *const remedy
            = serviceRuns ? QT_TRANSLATE_NOOP("NuvekHelperMgr", "set mode=service in the [helper] section of the "
                                                                "deployment settings (%1) to use the helper service that runs")
                          : QT_TRANSLATE_NOOP("NuvekHelperMgr",
                                              "an administrator installs the helper service: sudo %1 --install --member %2");
        const QString settingsFile = s.sourceFile.isEmpty() ? QString::fromLatin1(kDefaultDeploymentFile) : s.sourceFile;
        // The log's remedy in English, the alert's in the user's language.
        auto remedyText = [&](const QString &text) {
            // The two remedies take different numbers of values: the settings file alone, or
            // program and user.
            return serviceRuns ? text.arg(settingsFile) : text.arg(NuvekHelper::helperProgram(), mPosixUserName);
        };
        Log("helperMgr the library's files stay %s's own, not the group %s's: no helper service in use; to share them, %s",
            qUtf8Printable(mPosixUserName), qUtf8Printable(mGroupName), qUtf8Printable(remedyText(QString::fromUtf8(remedy))));
        ShowAlert(AlertStyle::Warning, QCoreApplication::translate("NuvekHelperMgr", "Zelvo - Library Not Shared"),
                  QCoreApplication::translate("NuvekHelperMgr",
                                              "Without the helper service the files this program writes stay %1's own "
                                              "(mode 0644), not the group %2's. To share the library with the group, %3.")
                      .arg(mPosixUserName, mGroupName, remedyText(QCoreApplication::translate("NuvekHelperMgr", remedy))),
                  QCoreApplication::translate("General", "OK"));
    }
    if (!mHelper || mToldMembership || !mHelper->lastCallRefusedMembership())
        return;
    mToldMembership = true;
    ShowMembershipAlert(mPosixUserName, mGroupName);
}

bool NuvekHelperMgr::createDirectory(const QString &path)
{
    if (!mHelper) {
        noteRefusal();
        return false;
    }
    // One stat tells a known directory from one removed since (a renewed scratch directory, say).
    struct stat st;
    // The set is asked first, so an unknown path costs no lstat. lstat does not follow links: a
    // symbolic link now at the path is no directory here and goes to the helper.
    if (mKnownDirectories.contains(path) && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    const bool ok = mHelper->createDirectory(path, mPosixUserName, mGroupName);
    noteRefusal();
    // Only success is remembered; a failed directory is asked for again next time.
    if (ok)
        mKnownDirectories.insert(path);
    return ok;
}

bool NuvekHelperMgr::createFile(const QString &path, int *opened)
{
    // Set before any return, so the caller can test it whatever happens.
    if (opened)
        *opened = -1;
    // Uses mHelper unchecked, so it may run only after the null test below.
    const auto create = [&] { return mHelper->createFileForWriting(path, mPosixUserName, mGroupName, opened); };
    if (LogWanted(LOG_DEBUG))
        LogAt(LOG_DEBUG, "helperMgr::createFile %s for user %s group %s", qUtf8Printable(path),
              qUtf8Printable(mPosixUserName), qUtf8Printable(mGroupName));
    if (!mHelper) {
        noteRefusal();
        return false;
    }
    // "/srv/lib/a.jpg" has its last slash at 8, which gives the parent "/srv/lib". "/a.jpg" (0)
    // and "a.jpg" (-1) give none.
    int slash = path.lastIndexOf(QLatin1Char('/'));
    // The parent first; "/" itself is never handed over.
    const QString parent = slash > 0 ? path.left(slash) : QString();
    // A parent made before is not looked at: a creation that fails in it makes it again.
    const bool parentKnown = !parent.isEmpty() && mKnownDirectories.contains(parent);
    // The result is not needed: if the parent is still missing, creating the file fails and
    // reports it.
    if (!parent.isEmpty() && !parentKnown)
        createDirectory(parent);
    bool ok = create();
    noteRefusal();
    // One retry, and only where the parent was taken on trust; a parent asked for just now would
    // not turn out differently.
    if (!ok && parentKnown) {
        // The parent made earlier may have gone since.
        forgetDirectory(parent);
        // With the path forgotten, createDirectory asks the helper even if the directory still
        // stands, instead of answering from memory.
        createDirectory(parent);
        ok = create();
        noteRefusal();
    }
    return ok;
}

// Each call goes to the helper; the remembered directories are neither consulted nor changed.
bool NuvekHelperMgr::permitAccessToPath(const QString &path)
{
    LogAt(LOG_DEBUG, "helperMgr::permitAccessToPath %s for user %s group %s", qUtf8Printable(path),
        qUtf8Printable(mPosixUserName), qUtf8Printable(mGroupName));
    if (!mHelper)
        return false;
    const bool ok = mHelper->permitAccessToPath(path, mPosixUserName, mGroupName);
    noteRefusal();
    return ok;
}
