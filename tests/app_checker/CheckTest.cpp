#include <gtest/gtest.h>

#include "Alert.h"
#include "App.h"
#include "Distributor.h"
#include "Hash.h"
#include "Log.h"
#include "MarkerDigestCache.h"
#include "LoopbackDistPeer.h"
#include "MarkerFileRep.h"
#include "MediaLibraryFixture.h"
#include "Clock.h"
#include "DeploymentSettings.h"
#include "MediaMgr.h"
#include "OpenWatch.h"
#include "ProgressWinCon.h"
#include "SystemConfig.h"
#include "TestSupport.h"
#include "UpdateMediaWinCon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <sys/stat.h>
#include <mutex>
#include <set>
#include <unistd.h>

namespace {
// The application with its library in the test's directory, a distribution server that knows it, and
// no update running: the tests drive the check themselves.
class CheckRig
{
public:
    CheckRig()
    {
        QDir().mkpath(env.supportDir());
        env.writeSystemConfig(env.path("library"));
        app = std::make_unique<App>();
        library = std::make_unique<MediaLibraryFixture>(env);
        // The server's address is known once a check-in went out.
        distributor->checkIn();
        EXPECT_TRUE(WaitUntil([this] { return peer.count("checkIn") == 1; }));
    }
    ~CheckRig()
    {
        library.reset();
        app.reset();
    }

    // Publishes the records as the local Lookup.xml and loads it.
    void catalogue(const MediaFileRepList &records)
    {
        // An ASSERT that fails in here leaves catalogue() alone, not the calling test. The size
        // comparison catches records that were written but did not come back from the XML.
        ASSERT_TRUE(WriteFile(library->databasesDir() + "/Lookup.xml", MediaLibraryFixture::LookupXML(records)));
        ASSERT_TRUE(mediaMgr->indexFile()->load());
        ASSERT_EQ(mediaMgr->files().size(), records.size());
    }

    // Clearing the peer first keeps a report from an earlier check from satisfying the wait. With
    // an empty catalogue no report is sent, so this would wait in vain and return false.
    bool check()
    {
        peer.clear();
        updateMediaWinCon->checkUpdatedMediaFiles();
        return WaitUntil([this] { return updateMediaWinCon->done() && peer.count("setUpToDate") == 1; });
    }

    // Gives the first listed record with that name, or null if there is none, so file names have
    // to be unique within a test that uses it.
    MediaFileRepPtr listed(const QString &fileName) const
    {
        for (const MediaFileRepPtr &rep : updateMediaWinCon->updatedFiles())
            if (rep->fileName() == fileName)
                return rep;
        return nullptr;
    }

    // The declaration order matters: the environment is built first and destroyed last, and the
    // alert recorder and the peer exist before App is created in the constructor body.
    TestEnv env;
    AlertRecorder alerts;
    LoopbackDistPeer peer;
    std::unique_ptr<App> app;
    std::unique_ptr<MediaLibraryFixture> library;
};

// The media bytes are derived from the name ("current" gives "current bytes"), so files with
// different names differ in content. The date and the marker keep the defaults of
// MediaRecordEntry.
MediaRecordEntry Entry(const QString &relPath, const QString &fileName, const QString &suffix = "m4v")
{
    MediaRecordEntry entry;
    entry.relPath = relPath;
    entry.fileName = fileName;
    entry.suffix = suffix;
    entry.media = fileName.toUtf8() + " bytes";
    return entry;
}
}

TEST(Check, RecordsAgainstTheDisk)
{
    CheckRig rig;
    MediaFileRepList records;
    // Writes the files asked for, then appends the record and returns it, so that the caller can
    // still alter what the record claims before the catalogue is written. The checks are EXPECTs
    // because a lambda that returns a value cannot hold an ASSERT.
    auto add = [&](const MediaRecordEntry &entry, bool media, bool marker) {
        if (media) {
            EXPECT_TRUE(rig.library->writeMedia(entry));
        }
        if (marker) {
            EXPECT_TRUE(rig.library->writeMarker(entry));
        }
        records.append(MediaLibraryFixture::RecordFor(entry));
        return records.last();
    };
    add(Entry("Songs", "current"), true, true);
    const MediaRecordEntry fraction = Entry("Songs", "fraction");
    add(fraction, true, true);
    // Needed just to work out the full path of the media file from the same three parts.
    MediaFileRep probe;
    probe.setRelPath(fraction.relPath);
    probe.setFileName(fraction.fileName);
    probe.setSuffix(fraction.suffix);
    // Half a second past the recorded date. The check text holds whole seconds, so the digest
    // cannot show this difference; the fraction itself has to make the file count as outdated.
    ASSERT_TRUE(MediaLibraryFixture::SetMTime(probe.fullPath(), fraction.modDate.toSecsSinceEpoch(), 500000000));
    add(Entry("Songs", "nomedia"), false, true);
    MediaRecordEntry empty = Entry("Pictures", "emptymarker", "jpg");
    // The marker file exists on disk but has no bytes, and such a file has to be fetched again.
    empty.marker.clear();
    add(empty, true, true)->setMarkerFileHash(QStringLiteral(""));
    // 2 GiB or more: the size goes into the check text as the lowest 32-bit number.
    MediaRecordEntry big = Entry("Video", "big");
    big.media.clear();
    MediaFileRepPtr bigRep = add(big, true, true);
    {
        QFile f(bigRep->fullPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // 3 GiB is 3221225472 bytes, past the 32-bit maximum of 2147483647. Resizing gives the
        // file that length without writing the data.
        ASSERT_TRUE(f.resize(qint64(3) << 30));
    }
    // Has to follow the resize, which changes the modification time.
    ASSERT_TRUE(MediaLibraryFixture::SetMTime(bigRep->fullPath(), big.modDate.toSecsSinceEpoch(), 0));
    bigRep->setFileSize(uint64_t(3) << 30);
    bigRep->setMediaFileHash(Hash::hashSHA256ForString("2014-01-02 03:04:05 +0000-2147483648"));
    rig.catalogue(records);

    ASSERT_TRUE(rig.check());
    QStringList listed;
    for (const MediaFileRepPtr &rep : updateMediaWinCon->updatedFiles())
        listed.append(rep->fileName());
    // Sorted so that the comparison does not depend on the order of the window's list.
    listed.sort();
    // "current" and "big" are absent because both match their records; for "big" this shows that
    // the digest with the lowest 32-bit number is the accepted one.
    EXPECT_EQ(listed, QStringList({"emptymarker", "fraction", "nomedia"}));
    EXPECT_TRUE(rig.listed("fraction")->shouldDownloadMediaFile());
    EXPECT_FALSE(rig.listed("fraction")->shouldDownloadMarkerFile());
    EXPECT_TRUE(rig.listed("nomedia")->shouldDownloadMediaFile());
    EXPECT_FALSE(rig.listed("nomedia")->shouldDownloadMarkerFile()) << "the marker file is still examined";
    EXPECT_FALSE(rig.listed("emptymarker")->shouldDownloadMediaFile());
    EXPECT_TRUE(rig.listed("emptymarker")->shouldDownloadMarkerFile());
    for (const MediaFileRepPtr &rep : mediaMgr->files())
        EXPECT_EQ(rep->markerFileRep(), nullptr);
    // A checker alone leaves shouldDownload() false (see the MediaFileChecker cases), so the
    // window has set it for the records it listed.
    for (const MediaFileRepPtr &rep : updateMediaWinCon->updatedFiles())
        EXPECT_TRUE(rep->shouldDownload());
    EXPECT_EQ(updateMediaWinCon->updatedFilesModel()->rowCount(), 3);
    // The total is the three listed records, not the five in the catalogue.
    EXPECT_EQ(updateMediaWinCon->downloadSummaryFld()->text(), "Files to be downloaded: 3 of 3");
    EXPECT_EQ(rig.peer.lastUpToDate(), 0);
    EXPECT_FALSE(progressWinCon->isVisible());
}

TEST(Check, ListsAndTheReport)
{
    CheckRig rig;
    MediaRecordEntry song = Entry("Songs", "x", "mp3");
    MediaRecordEntry top = Entry(QString(), "top", "jpg");
    ASSERT_TRUE(rig.library->writeFiles(song));
    ASSERT_TRUE(rig.library->writeFiles(top));
    // None of these may turn up in the delete list: two dot files, a dot directory in the marker
    // tree, and a chain of directories without files.
    ASSERT_TRUE(WriteFile(rig.library->mediaDir() + "/.DS_Store", "x"));
    ASSERT_TRUE(WriteFile(rig.library->mediaDir() + "/Songs/.hidden", "x"));
    ASSERT_TRUE(QDir().mkpath(rig.library->markerDir() + "/.hiddenDir"));
    ASSERT_TRUE(QDir().mkpath(rig.library->mediaDir() + "/EmptyDir/Sub"));
    rig.catalogue({MediaLibraryFixture::RecordFor(song), MediaLibraryFixture::RecordFor(top)});

    // Nothing to do: the server hears true. The marker file Songs/x.xml went off the list with its record.
    ASSERT_TRUE(rig.check());
    EXPECT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());
    EXPECT_TRUE(updateMediaWinCon->deleteFiles().isEmpty()) << qPrintable(updateMediaWinCon->deleteFiles().join(", "));
    EXPECT_EQ(rig.peer.lastUpToDate(), 1);

    // One obsolete file makes it false; it is shown in the delete list.
    ASSERT_TRUE(WriteFile(rig.library->mediaDir() + "/Songs/old.m4v", "x"));
    ASSERT_TRUE(rig.check());
    // Paths in the delete list are relative to their tree.
    EXPECT_EQ(updateMediaWinCon->deleteFiles(), QStringList({"Songs/old.m4v"}));
    EXPECT_EQ(updateMediaWinCon->deleteFilesModel()->rowCount(), 1);
    EXPECT_EQ(updateMediaWinCon->deleteSummaryFld()->text(), "Files and/or directories to be removed: 1");
    EXPECT_EQ(rig.peer.lastUpToDate(), 0);

    // An empty catalogue checks nothing and leaves done as it was.
    rig.catalogue({});
    // Drops the report of the check before, so that the count below can stay at zero.
    rig.peer.clear();
    updateMediaWinCon->checkUpdatedMediaFiles();
    // Still true from the previous check, which is why done() alone does not prove that a new
    // check ran.
    EXPECT_TRUE(updateMediaWinCon->done());
    EXPECT_FALSE(progressWinCon->isVisible());
    // The absence of a report cannot be waited for, so the event loop gets some time in which a
    // wrong one would arrive.
    Spin(50);
    EXPECT_EQ(rig.peer.count("setUpToDate"), 0);
}

TEST(Check, CancelledCheckEndsWithinAPollAndLateResultsStartNothing)
{
    CheckRig rig;
    MediaFileRepList records;
    for (int i = 0; i < 400; ++i)
        records.append(MediaLibraryFixture::RecordFor(Entry(QStringLiteral("Songs/%1").arg(i % 7), QStringLiteral("s_%1").arg(i))));
    rig.catalogue(records);
    // No files are written for these records, so a record that has been examined ends up with its
    // media flag set. Counting the flags therefore tells how far the checkers got.
    auto checked = [] {
        int n = 0;
        for (const MediaFileRepPtr &rep : mediaMgr->files())
            n += rep->shouldDownloadMediaFile() ? 1 : 0;
        return n;
    };

    // Cancel through the progress window: the next poll ends the check.
    {
        // Time stands still in this block until advance() is called. That makes both states
        // visible: still checking right after cancel(), and finished after one poll interval.
        ManualClock clock;
        updateMediaWinCon->checkUpdatedMediaFiles();
        progressWinCon->cancel();
        EXPECT_TRUE(updateMediaWinCon->isChecking());
        clock.advance(DeploymentSettings::toMillis(Deployment().progressPoll));
        EXPECT_FALSE(progressWinCon->isVisible());
        EXPECT_FALSE(updateMediaWinCon->isChecking());
    }
    // What the checkers still report once they have stopped changes nothing.
    updateMediaWinCon->opsQueue()->waitForDone();
    // Comes after waitForDone(), so that whatever the stopped checkers queued for the main thread
    // is delivered before the flags are counted.
    QCoreApplication::processEvents();
    const int afterCancel = checked();
    // A small bound next to 400 records: the cancelled check must not go on handing out work.
    EXPECT_LE(afterCancel, 4);
    EXPECT_FALSE(updateMediaWinCon->done());

    // Cancelled at once: the two running checkers report after the check is over, and count for nothing
    // in the next check, which completes with exact counts.
    rig.catalogue(records);
    updateMediaWinCon->checkUpdatedMediaFiles();
    updateMediaWinCon->cancelAll();
    updateMediaWinCon->opsQueue()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(updateMediaWinCon->done());
    EXPECT_EQ(rig.peer.count("setUpToDate"), 0);
    ASSERT_TRUE(rig.check());
    // A late result from the cancelled check that was counted here would make the size differ from
    // 400.
    EXPECT_EQ(updateMediaWinCon->updatedFiles().size(), records.size());
    EXPECT_EQ(checked(), int(records.size()));
    EXPECT_EQ(rig.peer.count("setUpToDate"), 1);
}

// The smallest catalogue that is checked at all, with fewer records than there are checkers. It
// must still complete and report.
TEST(Check, OneRecordCatalogue)
{
    CheckRig rig;
    MediaRecordEntry only = Entry("Songs", "only");
    ASSERT_TRUE(rig.library->writeFiles(only));
    rig.catalogue({MediaLibraryFixture::RecordFor(only)});
    ASSERT_TRUE(rig.check());
    EXPECT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());
    EXPECT_EQ(rig.peer.lastUpToDate(), 1);
}

TEST(Check, ResultsBeforeTheListingEndTheSameList)
{
    // The trees are walked while the first checkers already report: their paths come off the list when it
    // arrives, and the list keeps its order (media tree first, then the marker-file tree).
    CheckRig rig;
    MediaFileRepList records;
    for (int i = 0; i < 600; ++i) {
        // 600 records spread over 20 directories, 30 in each; record 23, for example, is
        // Songs/3/s_23.
        const MediaRecordEntry entry = Entry(QStringLiteral("Songs/%1").arg(i % 20), QStringLiteral("s_%1").arg(i));
        ASSERT_TRUE(rig.library->writeFiles(entry));
        records.append(MediaLibraryFixture::RecordFor(entry));
    }
    ASSERT_TRUE(WriteFile(rig.library->mediaDir() + "/Songs/3/old.m4v", "x"));
    ASSERT_TRUE(WriteFile(rig.library->markerDir() + "/Songs/4/old.xml", "x"));
    rig.catalogue(records);
    ASSERT_TRUE(rig.check());
    EXPECT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());
    // The two trees share one list of relative paths, so here just the suffix shows which tree a
    // path belongs to.
    EXPECT_EQ(updateMediaWinCon->deleteFiles(), QStringList({"Songs/3/old.m4v", "Songs/4/old.xml"}));
    EXPECT_EQ(rig.peer.lastUpToDate(), 0);
    // Once the obsolete files are gone, the library is up to date.
    QFile::remove(rig.library->mediaDir() + "/Songs/3/old.m4v");
    QFile::remove(rig.library->markerDir() + "/Songs/4/old.xml");
    rig.catalogue(records);
    ASSERT_TRUE(rig.check());
    EXPECT_TRUE(updateMediaWinCon->deleteFiles().isEmpty());
    EXPECT_EQ(rig.peer.lastUpToDate(), 1);
}

// The window's own checkers, as the kernel sees them open the marker files: every marker is read off the
// main thread, by at most two threads.
TEST(Check, TheWindowsCheckersReadTheMarkersOnAtMostTwoThreadsBesideTheMainThread)
{
    // Declared before the watch, so that they outlive the callback that refers to them. The mutex
    // guards both sets, as the callback may run on another thread than the test.
    std::mutex mutex;
    std::set<pid_t> threads;
    QSet<QString> opened;
    OpenWatch watch([&](const OpenWatch::Open &open) {
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(open.thread);
        opened.insert(open.path);
    });
    if (!watch.available())
        GTEST_SKIP() << "watching opens (fanotify) needs the administrator's rights";
    CheckRig rig;
    MediaFileRepList records;
    QSet<QString> markers;
    for (int i = 0; i < 64; ++i) {
        const MediaRecordEntry entry = Entry(QStringLiteral("Songs/%1").arg(i % 4), QStringLiteral("s_%1").arg(i));
        ASSERT_TRUE(rig.library->writeFiles(entry));
        records.append(MediaLibraryFixture::RecordFor(entry));
        // The full path, because that is the form in which the watch reports an open.
        markers.insert(rig.library->markerDir() + QLatin1Char('/') + records.last()->relativeMarkerPath());
    }
    // The watch starts after the files are written, since the directories must exist and the
    // test's own writes would otherwise put the main thread into the set.
    for (int d = 0; d < 4; ++d)
        ASSERT_TRUE(watch.watch(rig.library->markerDir() + QStringLiteral("/Songs/%1").arg(d)));
    rig.catalogue(records);
    ASSERT_TRUE(rig.check());
    EXPECT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());

    std::lock_guard<std::mutex> lock(mutex);
    // Equality works both ways: each marker was opened, and no other path in the watched
    // directories was reported. Repeated opens of one marker collapse in the set.
    EXPECT_EQ(opened, markers);
    // gettid() gives the kernel's thread id, the same kind of number the watch delivers.
    EXPECT_FALSE(threads.count(gettid())) << "the main thread read a marker";
    EXPECT_GE(threads.size(), 1u);
    // One thread is also allowed, because the first checker may finish the work before the second
    // gets any.
    EXPECT_LE(threads.size(), 2u);
}

namespace {
// The instant the window's checks begin, for the digest cache: just after the test's last write, so that
// no entry is held back as racy whatever the clock's tick.
int64_t gCheckStart = 0;
int64_t CheckStart() { return gCheckStart; }

void StartChecksAfter(const QStringList &paths)
{
    for (const QString &path : paths) {
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        const FileStamp stamp = FileStamp::of(st);
        gCheckStart = std::max({gCheckStart, stamp.mtimeNs + 1, stamp.ctimeNs + 1});
    }
}
}

TEST(Check, ALaterCheckReadsOnlyTheMarkerFilesThatChanged)
{
    std::mutex mutex;
    QStringList opened;
    OpenWatch watch([&](const OpenWatch::Open &open) {
        std::lock_guard<std::mutex> lock(mutex);
        opened.append(open.path);
    });
    if (!watch.available())
        GTEST_SKIP() << "watching opens (fanotify) needs the administrator's rights";
    CheckRig rig;
    gCheckStart = 0;
    MarkerDigestCache::setNowSource(&CheckStart);
    struct Restore
    {
        ~Restore() { MarkerDigestCache::setNowSource(nullptr); }
    } restore;
    MediaFileRepList records;
    QStringList markers;
    for (int i = 0; i < 12; ++i) {
        const MediaRecordEntry entry = Entry(QStringLiteral("Songs/%1").arg(i % 3), QStringLiteral("s_%1").arg(i));
        ASSERT_TRUE(rig.library->writeFiles(entry));
        records.append(MediaLibraryFixture::RecordFor(entry));
        markers.append(rig.library->markerDir() + QLatin1Char('/') + records.last()->relativeMarkerPath());
    }
    for (int d = 0; d < 3; ++d)
        ASSERT_TRUE(watch.watch(rig.library->markerDir() + QStringLiteral("/Songs/%1").arg(d)));
    rig.catalogue(records);
    const QString cachePath = rig.library->databasesDir() + QLatin1Char('/') + MarkerDigestCache::fileName();
    // What the check opened, sorted; and what it listed.
    auto check = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            opened.clear();
        }
        EXPECT_TRUE(rig.check());
        QStringList listed;
        for (const MediaFileRepPtr &rep : updateMediaWinCon->updatedFiles())
            listed.append(rep->fileName());
        std::lock_guard<std::mutex> lock(mutex);
        QStringList seen = opened;
        seen.sort();
        return std::pair{seen, listed};
    };
    QStringList all = markers;
    all.sort();

    StartChecksAfter(markers);
    EXPECT_EQ(check(), std::pair(all, QStringList())) << "the first check reads every marker file";
    EXPECT_TRUE(QFile::exists(cachePath));
    EXPECT_EQ(check(), std::pair(QStringList(), QStringList())) << "nothing changed: no marker file is read";

    // A marker file with other bytes is read again, and found not current.
    ASSERT_TRUE(WriteFile(markers[4], "<?xml version=\"1.0\"?><rootElement><useJW>true</useJW></rootElement>"));
    StartChecksAfter({markers[4]});
    EXPECT_EQ(check(), std::pair(QStringList{markers[4]}, QStringList{"s_4"}));
    // The marker file as the database has it again: read once more, then known.
    ASSERT_TRUE(rig.library->writeMarker(Entry(QStringLiteral("Songs/1"), QStringLiteral("s_4"))));
    StartChecksAfter({markers[4]});
    EXPECT_EQ(check(), std::pair(QStringList{markers[4]}, QStringList()));
    EXPECT_EQ(check(), std::pair(QStringList(), QStringList()));

    // A damaged cache is not trusted: every marker file is read again, and the cache made anew.
    QByteArray bytes = ReadFile(cachePath);
    ASSERT_GT(bytes.size(), 100);
    bytes[60] = char(bytes[60] ^ 1);
    ASSERT_TRUE(WriteFile(cachePath, bytes));
    {
        LogCapture log;
        EXPECT_EQ(check(), std::pair(all, QStringList()));
        EXPECT_TRUE(log.contains("MarkerDigestCache")) << "one line says why";
    }
    EXPECT_EQ(check(), std::pair(QStringList(), QStringList()));
}
