#include "Downloader.h"

#include "Alert.h"
#include "App.h"
#include "Conversions.h"
#include "DeploymentSettings.h"
#include "Distributor.h"
#include "Log.h"
#include "NuvekHelperMgr.h"
#include "Platform.h"
#include "SystemConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

Downloader *downloader = nullptr;

namespace {
const char kAlsoEscaped[] = " <>#%{}|\\^~[]`;?@&$";

bool NeedsEscape(unsigned char c)
{
    // Controls, space, DEL, non-ASCII and '"' are never allowed in a URL; the rest of the list makes
    // query and fragment characters part of the path.
    if (c <= 0x20 || c >= 0x7F || c == '"')
        return true;
    return std::strchr(kAlsoEscaped, c) != nullptr;
}

QString OrNull(const QString &text) { return text.isNull() ? QStringLiteral("(null)") : text; }

bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

bool IsBasicChallenge(QNetworkReply *reply)
{
    // A reply may carry several challenges in one header, or one header a scheme.
    const QList<QNetworkReply::RawHeaderPair> &headers = reply->rawHeaderPairs();
    for (const auto &h : headers) {
        if (h.first.compare("WWW-Authenticate", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : h.second.split('\n'))
            if (part.trimmed().toLower().startsWith("basic"))
                return true;
    }
    return false;
}

// Decodes every valid "%XX"; a "%" that starts no valid escape stays as it is.
QByteArray WithoutEscapes(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    auto hexValue = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}
}

QByteArray EscapedURLString(const QString &urlString)
{
    const QByteArray plain = WithoutEscapes(urlString.toUtf8());
    QByteArray out;
    out.reserve(plain.size() + plain.size() / 4);
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : plain) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

Downloader::Downloader(bool processWide) : mRetryTimer(new QTimer(this)), mManager(new QNetworkAccessManager(this))
{
    if (processWide)
        downloader = this;
    const DeploymentSettings &d = Deployment();
    mCredential = "Basic " + (d.mediaServerUser + QLatin1Char(':') + d.mediaServerPassword).toUtf8().toBase64();
    mRetryTimer->setSingleShot(true);
    connect(mRetryTimer, &QTimer::timeout, this, &Downloader::retry);
    mBlock.resize(kReadBlockSize);
    // Challenges are answered here, by repeating the request with the credential (see receiveChallenge):
    // the manager's own authenticator is left empty so that it never offers or caches anything itself.
}

Downloader::~Downloader()
{
    dropConnection();
    mCredential.fill('\0');
    if (downloader == this)
        downloader = nullptr;
}

bool Downloader::isWaiting() const { return mRetryTimer->isActive(); }

void Downloader::download(const QString &urlString, const QString &fileName, const QString &path,
                          DownloaderDelegate *delegate, uint64_t ref)
{
    // A download still running belongs to an owner that did not wait for its end: drop it quietly.
    dropConnection();
    mRetryTimer->stop();
    mFileHandle.reset();

    mTries = 0;
    mRefusals = 0;
    mRedirects = 0;
    mFailureReason.clear();
    mRef = ref;
    mDelegate = delegate;
    mURLString = urlString;
    mFileName = fileName;
    mTempPath.clear();
    mTargetPath.clear();
    if (!IsSinglePathComponent(fileName)) {
        Log("Downloader refusing file name %s", qUtf8Printable(OrNull(fileName)));
        mFailureReason = QStringLiteral("file name refused");
        failToDelegate();
        return;
    }

    const QString tempDir = systemConfig ? systemConfig->tempFilesDir() : QString();
    mTempPath = tempDir.isEmpty() ? QString() : tempDir + QLatin1Char('/') + fileName;
    mTargetPath = path.isEmpty() ? QString() : path + QLatin1Char('/') + fileName;
    mCurrentLength = 0;
    mExpectedLength = 1;
    Log("download %s file %s path %s", qUtf8Printable(urlString), qUtf8Printable(fileName),
        qUtf8Printable(OrNull(path.isEmpty() ? QString() : path)));

    if (mTempPath.isEmpty()) {
        // Without a library there is no temporary directory to write into.
        Log("Error creating file %s", qUtf8Printable(OrNull(mTempPath)));
        failToDelegate();
        return;
    }
    QFile::remove(mTempPath);
    if (helperMgr)
        helperMgr->createFile(mTempPath);
    mFileHandle = std::make_unique<QFile>(mTempPath);
    if (!mFileHandle->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        Log("Error creating file %s", qUtf8Printable(mTempPath));
        mFileHandle.reset();
        mFailureReason = QStringLiteral("can't create the temporary file");
        failToDelegate();
        return;
    }

    QUrl url = QUrl::fromEncoded(EscapedURLString(urlString), QUrl::StrictMode);
    mRequest = QNetworkRequest(url);
    mRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    mRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    mRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    mRequest.setTransferTimeout(mTimeoutMs);
    if (!startConnection(url, false)) {
        Log("Error creating NSURLConnection for %s", qUtf8Printable(urlString));
        failToDelegate();
        return;
    }
    if (mDelegate)
        mDelegate->downloadStarted(mRef);
}

bool Downloader::startConnection(const QUrl &url, bool withCredential)
{
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    QNetworkRequest request = mRequest;
    request.setUrl(url);
    if (withCredential)
        request.setRawHeader("Authorization", mCredential);
    mCredentialSent = withCredential;
    mReplyState = ReplyState::Waiting;
    QNetworkReply *reply = mManager->get(request);
    if (!reply)
        return false;
    reply->setReadBufferSize(kReadBlockSize);
    mConnection = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { metaDataChanged(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { readBody(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
    return true;
}

void Downloader::dropConnection()
{
    ++mGeneration;
    if (!mConnection)
        return;
    QNetworkReply *reply = mConnection;
    mConnection = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void Downloader::metaDataChanged(QNetworkReply *reply)
{
    if (reply != mConnection || mReplyState != ReplyState::Waiting)
        return;
    QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid())
        return;
    // Answers other than a body are acted on when the reply has finished: aborting a reply that has
    // already queued its own error confuses the network stack.
    const int status = statusValue.toInt();
    if (status == 401 && IsBasicChallenge(reply)) {
        mReplyState = ReplyState::Challenge;
        return;
    }
    if (IsRedirect(status) && reply->hasRawHeader("Location")) {
        mReplyState = ReplyState::Redirect;
        return;
    }
    if (status / 100 != 2) {
        mReplyState = ReplyState::Refused;
        return;
    }
    mReplyState = ReplyState::Body;
    receiveResponse(reply);
}

void Downloader::receiveChallenge(QNetworkReply *reply)
{
    if (mCredentialSent)
        ++mRefusals;
    if (mRefusals >= 3) {
        Log("didReceiveAuthenticationChallenge previousFailureCount %ld", static_cast<long>(mRefusals));
        mFailureReason = QStringLiteral("credential refused by the media server");
        dropConnection();
        mRetryTimer->stop();
        cancel();
        failToDelegate();
        alert(QStringLiteral("Connection to media server was denied"));
        return;
    }
    if (!isMediaServerHost(reply->url())) {
        // Another host gets no credential; its answer counts like any other.
        receiveResponse(reply);
        return;
    }
    Log("didReceiveAuthenticationChallenge");
    const QUrl url = reply->url();
    dropConnection();
    if (!startConnection(url, true))
        connectionFailed(QStringLiteral("cannot repeat the request"), url.toString());
}

void Downloader::redirect(QNetworkReply *reply, const QUrl &target)
{
    const QString from = reply->url().toString();
    if (++mRedirects > 20) {
        restartFile();
        connectionFailed(QStringLiteral("too many redirects"), from);
        return;
    }
    dropConnection();
    // A new location never inherits the credential: it is offered again only when the media server asks.
    if (!startConnection(target, false)) {
        restartFile();
        connectionFailed(QStringLiteral("unsupported redirect"), target.toString());
    }
}

void Downloader::restartFile()
{
    if (!mFileHandle)
        return;
    mFileHandle->resize(0);
    mFileHandle->seek(0);
}

void Downloader::receiveResponse(QNetworkReply *reply)
{
    restartFile();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status / 100 != 2) {
        Log("Download failed, httpResponse.statusCode %ld", static_cast<long>(status));
        mFailureReason = QStringLiteral("HTTP status %1").arg(status);
        downloadFailed();
        return;
    }
    QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() >= 0) {
        mExpectedLength = static_cast<uint64_t>(length.toLongLong());
        Log("didReceiveResponse expectedLength %ld", static_cast<long>(mExpectedLength));
    } else {
        mExpectedLength = 0;
        const uint64_t generation = mGeneration;
        if (mDelegate)
            mDelegate->dataReceived(mRef);
        if (generation != mGeneration)
            return;
    }
    readBody(reply);
}

void Downloader::readBody(QNetworkReply *reply)
{
    if (reply != mConnection)
        return;
    if (mReplyState != ReplyState::Body || !mFileHandle) {
        // The body of an answer that is not the file is read and dropped, so that the reply can finish.
        if (mReplyState != ReplyState::Waiting)
            reply->skip(reply->bytesAvailable());
        return;
    }
    const uint64_t generation = mGeneration;
    while (reply->bytesAvailable() > 0) {
        qint64 n = reply->read(mBlock.data(), mBlock.size());
        if (n <= 0)
            break;
        if (mFileHandle->write(mBlock.constData(), n) != n) {
            Log("Error writing file %s", qUtf8Printable(mTempPath));
            restartFile();
            connectionFailed(mFileHandle->errorString(), mURLString);
            return;
        }
        mCurrentLength = static_cast<uint64_t>(mFileHandle->pos());
        if (mDelegate)
            mDelegate->dataReceived(mRef);
        if (generation != mGeneration)
            return;
    }
}

void Downloader::finished(QNetworkReply *reply)
{
    if (reply != mConnection)
        return;
    switch (mReplyState) {
    case ReplyState::Challenge:
        receiveChallenge(reply);
        return;
    case ReplyState::Redirect:
        redirect(reply, reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location"))));
        return;
    case ReplyState::Refused:
        receiveResponse(reply);
        return;
    case ReplyState::Waiting:
    case ReplyState::Body:
        break;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // Our own aborts disconnect first, so a cancellation seen here is the transfer time-out.
        QString description = reply->error() == QNetworkReply::OperationCanceledError
                                  ? QStringLiteral("The request timed out.")
                                  : reply->errorString();
        restartFile();
        connectionFailed(description, reply->url().toString());
        return;
    }
    if (mReplyState == ReplyState::Waiting) {
        // A reply without HTTP status information is not an answer the media server gives.
        restartFile();
        connectionFailed(QStringLiteral("no HTTP response"), reply->url().toString());
        return;
    }
    const uint64_t generation = mGeneration;
    readBody(reply);
    if (generation != mGeneration)
        return;
    finishLoading();
}

void Downloader::connectionFailed(const QString &description, const QString &failingURL)
{
    dropConnection();
    Log("Connection failed! Error - %s %s", qUtf8Printable(description), qUtf8Printable(failingURL));
    mFailureReason = description;
    downloadFailed();
}

void Downloader::downloadFailed()
{
    ++mTries;
    dropConnection();
    mRetryTimer->stop();
    if (mTries <= 5) {
        mRetryTimer->start(DeploymentSettings::toMillis(Deployment().retryPause));
        return;
    }
    cancel();
    failToDelegate();
    alert(QStringLiteral("Download failed even after retries, try again later"));
}

void Downloader::retry()
{
    mRedirects = 0;
    if (!startConnection(mRequest.url(), false)) {
        Log("Error creating NSURLConnection for %s", qUtf8Printable(mURLString));
        failToDelegate();
        return;
    }
    if (mDelegate)
        mDelegate->downloadStarted(mRef);
}

void Downloader::finishLoading()
{
    Log("connectionDidFinishLoading");
    mCurrentLength = mExpectedLength;
    const uint64_t generation = mGeneration;
    if (mDelegate)
        mDelegate->dataReceived(mRef);
    if (generation != mGeneration)
        return;
    cancel();
    if (!mTargetPath.isNull()) {
        helperMgr ? helperMgr->createDirectory(QFileInfo(mTargetPath).path())
                  : QDir().mkpath(QFileInfo(mTargetPath).path());
        Log("copy temp %s to target %s", qUtf8Printable(mTempPath), qUtf8Printable(mTargetPath));
        // Renaming replaces the target in one step and keeps the group and mode the helper gave the
        // temporary file; across file systems the file is copied and the temporary one removed.
        if (std::rename(QFile::encodeName(mTempPath).constData(), QFile::encodeName(mTargetPath).constData()) != 0) {
            const int renameError = errno;
            if (renameError != EXDEV) {
                Log("Error copying temp file to target file %s", std::strerror(renameError));
                failToDelegate();
                return;
            }
            QFile::remove(mTargetPath);
            QFile temp(mTempPath);
            if (!temp.copy(mTargetPath)) {
                Log("Error copying temp file to target file %s", qUtf8Printable(temp.errorString()));
                failToDelegate();
                return;
            }
            if (!QFile::remove(mTempPath)) {
                Log("Error removing file %s error %s userInfo %s", qUtf8Printable(mTempPath),
                    qUtf8Printable(temp.errorString()), qUtf8Printable(mTempPath));
                failToDelegate();
                return;
            }
        }
    }
    if (mDelegate)
        mDelegate->downloadComplete(mRef);
}

void Downloader::cancel()
{
    Log("Downloader cancel");
    dropConnection();
    mRetryTimer->stop();
    if (mFileHandle) {
        mFileHandle->flush();
        mFileHandle->close();
        mFileHandle.reset();
    }
}

void Downloader::failToDelegate()
{
    if (mDelegate)
        mDelegate->downloadFailed(mRef);
}

void Downloader::alert(const QString &info)
{
    if (app) {
        app->runCriticalAlertWithMsgKey(QStringLiteral("downloadFailed"), info, QStringLiteral("ok"));
        return;
    }
    // Tools and tests may run the downloader without the application object.
    auto general = [](const char *key) {
        QString text = LocalizedString(QStringLiteral("General"), QString::fromLatin1(key));
        return text.isNull() ? QStringLiteral("Unknown general string") : text;
    };
    ShowAlert(AlertStyle::Critical, general("downloadFailed"), info, general("ok"));
}

bool Downloader::isMediaServerHost(const QUrl &url) const
{
    if (!distributor)
        return false;
    // The whole origin counts: another port of the host may be another program, and a plain-text scheme
    // would carry the credential in the clear.
    const QUrl media(distributor->mediaServerURL());
    const QString mediaHost = media.host();
    if (mediaHost.isEmpty() || url.host().compare(mediaHost, Qt::CaseInsensitive) != 0)
        return false;
    if (url.scheme().compare(media.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    auto defaultPort = [](const QUrl &u) { return u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80; };
    return url.port(defaultPort(url)) == media.port(defaultPort(media));
}

#include "moc_Downloader.cpp"
