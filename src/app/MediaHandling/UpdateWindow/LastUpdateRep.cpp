/*
 * Keeps the outcome of an update and of the last check, turns both into JSON and back, and words
 * them for people. During an update, begin() resets the record, the add and set methods fill it,
 * and end() stamps the outcome; asCheck() can then copy the result into a check. Saving goes
 * through toJson() and loading through fromJson(), which bounds the numbers and lists it reads.
 * One table links outcomes to stored keys and English texts. The report and stored details stay in
 * their own words, while the summary and the notification use translations.
 */
#include "LastUpdateRep.h"

#include "Conversions.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSaveFile>

namespace {
// One row per outcome that can end an update, searched by outcome or by key. Outcome::None has no
// row, so each lookup falls through to its own fallback. The keys are what saved records hold:
// changing one makes older records read as having no outcome.
struct OutcomeName
{
    LastUpdateRep::Outcome outcome;
    const char *key;
    const char *text;
};

// The texts are the record's and the log's; the window shows their translations.
const OutcomeName kOutcomes[] = {
    {LastUpdateRep::Outcome::UpToDate, "up-to-date", QT_TRANSLATE_NOOP("LastUpdateRep", "up to date")},
    {LastUpdateRep::Outcome::FailedDownloads, "failed-downloads", QT_TRANSLATE_NOOP("LastUpdateRep", "failed downloads")},
    {LastUpdateRep::Outcome::WorkLeft, "work-left", QT_TRANSLATE_NOOP("LastUpdateRep", "work left undone")},
    {LastUpdateRep::Outcome::NotEnoughSpace, "not-enough-space", QT_TRANSLATE_NOOP("LastUpdateRep", "not enough free space")},
    {LastUpdateRep::Outcome::OnHold, "on-hold", QT_TRANSLATE_NOOP("LastUpdateRep", "on hold")},
    {LastUpdateRep::Outcome::InconsistentSet, "inconsistent-set", QT_TRANSLATE_NOOP("LastUpdateRep", "inconsistent database set")},
    {LastUpdateRep::Outcome::DatabasesNotFetched, "databases-not-fetched",
     QT_TRANSLATE_NOOP("LastUpdateRep", "databases not fetched")},
    {LastUpdateRep::Outcome::NoAnswer, "no-answer", QT_TRANSLATE_NOOP("LastUpdateRep", "no answer")},
    {LastUpdateRep::Outcome::Cancelled, "cancelled", QT_TRANSLATE_NOOP("LastUpdateRep", "cancelled")},
    {LastUpdateRep::Outcome::Interrupted, "interrupted", QT_TRANSLATE_NOOP("LastUpdateRep", "interrupted")},
};
const char *const kNoOutcome = QT_TRANSLATE_NOOP("LastUpdateRep", "no update recorded");

// The outcome in the texts' language.
QString ShownOutcomeText(LastUpdateRep::Outcome outcome)
{
    // QT_TRANSLATE_NOOP only marks the table's texts for translation; the lookup happens here, at
    // the time of the call, in the language then installed.
    for (const OutcomeName &o : kOutcomes)
        if (o.outcome == outcome)
            return LastUpdateRep::tr(o.text);
    return LastUpdateRep::tr(kNoOutcome);
}

// An invalid date becomes an empty string, which DateFrom() turns back into an invalid date.
// Qt::ISODate writes whole seconds, so a time read back has lost its milliseconds.
QString DateText(const QDateTime &date) { return date.toUTC().toString(Qt::ISODate); }

QDateTime DateFrom(const QJsonValue &value)
{
    QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODate);
    return date.isValid() ? date.toUTC() : QDateTime();
}

QString LocalText(const QDateTime &date)
{
    return date.isValid() ? date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("?");
}

// Reads a count from JSON without trusting it: a missing or non-numeric value, a negative one or
// one above 2e9 gives 0, and a fraction is cut off, so 12.7 gives 12. The upper bound lies below
// the largest 32-bit int (2147483647), which keeps the cast defined.
int Count(const QJsonValue &value)
{
    const double v = value.toDouble(0);
    return v >= 0 && v <= 2e9 ? int(v) : 0;
}
}

QString LastUpdateRep::PathIn(const QString &supportDir)
{
    return QDir(supportDir).filePath(QStringLiteral("LastUpdate.json"));
}

QString LastUpdateRep::OutcomeKey(Outcome outcome)
{
    for (const OutcomeName &o : kOutcomes)
        if (o.outcome == outcome)
            return QString::fromLatin1(o.key);
    return QStringLiteral("none");
}

QString LastUpdateRep::OutcomeText(Outcome outcome)
{
    for (const OutcomeName &o : kOutcomes)
        if (o.outcome == outcome)
            return QString::fromLatin1(o.text);
    return QString::fromLatin1(kNoOutcome);
}

// An unknown key gives None just as "none" does, and fromJson() then treats the update's part as
// absent.
LastUpdateRep::Outcome LastUpdateRep::OutcomeFromKey(const QString &key)
{
    for (const OutcomeName &o : kOutcomes)
        if (key == QLatin1String(o.key))
            return o.outcome;
    return Outcome::None;
}

void LastUpdateRep::begin(const QDateTime &now, bool meantToRun)
{
    // The assignment below resets every field, so the check must be copied out first and put back
    // after. The reset also clears the mirror and the run mark: setMirror() and markRun() have to
    // follow begin(), or their values are lost.
    const Check check = mLastCheck;
    *this = LastUpdateRep();
    mLastCheck = check;
    mOpen = true;
    mStart = now.toUTC();
    mMeantToRun = meantToRun;
}

// Needs end() first, since without an end time and an outcome the check is not valid, and
// setLeft() for the counts. The bytes come from the caller because the record itself keeps only
// the numbers of files and removals left.
LastUpdateRep::Check LastUpdateRep::asCheck(uint64_t bytesToDownload) const
{
    Check c;
    c.end = mEnd;
    c.outcome = mOutcome;
    c.detail = mDetail;
    c.filesToDownload = mFilesLeft;
    c.bytesToDownload = bytesToDownload;
    c.removals = mRemovalsLeft;
    return c;
}

// With an update that ended at 10:00, a check of 09:00 gives false, and one of 10:00 or later
// gives true. Without an ended update any valid check counts as newer.
bool LastUpdateRep::checkIsNewer() const
{
    // A full run records its own check at its end: the same instant tells the same state.
    return mLastCheck.isValid() && (mOutcome == Outcome::None || mLastCheck.end >= mEnd);
}

// With neither an update nor a check recorded the outcome is None, so the answer is false.
bool LastUpdateRep::upToDateNow() const
{
    return checkIsNewer() ? mLastCheck.outcome == Outcome::UpToDate : mOutcome == Outcome::UpToDate;
}

// Leaves counts, lists and the run flags alone, so isCheck() and asCheck() can still be asked
// afterwards. A second call overwrites the first outcome, time and detail.
void LastUpdateRep::end(Outcome outcome, const QDateTime &now, const QString &detail)
{
    mOpen = false;
    mEnd = now.toUTC();
    mOutcome = outcome;
    mDetail = detail;
}

void LastUpdateRep::addFetched(uint64_t bytes)
{
    ++mFilesFetched;
    mBytesFetched += bytes;
}

void LastUpdateRep::addFrom(Source source)
{
    ++(source == Source::Mirror ? mFromMirror : source == Source::Publisher ? mFromPublisher : mFromMediaServer);
}

// Only the list stops at kListLimit. The 101st failure still raises the count, and toText()
// reports the difference as "and 1 more".
void LastUpdateRep::addFailed(const QString &path, const QString &reason)
{
    ++mFailedCount;
    if (mFailed.size() < kListLimit)
        mFailed.append({path, reason});
}

void LastUpdateRep::addRemoved(const QString &path)
{
    ++mRemovedCount;
    if (mRemoved.size() < kListLimit)
        mRemoved.append(path);
}

void LastUpdateRep::setLeft(int files, int removals)
{
    mFilesLeft = files;
    mRemovalsLeft = removals;
}

// Whether the record is open, was meant to run or has run is not written; after loading these have
// their defaults, so isCheck() is false for a loaded record. Empty details, an empty mirror name
// and an invalid check are left out, and fromJson() reads a missing key as empty.
QJsonObject LastUpdateRep::toJson() const
{
    QJsonArray failed;
    for (const FailedFile &f : mFailed)
        failed.append(QJsonObject{{QStringLiteral("path"), f.path}, {QStringLiteral("reason"), f.reason}});
    QJsonObject o;
    // Before an update has ended, the end is an empty string and the outcome "none"; fromJson()
    // recognises a record with checks only by these.
    o.insert(QStringLiteral("start"), DateText(mStart));
    o.insert(QStringLiteral("end"), DateText(mEnd));
    o.insert(QStringLiteral("outcome"), OutcomeKey(mOutcome));
    // The newer of the update and the last check decides, as it does for --status's exit status.
    o.insert(QStringLiteral("upToDate"), upToDateNow());
    if (!mDetail.isEmpty())
        o.insert(QStringLiteral("detail"), mDetail);
    o.insert(QStringLiteral("filesFetched"), mFilesFetched);
    // JSON numbers are doubles here, so a byte count is exact up to 2^53, about 9 PB.
    o.insert(QStringLiteral("bytesFetched"), double(mBytesFetched));
    o.insert(QStringLiteral("failedCount"), mFailedCount);
    o.insert(QStringLiteral("failed"), failed);
    o.insert(QStringLiteral("removedCount"), mRemovedCount);
    o.insert(QStringLiteral("removed"), QJsonArray::fromStringList(mRemoved));
    o.insert(QStringLiteral("filesLeft"), mFilesLeft);
    o.insert(QStringLiteral("removalsLeft"), mRemovalsLeft);
    o.insert(QStringLiteral("filesFromMirror"), mFromMirror);
    o.insert(QStringLiteral("filesFromMediaServer"), mFromMediaServer);
    o.insert(QStringLiteral("filesFromPublisher"), mFromPublisher);
    if (!mMirror.isEmpty())
        o.insert(QStringLiteral("mirror"), mMirror);
    if (mLastCheck.isValid()) {
        QJsonObject c;
        c.insert(QStringLiteral("end"), DateText(mLastCheck.end));
        c.insert(QStringLiteral("outcome"), OutcomeKey(mLastCheck.outcome));
        // Judges the check alone, whereas the outer "upToDate" may come from the update when that
        // is newer.
        c.insert(QStringLiteral("upToDate"), mLastCheck.outcome == Outcome::UpToDate);
        if (!mLastCheck.detail.isEmpty())
            c.insert(QStringLiteral("detail"), mLastCheck.detail);
        c.insert(QStringLiteral("filesToDownload"), mLastCheck.filesToDownload);
        c.insert(QStringLiteral("bytesToDownload"), double(mLastCheck.bytesToDownload));
        c.insert(QStringLiteral("removals"), mLastCheck.removals);
        o.insert(QStringLiteral("lastCheck"), c);
    }
    return o;
}

// Reads the check into a local first, because both paths below reset the whole record before
// filling it. A document with neither part therefore returns false and leaves the record empty,
// not as it was.
bool LastUpdateRep::fromJson(const QJsonObject &o)
{
    Check check;
    const QJsonObject c = o.value(QStringLiteral("lastCheck")).toObject();
    check.end = DateFrom(c.value(QStringLiteral("end")));
    check.outcome = OutcomeFromKey(c.value(QStringLiteral("outcome")).toString());
    check.detail = c.value(QStringLiteral("detail")).toString();
    check.filesToDownload = Count(c.value(QStringLiteral("filesToDownload")));
    const double toDownload = c.value(QStringLiteral("bytesToDownload")).toDouble(0);
    // The bound lies just below 2^64 (about 1.845e19): converting a larger double to uint64_t is
    // undefined. Anything outside the range counts as 0.
    check.bytesToDownload = toDownload > 0 && toDownload < 1.8e19 ? uint64_t(toDownload) : 0;
    check.removals = Count(c.value(QStringLiteral("removals")));
    // A check without a valid end or a known outcome is dropped whole, so no stray detail or count
    // stays behind.
    if (!check.isValid())
        check = Check();
    const Outcome outcome = OutcomeFromKey(o.value(QStringLiteral("outcome")).toString());
    const QDateTime end = DateFrom(o.value(QStringLiteral("end")));
    // An update needs both a known outcome and a valid end; its other fields may be missing and
    // then read as 0 or empty.
    if (outcome == Outcome::None || !end.isValid()) {
        // Checks only, so far.
        *this = LastUpdateRep();
        mLastCheck = check;
        return check.isValid();
    }
    *this = LastUpdateRep();
    mLastCheck = check;
    mOutcome = outcome;
    mEnd = end;
    mStart = DateFrom(o.value(QStringLiteral("start")));
    mDetail = o.value(QStringLiteral("detail")).toString();
    mFilesFetched = Count(o.value(QStringLiteral("filesFetched")));
    const double bytes = o.value(QStringLiteral("bytesFetched")).toDouble(0);
    mBytesFetched = bytes > 0 && bytes < 1.8e19 ? uint64_t(bytes) : 0;
    mFailedCount = Count(o.value(QStringLiteral("failedCount")));
    for (const QJsonValue &v : o.value(QStringLiteral("failed")).toArray()) {
        // Applies the limit to the file's contents too, so a longer list is cut at 100 entries.
        // The count is read from its own key and keeps its value.
        if (mFailed.size() >= kListLimit)
            break;
        const QJsonObject f = v.toObject();
        mFailed.append({f.value(QStringLiteral("path")).toString(), f.value(QStringLiteral("reason")).toString()});
    }
    mRemovedCount = Count(o.value(QStringLiteral("removedCount")));
    for (const QJsonValue &v : o.value(QStringLiteral("removed")).toArray()) {
        if (mRemoved.size() >= kListLimit)
            break;
        mRemoved.append(v.toString());
    }
    mFilesLeft = Count(o.value(QStringLiteral("filesLeft")));
    mRemovalsLeft = Count(o.value(QStringLiteral("removalsLeft")));
    mFromMirror = Count(o.value(QStringLiteral("filesFromMirror")));
    mFromMediaServer = Count(o.value(QStringLiteral("filesFromMediaServer")));
    mFromPublisher = Count(o.value(QStringLiteral("filesFromPublisher")));
    mMirror = o.value(QStringLiteral("mirror")).toString().left(256);
    return true;
}

// Strictly later is asked of the check here, unlike in checkIsNewer(): a check recorded at the
// update's own end, say both at 10:00, would only repeat the first line. With no update ended, the
// check stands alone and no line break precedes it.
QString LastUpdateRep::summaryLine() const
{
    QString line;
    if (mOutcome != Outcome::None)
        line = tr("Last update: %1 — %2").arg(DateTimeText(mEnd), ShownOutcomeText(mOutcome));
    // A check older than the update says nothing new.
    if (mLastCheck.isValid() && (mOutcome == Outcome::None || mLastCheck.end > mEnd))
        line += (line.isEmpty() ? QString() : QStringLiteral("\n")) + shownCheckLine();
    return line;
}

// Expects a valid check, which summaryLine() tests before calling. The count passed to tr() fills
// %Ln and picks the plural form; arg() then fills in the size and the removals.
QString LastUpdateRep::shownCheckLine() const
{
    QString found;
    if (mLastCheck.outcome == Outcome::WorkLeft && (mLastCheck.filesToDownload > 0 || mLastCheck.removals > 0))
        found = tr("%Ln files to download (%1), %2 to remove", nullptr, mLastCheck.filesToDownload)
                    .arg(FileSizeText(double(mLastCheck.bytesToDownload)), QLocale().toString(mLastCheck.removals));
    else
        found = ShownOutcomeText(mLastCheck.outcome);
    // The cause is the record's, in its words.
    if (!mLastCheck.detail.isEmpty())
        found = tr("%1: %2").arg(found, mLastCheck.detail);
    return tr("Last check: %1 — %2").arg(DateTimeText(mLastCheck.end), found);
}

// The untranslated counterpart of shownCheckLine(), used by toText(). Work left is spelled out in
// numbers only if there is some to count; with both counts at 0 the table's general text stands
// in.
QString LastUpdateRep::checkLine() const
{
    if (!mLastCheck.isValid())
        return QString();
    QString found;
    if (mLastCheck.outcome == Outcome::UpToDate)
        found = QStringLiteral("up to date");
    else if (mLastCheck.outcome == Outcome::WorkLeft && (mLastCheck.filesToDownload > 0 || mLastCheck.removals > 0))
        found = QStringLiteral("%1 files to download (%2), %3 to remove")
                    .arg(mLastCheck.filesToDownload)
                    .arg(StringFromFileSize(double(mLastCheck.bytesToDownload)))
                    .arg(mLastCheck.removals);
    else
        found = OutcomeText(mLastCheck.outcome);
    if (!mLastCheck.detail.isEmpty())
        found += QStringLiteral(": ") + mLastCheck.detail;
    return QStringLiteral("Last check: ") + LocalText(mLastCheck.end) + QStringLiteral(" \u2014 ") + found;
}

// Untranslated throughout, with local times. The "Now:" line appears only when a check at least as
// new as the update contradicts it, for example failed downloads at 10:00 and a check at 12:00
// that found all up to date; otherwise the outcome line already says enough.
QString LastUpdateRep::toText() const
{
    if (mOutcome == Outcome::None)
        return QStringLiteral("No update has been recorded.\n")
               + (mLastCheck.isValid() ? checkLine() + QLatin1Char('\n') : QString());
    QString t;
    t += QStringLiteral("Last update: %1 to %2\n").arg(LocalText(mStart), LocalText(mEnd));
    t += QStringLiteral("Outcome:     %1\n").arg(OutcomeText(mOutcome));
    if (!mDetail.isEmpty())
        t += QStringLiteral("             %1\n").arg(mDetail);
    // A check since then that found otherwise tells the library's state.
    if (checkIsNewer() && upToDateNow() != (mOutcome == Outcome::UpToDate))
        t += upToDateNow() ? QStringLiteral("Now:         up to date, as the last check found\n")
                           : QStringLiteral("Now:         not up to date: the last check found work to do\n");
    t += QStringLiteral("Fetched:     %1 files, %2\n").arg(mFilesFetched).arg(StringFromFileSize(double(mBytesFetched)));
    // Left out when no mirror was set and nothing came from one.
    if (!mMirror.isEmpty() || mFromMirror > 0)
        t += QStringLiteral("Sources:     %1 files from the hall mirror %2, %3 from the media server, %4 from the publisher\n")
                 .arg(mFromMirror)
                 .arg(mMirror)
                 .arg(mFromMediaServer)
                 .arg(mFromPublisher);
    t += QStringLiteral("Failed:      %1 files\n").arg(mFailedCount);
    for (const FailedFile &f : mFailed)
        t += QStringLiteral("  %1: %2\n").arg(f.path, f.reason.isEmpty() ? QStringLiteral("not fetched") : f.reason);
    // With 130 failures and 100 kept in the list, this prints "and 30 more".
    if (mFailedCount > mFailed.size())
        t += QStringLiteral("  and %1 more\n").arg(mFailedCount - mFailed.size());
    t += QStringLiteral("Removed:     %1\n").arg(mRemovedCount);
    for (const QString &p : mRemoved)
        t += QStringLiteral("  %1\n").arg(p);
    if (mRemovedCount > mRemoved.size())
        t += QStringLiteral("  and %1 more\n").arg(mRemovedCount - mRemoved.size());
    if (mFilesLeft > 0 || mRemovalsLeft > 0)
        t += QStringLiteral("Left:        %1 files to download, %2 to remove\n").arg(mFilesLeft).arg(mRemovalsLeft);
    // Shown even when the check is older than the update; its date tells the reader which came
    // first.
    if (mLastCheck.isValid())
        t += checkLine() + QLatin1Char('\n');
    return t;
}

// Failed downloads and work left return a sentence complete in itself. The outcomes that stopped
// an update early set a text and break, and the end of the function adds what is left to do.
QString UnattendedNotice(const LastUpdateRep &record, bool windowShown)
{
    using Outcome = LastUpdateRep::Outcome;
    // An open record has not yet been given its outcome by end(), so there is nothing to announce.
    if (windowShown || record.isOpen())
        return QString();
    // Joins the parts that are above 0 and gives an empty string when nothing is left, which the
    // last step below relies on.
    auto left = [&record] {
        QStringList parts;
        if (record.filesLeft() > 0)
            parts << QCoreApplication::translate("UnattendedNotice", "%Ln files still to download", nullptr,
                                                 record.filesLeft());
        if (record.removalsLeft() > 0)
            parts << QCoreApplication::translate("UnattendedNotice", "%Ln obsolete entries still to remove", nullptr,
                                                 record.removalsLeft());
        return parts.join(QCoreApplication::translate("UnattendedNotice", ", "));
    };
    QString text;
    // There is no default: a new outcome needs its own case, or the text would stay empty and the
    // notice could consist of the "Left:" part alone.
    switch (record.outcome()) {
    case Outcome::None:
    case Outcome::UpToDate:
    case Outcome::Cancelled:
    case Outcome::Interrupted:
        return QString();
    case Outcome::FailedDownloads: {
        QStringList names;
        for (const LastUpdateRep::FailedFile &f : record.failed()) {
            // Three paths at most keep the notification short.
            if (names.size() == 3)
                break;
            names << f.path;
        }
        // Taken from the full count, not from the list's size: 5 failures with 3 named leave 2
        // more, while 3 failures leave 0 and choose the sentence without "more".
        const int more = record.failedCount() - int(names.size());
        const QString listed = names.join(QCoreApplication::translate("UnattendedNotice", ", "));
        text = more > 0 ? QCoreApplication::translate("UnattendedNotice", "%Ln files could not be downloaded: %1 and %2 more.",
                                                      nullptr, record.failedCount())
                              .arg(listed, QLocale().toString(more))
                        : QCoreApplication::translate("UnattendedNotice", "%Ln files could not be downloaded: %1.", nullptr,
                                                      record.failedCount())
                              .arg(listed);
        // Only the removals are added here, because the files still missing were the subject of
        // the sentence before.
        if (record.removalsLeft() > 0)
            text += QCoreApplication::translate("UnattendedNotice", " %Ln obsolete entries are still to remove.", nullptr,
                                                record.removalsLeft());
        return text;
    }
    case Outcome::WorkLeft:
        return QCoreApplication::translate("UnattendedNotice", "The library is not up to date: %1.").arg(left());
    case Outcome::NotEnoughSpace:
        // The record's detail, in its words.
        text = QCoreApplication::translate("UnattendedNotice", "The download did not start for want of free space: %1.")
                   .arg(record.detail());
        break;
    case Outcome::OnHold:
        text = QCoreApplication::translate("UnattendedNotice", "Media distribution is on hold; nothing was downloaded.");
        break;
    case Outcome::InconsistentSet:
        text = QCoreApplication::translate("UnattendedNotice",
                                           "The media server's database set is inconsistent; nothing was downloaded.");
        break;
    case Outcome::DatabasesNotFetched:
        text = QCoreApplication::translate("UnattendedNotice", "The databases could not be fetched (%1).").arg(record.detail());
        break;
    case Outcome::NoAnswer:
        text = QCoreApplication::translate("UnattendedNotice", "No answer: %1.").arg(record.detail());
        break;
    }
    // For example, a run stopped for want of space with 12 files outstanding gets " Left: 12 files
    // still to download." after its cause.
    const QString rest = left();
    if (!rest.isEmpty())
        text += QCoreApplication::translate("UnattendedNotice", " Left: %1.").arg(rest);
    return text;
}

bool LastUpdateRep::save(const QString &path) const
{
    // QSaveFile writes to a temporary file and puts it in place only in commit(), so a failed save
    // leaves the previous record intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Log("LastUpdateRep can't write %s", qUtf8Printable(path));
        return false;
    }
    file.write(QJsonDocument(toJson()).toJson(QJsonDocument::Indented));
    // A failed write() is remembered by QSaveFile and makes commit() return false, so this one
    // test covers both steps.
    if (!file.commit()) {
        Log("LastUpdateRep can't write %s", qUtf8Printable(path));
        return false;
    }
    return true;
}

bool LastUpdateRep::load(const QString &path)
{
    QFile file(path);
    const QFileInfo info(path);
    // Fails without a log line, and the record in memory stays unchanged. isFile() turns away a
    // missing path as well as a directory.
    if (!info.isFile() || info.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error;
    // The limit on read() holds even if the file grew after its size was taken; a document cut
    // short then fails to parse and is refused.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxFileSize), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    return fromJson(doc.object());
}
