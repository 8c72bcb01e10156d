/*
 * Turns the stored record of the last update and check, plus the exit status and end time of the
 * current run, into one text of gauges. UpdateMetricsText writes three groups in a fixed order:
 * the run, the last update, the last check. An outcome goes out as one labelled sample for each
 * possible value, which Outcomes() builds from the table kOutcomes. Nothing is kept between calls,
 * so the text depends only on the three arguments.
 */
#include "UpdateMetrics.h"

#include "LastUpdateRep.h"
#include "MetricsFile.h"

namespace {
// Keeps the milliseconds as a fraction: 1500 ms after the epoch gives 1.5. An invalid date gives
// 0, which the help texts explain as "none recorded".
double Seconds(const QDateTime &date) { return date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : 0; }

// Every outcome a record can hold, so that a query finds each series at 0 or 1.
const LastUpdateRep::Outcome kOutcomes[] = {
    LastUpdateRep::Outcome::None,           LastUpdateRep::Outcome::UpToDate,
    LastUpdateRep::Outcome::FailedDownloads, LastUpdateRep::Outcome::WorkLeft,
    LastUpdateRep::Outcome::NotEnoughSpace, LastUpdateRep::Outcome::OnHold,
    LastUpdateRep::Outcome::InconsistentSet, LastUpdateRep::Outcome::DatabasesNotFetched,
    LastUpdateRep::Outcome::NoAnswer,       LastUpdateRep::Outcome::Cancelled,
    LastUpdateRep::Outcome::Interrupted,
};

// Writes one sample for each entry of kOutcomes, so UpToDate gives 1 for that label and 0 for the
// ten others. An outcome that is missing from kOutcomes would leave the whole family at 0, so a
// new enumerator has to be added there too.
void Outcomes(MetricsText &m, const QString &name, const QString &help, LastUpdateRep::Outcome outcome)
{
    m.family(name, "gauge", help);
    for (const LastUpdateRep::Outcome o : kOutcomes)
        m.sample(name, o == outcome ? 1 : 0, {{QStringLiteral("outcome"), LastUpdateRep::OutcomeKey(o)}});
}
}

QByteArray UpdateMetricsText(const LastUpdateRep &record, int exitStatus, const QDateTime &runEnd)
{
    using Outcome = LastUpdateRep::Outcome;
    MetricsText m;
    m.gauge(QStringLiteral("zelvo_update_run_end_timestamp_seconds"),
            QStringLiteral("When the zelvo-update run that wrote this file ended (Unix time)."), Seconds(runEnd));
    m.gauge(QStringLiteral("zelvo_update_run_exit_status"),
            QStringLiteral("Exit status of the zelvo-update run that wrote this file (see zelvo-update(1))."), exitStatus);

    // The outcome decides whether there was an update at all: with None the time is 0 whatever
    // endTime() holds.
    m.gauge(QStringLiteral("zelvo_update_last_update_end_timestamp_seconds"),
            QStringLiteral("When the last update ended (Unix time; 0: none recorded)."),
            record.outcome() == Outcome::None ? 0 : Seconds(record.endTime()));
    Outcomes(m, QStringLiteral("zelvo_update_last_update_outcome"),
             QStringLiteral("Outcome of the last update: 1 for the one it had."), record.outcome());
    // The comparison becomes 1 or 0 as a gauge value. It repeats one sample of the outcome family,
    // so that an alert rule needs no label.
    m.gauge(QStringLiteral("zelvo_update_last_update_up_to_date"),
            QStringLiteral("1 when the last update left the library up to date."), record.outcome() == Outcome::UpToDate);
    m.gauge(QStringLiteral("zelvo_update_last_update_files_fetched"),
            QStringLiteral("Files the last update fetched."), record.filesFetched());
    m.gauge(QStringLiteral("zelvo_update_last_update_bytes_fetched"),
            QStringLiteral("Bytes the last update fetched."), double(record.bytesFetched()));
    m.gauge(QStringLiteral("zelvo_update_last_update_failures"),
            QStringLiteral("Files whose download failed in the last update."), record.failedCount());
    m.gauge(QStringLiteral("zelvo_update_last_update_files_removed"),
            QStringLiteral("Obsolete entries the last update removed."), record.removedCount());
    m.gauge(QStringLiteral("zelvo_update_last_update_files_left"),
            QStringLiteral("Files still to download when the last update ended."), record.filesLeft());

    // A check that is not valid is written with time 0 and outcome None, while its three counts go
    // out as the record holds them.
    const LastUpdateRep::Check &check = record.lastCheck();
    m.gauge(QStringLiteral("zelvo_update_last_check_end_timestamp_seconds"),
            QStringLiteral("When the last check ended (Unix time; 0: none recorded)."),
            check.isValid() ? Seconds(check.end) : 0);
    Outcomes(m, QStringLiteral("zelvo_update_last_check_outcome"),
             QStringLiteral("Outcome of the last check: 1 for the one it had."), check.isValid() ? check.outcome : Outcome::None);
    m.gauge(QStringLiteral("zelvo_update_last_check_files_to_download"),
            QStringLiteral("Files the last check found to download."), check.filesToDownload);
    m.gauge(QStringLiteral("zelvo_update_last_check_bytes_to_download"),
            QStringLiteral("Bytes of the files the last check found to download."), double(check.bytesToDownload));
    m.gauge(QStringLiteral("zelvo_update_last_check_removals"),
            QStringLiteral("Obsolete entries the last check found to remove."), check.removals);
    return m.bytes();
}
