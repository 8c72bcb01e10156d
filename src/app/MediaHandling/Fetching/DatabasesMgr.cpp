/*
 * Fetches a set of four database files one after another, from the media server or a mirror, and
 * keeps them in the scratch directory until a separate call moves them into the library. A run
 * picks its source, clears the previous outcome and starts the first file; each completed download
 * starts the next, and after the fourth the whole set is parsed. fetchEnded announces the end of a
 * run that was under way, and the flags set before it tell how it went. installFetchedSet comes
 * after a successful run and before any new one, because a new run first deletes what was fetched.
 */
#include "DatabasesMgr.h"

#include <syslog.h>

#include "DeploymentSettings.h"
#include "Distributor.h"
#include "Downloader.h"
#include "Log.h"
#include "NuvekHelperMgr.h"
#include "Platform.h"
#include "ProgressWinCon.h"
#include "SystemConfig.h"
#include "XMLFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

DatabasesMgr *databasesMgr = nullptr;

namespace {
QString MediaServerURL() { return distributor ? distributor->mediaServerURL() : QString(); }
}

DatabasesMgr::DatabasesMgr() { databasesMgr = this; }

DatabasesMgr::~DatabasesMgr()
{
    // A later instance may have taken over the global pointer, which must then survive the end of
    // this one.
    if (databasesMgr == this)
        databasesMgr = nullptr;
}

// The last component of the system directory, used as the first path part of the URLs:
// "/data/library/" loses its trailing slash and gives "library". Without a configuration the
// result is empty.
QString DatabasesMgr::systemName()
{
    QString dir = systemConfig ? systemConfig->systemDir() : QString();
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir.mid(dir.lastIndexOf(QLatin1Char('/')) + 1);
}

void DatabasesMgr::setDetail(const QString &text)
{
    if (progressWinCon)
        progressWinCon->label2()->setText(text);
}

void DatabasesMgr::downloadDBs()
{
    Log("DatabaseMgr fetchDBs");
    // Set before start(), since the URL, the number of attempts and the handling of a failure all
    // depend on it.
    mFromMirror = false;
    // Files left by an earlier run must not be mixed with this one's.
    discardFetchedSet();
    start();
}

void DatabasesMgr::downloadDBsFromMirror()
{
    Log("DatabasesMgr fetches the database set from the mirror %s", qUtf8Printable(MirrorDisplayName(Deployment().mirrorURL)));
    mFromMirror = true;
    discardFetchedSet();
    start();
}

void DatabasesMgr::start()
{
    // The flags of the previous run go first, so that a media-server run after a failed mirror run
    // does not still report the mirror's failure.
    mDone = false;
    mMirrorFailed = false;
    mMirrorFailure = DownloadFailureInfo();
    mUnusableCause = QString();
    // A run that only looks refreshes the set of a library that is laid out, and creates no directory.
    mFetchRefused = false;
    if (ReadOnlyRun() && !(systemConfig && QFileInfo(systemConfig->databasesDir()).isDir()
                           && QFileInfo(systemConfig->tempFilesDir()).isDir())) {
        Log("DatabasesMgr the database set is not fetched: the library is not laid out");
        // This way out emits no fetchEnded, so the caller has to look at the flag once the call
        // returns. A refused mirror run counts as a failed mirror too.
        mFetchRefused = true;
        mMirrorFailed = mFromMirror;
        return;
    }
    if (progressWinCon)
        progressWinCon->showWith(tr("Downloading databases..."), 0);
    mRef = 0;
    loadNext();
}

// mRef holds how many files of this run have been requested: 0 asks for Languages.xml, 1 to 3 for
// the other three, and 4 means that the last one has arrived.
void DatabasesMgr::loadNext()
{
    if (!downloader) {
        Log("DatabasesMgr no downloader");
        return;
    }
    switch (mRef) {
    case 0: {
        // Advanced before the fetch, because the downloader may report the outcome before
        // download() returns, and downloadComplete then enters loadNext again.
        mRef = 1;
        setDetail(QStringLiteral("Languages"));
        // Languages.xml belongs to the system and not to one language, so its URL has no language
        // part. The base is joined without a separator and must end in a slash.
        const QString url = sourceURL() + systemName() + QStringLiteral("/Languages.xml");
        LogAt(LOG_DEBUG, "databasesMgr checkFiles download %s", qUtf8Printable(url));
        fetch(url, QStringLiteral("Languages.xml"));
        break;
    }
    case 1:
        fetchDB(QStringLiteral("Publications.xml"));
        break;
    case 2:
        fetchDB(QStringLiteral("Bible.xml"));
        break;
    case 3:
        fetchDB(QStringLiteral("Lookup.xml"));
        break;
    case 4:
        finishSet();
        break;
    default:
        break;
    }
}

// Requests one of the language's files: system "library", language "E" and "Bible.xml" give
// "library/E/Databases/Bible.xml" after the base URL. As in loadNext, mRef moves on before the
// fetch.
void DatabasesMgr::fetchDB(const QString &fileName)
{
    if (!downloader) {
        Log("DatabasesMgr no downloader");
        return;
    }
    ++mRef;
    setDetail(fileName.left(fileName.lastIndexOf(QLatin1Char('.'))));
    const QString language = systemConfig ? systemConfig->languageAbbrev() : QString();
    const QString url = sourceURL() + systemName() + QLatin1Char('/') + language + QStringLiteral("/Databases/") +
                        fileName;
    LogAt(LOG_DEBUG, "fetchDB %s", qUtf8Printable(url));
    fetch(url, fileName);
}

QString DatabasesMgr::sourceURL() const { return mFromMirror ? MirrorBaseURL(Deployment().mirrorURL) : MediaServerURL(); }

void DatabasesMgr::fetch(const QString &url, const QString &fileName)
{
    // No directory: the file stays at its temporary path in the scratch directory, and the library's
    // copy stays whole until the whole set is judged current.
    DownloadOptions options;
    // The mirror's copy is one attempt: the media server is the fallback.
    options.singleAttempt = mFromMirror;
    downloader->download(url, fileName, QString(), this, mRef, Downloader::kUnlisted, options);
}

QString DatabasesMgr::fetchedSetDir() { return systemConfig ? systemConfig->tempFilesDir() : QString(); }

namespace {
// These names must match those that loadNext requests; they also set the order of checking, moving
// and deleting.
const char *const kSetFiles[] = {"Languages.xml", "Publications.xml", "Bible.xml", "Lookup.xml"};
}

// Returns a null string when all four files parse, otherwise the first problem found. Callers test
// isNull(), so a problem must never be reported as a null string.
QString DatabasesMgr::SetProblem(const QString &dir)
{
    if (dir.isEmpty())
        return QStringLiteral("no scratch directory");
    for (const char *name : kSetFiles) {
        // Parsed as the loaders parse them, without handing the document to anyone.
        XMLFile file;
        file.setParseOptions(XMLFile::kRecordParseOptions);
        file.setFullPath(dir + QLatin1Char('/') + QString::fromLatin1(name));
        if (!file.load())
            return QStringLiteral("%1 does not parse: %2").arg(QString::fromLatin1(name), file.error());
    }
    return QString();
}

// Judges the set only after its fourth file. The state is set before each fetchEnded, because a
// directly connected slot may read it or start the next run at once.
void DatabasesMgr::finishSet()
{
    const QString problem = SetProblem(fetchedSetDir());
    if (problem.isNull()) {
        mDone = true;
        Q_EMIT fetchEnded();
        return;
    }
    discardFetchedSet();
    if (mFromMirror) {
        Log("DatabasesMgr the mirror's database set is not usable (%s): the set comes from the media server",
            qUtf8Printable(problem));
        mMirrorFailed = true;
        Q_EMIT fetchEnded();
        return;
    }
    Log("DatabasesMgr the database set from the media server is not usable and is discarded: %s", qUtf8Printable(problem));
    mUnusableCause = problem;
    if (progressWinCon)
        progressWinCon->close();
    Q_EMIT notFetched(problem);
    Q_EMIT fetchEnded();
}

// Moves the fetched files into the library; on failure it returns false, discards what is left in
// the scratch directory and fills cause if one was given.
bool DatabasesMgr::installFetchedSet(QString *cause)
{
    const QString from = fetchedSetDir();
    // The set parsed when its last file came; all four are still to be there before any moves.
    QString problem = systemConfig && !from.isEmpty() ? QString() : QStringLiteral("no library");
    for (const char *name : kSetFiles)
        if (problem.isNull() && !QFileInfo(from + QLatin1Char('/') + QString::fromLatin1(name)).isFile())
            problem = QStringLiteral("%1 is missing from the fetched set").arg(QString::fromLatin1(name));
    if (!problem.isNull()) {
        Log("DatabasesMgr the database set is not put in place: %s", qUtf8Printable(problem));
        discardFetchedSet();
        if (cause)
            *cause = problem;
        return false;
    }
    for (const char *name : kSetFiles) {
        const QString file = QString::fromLatin1(name);
        // The same split as in the URLs: Languages.xml goes to the system directory, the rest to
        // the language's databases.
        const QString dir = file == QLatin1String("Languages.xml") ? systemConfig->systemDir() : systemConfig->databasesDir();
        const QString source = from + QLatin1Char('/') + file;
        const QString target = dir + QLatin1Char('/') + file;
        // A library's first set finds its directories not made yet, as the Downloader does.
        helperMgr ? helperMgr->createDirectory(dir) : QDir().mkpath(dir);
        // A rename replaces the library's file in one step: a reader sees the old or the new one whole.
        if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
            problem = QStringLiteral("cannot put %1 in place: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno)));
            Log("DatabasesMgr %s", qUtf8Printable(problem));
            discardFetchedSet();
            if (cause)
                *cause = problem;
            return false;
        }
    }
    Log("DatabasesMgr the database set %sis current and in place", mFromMirror ? "of the mirror " : "");
    return true;
}

void DatabasesMgr::discardFetchedSet()
{
    const QString dir = fetchedSetDir();
    // An empty directory would turn the paths below into files at the root, such as "/Lookup.xml".
    // Files that do not exist are passed over silently.
    if (dir.isEmpty())
        return;
    for (const char *name : kSetFiles)
        QFile::remove(dir + QLatin1Char('/') + QString::fromLatin1(name));
}

void DatabasesMgr::loadXML(pugi::xml_node from)
{
    pugi::xml_node lookup = XMLFile::lastChild(from, "Lookup.xml");
    // Without a Lookup.xml node the hash becomes null, so a value from an earlier load does not
    // linger.
    mLookupDBHash = lookup ? XMLFile::stringFromXML(lookup, "hash") : QString();
    LogAt(LOG_DEBUG, "lookupDBHash %s", mLookupDBHash.isNull() ? "(null)" : qUtf8Printable(mLookupDBHash));
}

void DatabasesMgr::downloadStarted(uint64_t ref)
{
    setDetail(downloader->fileName());
    if (progressWinCon) {
        // Straight on the indicator: the indeterminate state that showWith gave it stays.
        progressWinCon->indicator()->setMaxValue(static_cast<double>(downloader->expectedLength()));
        progressWinCon->indicator()->setDoubleValue(0);
    }
    LogAt(LOG_DEBUG, "downloadStarted ref %ld file %s expectedLen %ld", static_cast<long>(ref), qUtf8Printable(downloader->fileName()),
        static_cast<long>(downloader->expectedLength()));
}

void DatabasesMgr::dataReceived(uint64_t)
{
    if (!progressWinCon)
        return;
    ProgressIndicator *indicator = progressWinCon->indicator();
    // The expected length is compared again with each block, so the indicator follows if it
    // changes after the start.
    const double expected = static_cast<double>(downloader->expectedLength());
    if (indicator->maxValue() != expected)
        indicator->setMaxValue(expected);
    indicator->setDoubleValue(static_cast<double>(downloader->currentLength()));
}

void DatabasesMgr::downloadComplete(uint64_t)
{
    // The name and length are read before loadNext, which makes the downloader's state that of the
    // next file.
    Q_EMIT fileFetched(downloader->fileName(), downloader->currentLength());
    loadNext();
}

void DatabasesMgr::downloadFailed(uint64_t)
{
    // The files fetched before go: the library keeps its set whole.
    discardFetchedSet();
    if (mFromMirror) {
        // Not an end: the sequencer fetches the set from the media server instead.
        Log("DatabasesMgr the mirror did not give %s (%s): the set comes from the media server",
            qUtf8Printable(downloader->fileName()), qUtf8Printable(downloader->failureReason()));
        mMirrorFailure = downloader->lastFailure();
        // Set, like the failure details, before the signal: a slot that starts the media-server
        // run from it clears both through start(), and nothing may write them afterwards.
        mMirrorFailed = true;
        Q_EMIT fetchEnded();
        return;
    }
    if (progressWinCon)
        progressWinCon->close();
    // Only a media-server failure is reported here, for example as "Bible.xml: HTTP status 404";
    // fetchEnded follows as the general end of the run.
    Q_EMIT notFetched(downloader->fileName() + QStringLiteral(": ") + downloader->failureReason());
    Q_EMIT fetchEnded();
}

#include "moc_DatabasesMgr.cpp"
