// What zelvo-distserver counts for monitoring, written in the node exporter's textfile format: the
// installations it has heard from, their state, and its answers by type.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>

#include "DistServer.h"

class DistMetrics
{
public:
    // Installations followed at most: forged datagrams cannot grow the tables without bound.
    static constexpr int kMaxInstallations = 100000;
    // Nor can long ones: a uuid is a MAC address of 17 characters, a longer text is not followed.
    static constexpr int kMaxUuidLength = 64;

    void checkedIn(const QString &uuid);
    void reportedUpToDate(const QString &uuid, bool upToDate);
    void answeredOnHold(const QString &uuid);
    // One answer of the given type ("approval", "mediaServer", "onHold").
    void answered(const QString &type);

    // The text for the registry as it stands now (empty with --approve-all), with the datagrams the rate
    // limit dropped and the replies withheld from sources that have not checked in.
    QByteArray text(const QHash<QString, RegistryEntry> &registry, bool approveAll, double startSeconds,
                    quint64 dropped, quint64 withheld) const;

private:
    bool follow(const QString &uuid);

    QHash<QString, bool> mUpToDate;   // installations checked in, and whether they last said up to date
    QHash<QString, bool> mOnHold;     // installations told they are on hold
    QMap<QString, quint64> mAnswers;
};
