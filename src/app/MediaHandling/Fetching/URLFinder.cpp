/*
 * Turns a publication, Bible chapter or file name into a download address by asking a web service
 * for JSON and picking one item from the answer. The public calls build a query string and a
 * Lookup, and start() sends it and keeps the Lookup in mLookups, keyed by its reply pointer. Body
 * pieces collect in readBody(), while completion, time-out and an oversized body all end in
 * finished(), which removes the Lookup before anything else. Removal is what makes an answer come
 * once: a later signal for the same reply finds no entry.
 */
#include "URLFinder.h"

#include <syslog.h>

#include "Clock.h"
#include "CurlReply.h"
#include "DeploymentSettings.h"
#include "Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

URLFinder *urlFinder = nullptr;

namespace {
const char *kLookupPath = "/apps/E_GETPUBMEDIALINKS";
// A reply of the service lists a few items; anything much larger is not one.
constexpr qint64 kMaxReplySize = 8 << 20;

// Keeps a null string distinguishable from an empty one in the log.
QString OrNull(const QString &text) { return text.isNull() ? QStringLiteral("(null)") : text; }

// The text after the last "/" (trailing ones ignored).
QString LastPathComponent(const QString &path)
{
    // "/a/b/" gives "b". The loop stops at one character, so "/" comes back as itself and not as
    // an empty name.
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    int slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || p.size() == 1 ? p : p.mid(slash + 1);
}

QString WithoutExtension(const QString &name)
{
    int dot = name.lastIndexOf(QLatin1Char('.'));
    int slash = name.lastIndexOf(QLatin1Char('/'));
    // The dot must come after the first character of the last component: "a.mp4" gives "a", while
    // ".mp4" and "dir/.mp4" stay whole.
    return dot > slash + 1 ? name.left(dot) : name;
}

// The integer value of a number or of a numeric text (its leading integer), else 0.
int64_t IntegerValue(const QJsonValue &value)
{
    if (value.isDouble()) {
        double d = value.toDouble();
        // Written as a negated range so that NaN fails too. The bounds lie just inside the int64_t
        // range, outside which the cast would be undefined.
        if (!(d > -9.2e18 && d < 9.2e18))
            return 0;
        return static_cast<int64_t>(d);
    }
    if (!value.isString())
        return 0;
    QString s = value.toString().trimmed();
    int end = 0;
    if (end < s.size() && (s[end] == QLatin1Char('-') || s[end] == QLatin1Char('+')))
        ++end;
    // isDigit() also accepts digits of other scripts, hence the limit to ASCII. "12abc" gives 12;
    // a lone sign or no digit fails the conversion and gives 0.
    while (end < s.size() && s[end].isDigit() && s[end].unicode() < 128)
        ++end;
    bool ok = false;
    int64_t v = s.left(end).toLongLong(&ok);
    return ok ? v : 0;
}

QString FileURL(const QJsonObject &item)
{
    QJsonValue url = item.value(QStringLiteral("file")).toObject().value(QStringLiteral("url"));
    return url.isString() ? url.toString() : QString();
}

// "files.ASL.MP4", or "files.ASL.M4V" when that has no elements.
QJsonArray ItemsOf(const QByteArray &body)
{
    // A body that does not parse leaves an empty document, and each missing level below yields an
    // empty object or array. Callers therefore see bad JSON as a list without items and answer
    // null.
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        Log(" - error %s", qUtf8Printable(error.errorString()));
    QJsonObject asl = doc.object().value(QStringLiteral("files")).toObject().value(QStringLiteral("ASL")).toObject();
    QJsonArray items = asl.value(QStringLiteral("MP4")).toArray();
    if (items.isEmpty())
        items = asl.value(QStringLiteral("M4V")).toArray();
    return items;
}

// Also encodes "&", "=" and "+", so a value cannot add or split query parameters.
QByteArray Encoded(const QString &value) { return QUrl::toPercentEncoding(value); }
}

URLFinder::URLFinder()
{
    urlFinder = this;
    const DeploymentSettings &d = Deployment();
    CurlReply::setNetworkOptions({d.proxy, d.noProxy, d.caFile});
}

// Another instance may have taken over urlFinder since, so the pointer is cleared only when it
// still names this one.
URLFinder::~URLFinder()
{
    cancel();
    if (urlFinder == this)
        urlFinder = nullptr;
}

uint32_t URLFinder::resolution(const QString &label)
{
    QString s = label;
    s.remove(QLatin1Char('p'));
    int i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        negative = s[i++] == QLatin1Char('-');
    // The loop stops once v reaches 2^32, so v cannot overflow 64 bits; larger numbers then become
    // 0xFFFFFFFF. A negative label gives 0, so "-720p" ranks like a label without a number.
    uint64_t v = 0;
    while (i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9') && v < 0x100000000ULL)
        v = v * 10 + static_cast<uint64_t>(s[i++].unicode() - '0');
    if (v >= 0x100000000ULL)
        v = 0xFFFFFFFFULL;
    return negative ? 0 : static_cast<uint32_t>(v);
}

void URLFinder::urlForBibleBook(uint32_t book, uint32_t chapter, const QString &pubID, QObject *receiver,
                                Callback done)
{
    LogAt(LOG_DEBUG, "urlForBibleBook %u chapter %u pubID %s", book, chapter, qUtf8Printable(OrNull(pubID)));
    QString code = pubID.isEmpty() ? QStringLiteral("bi12") : pubID;
    QByteArray query = "pub=" + Encoded(code) + "&fileformat=MP4,M4V&langwritten=ASL&booknum=" +
                       QByteArray::number(book) + "&track=" + QByteArray::number(chapter) + "&isBible=1";
    // Book and chapter are kept beside the query because bibleResult() matches each returned item
    // against them again.
    Lookup lookup;
    lookup.bible = true;
    lookup.book = book;
    lookup.chapter = chapter;
    start(query, std::move(lookup), receiver, std::move(done));
}

void URLFinder::urlForFileName(const QString &fileName, QObject *receiver, Callback done)
{
    LogAt(LOG_DEBUG, "urlForFileName file %s", qUtf8Printable(OrNull(fileName)));
    // For "abc_01.mp4" the query asks for pub=abc_01, while the Lookup keeps the full name for the
    // comparison in fileResult().
    QByteArray query = "pub=" + Encoded(WithoutExtension(fileName)) + "&fileformat=MP4,M4V&langwritten=ASL";
    Lookup lookup;
    lookup.fileName = fileName;
    start(query, std::move(lookup), receiver, std::move(done));
}

void URLFinder::urlForFileName(const QString &fileName, const QString &pubID, const QString &issue,
                               QObject *receiver, Callback done)
{
    LogAt(LOG_DEBUG, "urlForFileName file %s pubID %s issue %s", qUtf8Printable(OrNull(fileName)), qUtf8Printable(OrNull(pubID)),
        qUtf8Printable(OrNull(issue)));
    QByteArray query = "pub=" + Encoded(pubID) + "&fileformat=MP4,M4V&langwritten=ASL";
    if (!issue.isEmpty())
        query += "&issue=" + Encoded(issue);
    Lookup lookup;
    lookup.fileName = fileName;
    start(query, std::move(lookup), receiver, std::move(done));
}

void URLFinder::start(const QByteArray &query, Lookup lookup, QObject *receiver, Callback done)
{
    lookup.receiver = receiver;
    // A QPointer is null both when no receiver was given and when it has been destroyed. This flag
    // tells the two apart: without a receiver the callback still runs, with a destroyed one it
    // does not.
    lookup.hasReceiver = receiver != nullptr;
    lookup.done = std::move(done);
    QString base = Deployment().publisherBaseURL;
    // kLookupPath begins with a slash, so trailing ones on the base would double it.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url = QUrl::fromEncoded(base.toUtf8() + kLookupPath + '?' + query, QUrl::StrictMode);
    // CurlReply takes only http and https addresses with a host.
    lookup.reply = url.isValid() ? CurlReply::get(url, {}) : nullptr;
    if (!lookup.reply) {
        Log(" - error %s", "bad publisher/baseURL");
        // The answer still comes asynchronously, as it would from the service.
        QTimer::singleShot(0, this, [target = lookup.receiver, hasReceiver = lookup.hasReceiver,
                                     answer = std::move(lookup.done)] {
            if ((!hasReceiver || target) && answer)
                answer(QString());
        });
        return;
    }
    lookup.timer = new Timer(this);
    lookup.timer->setSingleShot(true);
    // The Lookup is moved into the list below, so the connections capture the reply pointer and
    // find the entry through it.
    CurlReply *reply = lookup.reply;
    connect(lookup.timer, &Timer::timeout, this, [this, reply] { finished(reply, true); });
    connect(reply, &CurlReply::readyRead, this, [this, reply] { readBody(reply); });
    connect(reply, &CurlReply::finished, this, [this, reply] { finished(reply, false); });
    lookup.timer->start(mTimeoutMs);
    mLookups.append(std::move(lookup));
}

void URLFinder::readBody(CurlReply *reply)
{
    for (Lookup &lookup : mLookups) {
        if (lookup.reply != reply)
            continue;
        const qint64 n = reply->bytesAvailable();
        // Checked before the buffer grows: with 8,000,000 bytes held, another 500,000 would pass
        // the limit of 8,388,608 and the lookup ends here.
        if (lookup.body.size() + n > kMaxReplySize) {
            lookup.tooLarge = true;
            reply->skip(n);
            finished(reply, false);
            // finished() has removed the entry from the list being iterated, so neither the loop
            // nor the reference may be used again.
            return;
        }
        const qsizetype at = lookup.body.size();
        lookup.body.resize(at + n);
        reply->read(lookup.body.data() + at, n);
        return;
    }
}

void URLFinder::finished(CurlReply *reply, bool timedOut)
{
    int index = -1;
    for (int i = 0; i < mLookups.size(); ++i)
        if (mLookups[i].reply == reply)
            index = i;
    if (index < 0)
        return;
    // Taken out of the list before the callback runs, so that the callback may start or cancel
    // lookups without disturbing this one.
    Lookup lookup = mLookups.takeAt(index);
    // Deleted later because this call may come from the timer's own timeout signal; the same holds
    // for the reply below.
    lookup.timer->deleteLater();
    reply->disconnect(this);
    QString result;
    const char *name = lookup.bible ? "urlForBibleBook" : "urlForFileName";
    const int status = reply->status();
    // The order decides which cause is logged: a time-out or an oversized body comes first,
    // whatever the reply's status. Each of these failures leaves result null.
    if (timedOut) {
        Log(" - error %s", "The request timed out.");
    } else if (lookup.tooLarge) {
        Log(" - error %s", "the reply is larger than a lookup's");
    } else if (status == 0 || reply->error() != CurlReply::Error::None) {
        Log(" - error %s", qUtf8Printable(reply->errorString()));
    } else if (status != 200) {
        Log("%s ERROR statusCode %d", name, status);
    } else {
        QByteArray body = std::move(lookup.body);
        // Bytes still waiting in the reply are added before parsing, since the body must be
        // complete.
        const qint64 rest = reply->bytesAvailable();
        if (rest > 0 && body.size() + rest <= kMaxReplySize) {
            const qsizetype at = body.size();
            body.resize(at + rest);
            reply->read(body.data() + at, rest);
        }
        result = lookup.bible ? bibleResult(body, lookup) : fileResult(body, lookup);
    }
    reply->abort();
    reply->deleteLater();
    // Called last, with only locals in use.
    if (lookup.done && (!lookup.hasReceiver || lookup.receiver))
        lookup.done(result);
}

QString URLFinder::bibleResult(const QByteArray &body, const Lookup &lookup)
{
    const QJsonArray items = ItemsOf(body);
    bool haveBest = false;
    QJsonObject best;
    uint32_t bestResolution = 0;
    for (const QJsonValue &value : items) {
        QJsonObject item = value.toObject();
        int64_t booknum = IntegerValue(item.value(QStringLiteral("booknum")));
        int64_t track = IntegerValue(item.value(QStringLiteral("track")));
        if (booknum == lookup.book && track == lookup.chapter) {
            uint32_t res = resolution(item.value(QStringLiteral("label")).toString());
            // The strict comparison keeps the first of equal resolutions: of 480p, 720p and 720p
            // the second item wins. haveBest lets an item whose label gives 0 be chosen when there
            // is no better one.
            if (!haveBest || res > bestResolution) {
                haveBest = true;
                best = item;
                bestResolution = res;
            }
        }
        // The list is ordered by book: nothing after a higher book can match.
        if (static_cast<uint32_t>(booknum) > lookup.book)
            break;
    }
    QString url = haveBest ? FileURL(best) : QString();
    // Logs just the file name of the address.
    LogAt(LOG_DEBUG, "URLFinder book %u chapter %u res %u url %s", lookup.book, lookup.chapter, bestResolution,
        qUtf8Printable(OrNull(url.isNull() ? QString() : LastPathComponent(url))));
    return url;
}

QString URLFinder::fileResult(const QByteArray &body, const Lookup &lookup)
{
    const QJsonArray items = ItemsOf(body);
    for (const QJsonValue &value : items) {
        QString url = FileURL(value.toObject());
        if (url.isNull())
            continue;
        QString last = LastPathComponent(url);
        // The match is exact, including case, and the first matching item ends the search.
        if (last == lookup.fileName) {
            Log("URLFinder found file %s url %s", qUtf8Printable(lookup.fileName), qUtf8Printable(last));
            return url;
        }
    }
    return QString();
}

void URLFinder::cancel()
{
    QList<Lookup> lookups;
    // The list is emptied first, so pendingLookups() is 0 while the replies are being aborted.
    // Disconnecting before abort() keeps its signals from coming back here, and the callbacks are
    // destroyed uncalled with the local list.
    lookups.swap(mLookups);
    for (Lookup &lookup : lookups) {
        lookup.reply->disconnect(this);
        lookup.reply->abort();
        lookup.reply->deleteLater();
        lookup.timer->deleteLater();
    }
}

#include "moc_URLFinder.cpp"
