// The run's own progress in the progress window during a real run against nginx.
#include <gtest/gtest.h>

#include <algorithm>

#include "Conversions.h"
#include "MediaMgr.h"
#include "ProgressWinCon.h"
#include "UpdateMediaWinCon.h"
#include "UpdateRig.h"

TEST(RunProgress, FilesAndBytesOfTheRunBesideTheFilesOwnBar)
{
    UpdateRig rig;
    double total = 0;
    for (int i = 0; i < 3; ++i) {
        const QByteArray content((i + 1) * 3000, char('a' + i));
        rig.addFile("Songs", QStringLiteral("sg_%1").arg(i), "m4v", content);
        total += content.size();
    }
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.installDatabasesLocally());
    rig.launch(false);
    ASSERT_TRUE(rig.waitForRest());
    QStringList lines;
    QObject::connect(progressWinCon->overallLabel(), &TextField::textChanged, [&](const QString &text) {
        if (!text.isEmpty())
            lines.append(text);
    });
    ProgressIndicator *overall = progressWinCon->overallIndicator();
    QList<double> values;
    double maximum = -1;
    QObject::connect(overall, &ProgressIndicator::changed, [&] {
        if (updateMediaWinCon->isDownloading() && overall->maxValue() > 0) {
            maximum = overall->maxValue();
            if (values.isEmpty() || values.last() != overall->doubleValue())
                values.append(overall->doubleValue());
        }
    });
    QList<double> fileMaxima;
    QObject::connect(progressWinCon->indicator(), &ProgressIndicator::changed, [&] {
        const double m = progressWinCon->indicator()->maxValue();
        // Marker files are a few hundred bytes; the media files are the thousands.
        if (m >= 1000 && (fileMaxima.isEmpty() || fileMaxima.last() != m))
            fileMaxima.append(m);
    });
    updateMediaWinCon->start();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") >= 2; }, 20000));
    ASSERT_TRUE(rig.waitForRest());

    ASSERT_FALSE(lines.isEmpty());
    const QString all = StringFromFileSize(total);
    EXPECT_EQ(lines.first(), QStringLiteral("0 of 3 files done, %1 of %2").arg(StringFromFileSize(0), all));
    for (const char *done : {"1 of 3 files done", "2 of 3 files done"})
        EXPECT_TRUE(lines.filter(QString::fromLatin1(done)).size() > 0) << done << ": " << qPrintable(lines.join(" | "));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("3 of 3 files done, %1 of %1").arg(all))) << qPrintable(lines.last());
    // The run's bar counts the run's bytes and only grows; the file's bar counted each file on its own.
    EXPECT_EQ(maximum, total);
    ASSERT_FALSE(values.isEmpty());
    EXPECT_EQ(values.last(), total);
    for (int i = 1; i < values.size(); ++i)
        EXPECT_GE(values[i], values[i - 1]);
    // (in the run's order, which is the order the check finished them in)
    std::sort(fileMaxima.begin(), fileMaxima.end());
    EXPECT_EQ(fileMaxima, (QList<double>{3000, 6000, 9000}));
    // The confirming check's window has no run line.
    EXPECT_TRUE(progressWinCon->overallLabel()->text().isEmpty());
}
