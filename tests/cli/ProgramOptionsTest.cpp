// The options all four programs share, through the real programs: help and version wherever they
// stand and without a display, -v as --verbose.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "ProgramRunner.h"
#include "TestSupport.h"

namespace {
struct Program
{
    const char *name;
    const char *path; // below the build directory
};

const Program kPrograms[] = {
    {"zelvo-updater", "src/gui/zelvo-updater"},
    {"zelvo-update", "src/cli/zelvo-update"},
    {"NuvekHelper", "src/NuvekHelper/NuvekHelper"},
    {"zelvo-distserver", "src/distserver/zelvo-distserver"},
};

// No display of any kind: the desktop program must still answer help and version.
QProcessEnvironment WithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}
}

TEST(ProgramOptions, HelpAndVersionWorkEverywhereTheSameWay)
{
    struct Case
    {
        QStringList arguments;
        bool version;
    };
    const Case cases[] = {
        {{QStringLiteral("--help")}, false},
        {{QStringLiteral("-h")}, false},
        {{QStringLiteral("--no-such-option"), QStringLiteral("--help")}, false},
        {{QStringLiteral("--version")}, true},
        {{QStringLiteral("-V")}, true},
        {{QStringLiteral("--config"), QStringLiteral("/nonexistent/zelvo.conf"), QStringLiteral("-V")}, true},
    };
    for (const Program &program : kPrograms) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(program.name) + " " + c.arguments.join(QLatin1Char(' ')).toStdString());
            const ProgramResult r = RunProgram(BinaryDir() + QLatin1Char('/') + QString::fromLatin1(program.path), c.arguments,
                                               30000, WithoutDisplay());
            ASSERT_TRUE(r.finished);
            EXPECT_EQ(r.exitCode, 0) << r.text().toStdString();
            const QString out = QString::fromUtf8(r.out);
            if (c.version) {
                EXPECT_TRUE(out.startsWith(QString::fromLatin1(program.name) + QStringLiteral(" " ZELVO_VERSION))) << out.toStdString();
            } else {
                for (const char *option : {"--help", "--version", "--verbose"})
                    EXPECT_TRUE(out.contains(QString::fromLatin1(option))) << option << "\n" << out.toStdString();
            }
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        }
    }
}

// -v is --verbose in every program, never the version: beside a wrong option it is wrong usage (2).
TEST(ProgramOptions, LowerCaseVIsVerboseEverywhere)
{
    for (const Program &program : kPrograms) {
        SCOPED_TRACE(program.name);
        const ProgramResult r = RunProgram(BinaryDir() + QLatin1Char('/') + QString::fromLatin1(program.path),
                                           {QStringLiteral("-v"), QStringLiteral("--no-such-option")}, 30000, WithoutDisplay());
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 2) << r.text().toStdString();
        EXPECT_FALSE(r.out.contains(ZELVO_VERSION)) << r.text().toStdString();
        EXPECT_TRUE(r.err.contains("no-such-option")) << r.err.toStdString();
    }
    // In zelvo-distserver it puts the log on standard error also when --log writes it to a file.
    TestEnv env;
    const QString log = env.path(QStringLiteral("distserver.log"));
    QProcess server;
    server.start(BinaryDir() + QStringLiteral("/src/distserver/zelvo-distserver"),
                 {QStringLiteral("-v"), QStringLiteral("--log"), log, QStringLiteral("--approve-all"), QStringLiteral("--port"),
                  QStringLiteral("0"), QStringLiteral("--media-url"), QStringLiteral("http://127.0.0.1:9/"),
                  QStringLiteral("--library"), env.root()});
    ASSERT_TRUE(server.waitForStarted(10000));
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(log).contains("listening on"); }, 20000));
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_TRUE(server.readAllStandardError().contains("listening on"));

    // In zelvo-update it excludes --quiet as --verbose does.
    const ProgramResult both = RunProgram(BinaryDir() + QStringLiteral("/src/cli/zelvo-update"),
                                          {QStringLiteral("-v"), QStringLiteral("--quiet")});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_TRUE(both.err.contains("--quiet and --verbose exclude each other")) << both.err.toStdString();
}
