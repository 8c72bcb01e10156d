/*
 * Drives the digest cache directly with made-up stamps and real files, then through a media file
 * checker. The tests share one path: entries pair a file's stat data with a digest, are saved with
 * the time at which a check began, loaded under a bound on their number, and looked up by stamp.
 * What a save leaves out, a load refuses or a lookup misses shows as no entry found. The checker
 * test ties this to its effect: whether a marker file is read again or its cached digest is taken.
 */
#include <gtest/gtest.h>

#include "Hash.h"
#include "Log.h"
#include "MarkerDigestCache.h"
#include "MarkerFileRep.h"
#include "MediaFileChecker.h"
#include "MediaLibraryFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The changed time lies 5 ns after the modified time, so a save must be given a start later than
// timeNs + 5 to keep the entry. Lookups take only the stamp, which is why callers pass 0 as the
// digest byte there.
MarkerDigestCache::Entry EntryOf(uint64_t ino, int64_t timeNs, uint8_t digestByte)
{
    MarkerDigestCache::Entry e;
    e.stamp = FileStamp{7, ino, 120, timeNs, timeNs + 5};
    e.digest.fill(digestByte);
    return e;
}

// The checks here are EXPECT because ASSERT returns without a value and does not compile in a
// function that returns one. After a failed stat the test is marked failed but goes on with an
// all-zero stat.
FileStamp StampOf(const QString &path)
{
    struct stat st{};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return FileStamp::of(st);
}

Hash::Digest DigestOf(const QByteArray &bytes)
{
    Hash::Digest d;
    EXPECT_TRUE(Hash::sha256(bytes.constData(), size_t(bytes.size()), d));
    return d;
}
}

TEST(MarkerDigestCache, FindsAFileOnlyByAllItsStatData)
{
    TestEnv env;
    const QString path = env.path(QStringLiteral("digests"));
    const int64_t t = 1700000000000000000;
    // Two entries for inode 2: the later counts.
    ASSERT_TRUE(MarkerDigestCache::save(path, {EntryOf(1, t, 0xA1), EntryOf(2, t, 0xB1), EntryOf(2, t, 0xB2)}, t + 1000));
    MarkerDigestCache cache;
    ASSERT_TRUE(cache.load(path, 16));
    const FileStamp known = EntryOf(1, t, 0).stamp;
    struct Case
    {
        const char *name;
        std::function<void(FileStamp &)> change;
        bool found;
    };
    // Each change touches one field, so a miss is due to that field alone. The inode becomes 9
    // rather than being incremented: 1 + 1 would give the stamp of inode 2, which is in the cache
    // and would be found.
    const Case cases[] = {
        {"the same", [](FileStamp &) {}, true},
        {"another device", [](FileStamp &s) { ++s.dev; }, false},
        {"another inode", [](FileStamp &s) { s.ino = 9; }, false},
        {"another size", [](FileStamp &s) { ++s.size; }, false},
        {"modified a nanosecond later", [](FileStamp &s) { ++s.mtimeNs; }, false},
        {"changed a nanosecond later", [](FileStamp &s) { ++s.ctimeNs; }, false},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case keeps the changes from adding up.
        FileStamp stamp = known;
        c.change(stamp);
        const int32_t i = cache.find(stamp);
        EXPECT_EQ(i != MarkerDigestCache::kNone, c.found) << c.name;
        if (i != MarkerDigestCache::kNone) {
            EXPECT_EQ(cache.entry(i).digest[0], 0xA1) << c.name;
        }
    }
    const int32_t second = cache.find(EntryOf(2, t, 0).stamp);
    ASSERT_NE(second, MarkerDigestCache::kNone);
    EXPECT_EQ(cache.entry(second).digest[0], 0xB2);
}

TEST(MarkerDigestCache, EntriesNotOlderThanTheCheckAreNotKept)
{
    TestEnv env;
    const QString path = env.path(QStringLiteral("digests"));
    const int64_t started = 1700000000000000000;
    // Only the modified time reaches the start here; the changed time stays at started - 95. The
    // next entry is the reverse, so each of the two times is shown to exclude an entry by itself,
    // with equality already enough.
    MarkerDigestCache::Entry modifiedAtStart = EntryOf(1, started - 100, 1);
    modifiedAtStart.stamp.mtimeNs = started;
    MarkerDigestCache::Entry changedAtStart = EntryOf(2, started - 100, 2);
    changedAtStart.stamp.ctimeNs = started;
    MarkerDigestCache::Entry later = EntryOf(3, started + 100, 3);
    MarkerDigestCache::Entry older = EntryOf(4, started - 100, 4);
    ASSERT_TRUE(MarkerDigestCache::save(path, {modifiedAtStart, changedAtStart, later, older}, started));
    MarkerDigestCache cache;
    ASSERT_TRUE(cache.load(path, 16));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.find(modifiedAtStart.stamp), MarkerDigestCache::kNone);
    EXPECT_EQ(cache.find(changedAtStart.stamp), MarkerDigestCache::kNone);
    EXPECT_EQ(cache.find(later.stamp), MarkerDigestCache::kNone);
    EXPECT_NE(cache.find(older.stamp), MarkerDigestCache::kNone);
}

TEST(MarkerDigestCache, AFileThatIsMissingOldDamagedOrTooLargeIsNotUsed)
{
    TestEnv env;
    const QString good = env.path(QStringLiteral("good"));
    const int64_t t = 1700000000000000000;
    ASSERT_TRUE(MarkerDigestCache::save(good, {EntryOf(1, t, 1), EntryOf(2, t, 2), EntryOf(3, t, 3)}, t + 1000));
    const QByteArray bytes = ReadFile(good);
    // The offsets in the cases below rest on this layout: 32 bytes, three entries of 72, then 32
    // more, 280 in all. Offset 32 + 72 + 20 = 124 therefore falls inside the second entry.
    ASSERT_EQ(bytes.size(), 32 + 3 * 72 + 32);
    // Changes a single bit in a copy, so the good bytes stay intact for the other cases.
    auto flipped = [&](qsizetype at) {
        QByteArray b = bytes;
        b[at] = char(b[at] ^ 0x10);
        return b;
    };
    struct Case
    {
        const char *name;
        std::function<bool(const QString &)> make;
        size_t maxEntries;
        // Text the log must contain, or null where the load has to fail without logging a line, as
        // for a missing file.
        const char *logged;
    };
    // The link leads to a file that would load, so its refusal is due to the link itself. The FIFO
    // has no writer: a plain blocking open for reading would wait for one and hang the test.
    const Case cases[] = {
        {"missing", [](const QString &) { return true; }, 16, nullptr},
        {"empty", [](const QString &p) { return WriteFile(p, ""); }, 16, "too short"},
        {"another version", [&](const QString &p) { return WriteFile(p, flipped(8)); }, 16, "another version"},
        {"a byte of an entry changed", [&](const QString &p) { return WriteFile(p, flipped(32 + 72 + 20)); }, 16, "damaged"},
        {"a byte of the sum changed", [&](const QString &p) { return WriteFile(p, flipped(bytes.size() - 1)); }, 16, "damaged"},
        {"cut off", [&](const QString &p) { return WriteFile(p, bytes.left(bytes.size() - 40)); }, 16, "damaged"},
        {"a byte more", [&](const QString &p) { return WriteFile(p, bytes + "x"); }, 16, "damaged"},
        {"more entries than the bound", [&](const QString &p) { return WriteFile(p, bytes); }, 2, "too many entries"},
        {"a symbolic link to a good one",
         [&](const QString &p) { return ::symlink(QFile::encodeName(good).constData(), QFile::encodeName(p).constData()) == 0; },
         16, "not read"},
        {"a FIFO", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, 16,
         "not a regular file"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a path of its own, since symlink and mkfifo fail where something
        // already exists.
        const QString path = env.path(QStringLiteral("cache%1").arg(++n));
        ASSERT_TRUE(c.make(path));
        LogCapture log;
        MarkerDigestCache cache;
        EXPECT_FALSE(cache.load(path, c.maxEntries));
        EXPECT_TRUE(cache.isEmpty());
        EXPECT_EQ(cache.find(EntryOf(1, t, 0).stamp), MarkerDigestCache::kNone);
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? std::string() : log.lines().front());
        else
            EXPECT_TRUE(log.lines().empty());
    }
    // The bound is inclusive: three entries load with a maximum of 3, while a maximum of 2 was
    // refused above.
    MarkerDigestCache cache;
    EXPECT_TRUE(cache.load(good, 3));
    EXPECT_EQ(cache.size(), 3u);
}

// A marker file rewritten with bytes of the same size within the clock's tick keeps every stat datum: the
// cache left by a check that read the old bytes just before then matches the new file. Only an entry
// older than its check's start is trusted, so such an entry is read again.
TEST(MediaFileChecker, AMarkerRewrittenWithinTheTickIsReadAgain)
{
    TestEnv env;
    MediaLibraryFixture library(env);
    struct Case
    {
        const char *name;
        bool checkBeganAfterTheRewrite;
        bool markerNeeded, read;
    };
    const Case cases[] = {
        {"the check began within the rewrite's tick", false, true, true},
        // Stat data that match are trusted: what the cache is for.
        {"the check began after the rewrite", true, false, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MediaRecordEntry entry{QStringLiteral("Songs"), QStringLiteral("a_b_%1").arg(++n)};
        const QByteArray old = entry.marker;
        // The record is made from the entry with the old marker bytes, so the rewritten file no
        // longer agrees with it.
        MediaFileRepPtr rep = MediaLibraryFixture::RecordFor(entry);
        ASSERT_TRUE(library.writeFiles(entry));
        QByteArray rewritten = old;
        // Replaces one byte by a different one whatever it was, keeping the size, so the size in
        // the stat data cannot give the rewrite away.
        rewritten[rewritten.size() - 2] = rewritten[rewritten.size() - 2] == 'x' ? 'y' : 'x';
        const QString markerPath = MarkerFileRep::pathForOwner(*rep);
        ASSERT_TRUE(WriteFile(markerPath, rewritten));
        const FileStamp now = StampOf(markerPath);
        ASSERT_EQ(now.size, old.size());
        // The cache as that check left it: the old bytes' digest under the stat data the file has now.
        const int64_t started = c.checkBeganAfterTheRewrite ? std::max(now.mtimeNs, now.ctimeNs) + 1 : now.ctimeNs;
        const QString cachePath = library.databasesDir() + QStringLiteral("/digests%1").arg(n);
        // With started equal to the changed time the save drops the entry, and the checker has to
        // read the file. With started 1 ns past the later of both times the entry is kept, and the
        // old digest answers for the new bytes.
        ASSERT_TRUE(MarkerDigestCache::save(cachePath, {{now, DigestOf(old)}}, started));
        MarkerDigestCache cache;
        ASSERT_TRUE(cache.load(cachePath, 16));

        CheckContext context(library.mediaDir(), library.markerDir(), &cache);
        MediaFileChecker checker(rep);
        // The checker lives on the stack, so it must not be deleted by a thread pool.
        checker.setAutoDelete(false);
        checker.check(context);
        EXPECT_FALSE(rep->shouldDownloadMediaFile());
        EXPECT_EQ(rep->shouldDownloadMarkerFile(), c.markerNeeded);
        EXPECT_EQ(checker.hasFreshEntry(), c.read);
        // Exactly one of the two holds after the check: a digest newly computed from the file, or
        // the index of the cache entry that matched.
        EXPECT_EQ(checker.knownEntry() != MarkerDigestCache::kNone, !c.read);
        if (checker.hasFreshEntry()) {
            EXPECT_EQ(checker.freshEntry().stamp, now);
            // The fresh digest must come from the bytes now on disk, not from the record or the
            // old cache.
            EXPECT_EQ(checker.freshEntry().digest, DigestOf(rewritten));
        }
    }
}

TEST(MarkerDigestCache, TheFileTakesTheGroupOfItsDirectory)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a directory to another group needs the administrator's rights";
    TestEnv env;
    const QString dir = env.path(QStringLiteral("Databases"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const gid_t group = 65534;
    // An owner of -1 leaves the owner as it is and changes only the group.
    ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), uid_t(-1), group), 0);
    const QString path = dir + QLatin1Char('/') + MarkerDigestCache::fileName();
    ASSERT_TRUE(MarkerDigestCache::save(path, {EntryOf(1, 1000, 1)}, 2000));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_gid, group);
    // The mask strips the file type bits. Group members may read and write the cache, others have
    // no access.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}
