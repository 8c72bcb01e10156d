#include "FakePublisherService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {
const QByteArray kLookupPath = "/apps/E_GETPUBMEDIALINKS";

QString KeyFor(const QString &pub, const QString &issue) { return pub + QLatin1Char('|') + issue; }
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
    mItems[KeyFor(pub, issue)][format].append(item);
}

QString FakePublisherService::addFile(const QString &path, const QByteArray &bytes)
{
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
    if (mStatus != 200)
        return HttpTestResponse::withStatus(mStatus, "{\"error\":\"status\"}");
    if (!mRawBody.isNull())
        return HttpTestResponse::ok(mRawBody);
    int q = request.target.indexOf('?');
    QUrlQuery query(QString::fromLatin1(q < 0 ? QByteArray() : request.target.mid(q + 1)));
    QString pub = query.queryItemValue(QStringLiteral("pub"), QUrl::FullyDecoded);
    QString issue = query.queryItemValue(QStringLiteral("issue"), QUrl::FullyDecoded);
    auto found = mItems.constFind(KeyFor(pub, issue));
    if (found == mItems.constEnd())
        return HttpTestResponse::withStatus(404, "{\"error\":\"no such publication\"}");
    QJsonObject language;
    for (auto format = found->constBegin(); format != found->constEnd(); ++format) {
        QJsonArray items;
        for (const FakePublisherItem &item : format.value()) {
            QJsonObject o;
            o.insert(QStringLiteral("title"), pub);
            o.insert(QStringLiteral("booknum"), item.booknum);
            o.insert(QStringLiteral("track"), item.track);
            o.insert(QStringLiteral("label"), item.label);
            o.insert(QStringLiteral("file"), QJsonObject{{QStringLiteral("url"), item.url}});
            items.append(o);
        }
        language.insert(format.key(), items);
    }
    QJsonObject root{{QStringLiteral("pubName"), pub},
                     {QStringLiteral("files"), QJsonObject{{QStringLiteral("ASL"), language}}}};
    HttpTestResponse r = HttpTestResponse::ok(QJsonDocument(root).toJson(QJsonDocument::Compact));
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}
