// Quitting while a media file is on its way: the library keeps what it had.
#include <gtest/gtest.h>

#include "HttpTestServer.h"
#include "UpdateMediaWinCon.h"
#include "UpdateRig.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QUrl>
#include <sys/stat.h>

namespace {
// Every file below dir except those in skipDir, with size, modification time and a digest of its content.
QStringList FilesBelow(const QString &dir, const QString &skipDir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(skipDir + QLatin1Char('/')))
            continue;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        files.append(QStringLiteral("%1 %2 %3.%4 %5")
                         .arg(path.mid(dir.size()))
                         .arg(qint64(st.st_size))
                         .arg(qint64(st.st_mtim.tv_sec))
                         .arg(qint64(st.st_mtim.tv_nsec))
                         .arg(QString::fromLatin1(
                             QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256).toHex())));
    }
    files.sort();
    return files;
}

qint64 LargestFileIn(const QString &dir)
{
    qint64 largest = -1;
    QDirIterator it(dir, QDir::Files | QDir::Hidden);
    while (it.hasNext())
        largest = std::max(largest, QFileInfo(it.next()).size());
    return largest;
}
} // namespace

TEST(Quit, DuringADownloadTheLibraryKeepsItsPreviousFile)
{
    constexpr qint64 kSize = 512 * 1024, kSent = 128 * 1024;
    UpdateRig rig;
    const int song = rig.addFile("Songs", "sg_ASL_001", "m4v", SampleLibrary::MakeContent("new song", kSize));
    rig.addFile("Songs", "sg_ASL_002", "m4v", SampleLibrary::MakeContent("other song", 1000));
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.installLocally());
    // The local copy is the previous version, of another size: the check asks for the new one.
    const QString local = rig.localMedia(rig.file(song).relativePath());
    const QByteArray previous = SampleLibrary::MakeContent("old song", 100 * 1024);
    ASSERT_TRUE(WriteFile(local, previous));

    // The media server serves the published tree; of the new song it sends the first part and holds the rest.
    HttpTestServer media;
    ASSERT_TRUE(media.isListening());
    const QString heldPath = QLatin1Char('/') + rig.library.serverMediaPath(rig.file(song));
    int heldRequests = 0;
    media.setHandler([&](const HttpTestRequest &request) {
        const QString path = QUrl::fromPercentEncoding(request.path());
        const QString file = rig.nginx.root() + path;
        if (!QFileInfo(file).isFile())
            return HttpTestResponse::withStatus(404);
        HttpTestResponse response = HttpTestResponse::ok(ReadFile(file));
        if (path == heldPath) {
            ++heldRequests;
            response.chunkSize = int(kSent);
            response.chunkDelayMs = 3600 * 1000;
        }
        return response;
    });
    rig.peer.mediaURL = media.baseURL();

    const QString scratch = rig.baseDir() + QStringLiteral("/.TempFiles");
    const QStringList before = FilesBelow(rig.baseDir(), scratch);
    rig.launch(true);
    // The run has the first part in the scratch directory.
    ASSERT_TRUE(WaitUntil([&] { return LargestFileIn(scratch) >= kSent; }, 20000)) << heldRequests;
    ASSERT_TRUE(updateMediaWinCon->isDownloading());
    EXPECT_TRUE(rig.app->applicationShouldTerminate());
    // The process ends with the application.
    rig.app.reset();

    EXPECT_EQ(ReadFile(local), previous);
    // Nothing else changed outside the scratch directory; the library's lock file stays, empty.
    QStringList after = FilesBelow(rig.baseDir(), scratch);
    const qsizetype lock = after.indexOf(QRegularExpression(QStringLiteral("/\\.zelvo\\.lock 0 .*")));
    ASSERT_GE(lock, 0) << after.join(QLatin1Char('\n')).toStdString();
    after.removeAt(lock);
    // The check keeps the marker files' digests beside the databases.
    const qsizetype digests = after.indexOf(QRegularExpression(QStringLiteral(".*/\\.MarkerFileDigests .*")));
    ASSERT_GE(digests, 0) << after.join(QLatin1Char('\n')).toStdString();
    after.removeAt(digests);
    // And the media-server request the databases' own.
    const qsizetype databaseDigests = after.indexOf(QRegularExpression(QStringLiteral(".*/\\.DatabaseDigests .*")));
    ASSERT_GE(databaseDigests, 0) << after.join(QLatin1Char('\n')).toStdString();
    after.removeAt(databaseDigests);
    EXPECT_EQ(after.join(QLatin1Char('\n')).toStdString(), before.join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(heldRequests, 1);
}
