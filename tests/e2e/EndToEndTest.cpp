// The real zelvo-update against real nginx, the real zelvo-distserver and the fake publisher service.
// Each case checks the library on disk, the datagrams the distribution server received and the exit status.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include "E2eWorld.h"
#include "Hash.h"
#include "TestSupport.h"

namespace {
// What a run sends when it has to fetch the databases. The media server is asked for twice in the
// first session, before the databases are fetched and again with the digests of the new ones. A
// second session from checkIn to checkOut then reports how the run ended.
const QStringList kFreshRun = {QStringLiteral("checkIn"), QStringLiteral("mediaServer?"), QStringLiteral("mediaServer?"),
                               QStringLiteral("setUpToDate"), QStringLiteral("checkOut"), QStringLiteral("checkIn"),
                               QStringLiteral("mediaServer?"), QStringLiteral("setUpToDate"), QStringLiteral("checkOut")};
// With current databases and a complete library one request and one report are enough, and there
// is no second session.
const QStringList kUpToDateRun = {QStringLiteral("checkIn"), QStringLiteral("mediaServer?"), QStringLiteral("setUpToDate"),
                                  QStringLiteral("checkOut")};

std::string Text(const QStringList &list) { return list.join(QStringLiteral(", ")).toStdString(); }

// Gives what one run sent, when from is the number of datagrams counted before it. This works
// because the server's log only gains lines during a test.
QList<Datagram> Since(const QList<Datagram> &all, int from) { return all.mid(from); }

// The flags of the setUpToDate reports, in order.
QList<bool> UpToDateFlags(const QList<Datagram> &datagrams)
{
    QList<bool> flags;
    for (const Datagram &d : datagrams)
        if (d.type == QLatin1String("setUpToDate"))
            flags << d.body.value(QStringLiteral("flag")).toBool();
    // A report without the flag, or with one that isn't a boolean, counts as false, so it can't
    // pass for an up to date library.
    return flags;
}


// Every path below root that is not in the given top-level entries.
QStringList EntriesOutside(const QString &root, const QStringList &allowedTop)
{
    QStringList found;
    // Directories are listed along with files, so that even an empty directory made in the wrong
    // place is found.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(root).relativeFilePath(it.next());
        // The first part of the path decides: escape-absolute/absolute.mp4 is judged by
        // escape-absolute. What lies below an allowed entry is not judged here.
        if (!allowedTop.contains(rel.section(QLatin1Char('/'), 0, 0)))
            found << rel;
    }
    return found;
}

// The names are compared whole and fit a world with one distribution server and the first
// installation. A second installation's library-b or a second server's distserver-2.log would be
// reported, so a test that uses them needs a longer list.
const QStringList kWorldTop = {QStringLiteral("library"), QStringLiteral("support"), QStringLiteral("publisher"),
                               QStringLiteral("zelvo.conf"), QStringLiteral("distserver.log"), QStringLiteral("publisher.log"),
                               QStringLiteral("publisher.port"), QStringLiteral("registry"), QStringLiteral("other"),
                               QStringLiteral("log"), QStringLiteral("distserver-1.prom")};
}

// Three runs in one world, each resting on what the one before it left: the first fills the
// library and saves the configuration, the second and third find both.
TEST(EndToEnd, FreshLibraryIsFilledAndTheSecondRunFindsItUpToDate)
{
    E2eWorld world;
    START_WORLD(world);
    UpdateRun first = world.runUpdate(world.firstRunArguments());
    // Ends the test here when the run was cut off at its time limit, since the comparisons below
    // would then just repeat that in many ways.
    ASSERT_TRUE(first.finished) << first.text().toStdString();
    EXPECT_EQ(first.exitCode, 0) << first.text().toStdString();
    EXPECT_TRUE(world.libraryMatches(world.library()));
    EXPECT_TRUE(first.err.contains(QStringLiteral("The library is up to date"))) << first.err.toStdString();
    // Every file of the run is reported once, as its record leaves the list.
    for (const SampleFile &f : world.library().files())
        EXPECT_EQ(first.text().count(QStringLiteral("  done     ") + f.relativePath() + QStringLiteral(" (")), 1)
            << f.relativePath().toStdString() << "\n" << first.text().toStdString();

    const QList<Datagram> firstDatagrams = world.datagrams();
    EXPECT_EQ(E2eWorld::Types(firstDatagrams), kFreshRun) << Text(E2eWorld::Types(firstDatagrams));
    // The first session reports that files are still to come, the second that they are there.
    EXPECT_EQ(UpToDateFlags(firstDatagrams), (QList<bool>{false, true}));
    // The request after the fetch carries the digests of the databases as the server has them.
    ASSERT_GE(firstDatagrams.size(), 3);
    // Index 2 is the second mediaServer? request, the one sent after the databases were fetched.
    // The size check above keeps the index within the list.
    const QJsonObject request = firstDatagrams[2].body;
    const QString dbs = world.nginx().root() + QStringLiteral("/KH/ASL/Databases/");
    EXPECT_EQ(request.value(QStringLiteral("lookupHash")).toString(), Hash::hashSHA256ForFile(dbs + QStringLiteral("Lookup.xml")));
    EXPECT_EQ(request.value(QStringLiteral("bibleHash")).toString(), Hash::hashSHA256ForFile(dbs + QStringLiteral("Bible.xml")));
    EXPECT_EQ(request.value(QStringLiteral("publicationsHash")).toString(),
              Hash::hashSHA256ForFile(dbs + QStringLiteral("Publications.xml")));
    EXPECT_EQ(request.value(QStringLiteral("languagesHash")).toString(),
              Hash::hashSHA256ForFile(world.nginx().root() + QStringLiteral("/KH/Languages.xml")));
    // The type given as KH on the command line goes out filled up with spaces to four characters.
    EXPECT_EQ(firstDatagrams[0].body.value(QStringLiteral("systemType")).toString(), QStringLiteral("KH  "));
    // The address the world's constructor put into the settings.
    EXPECT_EQ(firstDatagrams[0].body.value(QStringLiteral("uuid")).toString(), QStringLiteral("02:00:00:00:00:01"));

    // The second run uses the saved configuration and fetches nothing.
    const int served = world.accessLog().size();
    UpdateRun second = world.runUpdate({});
    EXPECT_EQ(second.exitCode, 0) << second.text().toStdString();
    EXPECT_TRUE(world.libraryMatches(world.library()));
    const QList<Datagram> secondDatagrams = Since(world.datagrams(), int(firstDatagrams.size()));
    EXPECT_EQ(E2eWorld::Types(secondDatagrams), kUpToDateRun) << Text(E2eWorld::Types(secondDatagrams));
    EXPECT_EQ(UpToDateFlags(secondDatagrams), QList<bool>{true});
    // The number of lines in nginx's access log is compared, so even a request that failed or
    // fetched a database again would show.
    EXPECT_EQ(world.accessLog().size(), served) << Text(world.accessLog().mid(served));

    // --check-only on the current library: nothing to do.
    UpdateRun check = world.runUpdate({QStringLiteral("--check-only")});
    // With --check-only, status 0 says there is nothing to do. The next test gets 4 where there is
    // work.
    EXPECT_EQ(check.exitCode, 0) << check.text().toStdString();
    EXPECT_TRUE(check.out.contains(QStringLiteral("Nothing to download or remove"))) << check.out.toStdString();
}

// Changes the server's library in three ways after a first full run, then looks at the work from
// two sides: what --check-only lists and what the real run fetches and removes.
TEST(EndToEnd, ChangedDatabasesDownloadExactlyTheChangedFilesAndRemoveTheObsoleteOne)
{
    E2eWorld world;
    START_WORLD(world);
    UpdateRun first = world.runUpdate(world.firstRunArguments());
    ASSERT_EQ(first.exitCode, 0) << first.text().toStdString();

    // On the server: one file added, one removed, one changed.
    SampleLibrary &lib = world.library();
    SampleFile added;
    added.relPath = QStringLiteral("Songs");
    added.fileName = QStringLiteral("sg_ASL_151");
    added.suffix = QStringLiteral("mp4");
    added.content = SampleLibrary::MakeContent(QStringLiteral("added"), 23456);
    added.modDate = QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
    lib.add(added);
    const QString removed = QStringLiteral("Pictures/Maps/map_dornvale.png");
    ASSERT_TRUE(lib.remove(removed));
    const QString changed = QStringLiteral("Songs/sg_ASL_002.mp4");
    // Taken after add() and remove(), because the pointer leads into the library's own list and is
    // used down to the list of expected paths. The list must not change in between.
    SampleFile *c = lib.find(changed);
    ASSERT_NE(c, nullptr);
    // Size, content and date all differ from the old file, so the change can be told by any of
    // them.
    c->content = SampleLibrary::MakeContent(QStringLiteral("changed"), c->content.size() + 100);
    c->modDate = c->modDate.addDays(400);
    QString problem;
    // Until this call the servers still have the old library; the changes above are in memory
    // only.
    ASSERT_TRUE(world.publish(&problem)) << problem.toStdString();

    // The check-only run lists exactly that work and fetches no media file (only the databases it needs).
    const int served = int(world.accessLog().size());
    // Marks where the datagrams of the check-only run begin; datagramsBefore below marks where
    // they end.
    const int before = int(world.datagrams().size());
    UpdateRun check = world.runUpdate({QStringLiteral("--check-only")});
    // Status 4 means that there is work to do, and it isn't a failure.
    EXPECT_EQ(check.exitCode, 4) << check.text().toStdString();
    EXPECT_TRUE(check.out.contains(added.relativePath())) << check.out.toStdString();
    EXPECT_TRUE(check.out.contains(changed)) << check.out.toStdString();
    EXPECT_TRUE(check.out.contains(removed)) << check.out.toStdString();
    // Listed for removal and still on disk: a check changes no media file.
    EXPECT_TRUE(QFile::exists(world.mediaDir() + QLatin1Char('/') + removed));

    const int datagramsBefore = int(world.datagrams().size());
    UpdateRun second = world.runUpdate({});
    EXPECT_EQ(second.exitCode, 0) << second.text().toStdString();
    EXPECT_TRUE(world.libraryMatches(lib));
    EXPECT_FALSE(QFile::exists(world.mediaDir() + QLatin1Char('/') + removed));
    EXPECT_FALSE(QFile::exists(world.markerDir() + QStringLiteral("/Pictures/Maps/map_dornvale.xml")));

    // Over both runs exactly the databases, the new file with its marker file and the changed file were fetched.
    QStringList fetched = world.servedPaths(served);
    // The count behind this list was taken before the check-only run, so it covers both runs. Both
    // lists are sorted because the order of the downloads doesn't matter here.
    fetched.sort();
    // Each database stands here once although two runs took place: those the check fetched serve
    // the real run too. The changed file appears without its marker file, which is not fetched
    // again.
    QStringList expected = {QStringLiteral("KH/Languages.xml"), QStringLiteral("KH/ASL/Databases/Publications.xml"),
                            QStringLiteral("KH/ASL/Databases/Bible.xml"), QStringLiteral("KH/ASL/Databases/Lookup.xml"),
                            lib.serverMediaPath(added), lib.serverMarkerPath(added), lib.serverMediaPath(*c)};
    expected.sort();
    EXPECT_EQ(fetched, expected) << Text(fetched);

    const QList<Datagram> all = world.datagrams();
    // The first run sent 9 datagrams and the check sends 5, so this is mid(9, 5), and the real
    // run's begin at 14.
    const QList<Datagram> checkOnly = all.mid(before, datagramsBefore - before);
    EXPECT_EQ(E2eWorld::Types(checkOnly), (QStringList{QStringLiteral("checkIn"), QStringLiteral("mediaServer?"),
                                                       QStringLiteral("mediaServer?"), QStringLiteral("setUpToDate"),
                                                       QStringLiteral("checkOut")}))
        << Text(E2eWorld::Types(checkOnly));
    // This run asks for the media server once in its first session, where the check asked twice,
    // because it starts with databases that are already current.
    const QList<Datagram> run = Since(all, datagramsBefore);
    EXPECT_EQ(E2eWorld::Types(run), (QStringList{QStringLiteral("checkIn"), QStringLiteral("mediaServer?"),
                                                 QStringLiteral("setUpToDate"), QStringLiteral("checkOut"),
                                                 QStringLiteral("checkIn"), QStringLiteral("mediaServer?"),
                                                 QStringLiteral("setUpToDate"), QStringLiteral("checkOut")}))
        << Text(E2eWorld::Types(run));
    EXPECT_EQ(UpToDateFlags(run), (QList<bool>{false, true}));
}

// Looks at the same run from both servers' logs: the media files marked viaPublisher must be
// missing from nginx's log and be found in the publisher's.
TEST(EndToEnd, PublisherSourcedFilesComeFromTheLinksTheServiceReturns)
{
    E2eWorld world;
    START_WORLD(world);
    UpdateRun run = world.runUpdate(world.firstRunArguments());
    ASSERT_EQ(run.exitCode, 0) << run.text().toStdString();
    EXPECT_TRUE(world.libraryMatches(world.library()));
    EXPECT_EQ(UpToDateFlags(world.datagrams()), (QList<bool>{false, true}));

    const QStringList publisher = world.publisherLog();
    const QStringList served = world.servedPaths(0);
    int viaPublisher = 0;
    for (const SampleFile &f : world.library().files()) {
        if (!f.viaPublisher)
            continue;
        ++viaPublisher;
        SCOPED_TRACE(f.relativePath().toStdString());
        // The media server served the marker file but not the media file.
        EXPECT_TRUE(served.contains(world.library().serverMarkerPath(f))) << Text(served);
        // A media file served by nginx would give the same library on disk, so libraryMatches()
        // alone could not show where it came from.
        EXPECT_FALSE(served.contains(world.library().serverMediaPath(f))) << Text(served);
    }
    // Keeps the loop from passing without having checked anything, should the sample library lose
    // its publisher files. A change to their number has to be made here too.
    ASSERT_EQ(viaPublisher, 3);
    // Finds the text anywhere in a line of the publisher's log, so the texts below can be parts of
    // a request, with the status where success matters.
    auto requested = [&](const QString &text) {
        for (const QString &l : publisher)
            if (l.contains(text))
                return true;
        return false;
    };
    // A chapter by book and chapter, the higher of two resolutions; files by name, one with an issue.
    EXPECT_TRUE(requested(QStringLiteral("pub=bk&fileformat=MP4,M4V&langwritten=ASL&booknum=1&track=3&isBible=1"))) << Text(publisher);
    EXPECT_TRUE(requested(QStringLiteral("GET /files/bk_01_ASL_003_r720P.mp4 HTTP/1.1 200"))) << Text(publisher);
    // The 480P version must not be asked for at all, so the text has no status: a failed request
    // would count as well.
    EXPECT_FALSE(requested(QStringLiteral("GET /files/bk_01_ASL_003_r480P.mp4"))) << Text(publisher);
    // The " HTTP" at the end closes the query, so a request with a book number or an issue after
    // the language doesn't match.
    EXPECT_TRUE(requested(QStringLiteral("pub=sg&fileformat=MP4,M4V&langwritten=ASL HTTP"))) << Text(publisher);
    EXPECT_TRUE(requested(QStringLiteral("GET /files/sg_ASL_007_r720P.mp4 HTTP/1.1 200"))) << Text(publisher);
    EXPECT_TRUE(requested(QStringLiteral("pub=mg&fileformat=MP4,M4V&langwritten=ASL&issue=202401"))) << Text(publisher);
    EXPECT_TRUE(requested(QStringLiteral("GET /files/mg_ASL_202401_01_r480P.mp4 HTTP/1.1 200"))) << Text(publisher);
}

TEST(EndToEnd, MediaServerDownForAWhileIsRetriedUntilItIsBack)
{
    E2eWorld world;
    // Long enough pauses that the server is back before the attempts run out.
    world.setSetting(QStringLiteral("timing/retryPause"), QStringLiteral("0.4"));
    START_WORLD(world);
    // Stopped after the world has started, because the distribution server and the settings need
    // nginx's address. The updater meets a refused connection and not a wrong address.
    world.nginx().stop();
    bool restarted = false;
    UpdateRun run = world.runUpdate(world.firstRunArguments() << QStringLiteral("--verbose"), 120000,
                                    [&](const QString &err, QProcess &) {
                                        // The text holds everything written to standard error so
                                        // far, so the count grows from call to call. The second
                                        // message shows that the program tried again after the
                                        // first failure.
                                        if (err.count(QStringLiteral("Connection failed!")) >= 2) {
                                            restarted = world.nginx().start();
                                            // Ends the watching, so that nginx is started once,
                                            // whether or not that worked.
                                            return false;
                                        }
                                        return true;
                                    });
    // Also fails when the program ended before a second failed connection, in which case the
    // restart was never reached.
    ASSERT_TRUE(restarted) << run.text().toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.text().toStdString();
    EXPECT_TRUE(world.libraryMatches(world.library()));
    const QList<Datagram> datagrams = world.datagrams();
    // The outage leaves no trace at the distribution server: the sequence is that of a run without
    // it, with no extra check-in for the attempts.
    EXPECT_EQ(E2eWorld::Types(datagrams), kFreshRun) << Text(E2eWorld::Types(datagrams));
    EXPECT_EQ(UpToDateFlags(datagrams), (QList<bool>{false, true}));
}

// Files that cannot be fetched end the run not up to date with them named and nothing else touched; a
// media server that cannot be reached at all has a status of its own, a server that answers "not found" not.
TEST(EndToEnd, FilesThatCannotBeFetchedEndWithTheirNamesTheirStatusAndNothingLost)
{
    // Two files from different parts of the tree, one in a top folder and one three levels down,
    // so that the names in the messages are seen with their paths.
    const QStringList missing = {QStringLiteral("Songs/sg_ASL_003.mp4"), QStringLiteral("Bible/Verses/John/43.3.17.ASL.20140102.m4v")};
    struct Case
    {
        const char *name;
        bool stopServer;  // else the server no longer has the two files
        // 5 for a server that can't be reached, 1 for one that answers without having the files.
        int exitCode;
        const char *cause;
    };
    // Each case gets a world of its own, since the first one leaves nginx stopped.
    for (const Case &c : {Case{"server down", true, 5, "connection refused"},
                          Case{"files gone from the server", false, 1, "HTTP 404 Not Found for /KH/ASL/Media/"}}) {
        SCOPED_TRACE(c.name);
        E2eWorld world;
        START_WORLD(world);
        UpdateRun first = world.runUpdate(world.firstRunArguments());
        ASSERT_EQ(first.exitCode, 0) << first.text().toStdString();
        // Removing the local copies gives the next run something to fetch, while its databases
        // stay current.
        for (const QString &m : missing)
            ASSERT_TRUE(QFile::remove(world.mediaDir() + QLatin1Char('/') + m));
        const int before = int(world.datagrams().size());
        if (c.stopServer) {
            world.nginx().stop();
        } else {
            // The files go from the server's disk and the databases still name them, so the
            // updater asks for them and gets the 404.
            for (const QString &m : missing)
                ASSERT_TRUE(QFile::remove(world.nginx().root() + QLatin1Char('/') +
                                          world.library().serverMediaPath(*world.library().find(m))));
        }

        // An obsolete file stays while downloads fail, and the summary says why.
        const QString obsolete = world.mediaDir() + QStringLiteral("/Songs/sg_ASL_900.mp4");
        // Used in one of the two cases only. The text "1 obsolete files remain" below counts
        // exactly this file.
        if (!c.stopServer) {
            ASSERT_TRUE(WriteFile(obsolete, "no record names it"));
        }

        UpdateRun run = world.runUpdate({});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.text().toStdString();
        // The cause may stand in the messages or in the log, so the whole text is searched. The
        // names of the files must be in what the user sees, so they are looked for in err alone.
        EXPECT_TRUE(run.text().contains(QString::fromLatin1(c.cause))) << run.text().toStdString();
        for (const QString &m : missing)
            EXPECT_TRUE(run.err.contains(QStringLiteral("not downloaded: ") + m)) << run.err.toStdString();
        if (!c.stopServer) {
            EXPECT_TRUE(QFile::exists(obsolete));
            EXPECT_TRUE(run.err.contains(QStringLiteral("1 obsolete files remain (they are removed once every file has "
                                                        "been downloaded)")))
                << run.err.toStdString();
            // The test removes it itself, because libraryMatches() would report it as unexpected:
            // it is not among the exceptions.
            ASSERT_TRUE(QFile::remove(obsolete));
        }
        // Everything else is as it was; the missing ones left nothing half-written behind.
        EXPECT_TRUE(world.libraryMatches(world.library(), QSet<QString>(missing.begin(), missing.end())));
        for (const QString &m : missing)
            EXPECT_FALSE(QFile::exists(world.mediaDir() + QLatin1Char('/') + m));
        const QList<Datagram> datagrams = Since(world.datagrams(), before);
        EXPECT_EQ(E2eWorld::Types(datagrams), (QStringList{QStringLiteral("checkIn"), QStringLiteral("mediaServer?"),
                                                           QStringLiteral("setUpToDate"), QStringLiteral("checkOut"),
                                                           QStringLiteral("checkIn"), QStringLiteral("mediaServer?"),
                                                           QStringLiteral("setUpToDate"), QStringLiteral("checkOut")}))
            << Text(E2eWorld::Types(datagrams));
        // The second report stays false as well, as the two files are still missing when the
        // second session begins.
        EXPECT_EQ(UpToDateFlags(datagrams), (QList<bool>{false, false}));
    }
}

// An installation that is approved and enabled but held has to stop after the answer to its
// request, before anything is fetched.
TEST(EndToEnd, DistributionOnHoldEndsWithTheHoldText)
{
    E2eWorld world;
    // Set before the world starts, because the registry file is written and passed on as the
    // distribution server starts. The line begins with the address from the world's settings.
    world.setRegistry(QStringLiteral("02:00:00:00:00:01 approved enabled held\n"));
    START_WORLD(world);
    UpdateRun run = world.runUpdate(world.firstRunArguments());
    EXPECT_EQ(run.exitCode, 7) << run.text().toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Media Distribution is on hold, try again later"))) << run.err.toStdString();
    EXPECT_TRUE(world.mediaFilesOnDisk().isEmpty()) << Text(world.mediaFilesOnDisk());
    EXPECT_FALSE(QFile::exists(world.databasesDir() + QStringLiteral("/Lookup.xml")));
    // One session without a setUpToDate: a held run reports nothing about the library and still
    // checks out.
    EXPECT_EQ(E2eWorld::Types(world.datagrams()),
              (QStringList{QStringLiteral("checkIn"), QStringLiteral("mediaServer?"), QStringLiteral("checkOut")}))
        << Text(E2eWorld::Types(world.datagrams()));
    // Not even a database was fetched, so the hold takes effect before the first download.
    EXPECT_TRUE(world.servedPaths(0).isEmpty()) << Text(world.servedPaths(0));
}

TEST(EndToEnd, InconsistentDatabaseSetEndsWithTheErrorText)
{
    E2eWorld world;
    // The distribution server judges the databases against another tree than the media server serves.
    SampleLibrary other = SampleLibrary::createDefault();
    // One changed file is enough to make the databases of the two trees differ, and with them the
    // digests the distribution server compares.
    other.files().first().content = SampleLibrary::MakeContent(QStringLiteral("other"), 1000);
    const QString otherDir = world.root() + QStringLiteral("/other");
    ASSERT_TRUE(other.write(otherDir, QString()));
    // Has to come before the start, since the directory is one of the distribution server's
    // arguments.
    world.setDistLibrary(otherDir);
    START_WORLD(world);
    UpdateRun run = world.runUpdate(world.firstRunArguments());
    // A status of its own, apart from 7 for a hold and 5 for a server that can't be reached.
    EXPECT_EQ(run.exitCode, 8) << run.text().toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("ERROR: Downloaded inconsistent database set"))) << run.err.toStdString();
    // The databases were fetched once and, not being current, were not put in place; no media file was fetched.
    for (const QString &name : {QStringLiteral("Publications.xml"), QStringLiteral("Bible.xml"), QStringLiteral("Lookup.xml")})
        EXPECT_FALSE(QFile::exists(world.databasesDir() + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_FALSE(QFile::exists(world.baseDir() + QStringLiteral("/KH/Languages.xml")));
    QStringList onDisk = world.mediaFilesOnDisk();
    EXPECT_TRUE(onDisk.isEmpty()) << Text(onDisk);
    // The second request carries the digests of what was just fetched and is turned down too. The
    // run then checks out with no report and no second session, and doesn't fetch the databases
    // again.
    EXPECT_EQ(E2eWorld::Types(world.datagrams()),
              (QStringList{QStringLiteral("checkIn"), QStringLiteral("mediaServer?"), QStringLiteral("mediaServer?"),
                           QStringLiteral("checkOut")}))
        << Text(E2eWorld::Types(world.datagrams()));
    // Publications.xml, Bible.xml, Lookup.xml and Languages.xml, each one time. A second attempt
    // would give 8.
    EXPECT_EQ(world.servedPaths(0).size(), 4) << Text(world.servedPaths(0));
}

TEST(EndToEnd, LookupEntriesThatPointOutsideTheLibraryWriteNothingThere)
{
    E2eWorld world;
    // A copy from before the entries below are added, so that it holds just the files that should
    // arrive.
    SampleLibrary legit = world.library();
    struct Escape
    {
        QString relPath;
        QString fileName;
        QString suffix;
    };
    // Each entry uses another way to leave the media directory: a relative path with "..", an
    // absolute path, a file name and a suffix. A check of one of these fields would leave the
    // others uncovered.
    const Escape escapes[] = {
        {QStringLiteral("../../../escape"), QStringLiteral("up"), QStringLiteral("mp4")},
        {world.root() + QStringLiteral("/escape-absolute"), QStringLiteral("absolute"), QStringLiteral("mp4")},
        {QStringLiteral("Songs"), QStringLiteral("../../../../escape-name"), QStringLiteral("mp4")},
        {QStringLiteral("Songs"), QStringLiteral("suffix"), QStringLiteral("x/../../../../../escape-suffix")},
    };
    for (const Escape &e : escapes) {
        SampleFile f;
        f.relPath = e.relPath;
        f.fileName = e.fileName;
        f.suffix = e.suffix;
        f.content = SampleLibrary::MakeContent(e.fileName, 999);
        f.modDate = QDateTime(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc());
        world.library().add(f);
    }
    // The start writes the library to the servers, so the entries have to be in it by now.
    START_WORLD(world);
    UpdateRun run = world.runUpdate(world.firstRunArguments());
    // Such entries are no reason to fail the run: the other files are fetched and the status is 0.
    EXPECT_EQ(run.exitCode, 0) << run.text().toStdString();
    // The rest of the library arrived; nothing was written outside it.
    EXPECT_TRUE(world.libraryMatches(legit)) ;
    EXPECT_EQ(EntriesOutside(world.root(), kWorldTop), QStringList()) << Text(EntriesOutside(world.root(), kWorldTop));
    // Each of the four entries has "escape" in its path, so this shows that none of them was
    // served, quite apart from where it would have been written.
    for (const QString &served : world.servedPaths(0))
        EXPECT_FALSE(served.contains(QStringLiteral("escape"))) << served.toStdString();
    // The last report is true, so the entries left out don't count as missing files. Otherwise
    // this library could not become up to date.
    EXPECT_EQ(UpToDateFlags(world.datagrams()), (QList<bool>{false, true}));
    EXPECT_EQ(E2eWorld::Types(world.datagrams()), kFreshRun) << Text(E2eWorld::Types(world.datagrams()));
}
