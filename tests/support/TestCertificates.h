// A certificate authority of the test's own and a server certificate it signs for 127.0.0.1 and
// "localhost" (EC P-256, valid for two days), made with the openssl tool in a directory of the test's.
#pragma once

#include <QSslConfiguration>
#include <QString>

struct TestCertificates
{
    QString caFile;    // the authority's certificate (PEM): what a client trusts
    QString certFile;  // the server's certificate (PEM)
    QString keyFile;   // the server's private key (PEM, unencrypted, mode 0600)
};

// Writes ca.pem, server.pem and server.key into DIR; false with *error when openssl fails.
bool CreateTestCertificates(const QString &dir, TestCertificates *out, QString *error);
// The default TLS configuration with the server's certificate and key, for a server of the test's own;
// false when they cannot be read.
bool ServerTlsConfiguration(const TestCertificates &own, QSslConfiguration *conf);
