// Metrics in the text format of the node exporter's textfile collector, and the file that holds them,
// replaced in one step so that the collector never reads half of it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

using MetricLabels = QList<QPair<QString, QString>>;

class MetricsText
{
public:
    // Starts a metric family: its HELP and TYPE lines ("gauge" or "counter"); samples of it follow.
    void family(const QString &name, const char *type, const QString &help);
    // One sample of the family begun last.
    void sample(const QString &name, double value, const MetricLabels &labels = {});
    // family and one sample without labels.
    void gauge(const QString &name, const QString &help, double value);
    const QByteArray &bytes() const { return mText; }

private:
    QByteArray mText;
};

// A label value with backslash, double quote and line feed escaped, as the format asks.
QString MetricLabelValue(const QString &value);

// Replaces the file at path with text (a new file beside it, mode 0644, renamed over the name: a link at
// the name is replaced, not followed).
// False with one log line.
bool WriteMetricsFile(const QString &path, const QByteArray &text);
