// SHA-256 digests as 64 upper-case hexadecimal characters; null for empty input.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

class Hash
{
public:
    using Digest = std::array<uint8_t, 32>;
    // The SHA-256 value of the bytes; false for empty input (which has no digest text) or a failure.
    static bool sha256(const void *data, size_t length, Digest &out);
    // The digest as 64 upper-case hexadecimal characters.
    static QString textOf(const Digest &digest);
    // The digest of 64 upper-case hexadecimal characters; false, and out untouched, for any other text.
    static bool fromText(const char *text, size_t size, Digest &out);
    static QString hashSHA256ForData(const QByteArray &data);
    static QString hashSHA256ForData(const char *data, size_t length);
    static QString hashSHA256ForFile(const QString &path);
    static QString hashSHA256ForString(const QString &text);
};

struct evp_md_ctx_st;

// A SHA-256 digest taken piece by piece as the bytes pass, with the count of bytes it covers.
class Sha256Stream
{
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream &) = delete;
    Sha256Stream &operator=(const Sha256Stream &) = delete;
    void restart();
    void add(const void *data, size_t length);
    uint64_t length() const { return mLength; }
    // False for no bytes or a failure on the way.
    bool finish(Hash::Digest &out);

private:
    evp_md_ctx_st *mCtx = nullptr;
    uint64_t mLength = 0;
    bool mOk = false;
};

// A digest text as a record keeps it: the 32 bytes when it is 64 upper-case hexadecimal digits (the form
// every digest is written in), the text itself otherwise. Reads back exactly as set.
class DigestText
{
public:
    void set(const QString &text);
    void setUtf8(const char *text, size_t size);
    QString text() const;
    // Whether the text is that of the digest.
    bool is(const Hash::Digest &digest) const { return mCompact && mBytes == digest; }

private:
    bool setCompact(const char *text, size_t size);
    Hash::Digest mBytes{};
    bool mCompact = false;
    QString mText;
};
