#include "DistributorFixture.h"

#include "DatabaseDigests.h"
#include "DirectoryWatch.h"
#include "DistServer.h"
#include "DistServerProcess.h"
#include "Hash.h"
#include "JSONNode.h"
#include "Clock.h"
#include "Log.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <numeric>
#include <optional>
#include <QRegularExpression>
#include <sys/stat.h>
#include <time.h>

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

    EXPECT_TRUE(server.stop()) << server.output().toStdString();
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

namespace {
const char *const kServed[4] = {"KH/Languages.xml", "KH/ASL/Databases/Publications.xml", "KH/ASL/Databases/Bible.xml",
                                "KH/ASL/Databases/Lookup.xml"};

// An installation's side of the protocol on its own loopback socket: one request, its one reply.
class DistClient
{
public:
    // From another loopback address (127.0.0.2 and on) the server sees another source.
    explicit DistClient(uint16_t serverPort, const char *address = "127.0.0.1") : mServerPort(serverPort)
    {
        EXPECT_TRUE(mSocket.bind(QHostAddress(QString::fromLatin1(address)), 0));
    }

    static QByteArray mediaServerRequest(const QString &uuid, const QString &language, const QStringList &hashes)
    {
        auto r = JSONNode::createRoot();
        r->addString(QStringLiteral("mediaServer?"), QStringLiteral("msgType"));
        r->addString(uuid, QStringLiteral("uuid"));
        r->addString(QStringLiteral("KH  "), QStringLiteral("systemType"));
        r->addString(language, QStringLiteral("languageAbbrev"));
        const char *members[4] = {"languagesHash", "publicationsHash", "bibleHash", "lookupHash"};
        for (int i = 0; i < 4 && i < hashes.size(); ++i)
            r->addString(hashes[i], QString::fromLatin1(members[i]));
        QByteArray packed;
        r->pack(packed);
        return packed;
    }
    static QByteArray checkInRequest(const QString &uuid)
    {
        auto r = JSONNode::createRoot();
        r->addString(QStringLiteral("checkIn"), QStringLiteral("msgType"));
        r->addString(uuid, QStringLiteral("uuid"));
        // What an installation without a name yet sends, as the Distributor does.
        r->addString(QStringLiteral("KH  "), QStringLiteral("systemType"));
        r->addString(QStringLiteral("ASL"), QStringLiteral("languageAbbrev"));
        QByteArray packed;
        r->pack(packed);
        return packed;
    }

    void send(const QByteArray &datagram) { mSocket.writeDatagram(datagram, QHostAddress::LocalHost, mServerPort); }
    // The next reply, or null after the time-out.
    std::unique_ptr<JSONNode> reply(int timeoutMs = 10000)
    {
        if (!WaitUntil([&] { return mSocket.hasPendingDatagrams(); }, timeoutMs))
            return nullptr;
        return JSONNode::createRootWithData(mSocket.receiveDatagram().data());
    }
    bool hasReply() { return mSocket.hasPendingDatagrams(); }
    // Replies received so far, taken.
    int takeReplies()
    {
        int n = 0;
        for (; mSocket.hasPendingDatagrams(); ++n)
            mSocket.receiveDatagram();
        return n;
    }
    // dbStatus of the reply to one media-server request: 1 current, 0 not, -1 no "mediaServer" reply.
    int dbStatus(const QStringList &hashes, const QString &uuid = QStringLiteral("02:00:00:00:00:01"))
    {
        send(mediaServerRequest(uuid, QStringLiteral("ASL"), hashes));
        std::unique_ptr<JSONNode> r = reply();
        if (!r || r->stringForKey(QStringLiteral("msgType")) != QLatin1String("mediaServer"))
            return -1;
        return r->booleanForKey(QStringLiteral("dbStatus")) ? 1 : 0;
    }
    // The reply's msgType with approved and enabled, e.g. "approval 1 0" or "onHold".
    QString state(const QByteArray &request)
    {
        send(request);
        std::unique_ptr<JSONNode> r = reply();
        if (!r)
            return QStringLiteral("(no reply)");
        const QString type = r->stringForKey(QStringLiteral("msgType"));
        if (type != QLatin1String("approval"))
            return type;
        return QStringLiteral("approval %1 %2").arg(int(r->booleanForKey(QStringLiteral("approved"))))
            .arg(int(r->booleanForKey(QStringLiteral("enabled"))));
    }

private:
    QUdpSocket mSocket;
    uint16_t mServerPort;
};

int64_t ChangedNs(const QString &path)
{
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// File times come from the kernel's coarse clock: once it has moved past a file's change time, a later
// change gives the file a later time. Waits for that (a clock tick, a few milliseconds).
bool WaitUntilSettled(const QStringList &paths)
{
    return WaitUntil([&] {
        struct timespec now = {};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        const int64_t nowNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
        for (const QString &p : paths)
            if (ChangedNs(p) >= nowNs)
                return false;
        return true;
    });
}

// Keeps the modification time of a file as it was, to the nanosecond.
bool SetModified(const QString &path, const struct timespec &modified)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

struct timespec Modified(const QString &path)
{
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

QByteArray Database(const char *name, char variant)
{
    return QByteArray("<rootElement>") + name + ' ' + variant + "</rootElement>";
}

class ServedTree
{
public:
    explicit ServedTree(const QString &root) : mRoot(root)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(WriteFile(path(i), Database(kServed[i], 'a')));
    }
    QString path(int i) const { return QDir(mRoot).filePath(QString::fromLatin1(kServed[i])); }
    QStringList paths() const { return {path(0), path(1), path(2), path(3)}; }
    QStringList hashes() const
    {
        QStringList h;
        for (int i = 0; i < 4; ++i)
            h << Hash::hashSHA256ForData(ReadFile(path(i)));
        return h;
    }

private:
    QString mRoot;
};

int Count(const QString &text, const QString &what) { return int(text.count(what)); }
}

TEST(DistServer, DigestIsTakenOncePerChangeOfAServedFile)
{
    TestEnv env;
    const QString served = env.path(QStringLiteral("served"));
    ServedTree tree(served);
    ASSERT_TRUE(WaitUntilSettled(tree.paths()));
    DistServerProcess server;
    // Far more requests from one address than an installation sends.
    ASSERT_TRUE(server.start({QStringLiteral("--library"), served, QStringLiteral("--approve-all"),
                              QStringLiteral("--media-url"), QStringLiteral("http://127.0.0.1:9/media/"),
                              QStringLiteral("--source-rate"), QStringLiteral("0")}))
        << server.output().toStdString();
    DistClient client(server.port());

    const QStringList first = tree.hashes();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(client.dbStatus(first), 1) << (server.waitForOutput(QStringLiteral("-> mediaServer"), 2000), server.output().toStdString());
    // One digest of each file for twenty requests.
    EXPECT_EQ(Count(server.output(), QStringLiteral("digest of ")), 4) << server.output().toStdString();

    // Each change keeps the size and the modification time to the nanosecond; the next request,
    // right after it, is judged against the new content.
    const QString lookup = tree.path(3);
    const struct
    {
        const char *what;
        std::function<bool(const QByteArray &)> change;
    } changes[] = {
        {"replaced by rename",
         [&](const QByteArray &content) {
             const struct timespec modified = Modified(lookup);
             const QString next = lookup + QStringLiteral(".new");
             return WriteFile(next, content) && SetModified(next, modified)
                 && ::rename(QFile::encodeName(next).constData(), QFile::encodeName(lookup).constData()) == 0;
         }},
        {"rewritten in place",
         [&](const QByteArray &content) {
             const struct timespec modified = Modified(lookup);
             QFile f(lookup);
             // Opened without truncation: the same inode, the same size all along.
             const bool written = f.open(QIODevice::ReadWrite) && f.write(content) == content.size();
             f.close();
             return written && SetModified(lookup, modified);
         }},
        {"its directory replaced",
         [&](const QByteArray &content) {
             // A new Databases directory takes the old one's place; no name in the old one changes.
             const struct timespec modified = Modified(lookup);
             const QString dir = QFileInfo(lookup).path();
             const QString next = dir + QStringLiteral(".new");
             if (!QDir().mkpath(next))
                 return false;
             for (int i = 1; i < 4; ++i) {
                 const QString name = QFileInfo(tree.path(i)).fileName();
                 const QByteArray bytes = i == 3 ? content : ReadFile(tree.path(i));
                 if (!WriteFile(next + QLatin1Char('/') + name, bytes) || !SetModified(next + QLatin1Char('/') + name, Modified(tree.path(i))))
                     return false;
             }
             return SetModified(next + QStringLiteral("/Lookup.xml"), modified)
                 && QDir().rename(dir, dir + QStringLiteral(".old")) && QDir().rename(next, dir)
                 && QDir(dir + QStringLiteral(".old")).removeRecursively();
         }},
    };
    char variant = 'b';
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        const QStringList before = tree.hashes();
        ASSERT_TRUE(WaitUntilSettled(tree.paths()));
        ASSERT_TRUE(c.change(Database(kServed[3], variant++)));
        const QStringList after = tree.hashes();
        ASSERT_NE(before[3], after[3]);
        EXPECT_EQ(client.dbStatus(after), 1) << server.output().toStdString();
        EXPECT_EQ(client.dbStatus(before), 0);
        EXPECT_TRUE(server.waitForOutput(QStringLiteral("databases differ: lookupHash)")));
    }
    // A missing database is reported as before; it comes back with a digest of its own.
    ASSERT_TRUE(QFile::remove(tree.path(2)));
    EXPECT_EQ(client.dbStatus(tree.hashes()), 0);
    EXPECT_TRUE(server.waitForOutput(QStringLiteral("bibleHash (missing in the library)")));
    ASSERT_TRUE(WriteFile(tree.path(2), Database(kServed[2], 'z')));
    EXPECT_EQ(client.dbStatus(tree.hashes()), 1) << server.output().toStdString();
    EXPECT_TRUE(server.stop()) << server.output().toStdString();
}

TEST(DistServer, RegistryIsReadAgainOnlyWhenItChanges)
{
    TestEnv env;
    const QString served = env.path(QStringLiteral("served"));
    ServedTree tree(served);
    // More than a mebibyte of installations; the one asked about is the last line.
    QByteArray text = "# installations\n";
    for (int i = 0; i < 40000; ++i)
        text += QStringLiteral("02:00:00:%1:%2:%3 approved enabled\n")
                    .arg((i >> 16) & 0xFF, 2, 16, QLatin1Char('0')).arg((i >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                    .arg(i & 0xFF, 2, 16, QLatin1Char('0')).toUpper().toLatin1();
    ASSERT_GT(text.size(), 1 << 20);
    const QByteArray last = "02:00:00:AA:00:01";
    const QString registry = env.path(QStringLiteral("registry"));
    ASSERT_TRUE(WriteFile(registry, text + last + " approved enabled     \n"));
    ASSERT_TRUE(WaitUntilSettled({registry}));
    DistServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("--library"), served, QStringLiteral("--registry"), registry,
                              QStringLiteral("--media-url"), QStringLiteral("http://127.0.0.1:9/media/"),
                              QStringLiteral("--source-rate"), QStringLiteral("0")}))
        << server.output().toStdString();
    DistClient client(server.port());
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(client.state(DistClient::checkInRequest(QString::fromLatin1(last))), QStringLiteral("approval 1 1"));
    EXPECT_EQ(Count(server.output(), QStringLiteral("40001 installations")), 1) << server.output().toStdString();

    // Held and approved again while the server runs, each change the same size with the same
    // modification time: the next request sees it.
    const struct
    {
        const char *line;
        const char *state;
    } steps[] = {
        {" approved/enabled/held\n", "onHold"},
        {" approved/enabled     \n", "mediaServer"},
        {"          enabled     \n", "approval 0 1"},
        {" approved             \n", "approval 1 0"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.line);
        ASSERT_TRUE(WaitUntilSettled({registry}));
        const struct timespec modified = Modified(registry);
        QFile f(registry);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(text.size() + last.size()));
        f.write(step.line);
        f.close();
        ASSERT_TRUE(SetModified(registry, modified));
        EXPECT_EQ(client.state(DistClient::mediaServerRequest(QString::fromLatin1(last), QStringLiteral("ASL"),
                                                              tree.hashes())),
                  QString::fromLatin1(step.state));
    }
    EXPECT_LE(Count(server.output(), QStringLiteral("40001 installations")), 1 + 4 * 2) << server.output().toStdString();
    EXPECT_TRUE(server.stop()) << server.output().toStdString();
}

TEST(DistServer, OthersAreAnsweredWhileADigestIsTaken)
{
    TestEnv env;
    const QString served = env.path(QStringLiteral("served"));
    ServedTree tree(served);
    for (const char *name : {"Publications.xml", "Bible.xml", "Lookup.xml"})
        ASSERT_TRUE(WriteFile(QDir(served).filePath(QStringLiteral("KH/sg/Databases/") + QLatin1String(name)), name));
    DistServerOptions options;
    options.libraryDir = served;
    options.mediaURL = QStringLiteral("http://127.0.0.1:9/media/");
    options.approveAll = true;
    options.port = 0;
    OwnLogFile log{"zelvo-distserver"};
    ASSERT_TRUE(log.opened());
    {
        DistServer server(options);
        ASSERT_TRUE(server.start());
        // The digest of one Lookup.xml is held up until the test lets it go.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        const QString held = QFileInfo(tree.path(3)).canonicalFilePath();
        server.digests().setDigester([released, held](int fd) {
            char link[64];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            if (QFileInfo(QString::fromLatin1(link)).symLinkTarget() == held)
                released.wait();
            return DigestCache::digestOfFile(fd);
        });
        struct Releaser
        {
            std::promise<void> &p;
            ~Releaser() { p.set_value(); }
        };
        std::optional<Releaser> releaser(std::in_place, release);

        DistClient waiting(server.port());
        waiting.send(DistClient::mediaServerRequest(QStringLiteral("02:00:00:00:00:01"), QStringLiteral("ASL"), tree.hashes()));
        ASSERT_TRUE(WaitUntil([&] { return server.waitingRequests() == 1; }));
        // A check-in and a request about another language are answered meanwhile.
        DistClient other(server.port());
        EXPECT_EQ(other.state(DistClient::checkInRequest(QStringLiteral("02:00:00:00:00:02"))), QStringLiteral("approval 1 1"));
        QStringList sg = tree.hashes().mid(0, 1);
        for (const char *name : {"Publications.xml", "Bible.xml", "Lookup.xml"})
            sg << Hash::hashSHA256ForString(QString::fromLatin1(name));
        other.send(DistClient::mediaServerRequest(QStringLiteral("02:00:00:00:00:02"), QStringLiteral("sg"), sg));
        std::unique_ptr<JSONNode> answer = other.reply();
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->booleanForKey(QStringLiteral("dbStatus")));
        EXPECT_FALSE(waiting.hasReply());
        EXPECT_EQ(server.waitingRequests(), 1);

        releaser.reset();
        answer = waiting.reply();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->stringForKey(QStringLiteral("msgType")), QStringLiteral("mediaServer"));
        EXPECT_TRUE(answer->booleanForKey(QStringLiteral("dbStatus")));
        EXPECT_EQ(server.waitingRequests(), 0);
    }
}

TEST(DirectoryWatch, AChangeOnTheWayToAWatchedFileMovesTheGenerationOn)
{
    TestEnv env;
    const QString root = env.path(QStringLiteral("served"));
    const QString lookup = root + QStringLiteral("/KH/ASL/Databases/Lookup.xml");
    ASSERT_TRUE(WriteFile(lookup, "<rootElement>a</rootElement>"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/KH/ASL/Media")));
    DirectoryWatch watch;
    watch.setRoot(QFile::encodeName(root) + '/');
    EXPECT_FALSE(watch.watchPathTo(QFile::encodeName(env.path(QStringLiteral("elsewhere/Lookup.xml")))));
    EXPECT_FALSE(watch.watchPathTo(QFile::encodeName(root + QStringLiteral("/KH/../../Lookup.xml"))));
    ASSERT_TRUE(watch.watchPathTo(QFile::encodeName(lookup)));
    const struct
    {
        const char *what;
        std::function<bool()> change;
        bool moves;
    } cases[] = {
        {"nothing", [] { return true; }, false},
        {"a file in a directory not on the way",
         [&] { return WriteFile(root + QStringLiteral("/KH/ASL/Media/song.mp4"), "x"); }, false},
        {"the file rewritten", [&] { return WriteFile(lookup, "<rootElement>b</rootElement>"); }, true},
        {"its times set", [&] { return SetModified(lookup, Modified(lookup)); }, true},
        {"a directory on the way renamed",
         [&] { return QDir().rename(root + QStringLiteral("/KH/ASL"), root + QStringLiteral("/KH/ASL2")); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        watch.takeChanges();
        const uint64_t before = watch.generation();
        ASSERT_TRUE(c.change());
        watch.takeChanges();
        EXPECT_EQ(watch.generation() != before, c.moves);
    }
}

TEST(DigestCache, FileChangedWhileReadIsReadAgain)
{
    TestEnv env;
    const QString path = env.path(QStringLiteral("Lookup.xml"));
    ASSERT_TRUE(WriteFile(path, "<rootElement>one</rootElement>"));
    DigestCache cache;
    int calls = 0;
    // The first read sees a writer append to the file before it ends.
    cache.setDigester([&calls, path](int fd) {
        if (calls++ == 0) {
            QFile f(path);
            if (f.open(QIODevice::Append))
                f.write("<!-- more -->");
        }
        return DigestCache::digestOfFile(fd);
    });
    QString digest;
    QSignalSpy taken(&cache, &DigestCache::digestTaken);
    EXPECT_FALSE(cache.lookup(path, &digest));
    ASSERT_TRUE(WaitUntil([&] { return taken.count() == 1; }));
    EXPECT_EQ(calls, 2);
    ASSERT_TRUE(cache.lookup(path, &digest, true));
    EXPECT_EQ(digest, Hash::hashSHA256ForData(QByteArray("<rootElement>one</rootElement><!-- more -->")));

    // Once the file has settled, lookups keep its digest; an empty or missing file has none.
    // (A digest taken within the tick of the change is taken once more.)
    ASSERT_TRUE(WaitUntilSettled({path}));
    if (!cache.lookup(path, &digest)) {
        ASSERT_TRUE(WaitUntil([&] { return taken.count() == 2; }));
    }
    const int started = cache.digestsStarted();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(cache.lookup(path, &digest));
    EXPECT_EQ(cache.digestsStarted(), started);
    ASSERT_TRUE(WriteFile(path, QByteArray()));
    const int before = int(taken.count());
    EXPECT_FALSE(cache.lookup(path, &digest));
    ASSERT_TRUE(WaitUntil([&] { return taken.count() == before + 1; }));
    EXPECT_TRUE(cache.lookup(path, &digest, true));
    EXPECT_TRUE(digest.isNull());
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(cache.lookup(path, &digest));
    EXPECT_TRUE(digest.isNull());
}

namespace {
QByteArray Compact(std::initializer_list<std::pair<const char *, const char *>> members)
{
    auto r = JSONNode::createRoot();
    for (const auto &[name, value] : members)
        r->addString(QString::fromLatin1(value), QString::fromLatin1(name));
    QByteArray packed;
    r->packCompact(packed);
    return packed;
}

// A server in this process on the test's clock, logging to a temporary file.
struct LocalServer
{
    explicit LocalServer(const QString &served, QList<uint32_t> trusted = {},
                         const std::function<void(DistServerOptions &)> &adjust = {})
    {
        DistServerOptions options;
        options.libraryDir = served;
        options.mediaURL = QStringLiteral("http://127.0.0.1:9/media/");
        options.approveAll = true;
        options.port = 0;
        options.trusted = trusted;
        if (adjust)
            adjust(options);
        server = std::make_unique<DistServer>(options);
        EXPECT_TRUE(server->start());
    }
    ~LocalServer() { server.reset(); }
    QString text() { return log.text(); }

    OwnLogFile log{"zelvo-distserver"};
    std::unique_ptr<DistServer> server;
};
}

// One address over its rate is dropped unanswered and counted, with a line when it starts and one a minute
// after with the count; another address is answered all along; each answer is one short line.
TEST(DistServer, AFloodFromOneAddressIsDroppedAndCountedOnceAMinute)
{
    TestEnv env;
    ManualClock clock(1000);
    ServedTree tree(env.path(QStringLiteral("served")));
    LocalServer local(env.path(QStringLiteral("served")));
    DistServer &server = *local.server;
    DistClient flood(server.port(), "127.0.0.2"), client(server.port(), "127.0.0.3");
    const QByteArray checkIn = DistClient::checkInRequest(QStringLiteral("02:00:00:00:00:02"));

    struct Step
    {
        qint64 advanceMs; // before the burst
        int sent, answered;
        uint64_t droppedInAll;
    } steps[] = {
        {0, 100, 20, 80},    // the burst at once, the rest dropped
        {30000, 30, 15, 95}, // half a minute refills half a minute's worth
        {1000, 1, 0, 96},    // then a token every 2 s
        {1000, 1, 1, 96},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.advanceMs);
        clock.advance(step.advanceMs);
        for (int i = 0; i < step.sent; ++i)
            flood.send(checkIn);
        int answered = 0;
        ASSERT_TRUE(WaitUntil([&] {
            answered += flood.takeReplies();
            return server.droppedDatagrams() == step.droppedInAll && answered == step.answered;
        })) << answered << " answered, " << server.droppedDatagrams() << " dropped";
        // The installation at another address meanwhile.
        EXPECT_EQ(client.state(DistClient::checkInRequest(QStringLiteral("02:00:00:00:00:03"))), QStringLiteral("approval 1 1"));
    }
    const QString text = local.text();
    EXPECT_EQ(text.count(QStringLiteral("checkIn from 127.0.0.2")), 20 + 15 + 1) << qPrintable(text);
    EXPECT_EQ(text.count(QStringLiteral("dropping datagrams from 127.0.0.2: more than 30 a minute")), 1) << qPrintable(text);
    EXPECT_EQ(text.count(QStringLiteral("dropped ")), 0) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("dropping datagrams from 127.0.0.3"))) << qPrintable(text);
    // Not the datagrams themselves: those only with --debug.
    EXPECT_FALSE(text.contains(QStringLiteral("\"msgType\""))) << qPrintable(text);

    // The minute since the first drop is over: one line with what it held back.
    clock.advance(30000);
    EXPECT_EQ(local.text().count(QStringLiteral("dropped 95 datagrams from 127.0.0.2 in the last minute")), 1)
        << qPrintable(local.text());
    clock.advance(120000);
    EXPECT_EQ(local.text().count(QStringLiteral("dropped ")), 1);
}

// No reply larger than its request goes to an address that has not checked in: a forged source address
// gets no amplifier. Once its check-in is answered, the address gets its replies.
TEST(DistServer, NoAddressGetsMoreThanItSentBeforeItChecksIn)
{
    TestEnv env;
    ServedTree tree(env.path(QStringLiteral("served")));
    LocalServer local(env.path(QStringLiteral("served")), {0x7F000009});
    DistServer &server = *local.server;
    const QByteArray tinyCheckIn = Compact({{"msgType", "checkIn"}});
    const QByteArray tinyAsk = Compact({{"msgType", "mediaServer?"}, {"systemType", "KH  "}, {"languageAbbrev", "ASL"}});
    const struct
    {
        const char *name;
        const char *from;
        QList<QByteArray> before;
        QByteArray request;
        bool answered;
    } cases[] = {
        {"a check-in smaller than its approval", "127.0.0.4", {}, tinyCheckIn, false},
        {"a request smaller than its answer", "127.0.0.5", {}, tinyAsk, false},
        {"a check-in as an installation sends it", "127.0.0.6", {}, DistClient::checkInRequest(QStringLiteral("02:00:00:00:00:06")), true},
        {"a small request after the check-in", "127.0.0.7",
         {DistClient::checkInRequest(QStringLiteral("02:00:00:00:00:07"))}, tinyAsk, true},
        {"a small request after a check-in that was not answered", "127.0.0.8", {tinyCheckIn}, tinyAsk, false},
        {"a small request from a trusted balancer", "127.0.0.9", {}, tinyAsk, true},
    };
    uint64_t withheld = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DistClient client(server.port(), c.from);
        for (const QByteArray &b : c.before) {
            const uint64_t before = server.withheldReplies();
            client.send(b);
            ASSERT_TRUE(WaitUntil([&] { return client.hasReply() || server.withheldReplies() > before; }));
            client.takeReplies();
        }
        withheld = server.withheldReplies();
        client.send(c.request);
        if (c.answered) {
            std::unique_ptr<JSONNode> r = client.reply();
            EXPECT_TRUE(r);
        } else {
            EXPECT_TRUE(WaitUntil([&] { return server.withheldReplies() == withheld + 1; }));
            EXPECT_FALSE(client.hasReply());
        }
    }
    const QString text = local.text();
    EXPECT_EQ(text.count(QStringLiteral("not answering 127.0.0.4: the reply would be larger than the request")), 1) << qPrintable(text);
    EXPECT_EQ(text.count(QStringLiteral("not answering 127.0.0.8")), 1) << qPrintable(text);
}

// The real program: a flood from one address costs the installation at another nothing and the log a
// line; --log FILE has one short line per request and is reopened on SIGHUP; --debug adds the datagrams.
TEST(DistServer, TheLogStaysShortUnderAFloodAndIsReopenedOnSighup)
{
    TestEnv env;
    ServedTree tree(env.path(QStringLiteral("served")));
    const QString logPath = env.path(QStringLiteral("distserver.log"));
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        QFile::remove(logPath);
        QFile::remove(logPath + QStringLiteral(".1"));
        DistServerProcess server;
        QStringList args = {QStringLiteral("--library"), env.path(QStringLiteral("served")), QStringLiteral("--approve-all"),
                            QStringLiteral("--media-url"), QStringLiteral("http://127.0.0.1:9/media/"), QStringLiteral("--log"),
                            logPath, QStringLiteral("--verbose")};
        if (debug)
            args << QStringLiteral("--debug");
        ASSERT_TRUE(server.start(args)) << server.output().toStdString();
        DistClient flood(server.port(), "127.0.0.2"), client(server.port());
        const QByteArray checkIn = DistClient::checkInRequest(QStringLiteral("02:00:00:00:00:02"));
        // The installation asks ten times, a real one's burst and more; the flood a hundred times as often.
        for (int round = 0; round < 10; ++round) {
            for (int i = 0; i < 100; ++i)
                flood.send(checkIn);
            ASSERT_EQ(client.dbStatus(tree.hashes()), 1) << round;
        }
        ASSERT_TRUE(server.waitForOutput(QStringLiteral("dropping datagrams from 127.0.0.2")));
        // The line of an answer follows the answer.
        const int answeredLines = 10 * (debug ? 2 : 1);
        QString text;
        WaitUntil([&] {
            text = QString::fromUtf8(ReadFile(logPath));
            return text.count(QStringLiteral("mediaServer? from 127.0.0.1:")) >= answeredLines;
        });
        // With --debug each answer adds the datagram received and the one sent.
        EXPECT_LE(text.count(QStringLiteral("127.0.0.2")), (debug ? 3 : 1) * 20 + 1) << qPrintable(text.left(4000));
        EXPECT_EQ(text.count(QStringLiteral("mediaServer? from 127.0.0.1:")), answeredLines) << qPrintable(text.left(4000));
        EXPECT_EQ(text.contains(QStringLiteral("\"lookupHash\"")), debug);

        // A datagram longer than any request is read no further.
        client.send(QByteArray(DistServer::kMaxDatagram + 100, '{'));
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(logPath).contains("ignored a datagram of more than 8192 bytes from 127.0.0.1:"); }));

        // logrotate moves the file and sends SIGHUP: the lines after it go to a new file of that name.
        ASSERT_EQ(::rename(QFile::encodeName(logPath).constData(), QFile::encodeName(logPath + QStringLiteral(".1")).constData()), 0);
        ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
        ASSERT_TRUE(WaitUntil([&] { return ReadFile(logPath).contains("log reopened"); }));
        EXPECT_EQ(client.state(DistClient::checkInRequest(QStringLiteral("02:00:00:00:00:01"))), QStringLiteral("approval 1 1"));
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(logPath).contains("checkIn from 127.0.0.1:"); }));
        EXPECT_FALSE(ReadFile(logPath + QStringLiteral(".1")).contains("checkIn from 127.0.0.1:"));
        EXPECT_TRUE(server.stop());
        EXPECT_TRUE(ReadFile(logPath).contains("stopped (signal 15)"));
    }
}

namespace {
// Sends each source's datagrams, then waits until every one is either answered or dropped; the answers
// each source got.
std::vector<int> Exchange(DistServer &server, std::vector<std::unique_ptr<DistClient>> &sources,
                          const std::vector<QList<QByteArray>> &datagrams)
{
    // Reports and check-outs have no answer.
    const auto unanswered = [](const QByteArray &d) { return d.contains("setUpToDate") || d.contains("checkOut"); };
    const uint64_t droppedBefore = server.droppedDatagrams() + server.withheldReplies();
    size_t total = 0;
    for (size_t i = 0; i < sources.size(); ++i)
        for (const QByteArray &d : datagrams[i]) {
            sources[i]->send(d);
            total += unanswered(d) ? 0 : 1;
        }
    std::vector<int> answered(sources.size(), 0);
    const bool settled = WaitUntil([&] {
        size_t got = 0;
        for (size_t i = 0; i < sources.size(); ++i)
            got += size_t(answered[i] += sources[i]->takeReplies());
        return got + (server.droppedDatagrams() + server.withheldReplies() - droppedBefore) == total;
    });
    EXPECT_TRUE(settled);
    return answered;
}

// What an installation sends for one whole update: check-in, two media-server requests (before and
// after a database fetch), the report and the check-out, and a resend of each of the first three.
QList<QByteArray> OneUpdate(int installation, const QStringList &hashes)
{
    const QString uuid = QStringLiteral("02:00:00:00:%1:%2").arg(installation >> 8, 2, 16, QLatin1Char('0'))
                             .arg(installation & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    const QByteArray checkIn = DistClient::checkInRequest(uuid);
    const QByteArray ask = DistClient::mediaServerRequest(uuid, QStringLiteral("ASL"), hashes);
    const QByteArray report = Compact({{"msgType", "setUpToDate"}, {"uuid", "x"}});
    const QByteArray leave = Compact({{"msgType", "checkOut"}, {"uuid", "x"}});
    return {checkIn, checkIn, ask, ask, ask, ask, report, leave};
}
}

// Installations behind one address (a hall, homes behind carrier-grade NAT) each send from a port of
// their own: none of them loses an answer, also while one port of the same address floods; a flood from
// many ports of one address is held to the address's rate, and other addresses are answered all along.
TEST(DistServer, InstallationsBehindOneAddressAreAnsweredWhileOneSourceFloods)
{
    TestEnv env;
    ManualClock clock(1000);
    ServedTree tree(env.path(QStringLiteral("served")));
    const QByteArray floodDatagram = DistClient::checkInRequest(QStringLiteral("02:00:00:00:0F:0F"));
    const struct
    {
        const char *name;
        uint32_t addressRate;
        int installations;   // one whole update each, from ports of their own
        int floodPorts;      // ports of the same address that each send floodEach check-ins
        int floodEach;
        int floodAnswered;   // of all the flood's datagrams
    } cases[] = {
        {"twelve halls behind one address", DistServerOptions::kDefaultAddressRate, 12, 0, 0, 0},
        {"fifty homes behind one address and one port flooding", DistServerOptions::kDefaultAddressRate, 50, 1, 300, 20},
        {"a flood from many ports of one address", 90, 0, 40, 5, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer local(env.path(QStringLiteral("served")), {}, [&](DistServerOptions &o) { o.addressRate = c.addressRate; });
        DistServer &server = *local.server;
        std::vector<std::unique_ptr<DistClient>> sources;
        std::vector<QList<QByteArray>> datagrams;
        size_t expectedAnswers = 0;
        for (int i = 0; i < c.installations; ++i) {
            sources.push_back(std::make_unique<DistClient>(server.port(), "127.0.0.20"));
            datagrams.push_back(OneUpdate(i + 1, tree.hashes()));
            expectedAnswers += 6; // the report and the check-out have no answer
        }
        for (int i = 0; i < c.floodPorts; ++i) {
            sources.push_back(std::make_unique<DistClient>(server.port(), "127.0.0.20"));
            datagrams.push_back(QList<QByteArray>(c.floodEach, floodDatagram));
        }
        const std::vector<int> answered = Exchange(server, sources, datagrams);
        int installationsAnswered = 0, floodAnswered = 0;
        for (size_t i = 0; i < answered.size(); ++i)
            (int(i) < c.installations ? installationsAnswered : floodAnswered) += answered[i];
        EXPECT_EQ(size_t(installationsAnswered), expectedAnswers);
        EXPECT_EQ(floodAnswered, c.floodAnswered);
        DistClient other(server.port(), "127.0.0.21");
        EXPECT_EQ(other.state(DistClient::checkInRequest(QStringLiteral("02:00:00:00:00:21"))), QStringLiteral("approval 1 1"));
        const QString text = local.text();
        EXPECT_EQ(text.contains(QStringLiteral("dropping datagrams from 127.0.0.20: more than 30 a minute from one port")),
                  c.floodPorts == 1)
            << qPrintable(text);
        EXPECT_EQ(text.contains(QStringLiteral("dropping datagrams from 127.0.0.20: more than 90 a minute from the address")),
                  c.addressRate == 90)
            << qPrintable(text);
        EXPECT_FALSE(text.contains(QStringLiteral("127.0.0.21: more than"))) << qPrintable(text);
    }
}

// After any pause, however long, a bucket holds its burst and no more: a source gets exactly the burst
// at once, its address exactly the address's burst, and then the rate.
TEST(DistServer, ABucketIsNeverRefilledPastItsBurst)
{
    TestEnv env;
    ManualClock clock(1000);
    ServedTree tree(env.path(QStringLiteral("served")));
    const QByteArray checkIn = DistClient::checkInRequest(QStringLiteral("02:00:00:00:00:31"));
    const struct
    {
        const char *name;
        uint32_t sourceRate, addressRate;
        int ports, each; // sent after each pause
        int burst;       // answered after each pause
    } cases[] = {
        {"one source", 30, 0, 1, 60, 20},
        {"one address over many ports", 0, 60, 30, 2, 20},
        {"a fast source", 600, 0, 1, 400, 200},
    };
    const qint64 pausesMs[] = {0, 10LL * 3600 * 1000, 400LL * 24 * 3600 * 1000, 60000};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer local(env.path(QStringLiteral("served")), {}, [&](DistServerOptions &o) {
            o.sourceRate = c.sourceRate;
            o.addressRate = c.addressRate;
        });
        std::vector<std::unique_ptr<DistClient>> sources;
        for (int i = 0; i < c.ports; ++i)
            sources.push_back(std::make_unique<DistClient>(local.server->port(), "127.0.0.31"));
        const std::vector<QList<QByteArray>> datagrams(size_t(c.ports), QList<QByteArray>(c.each, checkIn));
        for (const qint64 pause : pausesMs) {
            SCOPED_TRACE(pause);
            clock.advance(pause);
            const std::vector<int> answered = Exchange(*local.server, sources, datagrams);
            EXPECT_EQ(std::accumulate(answered.begin(), answered.end(), 0), c.burst);
        }
        // Then the rate: a token every 60000 / rate ms.
        const uint32_t rate = c.sourceRate ? c.sourceRate : c.addressRate;
        clock.advance(60000 / rate);
        const std::vector<int> answered = Exchange(*local.server, sources, datagrams);
        EXPECT_EQ(std::accumulate(answered.begin(), answered.end(), 0), 1);
    }
}

// UDP proves nothing about a source: a check-in forged in a victim's name and larger than its reply
// opens no amplifier. Whatever the requests, the address is never sent more bytes than it sent.
TEST(DistServer, NoAddressIsSentMoreBytesThanItSent)
{
    TestEnv env;
    ServedTree tree(env.path(QStringLiteral("served")));
    LocalServer local(env.path(QStringLiteral("served")));
    DistServer &server = *local.server;
    auto bigCheckIn = JSONNode::createRoot();
    bigCheckIn->addString(QStringLiteral("checkIn"), QStringLiteral("msgType"));
    bigCheckIn->addString(QString(120, QLatin1Char('c')), QStringLiteral("congregationName"));
    QByteArray forgedCheckIn;
    bigCheckIn->packCompact(forgedCheckIn);
    const QByteArray smallAsk = Compact({{"msgType", "mediaServer?"}, {"systemType", "KH  "}, {"languageAbbrev", "ASL"}});
    const struct
    {
        const char *name;
        QList<QByteArray> requests;
        int answeredAtLeast;
    } cases[] = {
        {"a forged check-in, then small requests", QList<QByteArray>{forgedCheckIn} + QList<QByteArray>(40, smallAsk), 2},
        {"small requests only", QList<QByteArray>(40, smallAsk), 0},
        {"an installation's whole update", OneUpdate(7, tree.hashes()), 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const char *victim = c.answeredAtLeast == 6 ? "127.0.0.42" : c.answeredAtLeast == 2 ? "127.0.0.40" : "127.0.0.41";
        DistClient client(server.port(), victim);
        qint64 sent = 0, received = 0;
        int answered = 0;
        for (const QByteArray &r : c.requests) {
            const uint64_t refusedBefore = server.withheldReplies() + server.droppedDatagrams();
            client.send(r);
            sent += r.size();
            ASSERT_TRUE(WaitUntil([&] {
                return client.hasReply() || server.withheldReplies() + server.droppedDatagrams() > refusedBefore
                    || r.contains("setUpToDate") || r.contains("checkOut");
            }));
            while (client.hasReply()) {
                ++answered;
                received += 0;
                std::unique_ptr<JSONNode> reply = client.reply();
                ASSERT_TRUE(reply);
                QByteArray packed;
                reply->pack(packed);
                received += packed.size();
            }
            EXPECT_LE(received, sent);
        }
        EXPECT_GE(answered, c.answeredAtLeast);
        if (c.answeredAtLeast == 6)
            EXPECT_EQ(answered, 6);
        else
            EXPECT_LT(answered, int(c.requests.size()));
    }
    EXPECT_TRUE(local.text().contains(QStringLiteral("not answering 127.0.0.40: it would be sent more bytes than it has sent")))
        << qPrintable(local.text());
}

// A received text reaches the log only escaped, with --debug too: a line feed in it cannot forge a line.
TEST(DistServer, ReceivedTextsCannotForgeLogLines)
{
    TestEnv env;
    ServedTree tree(env.path(QStringLiteral("served")));
    // Raw line breaks inside the strings: a line feed, a carriage return, U+2028 and U+0085.
    const QByteArray forged = "2027-01-01T00:00:00.000 zelvo-distserver: FORGED";
    const QList<QByteArray> datagrams = {
        "{\"msgType\":\"checkIn\n" + forged + "\"}",
        "{\"msgType\":\"x\r\xE2\x80\xA8" + forged + "\"}",
        "{\"msgType\":\"checkOut\",\"uuid\":\"u\n" + forged + "\"}",
        "{\"msgType\":\"setUpToDate\",\"uuid\":\"\xC2\x85" + forged + "\",\"flag\":true}",
        // The JSON reader's own line about raw data cut short names the key it read.
        "{\"msgType\":\"checkIn\",\"r\n" + forged + "\":d}",
    };
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        LocalServer local(env.path(QStringLiteral("served")), {}, [&](DistServerOptions &o) { o.debug = debug; });
        DistClient client(local.server->port());
        for (const QByteArray &d : datagrams)
            client.send(d);
        QString text;
        ASSERT_TRUE(WaitUntil([&] {
            text = local.text();
            return text.count(QStringLiteral("FORGED")) >= datagrams.size();
        })) << qPrintable(text);
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT[0-9:.]+\\S* zelvo-distserver: ")).match(line).hasMatch())
                << qPrintable(line);
            EXPECT_FALSE(line.startsWith(QString::fromLatin1(forged))) << qPrintable(line);
            EXPECT_FALSE(line.contains(QChar(0x2028)) || line.contains(QChar(0x85)) || line.contains(QLatin1Char('\r')))
                << qPrintable(line);
        }
        EXPECT_TRUE(text.contains(QStringLiteral("checkIn\\x0a2027"))) << qPrintable(text);
    }
}

// The registry is read as large as fstat says, and on while it grows, never past the bound.
TEST(DistServer, TheRegistryIsReadByItsSizeWithinTheBound)
{
    TestEnv env;
    const QByteArray registry = "02:00:00:00:00:01 approved enabled\n02:00:00:00:00:02 held\n# a comment of the hall\n";
    const struct
    {
        const char *name;
        qint64 statSize, bound;
        bool read;
    } cases[] = {
        {"as fstat says", registry.size(), 1 << 20, true},
        {"grown since fstat", 10, 1 << 20, true},
        {"empty", 0, 1 << 20, true},
        {"larger than the bound", registry.size(), 40, false},
        {"grown past the bound", 10, 40, false},
    };
    const QString path = env.path(QStringLiteral("registry"));
    ASSERT_TRUE(WriteFile(path, registry));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray content = c.statSize == 0 && c.read ? QByteArray() : registry;
        ASSERT_TRUE(WriteFile(path, content));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray text;
        QString why;
        EXPECT_EQ(DistServer::ReadRegistryFile(f.handle(), c.statSize, c.bound, &text, &why), c.read) << qPrintable(why);
        if (c.read)
            EXPECT_EQ(text, content);
        else
            EXPECT_EQ(why, QStringLiteral("larger than %1 bytes").arg(c.bound));
    }

    // The real program refuses a registry over 256 MiB (sparse, so it costs no disk) and keeps none.
    ASSERT_TRUE(WriteFile(path, registry));
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), (qint64(256) << 20) + 1), 0);
    ServedTree tree(env.path(QStringLiteral("served")));
    DistServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("--library"), env.path(QStringLiteral("served")), QStringLiteral("--registry"),
                              path, QStringLiteral("--media-url"), QStringLiteral("http://127.0.0.1:9/media/")}))
        << server.output().toStdString();
    EXPECT_TRUE(server.waitForOutput(QStringLiteral("larger than 268435456 bytes"))) << server.output().toStdString();
    DistClient client(server.port());
    EXPECT_EQ(client.state(DistClient::checkInRequest(QStringLiteral("02:00:00:00:00:01"))), QStringLiteral("approval 0 0"));
    // Back to its size: read at once.
    ASSERT_TRUE(WriteFile(path, registry));
    ASSERT_TRUE(WaitUntilSettled({path}));
    EXPECT_EQ(client.state(DistClient::checkInRequest(QStringLiteral("02:00:00:00:00:01"))), QStringLiteral("approval 1 1"));
    EXPECT_TRUE(server.stop());
}

namespace {
// The instants (ms after the first sending) at which an unanswered request goes again.
const qint64 kResendAtMs[] = {1000, 3000, 7000, 15000, 30000, 45000, 60000, 75000, 90000};
}

// An unanswered request goes again, the same bytes, after 1, 2, 4 and 8 s and then every 15 s, until the
// resend limit; one log line a minute at most says so.
TEST_F(DistributorTest, AnUnansweredRequestIsResentWithBackoffUntilTheLimit)
{
    for (const bool mediaServer : {false, true}) {
        SCOPED_TRACE(mediaServer);
        ManualClock clock(1000);
        Distributor d;
        d.setResendLimitMs(100000);
        LogCapture log;
        mediaServer ? d.requestMediaServer() : d.checkIn();
        auto got = receive(1);
        ASSERT_EQ(got.size(), 1u);
        const QByteArray first = got[0].data();
        const qint64 sent = clock.now();
        for (const qint64 at : kResendAtMs) {
            SCOPED_TRACE(at);
            clock.advance(sent + at - clock.now());
            got = receive(1);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].data(), first);
            EXPECT_EQ(got[0].senderPort(), distributorPort());
        }
        clock.advance(sent + 100000 - clock.now());
        EXPECT_TRUE(d.waiting().gaveUp);
        clock.advance(120000);
        // Nothing went out between the last resend and this check-out.
        d.checkOut();
        got = receive(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0].data().contains("\"checkOut\"")) << got[0].data().constData();
        EXPECT_EQ(log.count("Distributor resent"), 2);
        EXPECT_EQ(log.count(mediaServer ? "Distributor gives up resending mediaServer?: no answer for 100 s"
                                        : "Distributor gives up resending checkIn: no answer for 100 s"),
                  1);
    }
}

// Each answer ends the resends of the request it answers; a late duplicate of it changes nothing.
TEST_F(DistributorTest, AnAnswerEndsTheResendsAndADuplicateChangesNothing)
{
    const QByteArray approved = "{\"msgType\":\"approval\",\"approved\":true,\"enabled\":true}";
    const QByteArray notApproved = "{\"msgType\":\"approval\",\"approved\":false,\"enabled\":true}";
    const QByteArray media = "{\"msgType\":\"mediaServer\",\"name\":\"Hall\",\"url\":\"http://127.0.0.1:9/\",\"dbStatus\":true}";
    const QByteArray hold = "{\"msgType\":\"onHold\"}";
    const struct
    {
        const char *name;
        bool mediaServer;
        QByteArray answer;
        uint32_t status;
        bool approved;
    } cases[] = {
        {"an approval answers the check-in", false, approved, 0, true},
        {"so does a refusal", false, notApproved, 0, false},
        {"a media server answers its request", true, media, 2, false},
        {"so does a hold", true, hold, 1, false},
        {"so does the approval of an installation not served", true, notApproved, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock(1000);
        Distributor d;
        LogCapture log;
        c.mediaServer ? d.requestMediaServer() : d.checkIn();
        ASSERT_EQ(receive(1).size(), 1u);
        const qint64 sent = clock.now();
        clock.advance(sent + kResendAtMs[1] - clock.now());
        ASSERT_EQ(receive(2).size(), 2u);
        reply(c.answer);
        ASSERT_TRUE(WaitUntil([&] { return d.waiting().msgType.isEmpty(); }));
        EXPECT_EQ(d.status(), c.status);
        EXPECT_EQ(d.approved(), c.approved);
        EXPECT_EQ(log.count(c.mediaServer ? "Distributor mediaServer? answered after 2 resends"
                                          : "Distributor checkIn answered after 2 resends"),
                  1);
        // The answer to a resend comes again: the state stays, nothing is asked again.
        reply(c.answer);
        reply("{\"msgType\":\"approval\",\"approved\":true,\"enabled\":false}");
        ASSERT_TRUE(WaitUntil([&] { return !d.enabled(); }));
        EXPECT_EQ(d.status(), c.status);
        EXPECT_EQ(log.count("Received media server url"), c.status == 2 ? 1 : 0);
        clock.advance(300000);
        d.checkOut();
        const auto got = receive(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0].data().contains("\"checkOut\"")) << got[0].data().constData();
    }
}

// After the answer to a request that went out n times, up to n - 1 replies that say the same may be its
// duplicates: they decide nothing, also not the next request, which stays unanswered and goes again. A
// reply that says something else is taken at once; after the duplicates' time the rest are taken as lost.
TEST_F(DistributorTest, ARepeatOfAnAnswerWhileItsDuplicatesMayComeDecidesNothing)
{
    const QByteArray obsolete = "{\"msgType\":\"mediaServer\",\"name\":\"Hall\",\"url\":\"http://127.0.0.1:9/\",\"dbStatus\":false}";
    const QByteArray current = "{\"msgType\":\"mediaServer\",\"name\":\"Hall\",\"url\":\"http://127.0.0.1:9/\",\"dbStatus\":true}";
    // Sent three times, the first answer comes 3 s after the first sending.
    const qint64 window = 3000 + Distributor::kEchoMarginMs;
    const struct
    {
        const char *name;
        int copies;           // of the first request before its answer
        qint64 askAgainAfterMs;
        QByteArray next;      // the replies that come for the next request
        int ignored;          // of them taken for duplicates
    } cases[] = {
        {"sent once: the same answer again is the next request's", 1, 0, obsolete, 0},
        {"sent three times: two repeats are taken for duplicates", 3, 0, obsolete, 2},
        {"... until the duplicates' time has passed", 3, window, obsolete, 2},
        {"... and not after it", 3, window + 1, obsolete, 0},
        {"another verdict is taken at once", 3, 0, current, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock(1000);
        Distributor d;
        LogCapture log;
        d.requestMediaServer();
        ASSERT_EQ(receive(1).size(), 1u);
        const qint64 sent = clock.now();
        for (int i = 1; i < c.copies; ++i) {
            clock.advance(sent + kResendAtMs[i - 1] - clock.now());
            ASSERT_EQ(receive(1).size(), 1u);
        }
        auto deliver = [&](const QByteArray &bytes) {
            const int before = d.repliesReceived();
            reply(bytes);
            return WaitUntil([&] { return d.repliesReceived() == before + 1; });
        };
        ASSERT_TRUE(deliver(obsolete));
        ASSERT_EQ(d.status(), 2u);
        EXPECT_EQ(d.echoesExpected(), c.copies - 1);
        clock.advance(c.askAgainAfterMs);

        d.requestMediaServer();
        ASSERT_EQ(receive(1).size(), 1u);
        for (int i = 0; i < c.ignored; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(deliver(c.next));
            EXPECT_EQ(d.status(), 0u);
            EXPECT_EQ(d.waiting().msgType, QStringLiteral("mediaServer?"));
        }
        ASSERT_TRUE(deliver(c.next));
        EXPECT_EQ(d.status(), 2u);
        EXPECT_EQ(d.dbsUpToDate(), c.next == current);
        EXPECT_TRUE(d.waiting().msgType.isEmpty());
        EXPECT_EQ(log.count("Distributor ignored a late duplicate of an earlier mediaServer answer"), c.ignored);
        // What was taken for a duplicate set nothing.
        EXPECT_EQ(log.count("Received media server url"), 2);
    }
}

// The real server in this process, on the test's clock: started 3 s after the client, or dropping the
// client's requests for a minute by its rate; the resends carry the update through all the same.
TEST_F(DistributorTest, AServerThatLosesTheFirstRequestsStillServesTheUpdate)
{
    const QString served = env.path(QStringLiteral("served"));
    ServedTree tree(served);
    const struct
    {
        const char *name;
        qint64 startAfterMs;     // -1: at once
        uint32_t sourceRate;
        qint64 mediaServerAtMs;  // when the media-server request gets its answer, after its first sending
    } cases[] = {
        {"a server started 3 s after the client", 3000, 30, 0},
        {"a server whose rate drops a datagram a minute", -1, 1, 60000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock(1000);
        QUdpSocket reserve;
        ASSERT_TRUE(reserve.bind(QHostAddress::LocalHost, 0));
        const uint16_t port = reserve.localPort();
        reserve.close();
        env.settings().distributionPort = port;
        std::unique_ptr<LocalServer> local;
        const auto startServer = [&] {
            local = std::make_unique<LocalServer>(served, QList<uint32_t>{}, [&](DistServerOptions &o) {
                o.port = port;
                o.sourceRate = c.sourceRate;
            });
        };
        if (c.startAfterMs < 0)
            startServer();
        Distributor d;
        d.checkIn();
        ASSERT_TRUE(WaitUntil([&] { return d.queuedMessageCount() == 0; }));
        const qint64 sent = clock.now();
        if (c.startAfterMs >= 0) {
            clock.advance(sent + c.startAfterMs - 1 - clock.now());
            EXPECT_FALSE(d.approved());
            startServer();
            clock.advance(1);
        }
        ASSERT_TRUE(WaitUntil([&] { return d.approved() && d.enabled(); })) << qPrintable(local->text());

        const uint64_t droppedBefore = local->server->droppedDatagrams();
        d.requestMediaServer();
        ASSERT_TRUE(WaitUntil([&] { return d.queuedMessageCount() == 0; }));
        const qint64 asked = clock.now();
        // The request and each resend before the answer's instant are dropped by the server's rate.
        uint64_t drops = 0;
        for (const qint64 at : kResendAtMs) {
            if (at > c.mediaServerAtMs)
                break;
            ASSERT_TRUE(WaitUntil([&] { return local->server->droppedDatagrams() == droppedBefore + drops + 1; })) << at;
            ++drops;
            EXPECT_EQ(d.status(), 0u);
            clock.advance(asked + at - clock.now());
        }
        ASSERT_TRUE(WaitUntil([&] { return d.status() == 2; })) << qPrintable(local->text());
        EXPECT_EQ(local->server->droppedDatagrams(), droppedBefore + drops);
        EXPECT_EQ(d.mediaServerURL(), QStringLiteral("http://127.0.0.1:9/media/"));
        EXPECT_TRUE(d.waiting().msgType.isEmpty());
    }
}

TEST(DatabaseDigests, AFileIsReadAgainUnlessItsStatDataMatchAnEntryOlderThanItsTaking)
{
    TestEnv env;
    const QString dir = env.path(QStringLiteral("Databases"));
    const QString cache = dir + QLatin1Char('/') + DatabaseDigests::fileName();
    const QStringList files = {dir + QStringLiteral("/Publications.xml"), dir + QStringLiteral("/Bible.xml"),
                               dir + QStringLiteral("/Lookup.xml")};
    for (const QString &f : files)
        ASSERT_TRUE(WriteFile(f, "<rootElement>" + QFile::encodeName(f) + "</rootElement>"));
    ASSERT_TRUE(WaitUntilSettled(files));
    // Every digest is the file's own; how many files the request read.
    const auto request = [&] {
        DatabaseDigests digests(cache);
        for (const QString &f : files)
            EXPECT_EQ(digests.digestOf(f), Hash::hashSHA256ForData(ReadFile(f))) << qPrintable(f);
        EXPECT_TRUE(digests.save());
        return digests.filesRead();
    };
    EXPECT_EQ(request(), 3);
    EXPECT_EQ(request(), 0);

    const QString lookup = files[2];
    const struct
    {
        const char *what;
        std::function<bool()> change;
    } changes[] = {
        {"rewritten in place with its size and modification time",
         [&] {
             const struct timespec modified = Modified(lookup);
             QFile f(lookup);
             const QByteArray bytes = ReadFile(lookup).replace("Lookup", "LOOKUP");
             const bool written = f.open(QIODevice::ReadWrite) && f.write(bytes) == bytes.size();
             f.close();
             return written && SetModified(lookup, modified);
         }},
        {"replaced by rename", [&] {
             const QString next = lookup + QStringLiteral(".new");
             return WriteFile(next, "<rootElement>another</rootElement>") && ::rename(QFile::encodeName(next).constData(),
                                                                                     QFile::encodeName(lookup).constData()) == 0;
         }},
        {"the cache damaged", [&] {
             QByteArray bytes = ReadFile(cache);
             bytes[bytes.indexOf('\n') + 3] ^= 1;
             return WriteFile(cache, bytes);
         }},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.change());
        const int changed = std::string(c.what) == "the cache damaged" ? 3 : 1;
        EXPECT_EQ(request(), changed);
        // A digest taken within the tick of the change is not kept: the next request may read the file once
        // more; once the clock has moved on, none does.
        ASSERT_TRUE(WaitUntilSettled(files));
        EXPECT_LE(request(), changed);
        EXPECT_EQ(request(), 0);
    }

    // An entry is trusted only when the file's times lie before the instant its digest began to be taken:
    // the same stat data with a digest from that instant or later are read again.
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(lookup).constData(), &st), 0);
    const QByteArray fake(64, 'A');
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older ? "older" : "not older");
        const int64_t changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        const int64_t modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        const int64_t started = older ? std::max(changed, modified) + 1 : std::max(changed, modified);
        QByteArray text = "zelvo-database-digests 1 " + QByteArray::number(qlonglong(started)) + '\n'
            + QByteArray::number(qulonglong(st.st_dev)) + ' ' + QByteArray::number(qulonglong(st.st_ino)) + ' '
            + QByteArray::number(qlonglong(st.st_size)) + ' ' + QByteArray::number(qlonglong(modified)) + ' '
            + QByteArray::number(qlonglong(changed)) + ' ' + fake + '\n';
        text += "sum " + Hash::hashSHA256ForData(text).toLatin1() + '\n';
        ASSERT_TRUE(WriteFile(cache, text));
        DatabaseDigests digests(cache);
        EXPECT_EQ(digests.digestOf(lookup), older ? QString::fromLatin1(fake) : Hash::hashSHA256ForData(ReadFile(lookup)));
        EXPECT_EQ(digests.filesRead(), older ? 0 : 1);
    }
}
