#include "NuvekHelperMgr.h"

#include "DeploymentSettings.h"
#include "Log.h"
#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

NuvekHelperMgr *helperMgr = nullptr;

NuvekHelperMgr *NuvekHelperMgr::createWithGroupName(const QString &groupName)
{
    auto *mgr = new NuvekHelperMgr();
    mgr->setupWithGroupName(groupName);
    return mgr;
}

NuvekHelperMgr::NuvekHelperMgr() { helperMgr = this; }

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

// In-process file operations with the process's own rights.
bool NuvekHelperMgr::createDirectory(const QString &path)
{
    if (VolumeUnavailable(path, Deployment().volumePrefixes))
        return false;
    return QDir().mkpath(path);
}

bool NuvekHelperMgr::createFile(const QString &path)
{
    if (VolumeUnavailable(path, Deployment().volumePrefixes))
        return false;
    QFileInfo info(path);
    if (info.isDir())
        return false;
    if (!QDir().mkpath(info.path()))
        return false;
    if (info.exists())
        return true;
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

bool NuvekHelperMgr::permitAccessToPath(const QString &path)
{
    if (VolumeUnavailable(path, Deployment().volumePrefixes))
        return false;
    return QFileInfo::exists(path);
}
