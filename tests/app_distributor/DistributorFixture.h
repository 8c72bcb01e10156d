// A distribution client with a real system configuration and identification in a temporary library.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <memory>

#include "AuthorizationInfo.h"
#include "Distributor.h"
#include "SystemConfig.h"
#include "TestSupport.h"

// The peer socket plays the server. SetUp puts its port into the settings, so a test creates its
// Distributor afterwards, in its own body; receive() then reads what that client sent and reply()
// answers it.
class DistributorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(env.path(QStringLiteral("library"))));
        config = std::make_unique<SystemConfig>();
        auth = std::make_unique<AuthorizationInfo>();
        config->setBaseDir(env.path(QStringLiteral("library")));
        config->setSystemType(kSystemTypeKH);
        config->setLanguageAbbrev(QStringLiteral("ASL"));
        config->setupSystemDir();
        ASSERT_FALSE(config->databasesDir().isEmpty());
        auth->setCongregationName(QStringLiteral("Riverside"));
        auth->setSystemName(QStringLiteral("Hall \"A\""));
        // Port 0 lets the system pick a free port, so the bind must come before localPort() is
        // read for the settings.
        ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
        env.settings().distributionHost = QStringLiteral("127.0.0.1");
        env.settings().distributionPort = peer.localPort();
    }

    // Waits for n datagrams at the peer.
    std::vector<QNetworkDatagram> receive(size_t n)
    {
        // The wait's result is dropped: on a timeout fewer than n come back, and a late burst can
        // give more, so callers check the size.
        std::vector<QNetworkDatagram> got;
        WaitUntil([&] {
            while (peer.hasPendingDatagrams())
                got.push_back(peer.receiveDatagram());
            return got.size() >= n;
        });
        return got;
    }

    // A reply from the peer to the client's endpoint.
    void reply(const QByteArray &bytes, QUdpSocket *from = nullptr)
    {
        (from ? from : &peer)->writeDatagram(bytes, QHostAddress::LocalHost, distributorPort());
    }
    // Goes through the global pointer, so a Distributor must be alive when reply() is called.
    uint16_t distributorPort() const { return distributor->endpoint()->localPort(); }

    void writeDatabase(const QString &dir, const char *name, const QByteArray &content)
    {
        // A failed ASSERT here leaves only this helper; the test itself runs on.
        ASSERT_TRUE(WriteFile(QDir(dir).filePath(QString::fromLatin1(name)), content));
    }

    TestEnv env;
    std::unique_ptr<SystemConfig> config;
    std::unique_ptr<AuthorizationInfo> auth;
    QUdpSocket peer;
};
