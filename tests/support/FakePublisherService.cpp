/*
 * Serves all requests through answer(), which splits them by path: the lookup path is answered
 * from mCatalog, other paths from mFiles. addItem() and addFile() fill these two stores, while a
 * set status or raw body overrides lookups only. Received queries are not stored here but taken
 * from the server's request list when asked for.
 */
#include "FakePublisherService.h"

#include <QUrl>

namespace {
const QByteArray kLookupPath = PublisherCatalog::kLookupPath;
}

FakePublisherService::FakePublisherService()
{
    mServer.setHandler([this](const HttpTestRequest &request) { return answer(request); });
}

QString FakePublisherService::baseURL() const
{
    QString base = mServer.baseURL();
    base.chop(1);
    return base;
}

void FakePublisherService::addItem(const QString &pub, const QString &format, const FakePublisherItem &item,
                                   const QString &issue)
{
    PublisherItem entry;
    entry.pub = pub;
    entry.issue = issue;
    entry.format = format;
    entry.booknum = item.booknum;
    entry.track = item.track;
    entry.label = item.label;
    entry.url = item.url;
    mCatalog.add(entry);
}

QString FakePublisherService::addFile(const QString &path, const QByteArray &bytes)
{
    // Keys are encoded because request.path() is the target as sent: "a b.mp4" is stored as
    // "/a%20b.mp4".
    QByteArray encoded = QUrl(path).toEncoded();
    if (!encoded.startsWith('/'))
        encoded.prepend('/');
    mFiles.insert(encoded, bytes);
    return baseURL() + QString::fromLatin1(encoded);
}

QList<QByteArray> FakePublisherService::rawQueries() const
{
    QList<QByteArray> out;
    for (const auto &r : mServer.requests()) {
        if (r.path() != kLookupPath)
            continue;
        int q = r.target.indexOf('?');
        // A lookup without "?" adds an empty entry, so the list keeps one entry for each lookup.
        out.append(q < 0 ? QByteArray() : r.target.mid(q + 1));
    }
    return out;
}

QList<QUrlQuery> FakePublisherService::queries() const
{
    QList<QUrlQuery> out;
    for (const QByteArray &raw : rawQueries())
        out.append(QUrlQuery(QString::fromLatin1(raw)));
    return out;
}

HttpTestResponse FakePublisherService::answer(const HttpTestRequest &request) const
{
    if (request.path() != kLookupPath) {
        auto file = mFiles.constFind(request.path());
        if (file == mFiles.constEnd())
            return HttpTestResponse::withStatus(404, "no such file");
        return HttpTestResponse::ok(*file);
    }
    // A status other than 200 wins over a raw body, and both win over the catalog.
    if (mStatus != 200)
        return HttpTestResponse::withStatus(mStatus, "{\"error\":\"status\"}");
    // Tests for null, not empty, so an empty body that is not null is still served as the answer.
    if (!mRawBody.isNull())
        return HttpTestResponse::ok(mRawBody);
    int q = request.target.indexOf('?');
    const QByteArray body
        = mCatalog.answer(QUrlQuery(QString::fromLatin1(q < 0 ? QByteArray() : request.target.mid(q + 1))));
    if (body.isNull())
        return HttpTestResponse::withStatus(404, "{\"error\":\"no such publication\"}");
    HttpTestResponse r = HttpTestResponse::ok(body);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}
