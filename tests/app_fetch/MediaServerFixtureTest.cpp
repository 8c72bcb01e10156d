/*
 * Runs a media server and checks over HTTP that a written file needs the right Basic credential,
 * and that the server comes back on its port after a stop. Requests go through Get, which gathers
 * the body inside WaitUntil and returns it with the status.
 */
#include <gtest/gtest.h>

#include <memory>

#include "CurlReply.h"
#include "NginxMediaServer.h"
#include "TestSupport.h"

namespace {
// Status and body of one GET, optionally with a Basic credential.
QPair<int, QByteArray> Get(const QString &url, const QByteArray &credential = QByteArray())
{
    // With no credential, colon is -1 and both user and password come out empty.
    const qsizetype colon = credential.indexOf(':');
    std::unique_ptr<CurlReply> reply(CurlReply::get(QUrl(url), {}, 0, credential.left(colon), credential.mid(colon + 1)));
    if (!reply)
        return {-1, QByteArray()};
    QByteArray body;
    WaitUntil([&] {
        QByteArray block(reply->bytesAvailable(), '\0');
        // read may deliver less than the block holds, so the unused zero bytes are cut off.
        body += block.left(reply->read(block.data(), block.size()));
        return reply->isFinished();
    });
    // Data can arrive between the last read and the isFinished check, so the remainder is drained
    // here.
    QByteArray rest(reply->bytesAvailable(), '\0');
    body += rest.left(reply->read(rest.data(), rest.size()));
    return {reply->status(), body};
}
}

TEST(NginxMediaServer, ServesTheTreeBehindBasicAuthAndRestartsOnItsPort)
{
    NginxMediaServer server;
    ASSERT_TRUE(server.start()) << qPrintable(server.error());
    const QString rel = NginxMediaServer::databasePath(QStringLiteral("KH"), QStringLiteral("ASL"),
                                                       QStringLiteral("Bible.xml"));
    EXPECT_EQ(rel, QStringLiteral("KH/ASL/Databases/Bible.xml"));
    ASSERT_TRUE(server.writeFile(rel, "<rootElement/>"));
    EXPECT_EQ(Get(server.baseURL() + rel).first, 401);
    EXPECT_EQ(Get(server.baseURL() + rel, "zelvo-media:wrong").first, 401);
    auto ok = Get(server.baseURL() + rel, server.user() + ':' + server.password());
    EXPECT_EQ(ok.first, 200);
    EXPECT_EQ(ok.second, QByteArray("<rootElement/>"));
    EXPECT_TRUE(server.accessLog().last().startsWith(QStringLiteral("200 GET /KH/ASL/Databases/Bible.xml zelvo-media")));

    const quint16 port = server.port();
    server.stop();
    EXPECT_FALSE(server.isRunning());
    // Status 0 means no HTTP answer came; -1 would mean that no reply object was created.
    EXPECT_EQ(Get(server.baseURL() + rel).first, 0);
    ASSERT_TRUE(server.start()) << qPrintable(server.error());
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(Get(server.baseURL() + rel, server.user() + ':' + server.password()).first, 200);
}
