// The update window's controller: the free-space check before a download run.
#include "UpdateMediaWinCon.h"
#include <QCoreApplication>

#include "Alert.h"
#include "Conversions.h"
#include "DeploymentSettings.h"
#include "Log.h"
#include "SystemConfig.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <sys/statvfs.h>

// Sums how much the volume must grow, file by file: a 300 MB file replacing a 200 MB one adds 100
// MB, a new one its full size. Records with size 0 or that are not to be downloaded are skipped.
uint64_t UpdateMediaWinCon::BytesNeeded(const MediaFileRepList &records)
{
    uint64_t needed = 0;
    for (const MediaFileRepPtr &rep : records) {
        if (rep->fileSize() == 0 || !rep->shouldDownloadMediaFile())
            continue;
        // The new file replaces the old one in one step; only the difference stays on the volume.
        struct stat st;
        // Stays 0 when nothing is there or the path is not a regular file, so the full size
        // counts.
        uint64_t present = 0;
        if (::stat(QFile::encodeName(rep->fullPath()).constData(), &st) == 0 && S_ISREG(st.st_mode))
            present = uint64_t(st.st_size);
        // The sizes are unsigned, so subtracting a larger old file would wrap to a huge number. A
        // file that shrinks adds nothing and gives no credit to the others.
        if (rep->fileSize() > present)
            needed += rep->fileSize() - present;
    }
    return needed;
}

bool UpdateMediaWinCon::FreeSpaceOf(const QString &path, uint64_t *bytes)
{
    // The media directory may not exist yet: its nearest existing parent lies on the same volume.
    QString dir = path;
    // Climbs one parent per failed statvfs(). It ends when a path is its own parent, as "/" and
    // "." are, or after 64 steps; an empty path fails at once.
    for (int depth = 0; depth < 64 && !dir.isEmpty(); ++depth) {
        struct statvfs vfs;
        if (::statvfs(QFile::encodeName(dir).constData(), &vfs) == 0) {
            *bytes = uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
            return true;
        }
        const QString parent = QFileInfo(dir).path();
        if (parent == dir)
            break;
        dir = parent;
    }
    return false;
}

bool UpdateMediaWinCon::roomForRun()
{
    uint64_t free = 0;
    // An unknown amount of free space doesn't block the run; only a measured shortage does.
    if (!systemConfig || !FreeSpaceOf(systemConfig->mediaDir(), &free)) {
        Log("Free space of the library's volume unknown; the run starts");
        return true;
    }
    const uint64_t needed = BytesNeeded(mDownloadFiles);
    const uint64_t margin = Deployment().freeSpaceMargin;
    // An exact fit passes: 900 needed plus 100 kept free runs with 1000 free.
    if (needed + margin <= free)
        return true;
    mSpaceShortage = QStringLiteral("%1 needed (and %2 kept free), %3 free")
                         .arg(StringFromFileSize(double(needed)), StringFromFileSize(double(margin)),
                              StringFromFileSize(double(free)));
    Log("Not enough free space on the library's volume: %s", qUtf8Printable(mSpaceShortage));
    openUpdateRecord(true);
    endUpdateRecord(LastUpdateRep::Outcome::NotEnoughSpace, mSpaceShortage);
    ShowAlert(AlertStyle::Warning, tr("Not enough free space on the library's volume"),
              tr("The download needs %1 and %2 are kept free, but only %3 are free.")
                  .arg(FileSizeText(double(needed)), FileSizeText(double(margin)), FileSizeText(double(free))),
              QCoreApplication::translate("General", "OK"));
    return false;
}

void UpdateMediaWinCon::showFreeSpace()
{
    uint64_t free = 0;
    // When the space can't be told, the field is emptied so that no old figure stays.
    if (systemConfig && !systemConfig->mediaDir().isEmpty() && FreeSpaceOf(systemConfig->mediaDir(), &free))
        mFreeSpaceFld->setText(tr("Free space: %1").arg(FileSizeText(double(free))));
    else
        mFreeSpaceFld->setText(QString());
}
