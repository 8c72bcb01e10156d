/*
 * Tests the parts beneath the window's check: the text that is hashed for a media file, a single
 * MediaFileChecker, and a MediaCheckRun shared by two pool workers. A checker leaves its verdict
 * in two flags on the record and then hands itself to its reporter. A run gives out records up to
 * the limit set with allowUpTo(), wakes its owner when there are results, and hands them over
 * through takeResults(). Its workers wait for a higher limit until the records are used up or
 * stop() is called.
 */
#include <gtest/gtest.h>

#include "Hash.h"
#include "MarkerFileRep.h"
#include "MediaCheckRun.h"
#include "MediaFileChecker.h"
#include "MediaLibraryFixture.h"
#include "SystemConfig.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <QSet>
#include <QThreadPool>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {
// Runs one checker on this thread and returns what it reported.
MediaFileRepPtr RunChecker(const MediaFileRepPtr &rep)
{
    // Stays null if the checker never reports, so comparing the returned pointer with the record
    // also proves that the reporter was called.
    MediaFileRepPtr reported;
    MediaFileChecker checker(rep);
    // The checker lives on the stack; automatic deletion is meant for runnables on the heap.
    checker.setAutoDelete(false);
    checker.setReporter([&reported](const MediaFileChecker &c) { reported = c.fileRep(); });
    checker.run();
    return reported;
}
}

TEST(MediaFileChecker, CheckText)
{
    const qint64 t = QDateTime(QDate(2014, 1, 2), QTime(3, 4, 5), Qt::UTC).toSecsSinceEpoch();
    // The size follows the zone without a separator: "+0000" and "1234" become "+00001234".
    EXPECT_EQ(MediaFileChecker::checkText(t, 1234), QByteArray("2014-01-02 03:04:05 +00001234"));
    EXPECT_EQ(MediaFileChecker::checkText(t, 0), QByteArray("2014-01-02 03:04:05 +00000"));
    EXPECT_EQ(MediaFileChecker::checkText(t, 2147483647.0), QByteArray("2014-01-02 03:04:05 +00002147483647"));
    // 2147483647 is the last size that fits a signed 32-bit number. From 2147483648 on the text
    // ends in the lowest such number, so 2 GiB and 5e9 bytes give the same text.
    EXPECT_EQ(MediaFileChecker::checkText(t, 2147483648.0), QByteArray("2014-01-02 03:04:05 +0000-2147483648"));
    EXPECT_EQ(MediaFileChecker::checkText(t, 5e9), QByteArray("2014-01-02 03:04:05 +0000-2147483648"));
    // Worked out without gmtime: the same text as the C library's, around every kind of date edge and
    // outside the four-digit years.
    auto reference = [](int64_t seconds, int32_t size) {
        struct tm utc = {};
        const time_t s = time_t(seconds);
        gmtime_r(&s, &utc);
        char text[80];
        // %04d pads but does not cut: the second after 9999-12-31 23:59:59 prints the year 10000
        // with five digits. The return value is the length, which stays well below the 80 bytes of
        // the buffer.
        const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000%d", utc.tm_year + 1900,
                                    utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, size);
        return QByteArray(text, n);
    };
    const int64_t day = 86400;
    // Mostly seconds on either side of a boundary. 2100 is not a leap year, so 4107542400 is
    // already the first of March. -1 is 1969-12-31 23:59:59, which comes out wrong if the division
    // into days rounds towards zero.
    const int64_t edges[] = {0, 1, day - 1, day, 951782400 /* 2000-02-29 */, 951868799, 4107542399 /* 2100-02-28 */,
                             4107542400, 2147483647, 2147483648, 253402300799 /* 9999-12-31 23:59:59 */,
                             253402300800, -1, -day, -62135596800 /* 0001-01-01 */};
    for (const int64_t e : edges)
        for (const int32_t size : {0, 7, -2147483647 - 1})
            EXPECT_EQ(MediaFileChecker::checkText(e, double(size)), reference(e, size)) << e;
    // The step is 28563833 seconds, 330 days and a bit over 14 hours, so both the date and the
    // time of day shift with each of the 144 samples between 1970 and 2100.
    for (int64_t s = 0; s < 4102444800; s += 7919 * 3607)
        EXPECT_EQ(MediaFileChecker::checkText(s, 1234), reference(s, 1234)) << s;
    // The fixture has to hash the very same text; otherwise the records it makes would never match
    // the files it writes.
    EXPECT_EQ(MediaLibraryFixture::MediaHash(QDateTime::fromSecsSinceEpoch(t, Qt::UTC), 1234),
              Hash::hashSHA256ForString(QStringLiteral("2014-01-02 03:04:05 +00001234")));
}

TEST(MediaFileChecker, Cases)
{
    TestEnv env;
    MediaLibraryFixture library(env);
    const MediaRecordEntry base{QStringLiteral("Songs"), QStringLiteral("a_b_1")};

    struct Case
    {
        const char *name;
        // Receives the entry and the record already made from it. Changing the entry here alters
        // just the files written afterwards, while changing the record alters what is expected of
        // them.
        std::function<void(MediaRecordEntry &, MediaFileRep &)> setup;
        bool mediaNeeded, markerNeeded;
    };
    const Case cases[] = {
        {"current", [&](MediaRecordEntry &s, MediaFileRep &) { ASSERT_TRUE(library.writeFiles(s)); }, false, false},
        {"date off by a fraction of a second",
         [&](MediaRecordEntry &s, MediaFileRep &r) {
             ASSERT_TRUE(library.writeFiles(s));
             // The date is set after writing, since writing the file would replace it.
             ASSERT_TRUE(MediaLibraryFixture::SetMTime(r.fullPath(), s.modDate.toSecsSinceEpoch(), 250000000));
         },
         true, false},
        {"date off by a nanosecond",
         [&](MediaRecordEntry &s, MediaFileRep &r) {
             ASSERT_TRUE(library.writeFiles(s));
             // Needs a file system that stores times to the nanosecond.
             ASSERT_TRUE(MediaLibraryFixture::SetMTime(r.fullPath(), s.modDate.toSecsSinceEpoch(), 1));
         },
         true, false},
        {"other size",
         [&](MediaRecordEntry &s, MediaFileRep &r) {
             ASSERT_TRUE(library.writeFiles(s));
             // The file is untouched and the digest still describes its real size; the record
             // merely claims one byte more.
             r.setFileSize(r.fileSize() + 1);
         },
         true, false},
        {"other digest",
         [&](MediaRecordEntry &s, MediaFileRep &r) {
             ASSERT_TRUE(library.writeFiles(s));
             // Differs in letter case alone, so digests are compared case-sensitively and the
             // stored form has upper-case letters.
             r.setMediaFileHash(r.mediaFileHash().toLower());
         },
         true, false},
        {"missing media file, marker still examined",
         [&](MediaRecordEntry &s, MediaFileRep &) { ASSERT_TRUE(library.writeMarker(s)); }, true, false},
        {"missing both", [&](MediaRecordEntry &, MediaFileRep &) {}, true, true},
        {"marker changed",
         [&](MediaRecordEntry &s, MediaFileRep &r) {
             ASSERT_TRUE(library.writeFiles(s));
             // The record keeps the digest of the former marker. The media file still matches,
             // which shows that the two verdicts are independent.
             ASSERT_TRUE(WriteFile(MarkerFileRep::pathForOwner(r), "<rootElement/>"));
         },
         false, true},
        {"empty marker file never current",
         [&](MediaRecordEntry &s, MediaFileRep &r) {
             // The record already exists at this point, so this empties the file to be written and
             // not the record's digest.
             s.marker.clear();
             ASSERT_TRUE(library.writeFiles(s));
             r.setMarkerFileHash(QStringLiteral(""));
         },
         false, true},
        {"empty marker file, null digest in the record",
         [&](MediaRecordEntry &s, MediaFileRep &r) {
             s.marker.clear();
             ASSERT_TRUE(library.writeFiles(s));
             r.setMarkerFileHash(QString());
         },
         false, true},
        {"a FIFO where the marker file should be",
         [&](MediaRecordEntry &s, MediaFileRep &r) {
             ASSERT_TRUE(library.writeMedia(s));
             ASSERT_TRUE(QDir().mkpath(QFileInfo(MarkerFileRep::pathForOwner(r)).path()));
             // An ordinary open for reading would block on a FIFO without a writer. As the checker
             // runs on the test's own thread, that would hang the test.
             ASSERT_EQ(mkfifo(QFile::encodeName(MarkerFileRep::pathForOwner(r)).constData(), 0600), 0);
         },
         false, true},
        {"a directory where the marker file should be",
         [&](MediaRecordEntry &s, MediaFileRep &r) {
             ASSERT_TRUE(library.writeMedia(s));
             // mkpath() is given the marker's own path, not its parent, so a directory now has the
             // file's name.
             ASSERT_TRUE(QDir().mkpath(MarkerFileRep::pathForOwner(r)));
         },
         false, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MediaRecordEntry entry = base;
        // A name of its own for each case (a_b_1, a_b_2 and so on) keeps files of an earlier case
        // from influencing a later one.
        entry.fileName = QStringLiteral("a_b_%1").arg(++n);
        MediaFileRepPtr rep = MediaLibraryFixture::RecordFor(entry);
        c.setup(entry, *rep);
        EXPECT_EQ(RunChecker(rep), rep);
        EXPECT_EQ(rep->shouldDownloadMediaFile(), c.mediaNeeded);
        EXPECT_EQ(rep->shouldDownloadMarkerFile(), c.markerNeeded);
        EXPECT_EQ(rep->markerFileRep(), nullptr);
        // The record itself is never changed otherwise.
        EXPECT_FALSE(rep->shouldDownload());
    }
}

TEST(MediaFileChecker, LargeFileHashedWithLowestSize)
{
    TestEnv env;
    MediaLibraryFixture library(env);
    MediaRecordEntry entry{QStringLiteral("Video"), QStringLiteral("big")};
    MediaFileRepPtr rep = MediaLibraryFixture::RecordFor(entry);
    // 2147483648, the first size that no longer fits a signed 32-bit number. The cast comes before
    // the shift, which would overflow an int.
    const qint64 size = qint64(1) << 31;
    {
        QDir().mkpath(library.mediaDir() + "/Video");
        QFile f(rep->fullPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size)) << "a sparse file";
    }
    // Set after the resize, which touches the modification time.
    ASSERT_TRUE(MediaLibraryFixture::SetMTime(rep->fullPath(), entry.modDate.toSecsSinceEpoch(), 0));
    ASSERT_TRUE(library.writeMarker(entry));
    rep->setFileSize(uint64_t(size));
    rep->setMediaFileHash(Hash::hashSHA256ForString(QStringLiteral("2014-01-02 03:04:05 +0000-2147483648")));
    RunChecker(rep);
    EXPECT_FALSE(rep->shouldDownloadMediaFile());

    // The same file with the digest of its true decimal size. This one must be refused, and the
    // second run has to turn the flag from false to true.
    rep->setMediaFileHash(Hash::hashSHA256ForString(QStringLiteral("2014-01-02 03:04:05 +00002147483648")));
    RunChecker(rep);
    EXPECT_TRUE(rep->shouldDownloadMediaFile());
}

TEST(MediaCheckRun, TwoWorkersCheckWhatIsHandedOutOnceAndStop)
{
    TestEnv env;
    MediaLibraryFixture library(env);
    MediaFileRepList records;
    for (int i = 0; i < 64; ++i) {
        MediaRecordEntry entry{QStringLiteral("Songs/%1").arg(i % 4), QStringLiteral("s_%1").arg(i)};
        // Records 0, 3, 6 up to 63, 22 of the 64, get neither file, so a check sets both of their
        // flags.
        if (i % 3) {
            ASSERT_TRUE(library.writeFiles(entry));
        }
        records.append(MediaLibraryFixture::RecordFor(entry));
    }
    std::mutex mutex;
    std::condition_variable woken;
    int wakes = 0;
    // Called on the workers' threads, so the counter is changed under the mutex.
    auto wake = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++wakes;
        woken.notify_all();
    };
    // The window's pool and its threads are checked where the window checks (Check tests).
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    std::vector<MediaCheckRun::Result> results;
    // Takes results as the workers wake this thread until there are n (a generous bound against a hang).
    auto gather = [&](MediaCheckRun &run, size_t n) {
        // The wake counter is never reset while this starts at zero, so wakes that came before
        // gather() was entered are not missed; at worst one round finds nothing new.
        int seen = 0;
        while (results.size() < n) {
            std::unique_lock<std::mutex> lock(mutex);
            if (!woken.wait_for(lock, std::chrono::seconds(30), [&] { return wakes != seen; }))
                return false;
            seen = wakes;
            // Released before the results are taken, because a worker needs the same mutex to wake
            // this thread.
            lock.unlock();
            for (MediaCheckRun::Result &r : run.takeResults())
                results.push_back(std::move(r));
        }
        // More results than asked for also count as a failure.
        return results.size() == n;
    };

    auto run = std::make_shared<MediaCheckRun>(records, wake, 8);
    pool.start(MediaCheckRun::createWorker(run));
    pool.start(MediaCheckRun::createWorker(run));
    // The limit is a total, not an addition: 10 now and 64 later lets 54 more records through.
    run->allowUpTo(10);
    ASSERT_TRUE(gather(*run, 10));
    EXPECT_EQ(run->taken(), 10);
    // Records such as 12 have no files and would be flagged if a worker had taken them too early.
    for (int i = 10; i < records.size(); ++i)
        EXPECT_FALSE(records[i]->shouldDownloadMediaFile()) << "not handed out, not checked: " << i;
    run->allowUpTo(records.size());
    ASSERT_TRUE(gather(*run, size_t(records.size())));
    // Returns without stop(), because the workers end by themselves once all records are taken.
    pool.waitForDone();

    QSet<MediaFileRep *> reported;
    for (const MediaCheckRun::Result &r : results) {
        reported.insert(r.rep.get());
        EXPECT_EQ(r.mediaPath, r.rep->relativePath());
        EXPECT_EQ(r.markerPath, r.rep->relativeMarkerPath());
    }
    // gather() made sure of 64 results, so 64 different records among them mean that none came
    // twice.
    EXPECT_EQ(reported.size(), records.size()) << "every record once";
    for (int i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]->shouldDownloadMediaFile(), i % 3 == 0) << i;
        EXPECT_EQ(records[i]->shouldDownloadMarkerFile(), i % 3 == 0) << i;
        EXPECT_EQ(records[i]->markerFileRep(), nullptr);
    }

    // Stopped while the workers wait for more: they end, and nothing more is checked.
    for (const MediaFileRepPtr &rep : records)
        rep->setShouldDownloadMediaFile(false);
    results.clear();
    run = std::make_shared<MediaCheckRun>(records, wake, 8);
    pool.start(MediaCheckRun::createWorker(run));
    pool.start(MediaCheckRun::createWorker(run));
    run->allowUpTo(3);
    ASSERT_TRUE(gather(*run, 3));
    // The limit is 3 and the workers are waiting for more. Without this call waitForDone() would
    // not return.
    run->stop();
    pool.waitForDone();
    // Raising the limit after stop() must have no effect, so taken() stays at 3.
    run->allowUpTo(records.size());
    EXPECT_EQ(run->taken(), 3);
    EXPECT_TRUE(run->takeResults().empty());
    for (int i = 3; i < records.size(); ++i)
        EXPECT_FALSE(records[i]->shouldDownloadMediaFile()) << i;
}
