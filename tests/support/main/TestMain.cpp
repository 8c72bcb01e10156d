// The main of every test program: a Qt application object for event loops, then GoogleTest.
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "Log.h"

#ifdef ZELVO_GUI_TEST
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication application(argc, argv);
    // Numbers, sizes and dates as the English texts show them, whatever the machine's locale; the
    // translation tests install the languages they look at.
    QLocale::setDefault(QLocale::c());
    // The programs the tests start keep their log files here, not in the user's state or /var/log.
    QTemporaryDir logDir;
    if (!qEnvironmentVariableIsSet("ZELVO_LOG_DIR") && logDir.isValid())
        qputenv("ZELVO_LOG_DIR", QFile::encodeName(logDir.path()));
    // Tests read the log through LogCapture; the system log stays clean.
    LogSetSyslog(false);
    LogSetMirror(qEnvironmentVariableIsSet("ZELVO_TEST_LOG"));
    return RUN_ALL_TESTS();
}
