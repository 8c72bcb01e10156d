// The download run: the transfers, marker file then media file per record, the progress and the estimate.
#include "UpdateMediaWinCon.h"

#include "Conversions.h"
#include "DeploymentSettings.h"
#include "Distributor.h"
#include "Downloader.h"
#include "MarkerFileRep.h"
#include "Log.h"
#include "UpdateSequence.h"
#include "Platform.h"
#include "ProgressWinCon.h"
#include "SystemConfig.h"
#include "URLFinder.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
// Transfers at once: over HTTP/1.1 each is a connection; over HTTP/2 each is a stream of one connection.
constexpr int kMaxConnectionTransfers = 8;
constexpr int kMaxStreamTransfers = 64;
}

void UpdateMediaWinCon::start(QObject *sender)
{
    (void)sender;
    // A run or a check under way is not interrupted.
    if (progressWinCon->isVisible())
        return;
    // Rows of records finished before still leave first; the run takes the records to fetch in the
    // arranged order.
    mUpdatedFiles.flushRemovals();
    mDownloadFiles.clear();
    for (const MediaFileRepPtr &rep : arrangedRecords())
        if (rep->shouldDownload())
            mDownloadFiles.append(rep);
    mSpaceShortage.clear();
    if (!mDownloadFiles.isEmpty() && !roomForRun()) {
        mDownloadFiles.clear();
    } else if (!mDownloadFiles.isEmpty()) {
        // With something to fetch, the progress window opens and the first transfer starts.
        mExpectedTimeStr = QString();
        progressWinCon->showWith(tr("Waiting for Media Server"), 0);
        mDownloading = true;
        // The run's first record is selected at once.
        mLastSelectMs = -1;
        mLastFreeSpaceMs = -1;
        startProgressTimer(&UpdateMediaWinCon::checkDownloadOps);
        mIndex = 0;
        mTotalBytesDownLoaded = 0;
        mStartMs = ClockNowMs();
        setUpTransfers();
        for (Transfer &t : mTransfers)
            t.rep.reset();
        openUpdateRecord(true);
        mLeftForNextRun.clear();
        mRunTotalBytes = 0;
        mRunFiles = 0;
        mRunFilesDone = 0;
        for (const MediaFileRepPtr &rep : mDownloadFiles) {
            mRunTotalBytes += double(rep->fileSize());
            mRunFiles += rep->fileSize() > 0 ? 1 : 0;
        }
        showRunProgress();
        ++mRunGeneration;
        // A server that sent answers nobody asked for in an earlier run gets kept connections again.
        CurlReply::forgetTaintedOrigins();
        mCarried.clear();
        downloadMarkerFile();
    } else if (mUpdatedFiles.records().isEmpty()) {
        // Nothing to fetch and nothing pending: only obsolete files go.
        openUpdateRecord(true);
        removeObsoleteFiles();
    }
    // The buttons follow the new state.
    updateButtons();
}

// Forwards one extra transfer's reports to the window with the transfer's number; the first transfer
// reports to the window itself.
class UpdateMediaWinCon::TransferDelegate : public DownloaderDelegate
{
public:
    TransferDelegate(UpdateMediaWinCon *window, size_t transfer) : mWindow(window), mTransfer(transfer) {}
    void downloadStarted(uint64_t ref) override { mWindow->transferStarted(mTransfer, ref); }
    void dataReceived(uint64_t ref) override { mWindow->transferData(mTransfer, ref); }
    void downloadComplete(uint64_t ref) override { mWindow->transferComplete(mTransfer, ref); }
    void downloadFailed(uint64_t ref) override { mWindow->transferFailed(mTransfer, ref); }

private:
    UpdateMediaWinCon *mWindow;
    size_t mTransfer;
};

void UpdateMediaWinCon::setUpTransfers()
{
    const size_t count = size_t(std::clamp(Deployment().parallelTransfers, 1, kMaxStreamTransfers));
    if (mTransfers.size() == count && (mTransfers.empty() || mTransfers[0].downloader == downloader))
        return;
    mTransfers.clear();
    mTransfers.resize(count);
    // The first transfer is the process-wide downloader; the others have their own, with their own
    // connections to the media server.
    mTransfers[0].downloader = downloader;
    for (size_t k = 1; k < count; ++k) {
        mTransfers[k].own = std::make_unique<Downloader>(false);
        mTransfers[k].own->setTimeoutMs(downloader ? downloader->timeoutMs() : 30000);
        mTransfers[k].downloader = mTransfers[k].own.get();
        mTransfers[k].delegate = std::make_unique<TransferDelegate>(this, k);
    }
}

DownloaderDelegate *UpdateMediaWinCon::delegateOf(size_t k)
{
    return k == 0 ? static_cast<DownloaderDelegate *>(this) : mTransfers[k].delegate.get();
}

bool UpdateMediaWinCon::transfersBusy() const
{
    for (const Transfer &t : mTransfers)
        if (t.rep)
            return true;
    return false;
}

bool UpdateMediaWinCon::transfersWaitOnUnreachable() const
{
    bool waiting = false;
    for (const Transfer &t : mTransfers) {
        if (!t.rep)
            continue;
        if (!t.downloader->isWaiting() || !IsUnreachableFailure(t.downloader->lastFailure().cause))
            return false;
        waiting = true;
    }
    return waiting;
}

QList<UpdateMediaWinCon::InFlight> UpdateMediaWinCon::inFlight() const
{
    QList<InFlight> list;
    if (!mDownloading)
        return list;
    for (const Transfer &t : mTransfers)
        if (t.rep && t.downloader)
            list.append({t.rep, t.downloader});
    return list;
}

double UpdateMediaWinCon::bytesInFlight() const
{
    double bytes = 0;
    for (const InFlight &f : inFlight())
        if (f.downloader->ref() == 1 && f.downloader->connection())
            bytes += double(f.downloader->currentLength());
    return bytes;
}

QString UpdateMediaWinCon::namesInFlight() const
{
    QStringList names;
    for (const InFlight &f : inFlight())
        names.append(f.rep->fileName());
    return names.join(QStringLiteral(", "));
}

void UpdateMediaWinCon::showRecordProgress(size_t k)
{
    const MediaFileRep &rep = *mTransfers[k].rep;
    // One transfer: its file and its position; several: the files in flight and how many have started.
    const bool one = mTransfers.size() == 1;
    progressWinCon->label()->setText(tr("Downloading %1").arg(one ? rep.fileName() : namesInFlight()));
    progressWinCon->label2()->setText(remainingText(one ? mTransfers[k].index + 1 : mIndex, mTotalDownloadBytes));
    if (one) {
        progressWinCon->setMaxValue(0);
        progressWinCon->indicator()->setDoubleValue(0);
    }
}

QString UpdateMediaWinCon::markerFileURL(const MediaFileRep &rep) const
{
    return markerFileURL(rep, distributor->mediaServerURL());
}

QString UpdateMediaWinCon::mediaFileURL(const MediaFileRep &rep) const
{
    return mediaFileURL(rep, distributor->mediaServerURL());
}

QString UpdateMediaWinCon::markerFileURL(const MediaFileRep &rep, const QString &base) const
{
    const QString system = QFileInfo(systemConfig->systemDir()).fileName();
    return base
        + QStringLiteral("%1/%2/Databases/MarkerFiles/%3/%4")
              .arg(system, systemConfig->languageAbbrev(), rep.relPath(), rep.fileName() + QLatin1String(".xml"));
}

QString UpdateMediaWinCon::mediaFileURL(const MediaFileRep &rep, const QString &base) const
{
    const QString system = QFileInfo(systemConfig->systemDir()).fileName();
    return base
        + QStringLiteral("%1/%2/Media/%3/%4")
              .arg(system, systemConfig->languageAbbrev(), rep.relPath(),
                   AppendPathExtension(rep.fileName(), rep.suffix()));
}

void UpdateMediaWinCon::downloadMarkerFile()
{
    // A cancelled run ends here.
    if (progressWinCon->cancelled()) {
        endUpdateRecord(LastUpdateRep::Outcome::Cancelled);
        cancelAll();
        return;
    }
    // Every idle transfer takes the next record that has something to fetch, in the run's order.
    // Over HTTP/1.1 every transfer is a connection of its own (two with the request sent ahead): more than a
    // few would only crowd the volunteer's server. Streams of one HTTP/2 connection cost it little.
    const bool multiplexed = distributor && CurlReply::multiplexes(QUrl(distributor->mediaServerURL()));
    const size_t usable = multiplexed ? mTransfers.size() : std::min<size_t>(mTransfers.size(), kMaxConnectionTransfers);
    for (size_t k = 0; k < usable && mDownloading; ++k) {
        Transfer &t = mTransfers[k];
        if (t.rep)
            continue;
        if (RunTimeIsUp()) {
            // Files never asked for are no failures: they wait for the next run.
            for (; mIndex < mDownloadFiles.size(); ++mIndex)
                if (mDownloadFiles[mIndex]->fileSize() > 0)
                    mLeftForNextRun.insert(mDownloadFiles[mIndex].get());
            break;
        }
        mIndex = uint32_t(nextRecordToFetch(mIndex));
        if (mIndex >= mDownloadFiles.size())
            break;
        t.rep = mDownloadFiles[mIndex];
        t.index = mIndex++;
        t.failed = false;
        t.failure.clear();
        t.failureCause = DownloadFailure::None;
        t.bytes = 0;
        // The marker file comes first when it is stale; otherwise the media file at once.
        if (t.rep->shouldDownloadMarkerFile()) {
            showRecordProgress(k);
            selectAndMakeVisible(t.rep.get());
            startMarkerDownload(k, mirrorUsable());
        } else {
            downloadMediaFile(k);
        }
    }
    // The run ends when no record is left and no transfer is busy.
    if (mDownloading && mIndex >= mDownloadFiles.size() && !transfersBusy())
        endOfRun();
}

bool UpdateMediaWinCon::RunTimeIsUp() { return Downloader::runTimeIsUp(); }

bool UpdateMediaWinCon::leaveForNextRun(size_t k)
{
    if (!RunTimeIsUp())
        return false;
    Transfer &t = mTransfers[k];
    if (t.failed) {
        finishRecord(k);
        return true;
    }
    Log("UpdateMediaWinCon the run's time is up: %s is left for the next run", qUtf8Printable(t.rep->relativePath()));
    mLeftForNextRun.insert(t.rep.get());
    t.rep.reset();
    t.bytes = 0;
    const uint64_t run = mRunGeneration;
    QTimer::singleShot(0, this, [this, run] {
        if (run == mRunGeneration && mDownloading)
            downloadMarkerFile();
    });
    return true;
}

void UpdateMediaWinCon::startMarkerDownload(size_t k, bool fromMirror)
{
    if (leaveForNextRun(k))
        return;
    Transfer &t = mTransfers[k];
    const MediaFileRepPtr rep = t.rep;
    const QString base = fromMirror ? MirrorBaseURL(Deployment().mirrorURL) : distributor->mediaServerURL();
    // A marker file is checked against its record's digest before it replaces anything, whoever sends it.
    DownloadOptions options;
    options.maxSize = Downloader::kMaxMarkerSize;
    options.keepBody = true;
    if (rep->markerFileHash().size() == 64)
        options.sha256 = rep->markerFileHash().toLatin1();
    if (fromMirror) {
        // The record's digest of the marker file is the check of what the mirror sends; without one the
        // marker file comes from the media server.
        options.sha256 = rep->markerFileHash().toLatin1();
        options.singleAttempt = true;
        if (options.sha256.size() != 64) {
            startMarkerDownload(k, false);
            return;
        }
    }
    t.source = fromMirror ? LastUpdateRep::Source::Mirror : LastUpdateRep::Source::MediaServer;
    // With one transfer the media file is asked for once its marker file has come and does not send it to
    // the publisher, before the marker file is put in place and loaded.
    if (mTransfers.size() == 1 && !fromMirror && !mirrorUsable() && rep->shouldDownloadMediaFile()) {
        const QString mediaURL = mediaFileURL(*rep, base);
        options.nextURLFor = [mediaURL](const QByteArray &marker) {
            return MarkerFileRep::UseJWOf(marker) == std::optional<bool>(false) ? mediaURL : QString();
        };
    }
    t.downloader->download(markerFileURL(*rep, base), rep->fileName() + QLatin1String(".xml"),
                           AppendPathComponent(systemConfig->markerFilesDir(), rep->relPath()), delegateOf(k), kMarkerFileRef,
                           Downloader::kUnlisted, options);
    // With several transfers the media file's request goes out beside the marker file's, so that a distant
    // server's round trip is paid once per record; a marker file that sends the media file elsewhere drops
    // it. The media file is asked of the server the marker file is asked of.
    if (mTransfers.size() > 1 && t.rep == rep && rep->shouldDownloadMediaFile() && t.downloader->ref() == 0
        && t.source == (fromMirror ? LastUpdateRep::Source::Mirror : LastUpdateRep::Source::MediaServer)
        && (!fromMirror || mirrorUsable()))
        t.downloader->sendAhead(mediaFileURL(*rep, base));
}

qsizetype UpdateMediaWinCon::nextRecordToFetch(qsizetype from) const
{
    // Records without a media file to fetch are passed over.
    while (from < mDownloadFiles.size() && mDownloadFiles[from]->fileSize() == 0)
        ++from;
    return from;
}

bool UpdateMediaWinCon::mirrorUsable() const { return !Deployment().mirrorURL.isEmpty() && !mMirrorDown; }

void UpdateMediaWinCon::mirrorMissed(size_t k)
{
    Transfer &t = mTransfers[k];
    Log("UpdateMediaWinCon the mirror did not give %s (%s): it comes from the media server",
        qUtf8Printable(t.downloader->fileName()), qUtf8Printable(t.downloader->failureReason()));
    mirrorFailed(t.downloader->lastFailure());
}

void UpdateMediaWinCon::mirrorFailed(const DownloadFailureInfo &failure)
{
    if (mMirrorDown || !(IsUnreachableFailure(failure.cause) || failure.cause == DownloadFailure::Denied))
        return;
    mMirrorDown = true;
    // The mirror is named once; a refusal needs no second name.
    const QString why = failure.cause == DownloadFailure::Denied ? tr("it refused this installation's password")
                                                                  : DownloadFailureSentence(failure);
    mMirrorLeftOut = tr("The hall mirror %1 was left out: %2; the files come from the media server")
                         .arg(MirrorDisplayName(Deployment().mirrorURL), why);
    Log("UpdateMediaWinCon %s", qUtf8Printable(mMirrorLeftOut));
    updateButtons();
    Q_EMIT mirrorLeftOut(mMirrorLeftOut);
}

void UpdateMediaWinCon::downloadMediaFile() { downloadMediaFile(0); }

void UpdateMediaWinCon::downloadMediaFile(size_t k)
{
    // A cancelled run ends here.
    if (progressWinCon->cancelled()) {
        endUpdateRecord(LastUpdateRep::Outcome::Cancelled);
        cancelAll();
        return;
    }
    const MediaFileRepPtr rep = k < mTransfers.size() ? mTransfers[k].rep : MediaFileRepPtr();
    if (!rep)
        return;
    // The window shows the record; the mirror is asked first where one is usable.
    showRecordProgress(k);
    if (mirrorUsable())
        downloadMediaFileFromMirror(k);
    else
        downloadMediaFileElsewhere(k);
}

void UpdateMediaWinCon::downloadMediaFileFromMirror(size_t k)
{
    if (leaveForNextRun(k))
        return;
    Transfer &t = mTransfers[k];
    const MediaFileRepPtr rep = t.rep;
    progressWinCon->sourceLbl()->setText(tr("from the hall mirror %1").arg(MirrorDisplayName(Deployment().mirrorURL)));
    selectAndMakeVisible(rep.get());
    // The listed size is the mirror's check; one attempt, the media server being the fallback.
    DownloadOptions options;
    options.singleAttempt = true;
    t.source = LastUpdateRep::Source::Mirror;
    t.downloader->download(mediaFileURL(*rep, MirrorBaseURL(Deployment().mirrorURL)),
                           AppendPathExtension(rep->fileName(), rep->suffix()),
                           AppendPathComponent(systemConfig->mediaDir(), rep->relPath()), delegateOf(k), kMediaFileRef,
                           int64_t(std::min<uint64_t>(rep->fileSize(), INT64_MAX)), options);
}

void UpdateMediaWinCon::downloadMediaFileElsewhere(size_t k)
{
    const MediaFileRepPtr rep = mTransfers[k].rep;
    // The marker file decides whether the publisher names the address.
    rep->loadMarkers();
    const MarkerFileRep *marker = rep->markerFileRep();
    const bool useJW = marker && marker->useJW();
    // The label follows the marker file alone, also when the address falls back.
    progressWinCon->sourceLbl()->setText(useJW ? tr("from %1").arg(Deployment().publisherSiteName)
                                                      : tr("from volunteer server"));
    // The publisher's answer comes later; the run goes on in its callback.
    if (useJW && urlFinder) {
        const uint64_t run = mRunGeneration;
        auto proceed = [this, rep, run, k](const QString &address) {
            if (run != mRunGeneration || !mDownloading || k >= mTransfers.size() || mTransfers[k].rep != rep)
                return;
            startMediaDownload(k, address);
        };
        if (rep->type() == MediaFileRep::BibleChapter) {
            const QStringList parts = rep->fileName().split(QLatin1Char('_'));
            urlFinder->urlForBibleBook(rep->bibleBook(), rep->bibleChapter(), parts.value(0), this, proceed);
            return;
        }
        if (!marker->pubID().isNull()) {
            urlFinder->urlForFileName(marker->branchFileName(), marker->pubID(), marker->issue(), this, proceed);
            return;
        }
    }
    startMediaDownload(k, QString());
}

void UpdateMediaWinCon::startMediaDownload(size_t k, const QString &address)
{
    if (leaveForNextRun(k))
        return;
    // The media server's address unless the publisher named one.
    const MediaFileRepPtr rep = mTransfers[k].rep;
    const QString url = address.isNull() ? mediaFileURL(*rep) : address;
    mTransfers[k].source = address.isNull() ? LastUpdateRep::Source::MediaServer : LastUpdateRep::Source::Publisher;
    selectAndMakeVisible(rep.get());
    // With one transfer the next record's marker file is asked for as soon as this media file has come,
    // so that the server sends it while this one is put in place; its order on the wire stays the same.
    DownloadOptions options;
    if (mTransfers.size() == 1 && !mirrorUsable()) {
        const qsizetype next = nextRecordToFetch(mIndex);
        if (next < mDownloadFiles.size() && mDownloadFiles[next]->shouldDownloadMarkerFile())
            options.nextURL = markerFileURL(*mDownloadFiles[next]);
    }
    // The record lists the media file's size: a body of any other size is not the file.
    mTransfers[k].downloader->download(url, AppendPathExtension(rep->fileName(), rep->suffix()),
                                       AppendPathComponent(systemConfig->mediaDir(), rep->relPath()), delegateOf(k), kMediaFileRef,
                                       int64_t(std::min<uint64_t>(rep->fileSize(), INT64_MAX)), options);
}

void UpdateMediaWinCon::downloadStarted(uint64_t ref) { transferStarted(0, ref); }
void UpdateMediaWinCon::dataReceived(uint64_t ref) { transferData(0, ref); }
void UpdateMediaWinCon::downloadComplete(uint64_t ref) { transferComplete(0, ref); }
void UpdateMediaWinCon::downloadFailed(uint64_t ref) { transferFailed(0, ref); }

void UpdateMediaWinCon::transferStarted(size_t k, uint64_t ref)
{
    (void)ref;
    if (mTransfers.size() == 1)
        progressWinCon->setMaxValue(double(mTransfers[k].downloader->expectedLength()));
}

void UpdateMediaWinCon::transferData(size_t k, uint64_t ref)
{
    (void)ref;
    ProgressIndicator *indicator = progressWinCon->indicator();
    if (mTransfers.size() == 1) {
        const Downloader *d = mTransfers[k].downloader;
        QString text = remainingText(mTransfers[k].index + 1, mTotalDownloadBytes - double(d->currentLength()));
        if (!mExpectedTimeStr.isNull())
            text += QStringLiteral(", ") + mExpectedTimeStr;
        progressWinCon->label2()->setText(text);
        if (indicator->maxValue() != double(d->expectedLength()))
            indicator->setMaxValue(double(d->expectedLength()));
        indicator->setDoubleValue(double(d->currentLength()));
    } else {
        // Several files at once: the file bar counts the files in flight together.
        double expected = 0, current = 0;
        for (const InFlight &f : inFlight()) {
            expected += double(f.downloader->expectedLength());
            current += double(f.downloader->currentLength());
        }
        QString text = remainingText(mIndex, mTotalDownloadBytes - bytesInFlight());
        if (!mExpectedTimeStr.isNull())
            text += QStringLiteral(", ") + mExpectedTimeStr;
        progressWinCon->label2()->setText(text);
        progressWinCon->setMaxValue(expected > 0 ? expected : 0);
        indicator->setDoubleValue(std::min(current, expected));
    }
    showRunProgressSoon();
}

void UpdateMediaWinCon::showRunProgressSoon()
{
    if (!deferredInRun(mRunProgressTimer, mLastRunProgressMs, &UpdateMediaWinCon::showRunProgress))
        showRunProgress();
}

namespace {
// The record's date on the file, to the nanosecond the file system keeps; the access time stays.
bool SetModificationDate(const QString &path, const QDateTime &date)
{
    if (!date.isValid())
        return false;
    const qint64 ms = date.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    times[1].tv_nsec = long((ms - qint64(times[1].tv_sec) * 1000) * 1000000);
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}
}

void UpdateMediaWinCon::transferComplete(size_t k, uint64_t ref)
{
    if (k >= mTransfers.size() || !mTransfers[k].rep || !mDownloading)
        return;
    Transfer &t = mTransfers[k];
    const MediaFileRepPtr rep = t.rep;
    if (ref == kMarkerFileRef || ref == kMediaFileRef) {
        // A record counts once, by where its media file (else its marker file) came from, as filesFetched does.
        t.fetchedSource = t.source;
        for (quint64 id : t.downloader->carriers())
            mCarried.insert(id, {rep, ref, t.downloader->targetPath()});
    }
    if (ref == kMediaFileRef) {
        SetModificationDate(rep->fullPath(), rep->modificationDate());
        rep->setShouldDownloadMediaFile(false);
        t.bytes += t.downloader->currentLength();
        finishRecord(k);
    } else if (ref == kMarkerFileRef) {
        rep->setShouldDownloadMarkerFile(false);
        t.bytes += t.downloader->currentLength();
        // The bytes just put in place are the marker file: no second read of it.
        const QByteArray body = t.downloader->wholeBody();
        if (body.isEmpty())
            rep->unloadMarkers();
        else
            rep->loadMarkersFrom(body);
        if (rep->shouldDownloadMediaFile())
            downloadMediaFile(k);
        else
            finishRecord(k);
    }
}

void UpdateMediaWinCon::transferFailed(size_t k, uint64_t ref)
{
    if (k >= mTransfers.size() || !mTransfers[k].rep || !mDownloading)
        return;
    Transfer &t = mTransfers[k];
    const MediaFileRepPtr rep = t.rep;
    // What the mirror did not give, the media server (or the publisher) gives.
    if (t.source == LastUpdateRep::Source::Mirror && (ref == kMarkerFileRef || ref == kMediaFileRef)) {
        mirrorMissed(k);
        if (ref == kMarkerFileRef) {
            startMarkerDownload(k, false);
        } else {
            showRecordProgress(k);
            downloadMediaFileElsewhere(k);
        }
        return;
    }
    if (ref == kMediaFileRef) {
        rep->setShouldDownloadMediaFile(false);
        t.failed = true;
        t.failure = t.downloader->failureReason();
        t.failureCause = t.downloader->lastFailure().cause;
        finishRecord(k);
    } else if (ref == kMarkerFileRef) {
        // The marker file says where the media file comes from: without the right one the media file
        // waits too, so that the library holds what the record says (not downloaded), and the next
        // run fetches both.
        rep->setShouldDownloadMarkerFile(false);
        t.failed = true;
        t.failure = rep->shouldDownloadMediaFile()
                        ? tr("marker file: %1; the media file waits for it").arg(t.downloader->failureReason())
                        : tr("marker file: %1").arg(t.downloader->failureReason());
        t.failureCause = t.downloader->lastFailure().cause;
        finishRecord(k);
    }
}

void UpdateMediaWinCon::finishRecord(size_t k)
{
    Transfer &t = mTransfers[k];
    const MediaFileRepPtr rep = t.rep;
    updateExpectedTime(rep->fileSize());
    recordFinishedFile(rep, t.failed, t.failure, t.bytes);
    if (!t.failed)
        mRecord.addFrom(t.fetchedSource);
    if (t.failed)
        ++(IsUnreachableFailure(t.failureCause) ? mFailedUnreachable : mFailedOther);
    // A record whose download failed stays listed, so the run ends with a new check that finds it.
    if (!t.failed)
        mUpdatedFiles.removeRecord(rep.get());
    t.rep.reset();
    t.failed = false;
    t.failure.clear();
    t.failureCause = DownloadFailure::None;
    t.bytes = 0;
    ++mRunFilesDone;
    if (mTotalDownloadFiles > 0)
        --mTotalDownloadFiles;
    updateRemainingFiles();
    showRunProgress();
    const uint64_t run = mRunGeneration;
    QTimer::singleShot(0, this, [this, run] {
        if (run == mRunGeneration && mDownloading)
            downloadMarkerFile();
    });
}

QString UpdateMediaWinCon::ExpectedTimeString(int64_t s)
{
    // Under two minutes whole minutes say too little ("0 mins" with 18 s to go): seconds.
    if (s < 120)
        return tr("%1 s").arg(QLocale().toString(qlonglong(std::max<int64_t>(s, 0))));
    const int days = int(std::min<int64_t>(s / 86400, INT_MAX));
    const int hours = int((s % 86400) / 3600);
    const int minutes = int((s % 3600) / 60);
    QStringList parts;
    if (days != 0)
        parts << tr("%Ln days", nullptr, days);
    if (days != 0 || hours != 0)
        parts << tr("%Ln hrs", nullptr, hours);
    parts << tr("%Ln mins", nullptr, minutes);
    return parts.join(QLatin1Char(' '));
}

QString UpdateMediaWinCon::DownloadSummaryText(uint64_t chosen, uint64_t available)
{
    // The total as the plural's count: a language may put the word for files after it.
    return tr("Files to be downloaded: %1 of %Ln", nullptr, int(std::min<uint64_t>(available, INT_MAX)))
        .arg(QLocale().toString(qulonglong(chosen)));
}

QString UpdateMediaWinCon::remainingText(uint64_t position, double bytesLeft) const
{
    return tr("%1 of %Ln files, remaining %2", nullptr, int(std::min<size_t>(mDownloadFiles.size(), INT_MAX)))
        .arg(QLocale().toString(qulonglong(position)), FileSizeText(bytesLeft));
}

void UpdateMediaWinCon::updateExpectedTime(uint64_t bytes)
{
    mTotalDownloadBytes -= double(bytes);
    mTotalBytesDownLoaded += double(bytes);
    const int64_t seconds
        = ExpectedSeconds(mTotalDownloadBytes, mTotalBytesDownLoaded, mStartMs < 0 ? 0 : ClockNowMs() - mStartMs);
    mExpectedTimeStr = seconds < 0 ? QString() : ExpectedTimeString(seconds);
}

int64_t UpdateMediaWinCon::ExpectedSeconds(double remainingBytes, double doneBytes, qint64 elapsedMs)
{
    const double seconds = double(elapsedMs) / 1e3;
    const double rate = seconds > 0 ? doneBytes / seconds : 0;
    // Less than a byte a second since the start gives no estimate rather than a division by zero.
    if (!(rate >= 1) || rate > 1.8e19)
        return -1;
    const uint64_t r = uint64_t(rate);
    const double remaining = remainingBytes > 0 ? remainingBytes : 0;
    return int64_t(remaining / double(r));
}

void UpdateMediaWinCon::updateRemainingFiles()
{
    mDownloadSummaryFld->setText(DownloadSummaryText(mTotalDownloadFiles, mTotalAvailableFiles));
    mDownloadSizeFld->setText(tr("Required space: %1").arg(FileSizeText(mTotalDownloadBytes)));
    // A run looks at the volume once a second and after its last file, not after every file.
    const qint64 now = ClockNowMs();
    if (!mDownloading || mTotalDownloadFiles == 0 || mLastFreeSpaceMs < 0 || now < mLastFreeSpaceMs
        || now - mLastFreeSpaceMs >= 1000) {
        mLastFreeSpaceMs = mDownloading ? now : -1;
        showFreeSpace();
    }
}

void UpdateMediaWinCon::showRunProgress()
{
    if (!mDownloading)
        return;
    mLastRunProgressMs = ClockNowMs();
    // Finished records count whole; the media file in transfer with what it has so far.
    double done = mTotalBytesDownLoaded + bytesInFlight();
    done = std::min(done, mRunTotalBytes);
    const int files = int(std::min<uint64_t>(mRunFiles, INT_MAX));
    const QString filesDone = QLocale().toString(qulonglong(mRunFilesDone));
    const double seconds = mStartMs < 0 ? 0 : double(ClockNowMs() - mStartMs) / 1e3;
    const double rate = seconds > 0.5 ? done / seconds : 0;
    const QString text
        = rate >= 1 ? tr("%1 of %Ln files done, %2 of %3, %4/s, %5 left", nullptr, files)
                          .arg(filesDone, FileSizeText(done), FileSizeText(mRunTotalBytes), FileSizeText(rate),
                               ExpectedTimeString(int64_t((mRunTotalBytes - done) / rate)))
                    : tr("%1 of %Ln files done, %2 of %3", nullptr, files)
                          .arg(filesDone, FileSizeText(done), FileSizeText(mRunTotalBytes));
    progressWinCon->overallLabel()->setText(text);
    ProgressIndicator *overall = progressWinCon->overallIndicator();
    overall->setMaxValue(mRunTotalBytes);
    overall->setDoubleValue(done);
}

void UpdateMediaWinCon::checkDownloadOps()
{
    if (progressWinCon->cancelled()) {
        endUpdateRecord(LastUpdateRep::Outcome::Cancelled);
        cancelAll();
        return;
    }
    if (mIndex >= mDownloadFiles.size() && !transfersBusy())
        stopProgressTimer();
}

bool UpdateMediaWinCon::transfersTainted(const QList<quint64> &transfers)
{
    bool again = false;
    for (quint64 id : transfers) {
        const auto it = mCarried.constFind(id);
        if (it == mCarried.constEnd())
            continue;
        const CarriedFile file = *it;
        mCarried.erase(it);
        // Its bytes may be another file's: it leaves the library now, and the record is to fetch again.
        Log("UpdateMediaWinCon %s came on a connection that carried an answer nobody asked for: it is fetched again",
            qUtf8Printable(file.path));
        QFile::remove(file.path);
        if (file.ref == kMediaFileRef)
            file.rep->setShouldDownloadMediaFile(true);
        else
            file.rep->setShouldDownloadMarkerFile(true);
        if (!mUpdatedFiles.records().contains(file.rep)) {
            mUpdatedFiles.append(file.rep);
            mUpdatedFiles.announce();
            ++mTotalDownloadFiles;
        }
        if (mDownloading) {
            mDownloadFiles.append(file.rep);
            again = true;
        }
    }
    if (again) {
        const uint64_t run = mRunGeneration;
        QTimer::singleShot(0, this, [this, run] {
            if (run == mRunGeneration && mDownloading)
                downloadMarkerFile();
        });
    }
    return again;
}

void UpdateMediaWinCon::endOfRun()
{
    // Bytes nobody asked for that wait on a kept connection now make its files fetched again first.
    if (transfersTainted(CurlReply::checkIdleConnections()))
        return;
    // The rows of the last finished records leave before the run's end is told.
    mUpdatedFiles.flushRemovals();
    if (!mUpdatedFiles.records().isEmpty()) {
        mDownloading = false;
        updateButtons();
        cancelAll();
        Q_EMIT runEnded();
        scheduleCheck();
        return;
    }
    removeObsoleteFiles();
}

void UpdateMediaWinCon::scheduleCheck()
{
    // The update that follows a run or a removal confirms its result; it never starts a run by itself.
    mConfirmScheduled = true;
    QTimer::singleShot(0, this, [this] {
        mConfirmScheduled = false;
        cancelAll();
        // Past the run's time limit no update begins: the record of this one stands as it ended.
        if (RunTimeIsUp())
            return;
        if (updateSequence)
            updateSequence->startConfirming();
    });
}
