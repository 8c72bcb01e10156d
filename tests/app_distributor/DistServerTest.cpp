#include "DistributorFixture.h"

#include "DistServerProcess.h"
#include "Log.h"

namespace {
void Place(const QString &root, const QString &relative, const QByteArray &content)
{
    ASSERT_TRUE(WriteFile(QDir(root).filePath(relative), content));
}
}

TEST_F(DistributorTest, TalksToTheReferenceServer)
{
    // The server's tree and the client's library hold the same four databases.
    const QString served = env.path(QStringLiteral("served"));
    const QString registry = env.path(QStringLiteral("registry"));
    const struct
    {
        const char *serverPath;
        QString clientDir;
        const char *name;
    } databases[] = {
        {"KH/Languages.xml", config->systemDir(), "Languages.xml"},
        {"KH/ASL/Databases/Publications.xml", config->databasesDir(), "Publications.xml"},
        {"KH/ASL/Databases/Bible.xml", config->databasesDir(), "Bible.xml"},
        {"KH/ASL/Databases/Lookup.xml", config->databasesDir(), "Lookup.xml"},
    };
    for (const auto &db : databases) {
        const QByteArray content = QByteArray("<rootElement>") + db.name + "</rootElement>";
        Place(served, QString::fromLatin1(db.serverPath), content);
        writeDatabase(db.clientDir, db.name, content);
    }
    ASSERT_TRUE(WriteFile(registry, "# uuid and state\n02:00:00:00:00:01 approved enabled\n"));

    DistServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("--library"), served, QStringLiteral("--registry"), registry,
                              QStringLiteral("--media-url"), QStringLiteral("http://127.0.0.1:9/media/"),
                              QStringLiteral("--media-name"), QStringLiteral("Test Media")}))
        << server.output().toStdString();
    env.settings().distributionPort = server.port();

    Distributor d;
    d.checkIn();
    ASSERT_TRUE(WaitUntil([&] { return d.approved() && d.enabled(); })) << server.output().toStdString();
    d.requestMediaServer();
    ASSERT_TRUE(WaitUntil([&] { return d.status() == 2; })) << server.output().toStdString();
    EXPECT_TRUE(d.dbsUpToDate());
    EXPECT_EQ(d.mediaServerName(), QStringLiteral("Test Media"));
    EXPECT_EQ(d.mediaServerURL(), QStringLiteral("http://127.0.0.1:9/media/"));

    // One changed database makes the set obsolete.
    writeDatabase(config->databasesDir(), "Bible.xml", "<rootElement>changed</rootElement>");
    d.requestMediaServer();
    ASSERT_TRUE(WaitUntil([&] { return d.status() == 2; }));
    EXPECT_FALSE(d.dbsUpToDate());
    EXPECT_TRUE(server.waitForOutput(QStringLiteral("databases differ: bibleHash)")));

    // Held installations are told so.
    ASSERT_TRUE(WriteFile(registry, "02:00:00:00:00:01 approved/enabled/held\n"));
    d.requestMediaServer();
    ASSERT_TRUE(WaitUntil([&] { return d.status() == 1; })) << server.output().toStdString();

    d.sendUpToDate(true);
    d.checkOut();
    EXPECT_TRUE(server.waitForOutput(QStringLiteral("checkOut from 127.0.0.1")));
    EXPECT_TRUE(server.output().contains(QStringLiteral("reports its library up to date")));

    // An unknown installation is neither approved nor enabled; what the server cannot read is ignored.
    env.settings().macAddress = QStringLiteral("02:00:00:00:00:99");
    d.checkIn();
    ASSERT_TRUE(WaitUntil([&] { return !d.approved() && !d.enabled(); }));
    QUdpSocket junk;
    junk.writeDatagram(QByteArray("junk"), QHostAddress::LocalHost, server.port());
    EXPECT_TRUE(server.waitForOutput(QStringLiteral("ignored 4 bytes from 127.0.0.1")));

    EXPECT_TRUE(server.stop());
    EXPECT_TRUE(server.output().contains(QStringLiteral("stopped (signal 15)")));
}

TEST(DistServer, RefusesWrongUsage)
{
    TestEnv env;
    const QStringList base = {QStringLiteral("--media-url"), QStringLiteral("http://127.0.0.1/"),
                              QStringLiteral("--library"), env.root()};
    const QList<QStringList> wrong = {
        {QStringLiteral("--library"), env.root(), QStringLiteral("--approve-all")},
        base,
        base + QStringList{QStringLiteral("--approve-all"), QStringLiteral("--registry"), env.path(QStringLiteral("r"))},
        base + QStringList{QStringLiteral("--approve-all"), QStringLiteral("--port"), QStringLiteral("70000")},
        base + QStringList{QStringLiteral("--approve-all"), QStringLiteral("--bind"), QStringLiteral("::1")},
        {QStringLiteral("--media-url"), QStringLiteral("x"), QStringLiteral("--library"), env.path(QStringLiteral("none")),
         QStringLiteral("--approve-all")},
    };
    for (const QStringList &args : wrong) {
        QProcess p;
        p.start(DistServerProcess::programPath(), args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 2) << args.join(QLatin1Char(' ')).toStdString();
    }
}
