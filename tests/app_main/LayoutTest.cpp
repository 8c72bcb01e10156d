// The core's include direction, read from the sources: inside the media handling an include runs downward
// only, nothing below the window's controller and the sequencer includes them, and the core never includes
// a widget header.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "TestSupport.h"

namespace {
// The media handling's folders and those each may include from; the folder itself (MediaMgr, the
// sequencer) joins them all.
const QHash<QString, QStringList> &MayInclude()
{
    // The lists are read as they stand, not followed from folder to folder: UpdateWindow names
    // Catalogue itself even though Fetching may include it. A folder missing from the table gets
    // an empty list from value(), so its files may include from the media handling only headers of
    // their own folder.
    static const QHash<QString, QStringList> rules = {
        {QStringLiteral("Catalogue"), {}},
        {QStringLiteral("Distribution"), {}},
        {QStringLiteral("Fetching"), {QStringLiteral("Catalogue"), QStringLiteral("Distribution")}},
        {QStringLiteral("UpdateWindow"),
         {QStringLiteral("Catalogue"), QStringLiteral("Fetching"), QStringLiteral("Distribution")}},
    };
    return rules;
}

// Reduces each quoted include to its bare file name, so "Fetching/Downloader.h" and "Downloader.h"
// both match the keys of folderOf. Includes in angle brackets are not returned.
QStringList QuotedIncludes(const QString &path)
{
    // With MultilineOption the ^ matches at the start of each line; without it only an include at
    // the very start of the text would be found.
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QStringList names;
    const QByteArray text = ReadFile(path);
    for (auto it = include.globalMatch(QString::fromUtf8(text)); it.hasNext();)
        names << QFileInfo(it.next().captured(1)).fileName();
    return names;
}

QStringList SourcesBelow(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // QDirIterator promises no order, so sorting keeps the reported violations the same from run
    // to run.
    files.sort();
    return files;
}

// Every include in src that breaks the rules, as "FILE includes HEADER (FOLDER)".
QStringList IncludeViolations(const QString &src)
{
    const QString media = src + QStringLiteral("/app/MediaHandling");
    // Which media-handling folder each header lives in ("" for the sequencer's own).
    QHash<QString, QString> folderOf;
    // This pass has to finish before the checks, because a file may include a header from a folder
    // that sorts later. The key is the file name alone, so header names must be unique below the
    // media handling: a second insert would replace the first.
    for (const QString &file : SourcesBelow(media))
        if (file.endsWith(QLatin1String(".h"))) {
            // For MEDIA/Fetching/Downloader.h the rest is "/Fetching", and section 1, after the
            // empty section 0 before the slash, is "Fetching". For MEDIA/MediaMgr.h the rest is
            // empty and so is the folder. Deeper folders count as their topmost one.
            const QString relative = QFileInfo(file).path().mid(media.size());
            folderOf.insert(QFileInfo(file).fileName(), relative.section(QLatin1Char('/'), 1, 1));
        }
    QStringList violations;
    auto note = [&](const QString &file, const QString &header) {
        violations << QStringLiteral("%1 includes %2 (%3)")
                          .arg(QDir(src).relativeFilePath(file), header, folderOf.value(header, QStringLiteral("?")));
    };
    for (const QString &file : SourcesBelow(media)) {
        const QString folder = QFileInfo(file).path().mid(media.size()).section(QLatin1Char('/'), 1, 1);
        if (folder.isEmpty())
            continue;
        for (const QString &header : QuotedIncludes(file)) {
            if (!folderOf.contains(header))
                continue;
            const QString target = folderOf.value(header);
            // An empty target, a header directly in the media folder, stands in no list, so a
            // subfolder that includes MediaMgr.h is reported.
            if (target != folder && !MayInclude().value(folder).contains(target))
                note(file, header);
        }
    }
    // Outside the media handling, only App and the programs include the window's controller or the sequencer.
    static const QRegularExpression widgets(QStringLiteral("^\\s*#\\s*include\\s+<(QtWidgets|QWidget|QApplication|"
                                                           "QMessageBox|QDialog|QMainWindow|QAbstractButton)"),
                                            QRegularExpression::MultilineOption);
    const QStringList core = {src + QStringLiteral("/shared"), src + QStringLiteral("/platform"),
                              src + QStringLiteral("/app/Configuration"), src + QStringLiteral("/app/Languages"),
                              src + QStringLiteral("/app/Utilities")};
    for (const QString &dir : core)
        for (const QString &file : SourcesBelow(dir)) {
            for (const QString &header : QuotedIncludes(file)) {
                // The "?" keeps a header from outside the media handling apart from the empty
                // string, which means the media folder itself. With an empty default, every
                // unrelated include would be reported below.
                const QString target = folderOf.value(header, QStringLiteral("?"));
                if (target.isEmpty() || target == QLatin1String("UpdateWindow"))
                    note(file, header);
            }
        }
    // This scan covers the whole of src/app, the window's folder included, and adds one entry per
    // file however many widget headers it includes. The pattern has no closing bracket, so
    // <QtWidgets/QLabel> matches too.
    for (const QString &dir : {src + QStringLiteral("/shared"), src + QStringLiteral("/platform"), src + QStringLiteral("/app")})
        for (const QString &file : SourcesBelow(dir))
            if (widgets.match(QString::fromUtf8(ReadFile(file))).hasMatch())
                violations << QDir(src).relativeFilePath(file) + QStringLiteral(" includes a widget header");
    return violations;
}
}

TEST(Layout, IncludesRunDownward)
{
    const QString src = SourceDir() + QStringLiteral("/src");
    // A wrong source path would yield no files and therefore no violations, and the test would
    // pass without having checked anything.
    ASSERT_TRUE(QFileInfo(src + QStringLiteral("/app/MediaHandling/MediaMgr.h")).exists());
    const QStringList violations = IncludeViolations(src);
    EXPECT_TRUE(violations.isEmpty()) << violations.join(QLatin1Char('\n')).toStdString();
}

// The check itself: a small tree with one include of each kind that breaks the rules.
TEST(Layout, TheCheckSeesIncludesThatRunUpward)
{
    QTemporaryDir dir;
    const QString src = dir.path() + QStringLiteral("/src");
    const QString media = src + QStringLiteral("/app/MediaHandling");
    // Three of these files are legal: MediaFileRep.h includes nothing, Downloader.h includes
    // downward from Fetching to Catalogue, and UpdateMediaWinCon.h from UpdateWindow to Fetching.
    // MediaMgr.h may include the window's controller because files directly in the media folder
    // are skipped. The other four files give five violations, as SystemConfig.cpp breaks two
    // rules.
    const QList<std::pair<QString, QByteArray>> files = {
        {media + QStringLiteral("/MediaMgr.h"), "#include \"UpdateMediaWinCon.h\"\n"},
        {media + QStringLiteral("/Catalogue/MediaFileRep.h"), "#pragma once\n"},
        {media + QStringLiteral("/Catalogue/MediaFileRep.cpp"), "#include \"MediaFileRep.h\"\n#include \"Downloader.h\"\n"},
        {media + QStringLiteral("/Fetching/Downloader.h"), "#include \"MediaFileRep.h\"\n"},
        {media + QStringLiteral("/Fetching/DatabasesMgr.cpp"), "#include \"UpdateMediaWinCon.h\"\n"},
        {media + QStringLiteral("/UpdateWindow/UpdateMediaWinCon.h"), "#include \"Downloader.h\"\n"},
        {media + QStringLiteral("/UpdateWindow/UpdateCheck.cpp"), "#include \"MediaMgr.h\"\n"},
        {src + QStringLiteral("/app/Configuration/SystemConfig.cpp"), "#include <QWidget>\n#include \"MediaMgr.h\"\n"},
    };
    for (const auto &[path, text] : files) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(WriteFile(path, text));
    }
    QStringList violations = IncludeViolations(src);
    // The function reports the media folders first, then the core, then the widget headers, while
    // the expected list is in sorted order. Empty parentheses there stand for the media folder
    // itself.
    violations.sort();
    EXPECT_EQ(violations, QStringList({
                              QStringLiteral("app/Configuration/SystemConfig.cpp includes MediaMgr.h ()"),
                              QStringLiteral("app/Configuration/SystemConfig.cpp includes a widget header"),
                              QStringLiteral("app/MediaHandling/Catalogue/MediaFileRep.cpp includes Downloader.h (Fetching)"),
                              QStringLiteral("app/MediaHandling/Fetching/DatabasesMgr.cpp includes UpdateMediaWinCon.h (UpdateWindow)"),
                              QStringLiteral("app/MediaHandling/UpdateWindow/UpdateCheck.cpp includes MediaMgr.h ()"),
                          }))
        << violations.join(QLatin1Char('\n')).toStdString();
}
