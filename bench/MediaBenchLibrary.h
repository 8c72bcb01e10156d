// A generated library for the benchmarks: N records with their media and marker files on disk, their
// Lookup.xml, and the application set up on it (support directory, system configuration, managers).
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "DeploymentSettings.h"
#include "Hash.h"
#include "Log.h"
#include "MediaFileChecker.h"

namespace bench {

// Writes the buffer with one write call and counts a short write as a failure. The directory must
// exist already. A size of 0 leaves an empty file and returns true.
inline bool WriteBytes(const std::string &path, const char *data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data, size) == ssize_t(size);
    ::close(fd);
    return ok;
}

// The constructor does all the work; afterwards the members serve as a record of where things lie.
struct Library
{
    // QTemporaryDir removes its directory when it is destroyed, so the Library must outlive
    // whatever uses the support directory or, without files, the library itself.
    QTemporaryDir dir;
    // The media and marker files are written once into a directory named after the size that later runs
    // reuse (in $ZELVO_BENCH_DIR, else the temporary directory); the rest is fresh every run.
    QString filesRoot;
    // Root of the KH tree: filesRoot with files, else a directory inside dir, so that a run
    // without files never touches the reused one.
    QString base;
    QString mediaDir, markerDir, databasesDir;
    // Entry i of both lists belongs to record i. They are filled even when withFiles is false and
    // nothing exists at those paths.
    std::vector<std::string> mediaPaths, markerPaths;
    // Holds the XML only while the constructor builds it; it is empty afterwards and its length
    // stays in lookupSize.
    QByteArray lookup;

    // Lays out records of nRecords, 100 to a directory, with current media and marker files; writes
    // SystemConfig.xml and points the deployment settings at the directory.
    explicit Library(int nRecords, bool withFiles = true)
    {
        const QString cache = qEnvironmentVariableIsEmpty("ZELVO_BENCH_DIR") ? QDir::tempPath()
                                                                             : qEnvironmentVariable("ZELVO_BENCH_DIR");
        filesRoot = cache + QStringLiteral("/zelvo-bench-library-%1").arg(nRecords);
        // The "complete" file is written after the last record, so a run broken off halfway leaves
        // none and the next run writes the files again.
        const bool haveFiles = QFile::exists(filesRoot + QStringLiteral("/complete"));
        base = withFiles ? filesRoot : dir.path() + QStringLiteral("/library");
        mediaDir = base + QStringLiteral("/KH/ASL/Media");
        markerDir = base + QStringLiteral("/KH/ASL/Databases/MarkerFiles");
        databasesDir = base + QStringLiteral("/KH/ASL/Databases");
        QDir().mkpath(dir.path() + QStringLiteral("/support"));
        // WriteBytes creates no directories, and Lookup.xml is written here on every run, with or
        // without media files.
        QDir().mkpath(databasesDir);
        Deployment().supportDir = dir.path() + QStringLiteral("/support");
        Deployment().helperMode = QStringLiteral("inprocess");
        Deployment().macAddress = QStringLiteral("02:00:00:00:00:01");
        Deployment().distributionHost = QStringLiteral("127.0.0.1");
        Deployment().distributionPort = 9;
        QFile config(Deployment().supportDir + QStringLiteral("/SystemConfig.xml"));
        config.open(QIODevice::WriteOnly);
        config.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootElement><systemType>KH  </systemType>"
                     "<languageAbbrev>ASL</languageAbbrev><baseDir>" + base.toUtf8() + "</baseDir></rootElement>\n");
        config.close();

        const qint64 t0 = QDateTime(QDate(2015, 3, 1), QTime(8, 0, 0), Qt::UTC).toSecsSinceEpoch();
        // About 560 bytes a record, so 100,000 records reserve 56,000,000 bytes at once instead of
        // growing and copying the array as it fills.
        lookup.reserve(qsizetype(nRecords) * 560);
        lookup += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootElement>\n\t<Files>\n";
        const std::string media = QFile::encodeName(mediaDir).toStdString();
        const std::string markers = QFile::encodeName(markerDir).toStdString();
        char rel[64], name[64], marker[256], date[64], entry[1024];
        for (int i = 0; i < nRecords; ++i) {
            // Integer division puts 100 records in a directory: record 250 is sg_ASL_000250 in
            // Songs/Set 002.
            std::snprintf(rel, sizeof rel, "Songs/Set %03d", i / 100);
            std::snprintf(name, sizeof name, "sg_ASL_%06d", i);
            // The record number in the note makes each marker file, and so its hash, different.
            // The returned length leaves out the final zero, and both the hash and the file use
            // it.
            const int markerSize = std::snprintf(marker, sizeof marker,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootElement>\n\t<useJW>false</useJW>\n"
                "\t<note>%d</note>\n\t<markers/>\n</rootElement>\n", i);
            // Modification times are 61 s apart: record 0 has 08:00:00, record 1 has 08:01:01.
            const qint64 t = t0 + qint64(i) * 61;
            // Padding on the left gives each file the same size of 24 bytes: record 42 is 22 times
            // x followed by 42.
            const QByteArray content = QByteArray::number(i).rightJustified(24, 'x');
            // The media hash covers a text made from the modification time and size, not the
            // file's content. The file on disk must therefore carry exactly t and 24 bytes to
            // agree with its record.
            const QByteArray text = MediaFileChecker::checkText(t, double(content.size()));
            const QString mediaHash = Hash::hashSHA256ForData(text);
            const QString markerHash = Hash::hashSHA256ForData(marker, size_t(markerSize));
            const QDateTime when = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
            std::snprintf(date, sizeof date, "%s +0000", qPrintable(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
            const int n = std::snprintf(entry, sizeof entry,
                "\t\t<MediaFileRep>\n\t\t\t<fileName>%s</fileName>\n\t\t\t<branchFileName>%s_r720P.m4v</branchFileName>\n"
                "\t\t\t<suffix>m4v</suffix>\n\t\t\t<relPath>%s</relPath>\n\t\t\t<modDate>%s</modDate>\n"
                "\t\t\t<fileSize>%d</fileSize>\n\t\t\t<mediaFileHash>%s</mediaFileHash>\n"
                "\t\t\t<markerFileHash>%s</markerFileHash>\n\t\t</MediaFileRep>\n",
                name, name, rel, date, int(content.size()), qPrintable(mediaHash), qPrintable(markerHash));
            lookup.append(entry, n);
            const std::string mediaPath = media + "/" + rel + "/" + name + ".m4v";
            const std::string markerPath = markers + "/" + rel + "/" + name + ".xml";
            if (withFiles && !haveFiles) {
                // Each hundredth record opens a new directory, which must exist before the first
                // file is written into it.
                if (i % 100 == 0) {
                    QDir().mkpath(QFile::decodeName((media + "/" + rel).c_str()));
                    QDir().mkpath(QFile::decodeName((markers + "/" + rel).c_str()));
                }
                WriteBytes(mediaPath, content.constData(), size_t(content.size()));
                // Set after the write, which would itself move the modification time to now. The
                // access time is left alone, and the modification time becomes t with no fraction,
                // as in the hashed text.
                struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(t), 0}};
                utimensat(AT_FDCWD, mediaPath.c_str(), times, 0);
                WriteBytes(markerPath, marker, size_t(markerSize));
            }
            // Outside the condition, so the lists are complete when the files are reused or left
            // out.
            mediaPaths.push_back(mediaPath);
            markerPaths.push_back(markerPath);
        }
        lookup += "\t</Files>\n</rootElement>\n";
        const std::string lookupPath = QFile::encodeName(databasesDir + QStringLiteral("/Lookup.xml")).toStdString();
        WriteBytes(lookupPath, lookup.constData(), size_t(lookup.size()));
        lookupSize = lookup.size();
        // Gives back the memory of the XML, tens of megabytes at 100,000 records, so it does not
        // weigh on later memory figures.
        lookup = QByteArray();
        if (withFiles && !haveFiles)
            WriteBytes(QFile::encodeName(filesRoot + QStringLiteral("/complete")).toStdString(), "", 0);
    }
    qsizetype lookupSize = 0;
};

// Peak resident memory of the process in KiB (VmHWM), and its reset.
inline long PeakRSSKiB()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    // Stays -1 when no line matches. A line such as "VmHWM: 20480 kB" gives 20480, which is 20
    // MiB.
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    std::fclose(f);
    return kib;
}

inline void ResetPeakRSS()
{
    // Writing 5 to clear_refs sets the peak back to the current resident size. If the file cannot
    // be opened nothing happens, and PeakRSSKiB goes on reporting the earlier peak.
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (f) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Drops the page cache (needs root); false when it cannot.
inline bool DropCaches()
{
    ::sync();
    // The kernel drops clean pages only, hence the sync before this.
    FILE *f = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!f)
        return false;
    // 3 drops directory entries and inodes as well as file pages, so a later stat has to go to the
    // disk too.
    const bool ok = std::fputs("3", f) >= 0;
    // The text is buffered until fclose, so a refusal by the kernel shows up there. fclose comes
    // first in the condition so that the file is closed whatever fputs returned.
    return std::fclose(f) == 0 && ok;
}

} // namespace bench
