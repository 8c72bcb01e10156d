// SHA-256 digests as 64 upper-case hexadecimal characters; null for empty input.
#pragma once

#include <QByteArray>
#include <QString>

class Hash
{
public:
    static QString hashSHA256ForData(const QByteArray &data);
    static QString hashSHA256ForData(const char *data, size_t length);
    static QString hashSHA256ForFile(const QString &path);
    static QString hashSHA256ForString(const QString &text);
};
