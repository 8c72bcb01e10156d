// The origin of a URL, as credentials, challenges and connection sharing are kept by it.
#pragma once

#include <QString>
#include <QUrl>

// The port a request to the URL goes to: the one it names, else its scheme's (443 for https, else 80).
int PortOf(const QUrl &url);

// "scheme://host:port", scheme and host in lower case and the port written out, so that
// "HTTP://Media.example/" and "http://media.example:80/x" share one origin; an IPv6 host is in brackets.
QString OriginOf(const QUrl &url);
