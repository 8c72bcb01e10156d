#include "NuvekHelperMgr.h"

#include "DeploymentSettings.h"
#include "Log.h"
#include "Platform.h"

NuvekHelperMgr *helperMgr = nullptr;

NuvekHelperMgr *NuvekHelperMgr::createWithGroupName(const QString &groupName)
{
    auto *mgr = new NuvekHelperMgr();
    mgr->setupWithGroupName(groupName);
    return mgr;
}

NuvekHelperMgr::NuvekHelperMgr() : NuvekHelperMgr(Deployment().helperInProcess() ? Mode::InProcess : Mode::Service) {}

NuvekHelperMgr::NuvekHelperMgr(Mode mode)
{
    helperMgr = this;
    // The service mode may install the daemon here, which waits for the user's authorization.
    mHelper = mode == Mode::InProcess ? NuvekHelper::createInProcess() : NuvekHelper::create();
}

NuvekHelperMgr::~NuvekHelperMgr()
{
    if (helperMgr == this)
        helperMgr = nullptr;
}

void NuvekHelperMgr::setupWithGroupName(const QString &groupName)
{
    mGroupName = groupName;
    mPosixUserName = CurrentPosixUserName();
}

bool NuvekHelperMgr::createDirectory(const QString &path)
{
    if (!mHelper)
        return false;
    return mHelper->createDirectory(path, mPosixUserName, mGroupName);
}

bool NuvekHelperMgr::createFile(const QString &path)
{
    Log("helperMgr::createFile %s for user %s group %s", qUtf8Printable(path), qUtf8Printable(mPosixUserName),
        qUtf8Printable(mGroupName));
    if (!mHelper)
        return false;
    int slash = path.lastIndexOf(QLatin1Char('/'));
    // The parent first; "/" itself is never handed over.
    if (slash > 0)
        mHelper->createDirectory(path.left(slash), mPosixUserName, mGroupName);
    return mHelper->createFile(path, mPosixUserName, mGroupName);
}

bool NuvekHelperMgr::permitAccessToPath(const QString &path)
{
    Log("helperMgr::permitAccessToPath %s for user %s group %s", qUtf8Printable(path),
        qUtf8Printable(mPosixUserName), qUtf8Printable(mGroupName));
    if (!mHelper)
        return false;
    return mHelper->permitAccessToPath(path, mPosixUserName, mGroupName);
}
