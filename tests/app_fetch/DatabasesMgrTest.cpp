/*
 * Runs the fetch of the language list and the three database files against an nginx instance that
 * serves tiny XML bodies. The fixture starts the server, points a FetchLibrary at it and fills it;
 * a test calls downloadDBs(), which returns before the files have come, and then waits on the
 * manager or the progress window. Fetched files gather in the scratch directory and reach the
 * library through installFetchedSet(), so the tests compare both places. Failures are seen through
 * the notFetched signal, the recorded alerts and nginx's access log. The last test feeds loadXML()
 * by hand, without a server.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "DatabasesMgr.h"
#include "Downloader.h"
#include "FetchFixture.h"
#include "Log.h"
#include "NginxMediaServer.h"
#include "ProgressWinCon.h"

namespace {
// In the order they are fetched, after Languages.xml: entry i has ref i + 2, so Bible.xml (i = 1)
// is ref 3. The tests index by this order.
const QStringList kDatabases = {QStringLiteral("Publications.xml"), QStringLiteral("Bible.xml"),
                                QStringLiteral("Lookup.xml")};


class DatabasesMgrTest : public ::testing::Test
{
protected:
    // The server starts first because the library is built with its base URL. A constructor cannot
    // use ASSERT_ macros, so a failed start is recorded and the test body still runs.
    DatabasesMgrTest()
    {
        EXPECT_TRUE(server.start()) << qPrintable(server.error());
        lib = std::make_unique<FetchLibrary>(server.baseURL());
        server.writeFile(NginxMediaServer::languagesListPath(QStringLiteral("KH")), "<languages/>");
        for (const QString &name : kDatabases)
            server.writeFile(NginxMediaServer::databasePath(QStringLiteral("KH"), QStringLiteral("ASL"), name),
                             "<db name=\"" + name.toUtf8() + "\"/>");
    }

    // Must stay the same text as the constructor writes for this name: the tests compare contents
    // with it and take the expected sizes from it.
    QString served(const QString &name) const
    {
        return QStringLiteral("<db name=\"%1\"/>").arg(name);
    }

    NginxMediaServer server;
    // Null until the constructor body runs, so progress and mgr are constructed before it.
    // Destruction goes in reverse of declaration: mgr, progress, lib, and the server last.
    std::unique_ptr<FetchLibrary> lib;
    ProgressWinCon progress;
    DatabasesMgr mgr;
};
}

TEST_F(DatabasesMgrTest, FetchesTheFourFilesInOrderIntoTheirDirectories)
{
    // Old copies are replaced.
    ASSERT_TRUE(WriteFile(lib->config->databasesDir() + QStringLiteral("/Lookup.xml"), "old lookup"));
    LogCapture log;
    QStringList details;
    // Connected before the fetch starts, as the first two texts are checked by position below.
    QObject::connect(progress.label2(), &TextField::textChanged, [&](const QString &t) { details.append(t); });
    mgr.downloadDBs();
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.label()->stringValue(), QStringLiteral("Downloading databases..."));
    ASSERT_TRUE(WaitUntil([&] { return mgr.done(); }, 20000));
    // The ref is the position in the set: Languages.xml 1, Publications.xml 2, Bible.xml 3,
    // Lookup.xml 4.
    EXPECT_EQ(mgr.ref(), 4u);

    const QStringList expectedPaths = {QStringLiteral("/KH/Languages.xml"), QStringLiteral("/KH/ASL/Databases/Publications.xml"),
                                       QStringLiteral("/KH/ASL/Databases/Bible.xml"),
                                       QStringLiteral("/KH/ASL/Databases/Lookup.xml")};
    // An access log line reads status, method, path, user, so field 2 is the path. Taking the 200
    // lines leaves out requests answered with a challenge.
    QStringList fetched;
    for (const QString &line : server.accessLog())
        if (line.startsWith(QStringLiteral("200 ")))
            fetched.append(line.section(QLatin1Char(' '), 2, 2));
    EXPECT_EQ(fetched, expectedPaths);

    EXPECT_TRUE(log.contains("DatabaseMgr fetchDBs"));
    EXPECT_TRUE(log.contains(("databasesMgr checkFiles download " + server.baseURL() + "KH/Languages.xml").toStdString()));
    // The base URL already ends in a slash, so mid(1) drops the path's own; i + 1 skips
    // Languages.xml.
    for (int i = 0; i < kDatabases.size(); ++i)
        EXPECT_TRUE(log.contains(("fetchDB " + server.baseURL() + expectedPaths[i + 1].mid(1)).toStdString()));
    // Each file with its own ref; the length is not known yet when the connection starts.
    const QStringList files = QStringList{QStringLiteral("Languages.xml")} + kDatabases;
    for (int ref = 1; ref <= 4; ++ref)
        EXPECT_EQ(log.count("downloadStarted ref " + std::to_string(ref) + " file " + files[ref - 1].toStdString() +
                            " expectedLen 1"),
                  1);

    // The set waits in the scratch directory: the library's copy stays until the set is judged current.
    EXPECT_EQ(ReadFile(lib->config->databasesDir() + QStringLiteral("/Lookup.xml")), QByteArray("old lookup"));
    const QString scratch = DatabasesMgr::fetchedSetDir();
    EXPECT_EQ(scratch, lib->config->tempFilesDir());
    EXPECT_EQ(ReadFile(scratch + QStringLiteral("/Languages.xml")), QByteArray("<languages/>"));
    for (const QString &name : kDatabases)
        EXPECT_EQ(QString::fromUtf8(ReadFile(scratch + QLatin1Char('/') + name)), served(name));
    // Installing moves the set: Languages.xml goes to the system directory, the three databases to
    // theirs, and the databases' scratch copies are gone afterwards.
    ASSERT_TRUE(mgr.installFetchedSet());
    EXPECT_EQ(ReadFile(lib->config->systemDir() + QStringLiteral("/Languages.xml")), QByteArray("<languages/>"));
    EXPECT_FALSE(QFileInfo::exists(lib->config->databasesDir() + QStringLiteral("/Languages.xml")));
    for (const QString &name : kDatabases) {
        EXPECT_EQ(QString::fromUtf8(ReadFile(lib->config->databasesDir() + QLatin1Char('/') + name)), served(name));
        EXPECT_FALSE(QFileInfo::exists(scratch + QLatin1Char('/') + name));
    }

    // The detail line names each step, then the file the downloader fetches.
    EXPECT_EQ(details.mid(0, 2), (QStringList{QStringLiteral("Languages"), QStringLiteral("Languages.xml")}));
    EXPECT_TRUE(details.contains(QStringLiteral("Publications")));
    EXPECT_TRUE(details.contains(QStringLiteral("Bible")));
    EXPECT_EQ(details.last(), QStringLiteral("Lookup.xml"));
    // The indicator keeps its indeterminate state and ends at the last file's size.
    EXPECT_TRUE(progress.indicator()->isIndeterminate());
    // The body <db name="Lookup.xml"/> is 23 bytes, so both the maximum and the value end at 23.
    EXPECT_EQ(progress.indicator()->maxValue(), served(QStringLiteral("Lookup.xml")).size());
    EXPECT_EQ(progress.indicator()->doubleValue(), served(QStringLiteral("Lookup.xml")).size());
    EXPECT_TRUE(progress.isVisible()) << "the next user of the window shows it again";

    // A later call above 4 does nothing.
    mgr.loadNext();
    EXPECT_EQ(mgr.ref(), 4u);
}

// A file that cannot be had, or a set that does not parse, ends the fetch; the library's set stays whole and
// nothing of the new one is left.
TEST_F(DatabasesMgrTest, AFailureOrASetThatDoesNotParseLeavesTheLibrarysSetWhole)
{
    struct Case
    {
        const char *name;
        bool bibleMissing;        // else Lookup.xml ends in the middle of an element
        // Where the fetch stops: a missing Bible.xml stops it at 3, while a file that does not
        // parse is noticed once the fourth has come.
        uint32_t ref;
        // A prefix of the reported cause; the parser's own message may follow it.
        const char *cause;
    };
    const Case cases[] = {
        {"Bible.xml missing", true, 3, "Bible.xml: HTTP 404 Not Found"},
        {"Lookup.xml cut short", false, 4, "Lookup.xml does not parse: "},
    };
    const QString databases = lib->config->databasesDir();
    // Both cases use the same manager, so the second also shows that a failed fetch can be started
    // again from the first file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &name : kDatabases)
            ASSERT_TRUE(WriteFile(databases + QLatin1Char('/') + name, "old " + name.toUtf8()));
        ASSERT_TRUE(WriteFile(lib->config->systemDir() + QStringLiteral("/Languages.xml"), "old languages"));
        const QString bible = NginxMediaServer::databasePath(QStringLiteral("KH"), QStringLiteral("ASL"), QStringLiteral("Bible.xml"));
        if (c.bibleMissing)
            server.removeFile(bible);
        else
            server.writeFile(NginxMediaServer::databasePath(QStringLiteral("KH"), QStringLiteral("ASL"), QStringLiteral("Lookup.xml")),
                             "<rootElement><Files><MediaFileRep><fileName>a</fil");
        // The access log runs on across the cases; the lines from this index on belong to this
        // one.
        const int logBefore = int(server.accessLog().size());
        lib->alerts.clear();
        QStringList causes;
        const QMetaObject::Connection watch =
            QObject::connect(&mgr, &DatabasesMgr::notFetched, [&](const QString &cause) { causes << cause; });
        mgr.downloadDBs();
        // done() stays false after a failure, so the end is recognised by the window being hidden.
        ASSERT_TRUE(WaitUntil([&] { return !progress.isVisible(); }, 20000));
        // The lambda refers to this pass's causes, which is gone by the next pass while mgr lives
        // on.
        QObject::disconnect(watch);
        EXPECT_FALSE(mgr.done());
        EXPECT_EQ(mgr.ref(), c.ref);
        ASSERT_EQ(causes.size(), 1);
        EXPECT_TRUE(causes[0].startsWith(QString::fromLatin1(c.cause))) << causes[0].toStdString();
        // True when the files came but cannot be used, false when one could not be fetched.
        EXPECT_EQ(mgr.setUnusable(), !c.bibleMissing);
        for (const QString &name : kDatabases) {
            EXPECT_EQ(ReadFile(databases + QLatin1Char('/') + name), "old " + name.toUtf8());
            EXPECT_FALSE(QFileInfo::exists(DatabasesMgr::fetchedSetDir() + QLatin1Char('/') + name)) << name.toStdString();
        }
        EXPECT_EQ(ReadFile(lib->config->systemDir() + QStringLiteral("/Languages.xml")), QByteArray("old languages"));
        EXPECT_FALSE(QFileInfo::exists(DatabasesMgr::fetchedSetDir() + QStringLiteral("/Languages.xml")));
        if (c.bibleMissing) {
            // Six attempts are made before giving up. The pattern includes the user name, so a
            // request sent without the credential is not counted.
            int bibleRequests = 0;
            for (const QString &line : server.accessLog().mid(logBefore)) {
                EXPECT_FALSE(line.contains(QStringLiteral("Lookup.xml")));
                bibleRequests += line.startsWith(QStringLiteral("404 GET /KH/ASL/Databases/Bible.xml zelvo-media"));
            }
            EXPECT_EQ(bibleRequests, 6);
            ASSERT_EQ(lib->alerts.alerts().size(), 1);
            EXPECT_EQ(lib->alerts.alerts()[0].info.section(QLatin1Char('\n'), 0, 0),
                      QStringLiteral("Download failed even after retries, try again later"));
            // Puts the file back, since the next case needs Bible.xml to arrive so that the fetch
            // gets as far as Lookup.xml.
            server.writeFile(bible, "<db name=\"Bible.xml\"/>");
        } else {
            // Every download succeeded here, so there is no download alert; the cause arrives
            // through notFetched alone.
            EXPECT_TRUE(lib->alerts.alerts().isEmpty());
        }
    }
}

TEST_F(DatabasesMgrTest, WrongCredentialAgainstNginxIsDenied)
{
    lib->env.settings().mediaServerPassword = QStringLiteral("not-it");
    // Built anew after the password has changed, so the loader in use cannot hold the earlier one.
    lib->loader = std::make_unique<Downloader>();
    mgr.downloadDBs();
    ASSERT_TRUE(WaitUntil([&] { return !progress.isVisible(); }, 20000));
    EXPECT_EQ(mgr.ref(), 1u);
    ASSERT_EQ(lib->alerts.alerts().size(), 1);
    EXPECT_EQ(lib->alerts.alerts()[0].info, CredentialRefusedText());
    // One request without the credential, then three that offer it and are refused; a denial is
    // not followed by the usual retries.
    EXPECT_EQ(server.accessLog().size(), 4);
}

TEST(DatabasesMgr, LoadXMLReadsTheLastLookupHash)
{
    struct Case
    {
        const char *xml;
        const char *hash;   // null: none
    };
    // With several Lookup.xml entries the last one counts: OLD then NEW gives NEW. An entry
    // without a hash child gives none.
    const Case cases[] = {
        {"<r><Lookup.xml><hash>AB12</hash></Lookup.xml></r>", "AB12"},
        {"<r><Lookup.xml><hash>OLD</hash></Lookup.xml><Lookup.xml><hash>NEW</hash></Lookup.xml></r>", "NEW"},
        {"<r><Bible.xml><hash>B</hash></Bible.xml></r>", nullptr},
        {"<r><Lookup.xml/></r>", nullptr},
    };
    DatabasesMgr mgr;
    // Constructing a manager makes it the one the global pointer refers to.
    EXPECT_EQ(databasesMgr, &mgr);
    for (const Case &c : cases) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(c.xml));
        LogCapture log;
        mgr.loadXML(doc.child("r"));
        if (c.hash) {
            EXPECT_EQ(mgr.lookupDBHash(), QString::fromLatin1(c.hash));
            EXPECT_TRUE(log.contains(std::string("lookupDBHash ") + c.hash));
        } else {
            // The manager is shared by the cases, so after NEW this also proves that loadXML()
            // clears an earlier hash instead of keeping it.
            EXPECT_TRUE(mgr.lookupDBHash().isNull()) << c.xml;
        }
    }
}
