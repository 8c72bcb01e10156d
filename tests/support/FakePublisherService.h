// A stand-in for the publisher's media-links service on the HTTP test server: answers
// "/apps/E_GETPUBMEDIALINKS" from the items it was given, and can serve the media files themselves.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrlQuery>

#include "HttpTestServer.h"
#include "PublisherCatalog.h"

struct FakePublisherItem
{
    QJsonValue booknum;   // number or text, as the service sends it
    QJsonValue track;
    QString label;        // "720p"
    QString url;          // "file.url"
};

class FakePublisherService
{
public:
    FakePublisherService();

    // Scheme, host and port, without a trailing "/": the form of the publisher/baseURL setting.
    QString baseURL() const;
    HttpTestServer &server() { return mServer; }

    // Appends an item to the list of a publication (and issue; empty: the query without an issue) in a
    // format ("MP4" or "M4V"). A publication without items is answered with 404.
    void addItem(const QString &pub, const QString &format, const FakePublisherItem &item,
                 const QString &issue = QString());
    // Every answer of the service has this status and, when set, this body instead of the items.
    void setStatus(int status) { mStatus = status; }
    void setRawBody(const QByteArray &body) { mRawBody = body; }

    // Serves bytes at a path of the same server; returns the absolute address.
    QString addFile(const QString &path, const QByteArray &bytes);

    // The decoded queries of the lookups received, in order.
    QList<QUrlQuery> queries() const;
    // The raw query texts, as sent.
    QList<QByteArray> rawQueries() const;

private:
    HttpTestResponse answer(const HttpTestRequest &request) const;

    HttpTestServer mServer;
    PublisherCatalog mCatalog;
    QHash<QByteArray, QByteArray> mFiles;
    int mStatus = 200;
    QByteArray mRawBody;
};
