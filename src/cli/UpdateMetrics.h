// zelvo-update's metrics for the node exporter's textfile collector: the last update, the last check and
// the run that wrote them.
#pragma once

#include <QByteArray>
#include <QDateTime>

class LastUpdateRep;

QByteArray UpdateMetricsText(const LastUpdateRep &record, int exitStatus, const QDateTime &runEnd);
