/*
 * Builds a short-lived certificate chain by running openssl three times: for a self-signed
 * authority, for a server key with its signing request, and for the server certificate that the
 * authority signs from that request. CreateTestCertificates() hands the results on as file paths,
 * from which ServerTlsConfiguration() later loads the server's certificate and key. The signing
 * step needs the files of the two before it, so the first failure ends the work with the reason in
 * *error.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QStandardPaths>

namespace {
bool RunOpenssl(const QString &openssl, const QStringList &arguments, QString *error)
{
    QProcess p;
    // openssl writes its complaints to standard error; merged, they are in what readAll() gives
    // the failure message below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(openssl, arguments);
    if (!p.waitForStarted(10000)) {
        *error = QStringLiteral("openssl did not start");
        return false;
    }
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2").arg(arguments.value(0), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}
}

bool CreateTestCertificates(const QString &dir, TestCertificates *out, QString *error)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        *error = QStringLiteral("openssl not found");
        return false;
    }
    const QString caKey = dir + QStringLiteral("/ca.key");
    const QString request = dir + QStringLiteral("/server.csr");
    const QString extensions = dir + QStringLiteral("/server.ext");
    TestCertificates made{dir + QStringLiteral("/ca.pem"), dir + QStringLiteral("/server.pem"),
                          dir + QStringLiteral("/server.key")};
    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write ") + extensions;
        return false;
    }
    ext.write("basicConstraints=critical,CA:FALSE\n"
              "keyUsage=critical,digitalSignature\n"
              "extendedKeyUsage=serverAuth\n"
              "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // Closing writes out the buffered text before openssl, a process of its own, reads the file.
    ext.close();
    // Shared by both req calls, each of which makes its own new key. The keys are unencrypted, so
    // openssl asks for no passphrase.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-noenc")};
    // With -x509, req signs the certificate with its own new key instead of writing a request.
    // CA:TRUE and keyCertSign are what let a client accept it as the issuer of the server's
    // certificate.
    if (!RunOpenssl(openssl, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                                 QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), made.caFile,
                                             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                             QStringLiteral("/CN=Zelvo Test Authority"), QStringLiteral("-addext"),
                                             QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                                             QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                    error))
        return false;
    if (!RunOpenssl(openssl, QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ec +
                                 QStringList{QStringLiteral("-keyout"), made.keyFile, QStringLiteral("-out"), request,
                                             QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                    error))
        return false;
    if (!RunOpenssl(openssl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                              QStringLiteral("-CA"), made.caFile, QStringLiteral("-CAkey"), caKey,
                              QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                              QStringLiteral("-extfile"), extensions, QStringLiteral("-out"), made.certFile},
                    error))
        return false;
    QFile::setPermissions(made.keyFile, QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(caKey, QFile::ReadOwner | QFile::WriteOwner);
    // Set only once every step has succeeded, so a failure leaves *out as it was; a null out suits
    // a caller that needs just the files.
    if (out)
        *out = made;
    return true;
}

// Opens both files before touching *conf, so an unreadable one leaves it unchanged. The key is
// parsed as QSsl::Ec and has to stay in step with the key type that CreateTestCertificates() asks
// for.
bool ServerTlsConfiguration(const TestCertificates &own, QSslConfiguration *conf)
{
    QFile cert(own.certFile), key(own.keyFile);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return false;
    *conf = QSslConfiguration::defaultConfiguration();
    conf->setLocalCertificate(QSslCertificate(cert.readAll()));
    conf->setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    return true;
}
