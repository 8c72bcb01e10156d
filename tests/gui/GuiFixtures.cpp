/*
 * Prepares what the widget tests find on disk: settings saved through a short-lived App, and two
 * XML documents built in memory and returned as bytes for the caller to write. The catalogue is
 * computed from running counters with no random source, so the same count gives the same records.
 * One lambda appends each record and advances a shared counter, which sets the record's date and
 * tells the last loop how many are still to be added.
 */
#include "GuiFixtures.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <pugixml.hpp>

#include "Alert.h"
#include "App.h"
#include "Hash.h"
#include "XMLFile.h"
#include "SystemConfig.h"

void StoreSettings(const QString &baseDir, uint32_t systemType, const QString &languageAbbrev)
{
    AlertRecorder quiet;
    // Lives only for this call, so a caller can afterwards start its own App on the saved files.
    // The recorder is declared first and therefore outlives it.
    App app;
    systemConfig->setBaseDir(baseDir);
    systemConfig->setSystemType(systemType);
    systemConfig->setLanguageAbbrev(languageAbbrev);
    systemConfig->touch();
    systemConfig->save();
}

namespace {
struct Book
{
    int number;
    const char *name;
    const char *abbrev;
    int chapters;
};
// The chapter numbers bound the names made below. Together they come to 353 chapters; a catalogue
// with more chapter records starts again at Genesis and repeats file names.
const Book kBooks[] = {{1, "Genesis", "Ge", 50},   {19, "Psalms", "Ps", 150},  {23, "Isaiah", "Isa", 66},
                       {40, "Matthew", "Mt", 28},  {43, "John", "Joh", 21},    {45, "Romans", "Ro", 16},
                       {66, "Revelation", "Re", 22}};
}

QByteArray RealisticLookupXML(int count)
{
    XMLDocument doc;
    pugi::xml_node files = doc.root().append_child("Files");
    const QDateTime base(QDate(2023, 3, 1), QTime(9, 30), QTimeZone::utc());
    int n = 0;
    auto add = [&](const QString &relPath, const QString &fileName, const QString &suffix, qint64 size) {
        pugi::xml_node rep = files.append_child("MediaFileRep");
        // Records lie 7919 minutes apart: the first is dated 2023-03-01 09:30, the second
        // 2023-03-06 21:29. The base is in UTC, which makes the fixed +0000 suffix below correct.
        const QDateTime date = base.addSecs(qint64(n) * 7919 * 60);
        XMLFile::xmlAddString(fileName, "fileName", rep);
        XMLFile::xmlAddString(fileName, "branchFileName", rep);
        XMLFile::xmlAddString(suffix, "suffix", rep);
        XMLFile::xmlAddString(relPath, "relPath", rep);
        XMLFile::xmlAddString(date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000"), "modDate", rep);
        XMLFile::xmlAddString(QString::number(size), "fileSize", rep);
        // Size and name both enter this hash, while the marker hash depends on the name alone.
        XMLFile::xmlAddString(Hash::hashSHA256ForString(QString::number(size) + fileName), "mediaFileHash", rep);
        XMLFile::xmlAddString(Hash::hashSHA256ForString(fileName), "markerFileHash", rep);
        ++n;
    };
    // Sizes vary like real videos: tens to a few hundred megabytes.
    auto videoSize = [&](int salt) { return qint64(18 + (salt * 37) % 240) * 1024 * 1024 + (salt * 7919) % 100000; };

    // Shares are rounded down and the last loop makes up the rest. A count of 100 gives 45, 25, 18
    // and 7, leaving 5; a count of 3 gives one chapter, none of the next three kinds, and two
    // programs.
    const int chapters = count * 45 / 100, verses = count * 25 / 100, songs = count * 18 / 100,
              pictures = count * 7 / 100;
    // The index i runs on across books while c restarts in each, so the last book may stop
    // partway: 45 chapters are all from Genesis.
    for (int i = 0, b = 0; i < chapters; ++b) {
        const Book &book = kBooks[b % std::size(kBooks)];
        for (int c = 1; c <= book.chapters && i < chapters; ++c, ++i)
            add(QStringLiteral("Bible/Chapters/%1").arg(QLatin1String(book.name)),
                QStringLiteral("bk_%1_%2_ASL_%3_r720P").arg(book.number, 2, 10, QLatin1Char('0'))
                    .arg(QLatin1String(book.abbrev)).arg(c, 2, 10, QLatin1Char('0')),
                QStringLiteral("mp4"), videoSize(i));
    }
    for (int i = 0; i < verses; ++i) {
        // Steps of 3 through seven books reach every book before repeating.
        const Book &book = kBooks[(i * 3) % std::size(kBooks)];
        const int chapter = 1 + (i * 7) % book.chapters, verse = 1 + (i * 11) % 30;
        // The date part stays a real day, the first of a month from 2015 to 2023. For i = 1 the
        // name is 40.8.12.bk.20160201: Matthew, chapter 8, verse 12.
        add(QStringLiteral("Bible/Verses/%1").arg(QLatin1String(book.name)),
            QStringLiteral("%1.%2.%3.bk.%4").arg(book.number).arg(chapter).arg(verse)
                .arg(20150101 + (i % 9) * 10000 + (i % 12) * 100),
            QStringLiteral("m4v"), videoSize(i + 500) / 12);
    }
    for (int i = 1; i <= songs; ++i)
        add(QStringLiteral("Songs"), QStringLiteral("sg_ASL_%1_r720P").arg(i, 3, 10, QLatin1Char('0')),
            QStringLiteral("mp4"), videoSize(i + 900) / 4);
    const QStringList places = {QStringLiteral("Meetings"), QStringLiteral("Ministry"), QStringLiteral("Assemblies")};
    for (int i = 1; i <= pictures; ++i)
        add(QStringLiteral("Pictures/%1").arg(places[i % places.size()]),
            QStringLiteral("illustration_%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("jpg"),
            qint64(180 + (i * 53) % 900) * 1024);
    // Runs on n, which add advances, so the total is exactly count; a count of 0 adds nothing.
    for (int i = 1; n < count; ++i)
        add(QStringLiteral("Videos/Programs"), QStringLiteral("co-r%1_ASL_%2").arg(20 + i % 6).arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("mp4"), videoSize(i + 1300));
    return doc.bytes();
}

QByteArray RealisticLanguagesXML()
{
    XMLDocument doc;
    pugi::xml_node languages = doc.root().append_child("languages");
    // Includes ASL, the language the notification test configures.
    const std::pair<const char *, const char *> entries[] = {
        {"American SL", "ASL"}, {"Bevan SL", "BVS"}, {"Dorvel SL", "DVL"},
        {"Lanvek SL", "LVK"}, {"Lezra SL", "LZR"}};
    for (const auto &[name, abbrev] : entries) {
        pugi::xml_node object = languages.append_child("object");
        XMLFile::xmlAddString(QStringLiteral("Language"), "class", object);
        XMLFile::xmlAddString(QString::fromUtf8(name), "name", object);
        XMLFile::xmlAddString(QString::fromLatin1(abbrev), "abbrev", object);
    }
    return doc.bytes();
}
