// The database set through the real zelvo-update: a set that a media server answers badly never replaces the
// library's, and a media server named by an IPv6 literal is reached.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QUrl>
#include <functional>

#include "E2eWorld.h"
#include "HttpTestServer.h"
#include "TestSupport.h"

namespace {

// The four files of the library's set, by their place below the base directory.
const QStringList kSetFiles = {QStringLiteral("KH/Languages.xml"), QStringLiteral("KH/ASL/Databases/Publications.xml"),
                               QStringLiteral("KH/ASL/Databases/Bible.xml"), QStringLiteral("KH/ASL/Databases/Lookup.xml")};

QMap<QString, QByteArray> SetOf(const QString &baseDir)
{
    QMap<QString, QByteArray> set;
    for (const QString &f : kSetFiles)
        set[f] = ReadFile(baseDir + QLatin1Char('/') + f);
    return set;
}
}

// A media server in front of the world's tree that answers one file badly. The distribution server judges the
// set against the tree itself, so that only a set of the tree's own bytes is current.
TEST(DatabaseSet, ABadlyAnsweredSetNeverReplacesTheLibrarysAndIsDiscardedWithItsCause)
{
    E2eWorld world;
    HttpTestServer media;
    ASSERT_TRUE(media.isListening());
    QString badPath;
    std::function<HttpTestResponse(const QByteArray &good)> bad;
    media.setHandler([&](const HttpTestRequest &request) {
        const QString path = QUrl::fromPercentEncoding(request.path()).mid(1);
        const QString file = world.nginx().root() + QLatin1Char('/') + path;
        if (!QFileInfo(file).isFile())
            return HttpTestResponse::withStatus(404);
        const QByteArray good = ReadFile(file);
        return path == badPath && bad ? bad(good) : HttpTestResponse::ok(good);
    });
    world.setMediaURL(media.baseURL());
    START_WORLD(world);
    const UpdateRun fill = world.runUpdate(world.firstRunArguments());
    ASSERT_EQ(fill.exitCode, 0) << fill.text().toStdString();
    const QMap<QString, QByteArray> oldSet = SetOf(world.baseDir());
    const QStringList oldFiles = world.mediaFilesOnDisk();
    // The next version: one record more, in Lookup.xml.
    SampleFile added = *world.library().find(QStringLiteral("Songs/sg_ASL_003.mp4"));
    added.fileName = QStringLiteral("sg_ASL_077");
    added.content = SampleLibrary::MakeContent(added.relativePath(), 4321);
    world.library().add(added);
    QString problem;
    ASSERT_TRUE(world.publish(&problem)) << problem.toStdString();
    const QByteArray bibleBytes = world.library().bibleXML();

    auto http10Cut = [](const QByteArray &good) {
        HttpTestResponse r;
        r.raw = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + good.left(good.size() / 2);
        r.close = true;
        return r;
    };
    auto twoLengths = [](const QByteArray &good) {
        HttpTestResponse r;
        r.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(good.size()) + "\r\nContent-Length: "
                + QByteArray::number(good.size() / 2) + "\r\n\r\n" + good;
        r.close = true;
        return r;
    };
    // What a stray answer taken for the file amounts to: a well-formed answer with another file's bytes.
    auto otherBytes = [&](const QByteArray &) { return HttpTestResponse::ok(bibleBytes); };
    auto notFound = [](const QByteArray &) { return HttpTestResponse::withStatus(404); };
    struct Case
    {
        const char *name;
        QString path;
        std::function<HttpTestResponse(const QByteArray &)> answer;
        bool checkOnly;
        int exitCode;
        const char *cause;   // in what the run said; null: not looked at
    };
    const QList<Case> cases = {
        {"HTTP/1.0 without a length, cut half way", kSetFiles[3], http10Cut, false, 1, "Lookup.xml does not parse"},
        {"the same, only checking", kSetFiles[3], http10Cut, true, 1, "Lookup.xml does not parse"},
        // libcurl takes one of the two lengths, or refuses the answer: either way the set is not the server's.
        {"two Content-Length headers that differ", kSetFiles[1], twoLengths, false, 1, nullptr},
        {"another file's bytes, which parse", kSetFiles[0], otherBytes, false, 8, "ERROR: Downloaded inconsistent database set"},
        {"the last file not found", kSetFiles[3], notFound, false, 1, "Lookup.xml failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        badPath = c.path;
        bad = c.answer;
        UpdateRun run = world.runUpdate(c.checkOnly ? QStringList{QStringLiteral("--check-only")} : QStringList{});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.text().toStdString();
        if (c.cause) {
            EXPECT_TRUE(run.text().contains(QString::fromLatin1(c.cause))) << run.text().toStdString();
        }
        // The library's set is byte for byte the one it had; nothing of the new one is left aside.
        const QMap<QString, QByteArray> now = SetOf(world.baseDir());
        for (const QString &f : kSetFiles) {
            EXPECT_EQ(now[f], oldSet[f]) << f.toStdString();
            EXPECT_FALSE(QFile::exists(world.baseDir() + QStringLiteral("/.TempFiles/") + QFileInfo(f).fileName()))
                << f.toStdString();
        }
        EXPECT_EQ(world.mediaFilesOnDisk(), oldFiles) << "no file of the new version";
    }
    // Answered well, the new set takes its place and the library follows it.
    bad = nullptr;
    const UpdateRun good = world.runUpdate({});
    EXPECT_EQ(good.exitCode, 0) << good.text().toStdString();
    EXPECT_TRUE(world.libraryMatches(world.library()));
}

// An IPv6 literal as the media server's address: its brackets are the host's, and every request reaches it.
TEST(DatabaseSet, AMediaServerNamedByAnIPv6LiteralFillsTheLibrary)
{
    if (!NginxMediaServer::HasIPv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback address on this machine (ip -6 addr show lo)";
    E2eWorld world;
    world.nginx().setListenIPv6(true);
    world.setMediaHost(QStringLiteral("[::1]"));
    START_WORLD(world);
    const UpdateRun run = world.runUpdate(world.firstRunArguments());
    EXPECT_EQ(run.exitCode, 0) << run.text().toStdString();
    EXPECT_FALSE(run.text().contains(QStringLiteral("unusable address"))) << run.text().toStdString();
    EXPECT_TRUE(world.libraryMatches(world.library()));
    EXPECT_FALSE(world.servedPaths(0).isEmpty());
}
