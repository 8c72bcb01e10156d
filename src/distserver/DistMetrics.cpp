/*
 * Keeps in memory what installations have reported and how many answers of each type went out, and
 * turns it into metrics text on request. DistServer feeds the tables while it handles requests and
 * sends replies; text() only reads them and adds the registry and drop counts handed to it.
 * Nothing is removed from the tables, so the figures cover the whole run.
 */
#include "DistMetrics.h"

#include "MetricsFile.h"

// Tests only, inserts nothing. A uuid already in the table passes even when it is full, so known
// installations keep being updated while new ones are turned away.
bool DistMetrics::follow(const QString &uuid)
{
    return !uuid.isEmpty() && uuid.size() <= kMaxUuidLength
        && (mUpToDate.contains(uuid) || mUpToDate.size() < kMaxInstallations);
}

void DistMetrics::checkedIn(const QString &uuid)
{
    // Inserting over an existing entry would reset to false what the installation last reported.
    if (follow(uuid) && !mUpToDate.contains(uuid))
        mUpToDate.insert(uuid, false);
}

void DistMetrics::reportedUpToDate(const QString &uuid, bool upToDate)
{
    // Replaces the earlier value, so the last report counts; an installation not seen before is
    // added here too.
    if (follow(uuid))
        mUpToDate.insert(uuid, upToDate);
}

void DistMetrics::answeredOnHold(const QString &uuid)
{
    if (!follow(uuid))
        return;
    // Keeps every key of mOnHold in mUpToDate as well, so the one size limit in follow() bounds
    // both tables.
    if (!mUpToDate.contains(uuid))
        mUpToDate.insert(uuid, false);
    mOnHold.insert(uuid, true);
}

void DistMetrics::answered(const QString &type) { ++mAnswers[type]; }

QByteArray DistMetrics::text(const QHash<QString, RegistryEntry> &registry, bool approveAll, double startSeconds,
                             quint64 dropped, quint64 withheld) const
{
    MetricsText m;
    m.gauge(QStringLiteral("zelvo_distserver_start_timestamp_seconds"),
            QStringLiteral("When this zelvo-distserver started (Unix time); the counts below are since then."), startSeconds);
    m.gauge(QStringLiteral("zelvo_distserver_installations_checked_in"),
            QStringLiteral("Installations that checked in."), double(mUpToDate.size()));
    int upToDate = 0;
    for (auto it = mUpToDate.cbegin(); it != mUpToDate.cend(); ++it)
        upToDate += it.value() ? 1 : 0;
    m.gauge(QStringLiteral("zelvo_distserver_installations_up_to_date"),
            QStringLiteral("Installations whose last report said their library is up to date."), upToDate);
    m.gauge(QStringLiteral("zelvo_distserver_installations_on_hold"),
            QStringLiteral("Installations that were told distribution is on hold."), double(mOnHold.size()));

    const QString answers = QStringLiteral("zelvo_distserver_answers_total");
    m.family(answers, "counter", QStringLiteral("Answers sent, by type."));
    // value() gives 0 for a type not yet answered, so each series is present from the first write.
    for (const char *type : {"approval", "mediaServer", "onHold"})
        m.sample(answers, double(mAnswers.value(QString::fromLatin1(type))), {{QStringLiteral("type"), QString::fromLatin1(type)}});

    m.family(QStringLiteral("zelvo_distserver_datagrams_dropped_total"), "counter",
             QStringLiteral("Datagrams dropped unanswered: their source sent more than --source-rate a minute."));
    m.sample(QStringLiteral("zelvo_distserver_datagrams_dropped_total"), double(dropped));
    m.family(QStringLiteral("zelvo_distserver_replies_withheld_total"), "counter",
             QStringLiteral("Replies not sent: larger than the request of a source that has not checked in."));
    m.sample(QStringLiteral("zelvo_distserver_replies_withheld_total"), double(withheld));

    int approved = 0, enabled = 0, held = 0;
    for (auto it = registry.cbegin(); it != registry.cend(); ++it) {
        approved += it.value().approved ? 1 : 0;
        enabled += it.value().enabled ? 1 : 0;
        held += it.value().held ? 1 : 0;
    }
    m.gauge(QStringLiteral("zelvo_distserver_approve_all"),
            QStringLiteral("1 when every installation is approved (--approve-all), with no registry."), approveAll ? 1 : 0);
    const QString entries = QStringLiteral("zelvo_distserver_registry_entries");
    m.family(entries, "gauge", QStringLiteral("Installations in the registry file, in all and by what it says of them."));
    // The states overlap: a registry of two entries, one approved and enabled, the other only
    // approved, gives listed 2, approved 2, enabled 1, held 0.
    m.sample(entries, double(registry.size()), {{QStringLiteral("state"), QStringLiteral("listed")}});
    m.sample(entries, approved, {{QStringLiteral("state"), QStringLiteral("approved")}});
    m.sample(entries, enabled, {{QStringLiteral("state"), QStringLiteral("enabled")}});
    m.sample(entries, held, {{QStringLiteral("state"), QStringLiteral("held")}});
    return m.bytes();
}
