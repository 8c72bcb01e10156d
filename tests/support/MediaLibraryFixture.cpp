/*
 * Builds a media library on disk and the records that describe it. The constructor makes sure the
 * global helper and configuration exist, then points the configuration at the library, and the
 * directory getters ask that configuration. A record is derived from an entry's bytes and date,
 * and the write methods take their paths from such a record, so files and digests agree. The XML
 * methods turn the same records into catalogue text.
 */
#include "MediaLibraryFixture.h"

#include "Hash.h"
#include "MediaFileChecker.h"
#include "NuvekHelperMgr.h"
#include "SystemConfig.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>

MediaLibraryFixture::MediaLibraryFixture(TestEnv &env) : mBase(env.path(QStringLiteral("library")))
{
    QDir().mkpath(env.supportDir());
    if (!helperMgr)
        mHelper.reset(NuvekHelperMgr::createWithGroupName(QStringLiteral("kandro-users")));
    // The global is used right below, so a configuration must exist by then. One that already
    // exists is pointed at this library too, but mConfig stays empty and does not own it.
    if (!systemConfig)
        mConfig = std::make_unique<SystemConfig>();
    systemConfig->setBaseDir(mBase);
    systemConfig->setSystemType(kSystemTypeKH);
    systemConfig->setLanguageAbbrev(QStringLiteral("ASL"));
    systemConfig->setupSystemDir();
    QDir().mkpath(mediaDir());
    QDir().mkpath(markerDir());
}

MediaLibraryFixture::~MediaLibraryFixture() = default;

QString MediaLibraryFixture::baseDir() const { return mBase; }
QString MediaLibraryFixture::mediaDir() const { return systemConfig->mediaDir(); }
QString MediaLibraryFixture::markerDir() const { return systemConfig->markerFilesDir(); }
QString MediaLibraryFixture::databasesDir() const { return systemConfig->databasesDir(); }

QString MediaLibraryFixture::MediaHash(const QDateTime &modDate, qint64 size)
{
    // The digest covers the date in whole seconds and the size, not the media bytes: two files of
    // equal size and date share it.
    const QByteArray text = MediaFileChecker::checkText(modDate.toSecsSinceEpoch(), double(size));
    return Hash::hashSHA256ForData(text);
}

MediaFileRepPtr MediaLibraryFixture::RecordFor(const MediaRecordEntry &entry)
{
    MediaFileRepPtr rep = MediaFileRep::create();
    rep->setRelPath(entry.relPath);
    rep->setFileName(entry.fileName);
    rep->setSuffix(entry.suffix);
    rep->setModificationDate(entry.modDate);
    rep->setFileSize(uint64_t(entry.media.size()));
    rep->setMediaFileHash(MediaHash(entry.modDate, entry.media.size()));
    rep->setMarkerFileHash(Hash::hashSHA256ForData(entry.marker));
    rep->findParticulars();
    return rep;
}

bool MediaLibraryFixture::SetMTime(const QString &path, qint64 seconds, long nanoseconds)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; only the second element, the modification time,
    // is changed.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(seconds);
    times[1].tv_nsec = nanoseconds;
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

bool MediaLibraryFixture::writeMedia(const MediaRecordEntry &entry) const
{
    const QString path = RecordFor(entry)->fullPath();
    // The date is set after writing, since writing would move it to the current time. Nanoseconds
    // are 0 because the digest counts whole seconds.
    return WriteFile(path, entry.media) && SetMTime(path, entry.modDate.toSecsSinceEpoch(), 0);
}

bool MediaLibraryFixture::writeMarker(const MediaRecordEntry &entry) const
{
    return WriteFile(markerDir() + QLatin1Char('/') + RecordFor(entry)->relativeMarkerPath(), entry.marker);
}

bool MediaLibraryFixture::writeFiles(const MediaRecordEntry &entry) const { return writeMedia(entry) && writeMarker(entry); }

QByteArray MediaLibraryFixture::RecordXML(const MediaFileRep &rep)
{
    pugi::xml_document doc;
    pugi::xml_node e = doc.append_child("MediaFileRep");
    XMLFile::xmlAddString(rep.fileName(), "fileName", e);
    XMLFile::xmlAddString(rep.branchFileName(), "branchFileName", e);
    XMLFile::xmlAddString(rep.suffix(), "suffix", e);
    XMLFile::xmlAddString(rep.relPath(), "relPath", e);
    XMLFile::xmlAddDate(rep.modificationDate(), "modDate", e);
    XMLFile::xmlAddInteger(int64_t(rep.fileSize()), "fileSize", e);
    XMLFile::xmlAddString(rep.mediaFileHash(), "mediaFileHash", e);
    XMLFile::xmlAddString(rep.markerFileHash(), "markerFileHash", e);
    struct Writer : pugi::xml_writer
    {
        // pugixml may hand over the document in several pieces, so they are appended.
        QByteArray bytes;
        void write(const void *data, size_t size) override { bytes.append(static_cast<const char *>(data), qsizetype(size)); }
    } writer;
    // The declaration is left out because LookupXML() joins many of these fragments under a single
    // one of its own.
    doc.save(writer, "\t", pugi::format_default | pugi::format_no_declaration);
    return writer.bytes;
}

QByteArray MediaLibraryFixture::LookupXML(const MediaFileRepList &records)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rootElement>\n<Files>\n";
    for (const MediaFileRepPtr &rep : records)
        xml += RecordXML(*rep);
    xml += "</Files>\n</rootElement>\n";
    return xml;
}
