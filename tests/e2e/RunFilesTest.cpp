// The files of a download run through the real zelvo-update against real nginx: marker files are checked
// against their records before anything else of the record is fetched, and a partial file is continued only
// when it is one this program left.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include "E2eWorld.h"
#include "TestSupport.h"

namespace {

const QString kSong = QStringLiteral("Songs/sg_ASL_002.mp4");

// The requests of the access log ("STATUS METHOD PATH USER") for a path, from line skip on.
QStringList LinesFor(const E2eWorld &world, const QString &serverPath, int skip = 0)
{
    QStringList lines;
    for (const QString &l : world.accessLog().mid(skip))
        if (l.section(QLatin1Char(' '), 2, -2) == QLatin1Char('/') + serverPath)
            lines << l;
    return lines;
}
}

// A marker file whose bytes are not the ones its record's digest names is refused, whatever the number of
// transfers; its media file waits for it, so that the library holds what the run says: the record was not
// downloaded. Once the server has the right marker file, the next run fetches both.
TEST(RunFiles, AMarkerFileThatFailsItsDigestHoldsBackItsMediaFileAndTheRecordSaysSo)
{
    for (const char *parallel : {"1", "4"}) {
        SCOPED_TRACE(std::string("transfers ") + parallel);
        E2eWorld world;
        world.setSetting(QStringLiteral("transfers/parallel"), QString::fromLatin1(parallel));
        START_WORLD(world);
        const SampleFile &song = *world.library().find(kSong);
        const QString markerOnServer = world.library().serverMarkerPath(song);
        ASSERT_TRUE(world.nginx().writeFile(markerOnServer, world.library().markerFileBytes(song) + "<!-- not the record's -->\n"));

        const UpdateRun run = world.runUpdate(world.firstRunArguments());
        EXPECT_EQ(run.exitCode, 1) << run.text().toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("not downloaded: ") + kSong)) << run.err.toStdString();
        EXPECT_TRUE(run.text().contains(QStringLiteral("digest mismatch"))) << run.text().toStdString();
        EXPECT_FALSE(QFile::exists(world.markerDir() + QLatin1Char('/') + song.markerRelativePath()));
        EXPECT_FALSE(QFile::exists(world.mediaDir() + QLatin1Char('/') + kSong)) << "the media file waits for its marker file";
        EXPECT_TRUE(world.libraryMatches(world.library(), {kSong}));

        QString problem;
        ASSERT_TRUE(world.publish(&problem)) << problem.toStdString();
        const int before = int(world.accessLog().size());
        const UpdateRun next = world.runUpdate({});
        EXPECT_EQ(next.exitCode, 0) << next.text().toStdString();
        EXPECT_TRUE(world.libraryMatches(world.library()));
        QStringList fetched = world.servedPaths(before);
        fetched.sort();
        QStringList expected = {markerOnServer, world.library().serverMediaPath(song)};
        expected.sort();
        EXPECT_EQ(fetched, expected);
    }
}

// A marker file answer just over the 1 MiB bound is refused, also when its bytes are the ones its record's
// digest names, and the temporary file never grows past the bound.
TEST(RunFiles, AMarkerFileAnswerOverTheBoundIsRefused)
{
    E2eWorld world;
    SampleFile &song = *world.library().find(kSong);
    const qint64 bound = qint64(1) << 20;
    song.markerNote = QString(QLatin1Char('n'));
    const qint64 base = world.library().markerFileBytes(song).size() - 1;
    song.markerNote = QString(int(bound + 1 - base), QLatin1Char('n'));
    ASSERT_EQ(world.library().markerFileBytes(song).size(), bound + 1);
    START_WORLD(world);
    const UpdateRun run = world.runUpdate(world.firstRunArguments());
    EXPECT_EQ(run.exitCode, 1) << run.text().toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("not downloaded: ") + kSong)) << run.err.toStdString();
    EXPECT_TRUE(run.text().contains(QStringLiteral("size mismatch"))) << run.text().toStdString();
    EXPECT_FALSE(QFile::exists(world.markerDir() + QLatin1Char('/') + song.markerRelativePath()));
    EXPECT_FALSE(QFile::exists(world.mediaDir() + QLatin1Char('/') + kSong));
    const QFileInfo temp(world.baseDir() + QStringLiteral("/.TempFiles/") + song.fileName + QStringLiteral(".xml"));
    EXPECT_LE(temp.exists() ? temp.size() : 0, bound);
    EXPECT_TRUE(world.libraryMatches(world.library(), {kSong}));
}

// A partial file with a record that fits is continued where it stopped; the same file in another group than
// the scratch directory's is not this program's to continue and is fetched whole (a continued one would keep
// its planted bytes).
TEST(RunFiles, APartialFileIsContinuedOnlyWhenItIsInTheScratchDirectorysGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a file to another group needs root";
    const qint64 size = 3 * (qint64(1) << 20);
    struct Case
    {
        const char *name;
        bool sameGroup;
        const char *status;   // of the request for the media file
    };
    for (const Case &c : {Case{"the scratch directory's group", true, "206"}, Case{"another group", false, "200"}}) {
        SCOPED_TRACE(c.name);
        E2eWorld world;
        SampleFile big = *world.library().find(kSong);
        big.fileName = QStringLiteral("sg_ASL_090");
        big.content = SampleLibrary::MakeContent(big.relativePath(), size);
        world.library().add(big);
        START_WORLD(world);
        const UpdateRun fill = world.runUpdate(world.firstRunArguments());
        ASSERT_EQ(fill.exitCode, 0) << fill.text().toStdString();
        ASSERT_TRUE(QFile::remove(world.mediaDir() + QLatin1Char('/') + big.relativePath()));

        // What an interrupted run leaves: the file's first part and its record, with nginx's entity tag.
        const QString serverPath = world.library().serverMediaPath(big);
        const QFileInfo served(world.nginx().root() + QLatin1Char('/') + serverPath);
        const QByteArray etag = "\"" + QByteArray::number(served.lastModified().toSecsSinceEpoch(), 16) + "-"
                                + QByteArray::number(size, 16) + "\"";
        const QString scratch = world.baseDir() + QStringLiteral("/.TempFiles");
        const QString partial = scratch + QLatin1Char('/') + big.fileName + QStringLiteral(".mp4");
        // The planted part of the other group is not the file's: continuing it would show.
        const QByteArray part = c.sameGroup ? big.content.left(size / 2) : QByteArray(int(size / 2), 'X');
        ASSERT_TRUE(WriteFile(partial, part));
        ASSERT_TRUE(WriteFile(partial + QStringLiteral(".resume"),
                              "zelvo-partial 1\nurl " + world.nginx().baseURL().toUtf8() + serverPath.toUtf8() + "\netag " + etag
                                  + "\nlength " + QByteArray::number(size) + "\n"));
        struct stat dir;
        ASSERT_EQ(::stat(QFile::encodeName(scratch).constData(), &dir), 0);
        const gid_t group = c.sameGroup ? dir.st_gid : (dir.st_gid == 0 ? 1 : 0);
        for (const QString &f : {partial, partial + QStringLiteral(".resume")}) {
            ASSERT_EQ(::chown(QFile::encodeName(f).constData(), ::geteuid(), group), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0660), 0);
        }

        const int before = int(world.accessLog().size());
        const UpdateRun run = world.runUpdate({});
        EXPECT_EQ(run.exitCode, 0) << run.text().toStdString();
        // The first request of the run has no credential yet: its challenge aside, one answer.
        QStringList lines = LinesFor(world, serverPath, before);
        lines.removeIf([](const QString &l) { return l.startsWith(QLatin1String("401 ")); });
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines[0].startsWith(QLatin1String(c.status))) << lines[0].toStdString();
        EXPECT_TRUE(world.libraryMatches(world.library()));
    }
}
