// A media library on disk for the catalogue, check and update tests: the helper client and the system
// configuration (when none exist yet) pointing at a library in the test's temporary directory, and
// helpers that write media files, marker files and Lookup.xml documents whose digests match.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>

#include "MediaFileRep.h"

class NuvekHelperMgr;
class SystemConfig;
class TestEnv;

struct MediaRecordEntry
{
    QString relPath;
    QString fileName;
    QString suffix = QStringLiteral("m4v");
    QByteArray media = "media bytes";
    QByteArray marker = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootElement><useJW>false</useJW></rootElement>\n";
    QDateTime modDate = QDateTime(QDate(2014, 1, 2), QTime(3, 4, 5), Qt::UTC);
};

class MediaLibraryFixture
{
public:
    // The library lies in env's directory "library", system type KH, language ASL.
    explicit MediaLibraryFixture(TestEnv &env);
    ~MediaLibraryFixture();

    QString baseDir() const;
    QString mediaDir() const;
    QString markerDir() const;
    QString databasesDir() const;

    // The digest a current media file of that date and size has.
    static QString MediaHash(const QDateTime &modDate, qint64 size);
    // A record that describes the entry's files as current.
    static MediaFileRepPtr RecordFor(const MediaRecordEntry &entry);
    // Writes the entry's media file (with its date) and marker file into the library.
    bool writeFiles(const MediaRecordEntry &entry) const;
    bool writeMedia(const MediaRecordEntry &entry) const;
    bool writeMarker(const MediaRecordEntry &entry) const;
    // Sets a file's modification time to the nanosecond.
    static bool SetMTime(const QString &path, qint64 seconds, long nanoseconds);

    // A Lookup.xml document of the records.
    static QByteArray LookupXML(const MediaFileRepList &records);
    static QByteArray RecordXML(const MediaFileRep &rep);

private:
    std::unique_ptr<NuvekHelperMgr> mHelper;
    std::unique_ptr<SystemConfig> mConfig;
    QString mBase;
};
