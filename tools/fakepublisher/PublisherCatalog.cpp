/*
 * Builds the media-links reply for one query: it picks the items with the query's publication and
 * issue, turns each into a JSON object, gathers these by format and puts the result under the
 * language's key.
 */
#include "PublisherCatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray PublisherCatalog::answer(const QUrlQuery &query, const QString &urlBase) const
{
    // A parameter missing from the query reads as an empty string, so a query without "issue"
    // matches only items whose issue is empty.
    const QString pub = query.queryItemValue(QStringLiteral("pub"), QUrl::FullyDecoded);
    const QString issue = query.queryItemValue(QStringLiteral("issue"), QUrl::FullyDecoded);
    // Only names the key in the reply; it does not select items.
    const QString language = query.queryItemValue(QStringLiteral("langwritten"), QUrl::FullyDecoded);
    QList<QString> formats;
    QJsonObject byFormat;
    for (const PublisherItem &item : mItems) {
        if (item.pub != pub || item.issue != issue)
            continue;
        QJsonObject o;
        o.insert(QStringLiteral("title"), item.title.isEmpty() ? item.pub : item.title);
        if (!item.booknum.isUndefined())
            o.insert(QStringLiteral("booknum"), item.booknum);
        if (!item.track.isUndefined())
            o.insert(QStringLiteral("track"), item.track);
        o.insert(QStringLiteral("label"), item.label);
        const QString url = item.url.startsWith(QLatin1Char('/')) ? urlBase + item.url : item.url;
        o.insert(QStringLiteral("file"), QJsonObject{{QStringLiteral("url"), url}});
        if (item.fileSize >= 0)
            o.insert(QStringLiteral("filesize"), item.fileSize);
        // value() returns a copy, so the longer list has to be inserted again; a format met for
        // the first time starts from an empty array.
        QJsonArray list = byFormat.value(item.format).toArray();
        list.append(o);
        byFormat.insert(item.format, list);
    }
    if (byFormat.isEmpty())
        return QByteArray();
    const QJsonObject root{{QStringLiteral("pubName"), pub},
                           {QStringLiteral("files"),
                            QJsonObject{{language.isEmpty() ? QStringLiteral("ASL") : language, byFormat}}}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}
