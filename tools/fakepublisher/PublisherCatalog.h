// The publisher media-links service's answers, built from a list of items: one implementation for the
// demo's stand-in service and the tests' fake, so that both speak the same reply.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrlQuery>

struct PublisherItem
{
    QString pub;
    QString issue;            // empty: the publication is asked for without an issue
    QString format = QStringLiteral("MP4");
    // Number or text, as the service sends it; undefined leaves the member out.
    QJsonValue booknum = QJsonValue(QJsonValue::Undefined);
    QJsonValue track = QJsonValue(QJsonValue::Undefined);
    QString label;            // "720p"
    QString url;              // "file.url"; one that starts with "/" is taken relative to the answer's urlBase
    QString title;            // empty: the publication identifier
    qint64 fileSize = -1;     // "filesize", left out when negative
};

class PublisherCatalog
{
public:
    void add(const PublisherItem &item) { mItems.append(item); }
    void clear() { mItems.clear(); }
    const QList<PublisherItem> &items() const { return mItems; }

    // The JSON body for a query of "/apps/E_GETPUBMEDIALINKS", or a null array when no item has the
    // query's publication and issue (the service answers that with 404). Items keep the order they were
    // added in, grouped by format.
    QByteArray answer(const QUrlQuery &query, const QString &urlBase = QString()) const;

    static constexpr const char *kLookupPath = "/apps/E_GETPUBMEDIALINKS";

private:
    QList<PublisherItem> mItems;
};
