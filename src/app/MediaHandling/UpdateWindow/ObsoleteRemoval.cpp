// The removal of the files and directories the databases no longer list.
#include "UpdateMediaWinCon.h"

#include "Log.h"
#include "SystemConfig.h"

#include <QFile>
#include <filesystem>
#include <sys/stat.h>

void UpdateMediaWinCon::removeObsoleteFiles()
{
    // Only a check that left files outside the catalogue removes anything.
    if (!mDeleteFiles.paths().isEmpty()) {
        Log("removeObsoleteFiles start");
        const QString mediaDir = systemConfig->mediaDir();
        const QString markerDir = systemConfig->markerFilesDir();
        // Each listed file goes; the extension alone decides the root.
        for (const QString &entry : mDeleteFiles.paths().toStringList()) {
            const QString root = PathExtension(entry) == QLatin1String("xml") ? markerDir : mediaDir;
            const QString full = AppendPathComponent(root, entry);
            Log("deleteFilesNotInDatabase: Removing file: %s", qUtf8Printable(full));
            // remove_all answers (uintmax_t)-1 when it fails, and 0 for what was gone already.
            std::error_code ec;
            const std::uintmax_t removed =
                std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(full).toStdString()), ec);
            if (ec)
                Log("deleteFilesNotInDatabase: could not remove %s: %s", qUtf8Printable(full), ec.message().c_str());
            else if (removed > 0) {
                mRecord.addRemoved(entry);
                Q_EMIT fileRemoved(entry);
            }
        }
        // Then one level of empty directories per sweep; the listing is taken once, before any removal.
        const QList<ListedEntry> listing = DeepListing(mediaDir);
        bool uncertainLogged = false;
        for (const ListedEntry &e : listing) {
            if (!e.isDir || e.isSymlink || !(e.descendants == 0 || e.onlyDSStore))
                continue;
            // What was not listed may hold catalogued files: such a directory only looks empty.
            if (!e.complete) {
                if (!uncertainLogged)
                    Log("removeObsoleteFiles: not sweeping %s, not listed to its end",
                        qUtf8Printable(AppendPathComponent(mediaDir, e.path)));
                uncertainLogged = true;
                continue;
            }
            const QString full = AppendPathComponent(mediaDir, e.path);
            struct stat st;
            if (::lstat(QFile::encodeName(full).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            Log("deleteFilesNotInDatabase: Removing directory: %s", qUtf8Printable(full));
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(full).toStdString()), ec);
            if (ec)
                Log("deleteFilesNotInDatabase: could not remove %s: %s", qUtf8Printable(full), ec.message().c_str());
        }
        // The list is empty now, and its views are told.
        mDeleteFiles.paths().clear();
        mDeleteFiles.announce();
        Log("removeObsoleteFiles end");
    }
    // The run is over: the buttons follow and the next check is scheduled.
    mDownloading = false;
    updateButtons();
    cancelAll();
    Q_EMIT runEnded();
    scheduleCheck();
}
