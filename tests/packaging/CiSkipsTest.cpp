// CI's rule for skipped tests, on the output of a real ctest run of a small suite with one test that skips.
#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <unistd.h>

#include "ProgramRunner.h"
#include "TestSupport.h"

// Runs ctest on a two-test suite written into a temporary directory, saves its output as a log and
// hands that log to check-skips.sh under different values of ZELVO_CI_ALLOW_SKIP. The expected
// status depends on the effective user: a skip the pattern does not match gives 1 as root and 0
// otherwise, while a matched one gives 0 for both. The cases share one log, which is rewritten
// without its skip after the loop, so the last check must stay behind them.
TEST(CiSkips, ASkippedTestFailsTheRunAsRootUnlessTheMachineNamesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // What gtest_discover_tests gives ctest: a skip is counted as skipped, not passed.
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("CTestTestfile.cmake")),
                          "add_test(Suite.Passes /bin/true)\n"
                          "add_test(Suite.Skips /bin/sh -c \"echo '[  SKIPPED ] Suite.Skips (0 ms)'\")\n"
                          "set_tests_properties(Suite.Skips PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n"));
    const ProgramResult ctest = RunProgram(QStringLiteral("ctest"), {QStringLiteral("--test-dir"), dir.path()}, 60000);
    // ctest returns 0 although a test was skipped, so the exit status cannot show the skip; the
    // next assertion proves that the log holds one.
    ASSERT_EQ(ctest.exitCode, 0) << ctest.text().toStdString();
    ASSERT_TRUE(ctest.out.contains("Suite.Skips (Skipped)")) << ctest.text().toStdString();
    const QString log = dir.filePath(QStringLiteral("ctest.log"));
    ASSERT_TRUE(WriteFile(log, ctest.out));
    const QString check = SourceDir() + QStringLiteral("/scripts/lib/check-skips.sh");

    const bool root = geteuid() == 0;
    const struct
    {
        const char *name;
        const char *allow; // ZELVO_CI_ALLOW_SKIP, null: unset
        int status;
    } cases[] = {
        {"a skip", nullptr, root ? 1 : 0},
        {"a skip the machine names", "^Suite\\.Skips$", 0},
        {"a skip of another name than the one named", "^Suite\\.Other$", root ? 1 : 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The machine running this test may have the variable set; without the removal the null
        // case would not be an unset one.
        env.remove(QStringLiteral("ZELVO_CI_ALLOW_SKIP"));
        if (c.allow)
            env.insert(QStringLiteral("ZELVO_CI_ALLOW_SKIP"), QString::fromLatin1(c.allow));
        const ProgramResult r = RunProgram(QStringLiteral("bash"), {check, log}, 30000, env);
        EXPECT_EQ(r.exitCode, c.status) << r.text().toStdString();
        if (c.status != 0) {
            EXPECT_TRUE(r.err.contains("  Suite.Skips")) << r.text().toStdString();
        }
    }
    // A run without skips passes.
    QByteArray passed = ctest.out;
    ASSERT_TRUE(WriteFile(log, passed.replace("(Skipped)", "(Passed)")));
    EXPECT_EQ(RunProgram(QStringLiteral("bash"), {check, log}, 30000).exitCode, 0);
}
