// The modules and what each may include, as a table: a folder includes its own headers and those of the
// folders it uses, directly or through them, and nothing above. The build holds the same graph (each folder
// a library whose include path has only what it uses); the tests here read it from the sources, compare it
// with the build's, and look at what each program links.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ProgramRunner.h"
#include "TestSupport.h"

namespace {
// Each folder below src and the folders it uses directly, from the bottom up. The programs come last.
const QList<std::pair<QString, QStringList>> &Uses()
{
    static const QList<std::pair<QString, QStringList>> table = {
        {"platform", {}},
        {"shared/Basics", {}},
        {"shared/Utilities", {"shared/Basics", "platform"}},
        {"shared/UDP", {"platform"}},
        {"shared/Networking", {"platform"}},
        {"shared/Helper", {"platform"}},
        {"shared/XML", {"shared/Helper", "shared/Basics", "platform"}},
        {"app/Utilities", {}},
        {"app/Languages", {"shared/XML", "platform"}},
        {"app/Configuration", {"app/Languages", "shared/XML", "shared/Helper", "shared/Basics", "platform"}},
        {"app/MediaHandling/Catalogue", {"app/Configuration", "shared/Utilities", "shared/XML"}},
        {"app/MediaHandling/Distribution", {"app/Configuration", "shared/UDP", "shared/Utilities"}},
        {"app/MediaHandling/Fetching",
         {"app/MediaHandling/Distribution", "app/Configuration", "app/Utilities", "shared/Networking",
          "shared/Utilities"}},
        {"app/MediaHandling/UpdateWindow",
         {"app/MediaHandling/Catalogue", "app/MediaHandling/Fetching", "app/MediaHandling/Distribution",
          "app/Utilities", "app/Configuration"}},
        {"app/MediaHandling",
         {"app/MediaHandling/UpdateWindow", "app/MediaHandling/Fetching", "app/MediaHandling/Catalogue",
          "app/MediaHandling/Distribution", "app/Configuration", "app/Utilities"}},
        {"app/ConfigWindows",
         {"app/Configuration", "app/Languages", "app/MediaHandling/Distribution", "app/Utilities", "shared/Utilities"}},
        {"app/Main",
         {"app/MediaHandling", "app/ConfigWindows", "app/MediaHandling/UpdateWindow", "app/MediaHandling/Fetching",
          "app/MediaHandling/Distribution", "app/Languages", "app/Configuration", "app/Utilities"}},
        {"gui", {"app/Main"}},
        {"cli", {"app/Main"}},
        {"NuvekHelper", {"shared/Helper", "shared/Basics", "platform"}},
        {"distserver", {"shared/UDP", "shared/Utilities", "shared/Basics", "platform"}},
    };
    return table;
}

const QStringList kPrograms = {"gui", "cli", "NuvekHelper", "distserver"};

// The folders a folder's sources may include from: itself and all it uses, directly or not.
QHash<QString, QSet<QString>> Reachable(const QList<std::pair<QString, QStringList>> &uses)
{
    QHash<QString, QSet<QString>> reach;
    for (const auto &[folder, direct] : uses) {
        QSet<QString> all{folder};
        for (const QString &used : direct)
            all |= reach.value(used, {used});
        reach.insert(folder, all);
    }
    return reach;
}

QStringList QuotedIncludes(const QString &path)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QStringList names;
    const QString text = QString::fromUtf8(ReadFile(path));
    for (auto it = include.globalMatch(text); it.hasNext();)
        names << QFileInfo(it.next().captured(1)).fileName();
    return names;
}

// Every source of src, by the folder (of the table) it belongs to; a file of a folder not in the table
// belongs to "?".
QList<std::pair<QString, QString>> Sources(const QString &src, const QStringList &folders)
{
    QList<std::pair<QString, QString>> files;
    QDirIterator it(src, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString folder = QDir(src).relativeFilePath(QFileInfo(file).path());
        files.append({folder, file});
    }
    std::sort(files.begin(), files.end());
    for (auto &entry : files)
        if (!folders.contains(entry.first))
            entry.first = QStringLiteral("?");
    return files;
}

// Every include in src that runs against the table, as "FILE includes HEADER (FOLDER)", and each header
// name that two folders share (an include of it could not be told apart).
QStringList IncludeViolations(const QString &src, const QList<std::pair<QString, QStringList>> &uses)
{
    QStringList folders;
    for (const auto &entry : uses)
        folders << entry.first;
    const auto files = Sources(src, folders);
    QHash<QString, QString> folderOf;
    QStringList violations;
    for (const auto &[folder, file] : files) {
        if (!file.endsWith(QLatin1String(".h")))
            continue;
        const QString name = QFileInfo(file).fileName();
        if (folderOf.contains(name) && folderOf.value(name) != folder)
            violations << QStringLiteral("%1 is in %2 and %3").arg(name, folderOf.value(name), folder);
        folderOf.insert(name, folder);
    }
    const QHash<QString, QSet<QString>> reach = Reachable(uses);
    for (const auto &[folder, file] : files) {
        if (folder == QLatin1String("?")) {
            violations << QDir(src).relativeFilePath(file) + QStringLiteral(" is in no module");
            continue;
        }
        for (const QString &header : QuotedIncludes(file)) {
            // Generated headers (moc, uic, the helper's units) are not in src.
            if (!folderOf.contains(header))
                continue;
            if (!reach.value(folder).contains(folderOf.value(header)))
                violations << QStringLiteral("%1 includes %2 (%3)")
                                  .arg(QDir(src).relativeFilePath(file), header, folderOf.value(header));
        }
    }
    // Only the desktop program's views use widgets.
    static const QRegularExpression widgets(QStringLiteral("^\\s*#\\s*include\\s+<(QtWidgets|QWidget|QApplication|"
                                                           "QMessageBox|QDialog|QMainWindow|QAbstractButton)"),
                                            QRegularExpression::MultilineOption);
    for (const auto &[folder, file] : files)
        if (folder != QLatin1String("gui") && widgets.match(QString::fromUtf8(ReadFile(file))).hasMatch())
            violations << QDir(src).relativeFilePath(file) + QStringLiteral(" includes a widget header");
    violations.sort();
    return violations;
}

// The build's graph (modules.txt: "TARGET FOLDER: TARGET..." a line) as folder and the folders it uses.
QHash<QString, QSet<QString>> BuildGraph(const QByteArray &text)
{
    QHash<QString, QString> folderOf;
    QList<std::pair<QString, QStringList>> lines;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        const QString head = line.section(QLatin1Char(':'), 0, 0);
        const QString target = head.section(QLatin1Char(' '), 0, 0);
        folderOf.insert(target, head.section(QLatin1Char(' '), 1));
        lines.append({target, line.section(QLatin1Char(':'), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts)});
    }
    QHash<QString, QSet<QString>> graph;
    for (const auto &[target, used] : lines) {
        QSet<QString> folders;
        for (const QString &u : used)
            folders << folderOf.value(u, u);
        graph.insert(folderOf.value(target), folders);
    }
    return graph;
}

// The shared libraries a program names, without the C and C++ runtimes and the sanitizers'.
QSet<QString> NeededLibraries(const QString &program, QString *problem)
{
    const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
    if (readelf.isEmpty()) {
        *problem = QStringLiteral("no readelf");
        return {};
    }
    const ProgramResult r = RunProgram(readelf, {QStringLiteral("-d"), program});
    if (!r.finished || r.exitCode != 0) {
        *problem = r.text();
        return {};
    }
    static const QRegularExpression needed(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[lib([^]]+?)\\.so[^]]*\\]"));
    static const QSet<QString> runtime = {"c", "m", "stdc++", "gcc_s", "asan", "ubsan", "tsan", "pthread", "dl"};
    QSet<QString> libraries;
    for (auto it = needed.globalMatch(QString::fromUtf8(r.out)); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!runtime.contains(name))
            libraries << name;
    }
    return libraries;
}
}

TEST(Layout, IncludesRunDownward)
{
    const QString src = SourceDir() + QStringLiteral("/src");
    ASSERT_TRUE(QFileInfo(src + QStringLiteral("/app/MediaHandling/MediaMgr.h")).exists());
    const QStringList violations = IncludeViolations(src, Uses());
    EXPECT_TRUE(violations.isEmpty()) << violations.join(QLatin1Char('\n')).toStdString();
}

// The table above is the graph the build holds, folder by folder.
TEST(Layout, TheBuildHoldsTheSameGraph)
{
    const QByteArray text = ReadFile(BinaryDir() + QStringLiteral("/modules.txt"));
    ASSERT_FALSE(text.isEmpty());
    const QHash<QString, QSet<QString>> built = BuildGraph(text);
    QHash<QString, QSet<QString>> stated;
    for (const auto &[folder, direct] : Uses())
        if (!kPrograms.contains(folder))
            stated.insert(folder, QSet<QString>(direct.begin(), direct.end()));
    for (auto it = stated.cbegin(); it != stated.cend(); ++it)
        EXPECT_EQ(built.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(QSet<QString>(built.keyBegin(), built.keyEnd()), QSet<QString>(stated.keyBegin(), stated.keyEnd()));
}

// The check itself: a small tree with one include of each kind that breaks the rules.
TEST(Layout, TheCheckSeesIncludesThatRunUpward)
{
    QTemporaryDir dir;
    const QString src = dir.path() + QStringLiteral("/src");
    const QList<std::pair<QString, QStringList>> uses = {
        {"low", {}}, {"mid", {"low"}}, {"high", {"mid"}}, {"side", {"low"}}, {"gui", {"high"}}};
    const QList<std::pair<QString, QByteArray>> files = {
        {"low/Low.h", "#pragma once\n"},
        {"low/Low.cpp", "#include \"Low.h\"\n#include \"Mid.h\"\n#include \"moc_Low.cpp\"\n"},
        {"mid/Mid.h", "#include \"Low.h\"\n"},
        {"high/High.cpp", "#include \"Low.h\"\n#include \"Side.h\"\n"},
        {"side/Side.h", "#include <QWidget>\n"},
        {"side/Twin/Twin.h", "#pragma once\n"},
        {"gui/View.cpp", "#include <QWidget>\n#include \"High.h\"\n"},
        {"gui/Low.h", "#pragma once\n"},
    };
    for (const auto &[path, text] : files) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(src + QLatin1Char('/') + path).path()));
        ASSERT_TRUE(WriteFile(src + QLatin1Char('/') + path, text));
    }
    EXPECT_EQ(IncludeViolations(src, uses), QStringList({
                                                 QStringLiteral("Low.h is in gui and low"),
                                                 QStringLiteral("high/High.cpp includes Side.h (side)"),
                                                 QStringLiteral("low/Low.cpp includes Mid.h (mid)"),
                                                 QStringLiteral("side/Side.h includes a widget header"),
                                                 QStringLiteral("side/Twin/Twin.h is in no module"),
                                             }));
    const QHash<QString, QSet<QString>> graph = BuildGraph("zelvo_low low: \nzelvo_mid mid: zelvo_low\n"
                                                           "zelvo_high high: zelvo_mid zelvo_low\n");
    EXPECT_EQ(graph.value(QStringLiteral("low")), QSet<QString>());
    EXPECT_EQ(graph.value(QStringLiteral("high")), QSet<QString>({QStringLiteral("mid"), QStringLiteral("low")}));
}

// Each program names the shared libraries it uses and no others: the distribution server and the helper
// carry nothing of the desktop core, libcurl or pugixml.
TEST(Layout, EachProgramLinksWhatItUses)
{
    const QSet<QString> core = {"Qt6Network", "Qt6Core", "pugixml", "curl", "crypto", "systemd"};
    struct Case
    {
        const char *program;
        QSet<QString> needed;
        QSet<QString> mayAlso; // what Qt's own libraries bring with them
    };
    const Case cases[] = {
        {"src/distserver/zelvo-distserver", {"Qt6Network", "Qt6Core", "crypto", "systemd"}, {}},
        {"src/NuvekHelper/NuvekHelper", {"Qt6Core", "systemd"}, {}},
        {"src/cli/zelvo-update", core, {}},
        {"src/gui/zelvo-updater", core | QSet<QString>{"Qt6Widgets", "Qt6Gui"}, {"Qt6DBus", "GLX", "OpenGL"}},
    };
    for (const Case &c : cases) {
        QString problem;
        const QSet<QString> needed = NeededLibraries(BinaryDir() + QLatin1Char('/') + QLatin1String(c.program), &problem);
        ASSERT_TRUE(problem.isEmpty()) << c.program << ": " << problem.toStdString();
        QStringList names(needed.begin(), needed.end());
        names.sort();
        EXPECT_EQ(needed - c.mayAlso, c.needed) << c.program << ": " << names.join(QLatin1Char(' ')).toStdString();
    }
}
