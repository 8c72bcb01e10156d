// The record of the last update, kept in the support directory: when it ran, how it ended, and what it
// fetched, could not fetch and removed; beside it, the last check and what it found. An update that was
// meant to download, or that began a run or a removal, replaces the update's part; one that only looked
// (a check-only run, a window's check without auto-start) replaces the check's part. Read by the update
// window and by zelvo-update --status.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class LastUpdateRep
{
    Q_DECLARE_TR_FUNCTIONS(LastUpdateRep)

public:
    enum class Outcome {
        None,             // no update has ended yet
        UpToDate,
        FailedDownloads,
        WorkLeft,         // files not chosen or obsolete files not removed
        NotEnoughSpace,
        OnHold,
        InconsistentSet,
        DatabasesNotFetched,
        NoAnswer,
        Cancelled,
        Interrupted,
    };

    struct FailedFile
    {
        QString path;    // relative to the media directory
        QString reason;  // of the last attempt
    };

    // Where a marker or media file came from.
    enum class Source { MediaServer, Mirror, Publisher };

    // What an update that only looked found.
    struct Check
    {
        QDateTime end;            // invalid: no check recorded
        Outcome outcome = Outcome::None;
        QString detail;
        int filesToDownload = 0;
        uint64_t bytesToDownload = 0;
        int removals = 0;
        bool isValid() const { return end.isValid() && outcome != Outcome::None; }
    };

    // At most this many paths are kept per list; the counts stay whole.
    static constexpr int kListLimit = 100;
    // A record file larger than this is not read.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    // "LastUpdate.json" in the given support directory.
    static QString PathIn(const QString &supportDir);
    // "up-to-date", "failed-downloads", ...; and the words a person reads ("up to date", ...).
    static QString OutcomeKey(Outcome outcome);
    static QString OutcomeText(Outcome outcome);
    static Outcome OutcomeFromKey(const QString &key);

    // A new record: starts now, counts at zero, the last check kept. meantToRun: the update is to download
    // what its check finds.
    void begin(const QDateTime &now, bool meantToRun = true);
    // A download run or a removal began: the record is an update's, not a check's.
    void markRun() { mRan = true; }
    // The update only looked: neither meant to download nor begun a run or a removal.
    bool isCheck() const { return !mMeantToRun && !mRan; }
    // What this record, ended as a check, says it found (bytes: those of the files left to download).
    Check asCheck(uint64_t bytesToDownload) const;
    const Check &lastCheck() const { return mLastCheck; }
    // The check was recorded after the update (or no update has ended): it tells the library's state.
    bool checkIsNewer() const;
    // Whether the newer of the update and the check found the library up to date.
    bool upToDateNow() const;
    void setLastCheck(const Check &check) { mLastCheck = check; }
    // Ends the record with an outcome and an optional detail line.
    void end(Outcome outcome, const QDateTime &now, const QString &detail = QString());

    void addFetched(uint64_t bytes);
    // One marker or media file fetched from the source.
    void addFrom(Source source);
    // The hall mirror the update asked first ("192.168.1.10"); empty: none.
    void setMirror(const QString &name) { mMirror = name; }
    void addFailed(const QString &path, const QString &reason);
    void addRemoved(const QString &path);
    // Files still to download and entries still to remove when the update ended.
    void setLeft(int files, int removals);

    bool isOpen() const { return mOpen; }
    QDateTime startTime() const { return mStart; }
    QDateTime endTime() const { return mEnd; }
    Outcome outcome() const { return mOutcome; }
    QString detail() const { return mDetail; }
    int filesFetched() const { return mFilesFetched; }
    uint64_t bytesFetched() const { return mBytesFetched; }
    int failedCount() const { return mFailedCount; }
    const QList<FailedFile> &failed() const { return mFailed; }
    int removedCount() const { return mRemovedCount; }
    const QStringList &removed() const { return mRemoved; }
    int filesFromMirror() const { return mFromMirror; }
    int filesFromMediaServer() const { return mFromMediaServer; }
    int filesFromPublisher() const { return mFromPublisher; }
    QString mirror() const { return mMirror; }
    int filesLeft() const { return mFilesLeft; }
    int removalsLeft() const { return mRemovalsLeft; }

    QJsonObject toJson() const;
    // False for a document that holds neither an update nor a check.
    bool fromJson(const QJsonObject &object);
    // Several lines for a person.
    QString toText() const;
    // "Last update: DATE — OUTCOME", or empty when no update has ended; a second line for a check made
    // since. In the texts' language, for the window.
    QString summaryLine() const;
    // "Last check: DATE — WHAT IT FOUND", or empty without a check.
    QString checkLine() const;

    // Replaces the file in one step; false with one log line.
    bool save(const QString &path) const;
    // False when the file is missing, too large or not a record.
    bool load(const QString &path);

private:
    // checkLine() in the texts' language; the record's detail as written.
    QString shownCheckLine() const;

    bool mOpen = false;
    QDateTime mStart;
    QDateTime mEnd;
    Outcome mOutcome = Outcome::None;
    QString mDetail;
    int mFilesFetched = 0;
    uint64_t mBytesFetched = 0;
    int mFailedCount = 0;
    QList<FailedFile> mFailed;
    int mRemovedCount = 0;
    QStringList mRemoved;
    int mFilesLeft = 0;
    int mRemovalsLeft = 0;
    int mFromMirror = 0;
    int mFromMediaServer = 0;
    int mFromPublisher = 0;
    QString mMirror;
    bool mMeantToRun = true;
    bool mRan = false;
    Check mLastCheck;
};

// The desktop notification for an update that ended while its window was hidden: what is left undone,
// naming the files, in the texts' language (the record's causes as written); empty when the window is
// shown, when all went well, or when the user or the program's end stopped the update.
QString UnattendedNotice(const LastUpdateRep &record, bool windowShown);

