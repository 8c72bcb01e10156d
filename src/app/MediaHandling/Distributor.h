// The client of the distribution server (UDP, one JSON object per datagram).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

class Distributor : public QObject
{
    Q_OBJECT
public:
    Distributor();
    ~Distributor() override;

    void checkIn();
    void requestMediaServer();
    void sendUpToDate(bool flag);
    void checkOut();
    // Sends a packed request at once when the server's address is known; does nothing otherwise.
    void send(const QByteArray &packed);

    bool approved() const { return mApproved; }
    bool enabled() const { return mEnabled; }
    // 0 waiting for the media-server reply, 1 on hold, 2 media server known.
    uint32_t status() const { return mStatus; }
    bool dbsUpToDate() const { return mDBsUpToDate; }
    QString mediaServerURL() const { return mMediaServerURL; }
    QString mediaServerName() const { return mMediaServerName; }

    void setApproved(bool v) { mApproved = v; }
    void setEnabled(bool v) { mEnabled = v; }
    void setStatus(uint32_t v) { mStatus = v; }
    void setDbsUpToDate(bool v) { mDBsUpToDate = v; }
    void setMediaServerURL(const QString &v) { mMediaServerURL = v; }
    void setMediaServerName(const QString &v) { mMediaServerName = v; }

private:
    QString mMediaServerURL;
    QString mMediaServerName;
    bool mApproved = false;
    bool mEnabled = false;
    bool mDBsUpToDate = false;
    uint32_t mStatus = 0;
};

extern Distributor *distributor;
