// A small media library as a media server and the publisher's service offer it: the four databases,
// a marker file per media file and the media files, with sizes, dates and check digests that agree
// with the files, so that a library downloaded from it checks as current.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct SampleFile
{
    QString relPath;    // below the media directory, "/"-separated
    QString fileName;   // without extension
    QString suffix;
    QByteArray content;
    QDateTime modDate;  // UTC, whole seconds

    // Fetched through the publisher's media-links service instead of the media server.
    bool viaPublisher = false;
    QString pubID;
    QString issue;
    QString branchFileName; // the file's name at the publisher
    // Extra data the marker file carries, so that a marker can change without the media file.
    QString markerNote;
    // Lookup.xml lists the marker file's digest (a record may have none).
    bool markerHashListed = true;

    // relPath/fileName.suffix
    QString relativePath() const;
    // relPath/fileName.xml
    QString markerRelativePath() const;
    // A Bible chapter through the publisher is looked up by book and chapter, not by file name.
    bool isBibleChapter() const { return relPath.startsWith(QStringLiteral("Bible/Chapters")); }
};

class SampleLibrary
{
public:
    // The demo's library: a few dozen small files of every kind, three of them through the publisher.
    // scale multiplies every media file's size.
    static SampleLibrary createDefault(int scale = 1);
    // A large library for measurements: records small files of 2 to 6 KB, 100 to a directory, all from
    // the media server.
    static SampleLibrary createGenerated(int records);

    // The text whose digest proves a media file current: the UTC date text, then the size as a
    // signed 32-bit number.
    static QString CheckText(const QDateTime &modDate, qint64 size);
    static QString DateText(const QDateTime &modDate);
    // Deterministic content of the given size.
    static QByteArray MakeContent(const QString &seed, qint64 size);

    QString systemDirName() const { return mSystemDirName; }
    QString language() const { return mLanguage; }
    QList<SampleFile> &files() { return mFiles; }
    const QList<SampleFile> &files() const { return mFiles; }

    SampleFile *find(const QString &relativePath);
    bool remove(const QString &relativePath);
    void add(const SampleFile &file) { mFiles.append(file); }

    // The marker file's bytes for a record.
    QByteArray markerFileBytes(const SampleFile &file) const;
    QByteArray lookupXML() const;
    QByteArray languagesXML() const;
    QByteArray publicationsXML() const;
    QByteArray bibleXML() const;
    // The publisher's catalogue that the fake media-links service answers from (JSON).
    QByteArray publisherCatalog() const;

    // Writes the media server's tree below serverRoot (serverRoot/KH/Languages.xml,
    // serverRoot/KH/ASL/Databases/..., .../MarkerFiles/..., .../Media/...) after removing the previous
    // system directory there, and the publisher's files and catalogue below publisherDir
    // (publisherDir/catalog.json, publisherDir/files/...). False with a message on the first failure.
    bool write(const QString &serverRoot, const QString &publisherDir, QString *error = nullptr) const;

    // Where the tree puts things, relative to serverRoot.
    QString serverMediaPath(const SampleFile &file) const;
    QString serverMarkerPath(const SampleFile &file) const;
    QString serverDatabasesDir() const;

private:
    QString mSystemDirName = QStringLiteral("KH");
    QString mLanguage = QStringLiteral("ASL");
    QList<SampleFile> mFiles;
};
