// The record beside an interrupted download's partial file in the scratch directory (NAME.resume next to
// NAME): the URL asked for, the validator of the answer that began the file and the whole file's length,
// so that a later run asks for the rest only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

struct PartialFileRep
{
    QByteArray url;         // the URL as requested (escaped)
    QByteArray validator;   // a strong ETag, quoted, or a Last-Modified date
    bool validatorIsETag = true;
    uint64_t length = 0;    // of the whole file

    // A partial file smaller than this is fetched again from its start.
    static constexpr uint64_t kMinKeptSize = uint64_t(1) << 20;
    // A record older than this is dropped with its file.
    static constexpr qint64 kMaxAgeSeconds = 7 * 24 * 3600;
    static constexpr const char *kSuffix = ".resume";

    QByteArray text() const;
    // False for anything but a whole record with a usable URL, validator and length.
    static bool parse(const QByteArray &text, PartialFileRep *into);

    // The record's path for the partial file at tempPath.
    static QString pathFor(const QString &tempPath) { return tempPath + QLatin1String(kSuffix); }
    // Reads the record of tempPath (bounded, following no link); false when there is none to use.
    // missing (when given) tells that there is no record at all.
    static bool load(const QString &tempPath, PartialFileRep *into, bool *missing = nullptr);
    // Writes the record of tempPath (through the helper's file creation, so the group may use it).
    bool save(const QString &tempPath) const;
    static void remove(const QString &tempPath);
    // From now on the records in tempDir are these names (and those this process saves): any other is
    // missing without a look. For a scratch directory just renewed by an update that holds the library.
    static void indexRecords(const QString &tempDir, const QStringList &recordNames);
};

// Empties the scratch directory `name` below the open directory baseFd, keeping only each partial file
// (a regular file of at least kMinKeptSize bytes and less than its record's length) whose record parses
// and is younger than a week, with its record. Follows no symbolic link. True when nothing else is left.
// keptRecords (when given) gets the names of the records kept.
bool RenewScratchDirKeepingPartials(int baseFd, const char *name, qint64 nowSeconds, QStringList *keptRecords = nullptr);
