#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "NginxMediaServer.h"
#include "TestSupport.h"

namespace {
// Status and body of one GET, optionally with a Basic credential.
QPair<int, QByteArray> Get(const QString &url, const QByteArray &credential = QByteArray())
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    if (!credential.isEmpty())
        request.setRawHeader("Authorization", "Basic " + credential.toBase64());
    QNetworkReply *reply = manager.get(request);
    WaitUntil([&] { return reply->isFinished(); });
    QPair<int, QByteArray> result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return result;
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
    EXPECT_EQ(Get(server.baseURL() + rel).first, 0);
    ASSERT_TRUE(server.start()) << qPrintable(server.error());
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(Get(server.baseURL() + rel, server.user() + ':' + server.password()).first, 200);
}
