#include "Origin.h"

#include <gtest/gtest.h>

// Credentials and challenges are kept by origin: spellings of one server share it, and a change of
// scheme, host or port makes another.
TEST(Origin, SpellingsOfOneServerShareIt)
{
    struct Case
    {
        const char *url;
        const char *origin;
        int port;
    };
    const Case cases[] = {
        {"http://media.example/a/b", "http://media.example:80", 80},
        {"HTTP://Media.Example:80/", "http://media.example:80", 80},
        {"https://media.example/x", "https://media.example:443", 443},
        {"HTTPS://media.example:443", "https://media.example:443", 443},
        {"https://media.example:8443/", "https://media.example:8443", 8443},
        {"http://user:secret@media.example:8080/", "http://media.example:8080", 8080},
        {"http://[::1]:9000/p", "http://[::1]:9000", 9000},
    };
    for (const Case &c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(OriginOf(url).toStdString(), c.origin) << c.url;
        EXPECT_EQ(PortOf(url), c.port) << c.url;
    }
    EXPECT_NE(OriginOf(QUrl(QStringLiteral("http://media.example/"))),
              OriginOf(QUrl(QStringLiteral("https://media.example/"))));
    EXPECT_NE(OriginOf(QUrl(QStringLiteral("http://media.example/"))),
              OriginOf(QUrl(QStringLiteral("http://media.example:8080/"))));
}
