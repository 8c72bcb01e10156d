#include "MetricsFile.h"

#include <QFile>
#include <cmath>
#include <syslog.h>

#include "Log.h"
#include "NamedFile.h"

namespace {
QByteArray Number(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
    // Whole numbers print without exponent: 1500000 gives "1500000". The bound stays below 2^53,
    // so the cast to qint64 is exact.
    if (value == std::floor(value) && std::fabs(value) < 9.0e15)
        return QByteArray::number(qint64(value));
    // 17 significant digits let a reader get back the same double; 0.1 becomes
    // 0.10000000000000001.
    return QByteArray::number(value, 'g', 17);
}

// Help texts escape backslash and line feed.
QByteArray HelpText(const QString &help)
{
    QString t = help;
    // Backslashes go first: otherwise the one that a line feed's "\n" brings in would be doubled.
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return t.toUtf8();
}
}

void MetricsText::family(const QString &name, const char *type, const QString &help)
{
    mText += "# HELP " + name.toUtf8() + ' ' + HelpText(help) + '\n';
    mText += "# TYPE " + name.toUtf8() + ' ' + type + '\n';
}

void MetricsText::sample(const QString &name, double value, const MetricLabels &labels)
{
    mText += name.toUtf8();
    if (!labels.isEmpty()) {
        mText += '{';
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (i > 0)
                mText += ',';
            mText += labels[i].first.toUtf8() + "=\"" + MetricLabelValue(labels[i].second).toUtf8() + '"';
        }
        mText += '}';
    }
    mText += ' ' + Number(value) + '\n';
}

void MetricsText::gauge(const QString &name, const QString &help, double value)
{
    family(name, "gauge", help);
    sample(name, value);
}

QString MetricLabelValue(const QString &value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return v;
}

bool WriteMetricsFile(const QString &path, const QByteArray &text)
{
    // Replaced by a rename, never written in place or through a link at the name; readable by the
    // collector, which runs as a user of its own.
    std::string problem;
    if (path.isEmpty() || !ReplaceNamedFile(QFile::encodeName(path).toStdString(), text.constData(), size_t(text.size()),
                                            0644, false, &problem)) {
        // Monitoring that goes stale unnoticed is worse than none: a warning.
        LogAt(LOG_WARNING, "Metrics can't write %s: %s", qUtf8Printable(path), path.isEmpty() ? "no path" : problem.c_str());
        return false;
    }
    return true;
}
