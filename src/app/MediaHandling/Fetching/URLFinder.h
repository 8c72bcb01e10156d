// Looks up a media file's current download address with the publisher's media-links service.
// A lookup runs asynchronously: the caller continues in its callback, which comes exactly once, on the
// main thread, with the address or a null string, within the time-out (30 s), unless the lookup was
// cancelled or the receiver is gone; then it never comes, also when a late answer arrives.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

class CurlReply;
class Timer;

class URLFinder : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void(const QString &url)>;

    // Sets urlFinder.
    URLFinder();
    ~URLFinder() override;

    // The leading integer of the label without its "p"s: "720p" 720, "1080p" 1080, none 0.
    static uint32_t resolution(const QString &label);

    // The best item for a Bible book and chapter of publication pubID ("bi12" when empty).
    void urlForBibleBook(uint32_t book, uint32_t chapter, const QString &pubID, QObject *receiver, Callback done);
    // The item whose file is fileName, under the publication named by fileName without its extension.
    void urlForFileName(const QString &fileName, QObject *receiver, Callback done);
    // The item whose file is fileName, under publication pubID and, when issue is not empty, that issue.
    void urlForFileName(const QString &fileName, const QString &pubID, const QString &issue, QObject *receiver,
                        Callback done);

    // Ends every pending lookup without a callback.
    void cancel();
    int pendingLookups() const { return mLookups.size(); }

    // 30 s; how long a lookup may take before it answers null.
    int timeoutMs() const { return mTimeoutMs; }
    void setTimeoutMs(int ms) { mTimeoutMs = ms; }

private:
    struct Lookup
    {
        CurlReply *reply = nullptr;
        QByteArray body;
        bool tooLarge = false;
        Timer *timer = nullptr;
        QPointer<QObject> receiver;
        bool hasReceiver = false;
        Callback done;
        bool bible = false;
        uint32_t book = 0;
        uint32_t chapter = 0;
        QString fileName;
    };

    // Sends the query; the answer goes to done, unless receiver is given and gone by then.
    void start(const QByteArray &query, Lookup lookup, QObject *receiver, Callback done);
    void readBody(CurlReply *reply);
    void finished(CurlReply *reply, bool timedOut);
    static QString bibleResult(const QByteArray &body, const Lookup &lookup);
    static QString fileResult(const QByteArray &body, const Lookup &lookup);

    QList<Lookup> mLookups;
    int mTimeoutMs = 30000;
};

extern URLFinder *urlFinder;
