#include "GuiFixtures.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <pugixml.hpp>
#include <sstream>

#include "Alert.h"
#include "App.h"
#include "Hash.h"
#include "SystemConfig.h"

void StoreSettings(const QString &baseDir, uint32_t systemType, const QString &languageAbbrev)
{
    AlertRecorder quiet;
    App app;
    systemConfig->setBaseDir(baseDir);
    systemConfig->setSystemType(systemType);
    systemConfig->setLanguageAbbrev(languageAbbrev);
    systemConfig->touch();
    systemConfig->save();
}

namespace {
QByteArray Document(const pugi::xml_document &doc)
{
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

pugi::xml_node Root(pugi::xml_document &doc)
{
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    return doc.append_child("rootElement");
}

void Text(pugi::xml_node to, const char *name, const QString &text)
{
    to.append_child(name).text().set(text.toUtf8().constData());
}

struct Book
{
    int number;
    const char *name;
    const char *abbrev;
    int chapters;
};
const Book kBooks[] = {{1, "Genesis", "Ge", 50},   {19, "Psalms", "Ps", 150},  {23, "Isaiah", "Isa", 66},
                       {40, "Matthew", "Mt", 28},  {43, "John", "Joh", 21},    {45, "Romans", "Ro", 16},
                       {66, "Revelation", "Re", 22}};
}

QByteArray RealisticLookupXML(int count)
{
    pugi::xml_document doc;
    pugi::xml_node files = Root(doc).append_child("Files");
    const QDateTime base(QDate(2023, 3, 1), QTime(9, 30), QTimeZone::utc());
    int n = 0;
    auto add = [&](const QString &relPath, const QString &fileName, const QString &suffix, qint64 size) {
        pugi::xml_node rep = files.append_child("MediaFileRep");
        const QDateTime date = base.addSecs(qint64(n) * 7919 * 60);
        Text(rep, "fileName", fileName);
        Text(rep, "branchFileName", fileName);
        Text(rep, "suffix", suffix);
        Text(rep, "relPath", relPath);
        Text(rep, "modDate", date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000"));
        Text(rep, "fileSize", QString::number(size));
        Text(rep, "mediaFileHash", Hash::hashSHA256ForString(QString::number(size) + fileName));
        Text(rep, "markerFileHash", Hash::hashSHA256ForString(fileName));
        ++n;
    };
    // Sizes vary like real videos: tens to a few hundred megabytes.
    auto videoSize = [&](int salt) { return qint64(18 + (salt * 37) % 240) * 1024 * 1024 + (salt * 7919) % 100000; };

    const int chapters = count * 45 / 100, verses = count * 25 / 100, songs = count * 18 / 100,
              pictures = count * 7 / 100;
    for (int i = 0, b = 0; i < chapters; ++b) {
        const Book &book = kBooks[b % std::size(kBooks)];
        for (int c = 1; c <= book.chapters && i < chapters; ++c, ++i)
            add(QStringLiteral("Bible/Chapters/%1").arg(QLatin1String(book.name)),
                QStringLiteral("nwt_%1_%2_ASL_%3_r720P").arg(book.number, 2, 10, QLatin1Char('0'))
                    .arg(QLatin1String(book.abbrev)).arg(c, 2, 10, QLatin1Char('0')),
                QStringLiteral("mp4"), videoSize(i));
    }
    for (int i = 0; i < verses; ++i) {
        const Book &book = kBooks[(i * 3) % std::size(kBooks)];
        const int chapter = 1 + (i * 7) % book.chapters, verse = 1 + (i * 11) % 30;
        add(QStringLiteral("Bible/Verses/%1").arg(QLatin1String(book.name)),
            QStringLiteral("%1.%2.%3.nwt.%4").arg(book.number).arg(chapter).arg(verse)
                .arg(20150101 + (i % 9) * 10000 + (i % 12) * 100),
            QStringLiteral("m4v"), videoSize(i + 500) / 12);
    }
    for (int i = 1; i <= songs; ++i)
        add(QStringLiteral("Songs"), QStringLiteral("sjj_ASL_%1_r720P").arg(i, 3, 10, QLatin1Char('0')),
            QStringLiteral("mp4"), videoSize(i + 900) / 4);
    const QStringList places = {QStringLiteral("Meetings"), QStringLiteral("Ministry"), QStringLiteral("Assemblies")};
    for (int i = 1; i <= pictures; ++i)
        add(QStringLiteral("Pictures/%1").arg(places[i % places.size()]),
            QStringLiteral("illustration_%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("jpg"),
            qint64(180 + (i * 53) % 900) * 1024);
    for (int i = 1; n < count; ++i)
        add(QStringLiteral("Videos/Programs"), QStringLiteral("co-r%1_ASL_%2").arg(20 + i % 6).arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("mp4"), videoSize(i + 1300));
    return Document(doc);
}

QByteArray RealisticLanguagesXML()
{
    pugi::xml_document doc;
    pugi::xml_node languages = Root(doc).append_child("languages");
    const std::pair<const char *, const char *> entries[] = {
        {"American SL", "ASL"}, {"British SL", "BSL"}, {"Deutsche Gebärdensprache", "DGS"},
        {"Langue des signes française", "LSF"}, {"Lengua de señas mexicana", "LSM"}};
    for (const auto &[name, abbrev] : entries) {
        pugi::xml_node object = languages.append_child("object");
        Text(object, "class", QStringLiteral("Language"));
        Text(object, "name", QString::fromUtf8(name));
        Text(object, "abbrev", QString::fromLatin1(abbrev));
    }
    return Document(doc);
}
