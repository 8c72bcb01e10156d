#include "Origin.h"

int PortOf(const QUrl &url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

QString OriginOf(const QUrl &url)
{
    // An IPv6 address keeps its brackets, as in the URL, so that the port stands apart from it.
    const QString host = url.host().toLower();
    return url.scheme().toLower() + QStringLiteral("://")
           + (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':')
           + QString::number(PortOf(url));
}
