// Fetches one file at a time over HTTP(S) into the library: the body streams into a temporary file,
// the media server's Basic challenges are answered with the media-server credential, failed attempts are
// repeated after a pause, and the finished file is moved to its place.
#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>

#include "DownloaderDelegate.h"

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The URL form the Downloader requests: every percent escape removed, then every character a URL may not
// hold and each of " <>#%{}|\^~[]`;?@&$" percent-escaped (UTF-8).
QByteArray EscapedURLString(const QString &urlString);

class Downloader : public QObject
{
    Q_OBJECT
public:
    // Sets downloader (unless processWide is false: another of the transfers run at once); takes the
    // media-server credential from the deployment settings (memory only).
    explicit Downloader(bool processWide = true);
    ~Downloader() override;

    // Starts a download of urlString into path/fileName (path empty: the file stays at tempPath). The
    // outcome comes through the delegate, possibly before this returns.
    void download(const QString &urlString, const QString &fileName, const QString &path,
                  DownloaderDelegate *delegate, uint64_t ref);
    // Stops the current download without any further callback; the temporary file stays.
    void cancel();

    QString fileName() const { return mFileName; }
    QString urlString() const { return mURLString; }
    QString tempPath() const { return mTempPath; }
    // Null when the owner gave no directory.
    QString targetPath() const { return mTargetPath; }
    QFile *fileHandle() const { return mFileHandle.get(); }
    QNetworkRequest request() const { return mRequest; }
    QNetworkReply *connection() const { return mConnection; }
    uint64_t expectedLength() const { return mExpectedLength; }
    uint64_t currentLength() const { return mCurrentLength; }
    uint64_t ref() const { return mRef; }
    uint32_t tries() const { return mTries; }
    // A pause before the next attempt is pending.
    bool isWaiting() const;
    // Why the last attempt of the current download failed ("HTTP status 404", a network error, ...).
    QString failureReason() const { return mFailureReason; }

    // 30 s: an attempt with no data for this long fails as a time-out.
    int timeoutMs() const { return mTimeoutMs; }
    void setTimeoutMs(int ms) { mTimeoutMs = ms; }

    // Bytes read from the network at a time; also the most a reply buffers in memory.
    static constexpr qint64 kReadBlockSize = 1024 * 1024;

private:
    bool startConnection(const QUrl &url, bool withCredential);
    void dropConnection();
    void metaDataChanged(QNetworkReply *reply);
    void readBody(QNetworkReply *reply);
    void finished(QNetworkReply *reply);
    void receiveResponse(QNetworkReply *reply);
    void receiveChallenge(QNetworkReply *reply);
    void redirect(QNetworkReply *reply, const QUrl &target);
    void connectionFailed(const QString &description, const QString &failingURL);
    void finishLoading();
    void restartFile();
    // The retry rule (not the delegate operation of the same name).
    void downloadFailed();
    void retry();
    void failToDelegate();
    void alert(const QString &info);
    bool isMediaServerHost(const QUrl &url) const;

    QString mFileName;
    QString mURLString;
    QString mTempPath;
    QString mTargetPath;
    DownloaderDelegate *mDelegate = nullptr;
    std::unique_ptr<QFile> mFileHandle;
    QByteArray mCredential;   // "Basic ..." header value; never logged or stored
    QNetworkRequest mRequest;
    QNetworkReply *mConnection = nullptr;
    uint64_t mExpectedLength = 0;
    uint64_t mCurrentLength = 0;
    uint64_t mRef = 0;
    QTimer *mRetryTimer;
    uint32_t mTries = 0;

    QNetworkAccessManager *mManager;
    QByteArray mBlock;
    int mTimeoutMs = 30000;
    // Changes whenever the current reply is dropped, so that code running after a delegate call can
    // tell that the delegate cancelled or started another download.
    uint64_t mGeneration = 0;
    // Whether the current reply's request carried the credential; refusals of it in this download.
    bool mCredentialSent = false;
    int mRefusals = 0;
    int mRedirects = 0;
    QString mFailureReason;
    // What the current reply turned out to be.
    enum class ReplyState { Waiting, Body, Challenge, Redirect, Refused };
    ReplyState mReplyState = ReplyState::Waiting;
};

extern Downloader *downloader;
