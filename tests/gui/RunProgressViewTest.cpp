// The run's line and bar in the progress panel: shown while a run fills them, above the file's own line
// and bar, each bar under its own label.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include "GuiTestSupport.h"
#include "ProgressView.h"
#include "ProgressWinCon.h"

TEST(ProgressView, TheRunsLineAndBarShowOnlyWhileARunFillsThem)
{
    ProgressWinCon con;
    ProgressView view(&con);
    view.resize(700, 160);
    con.showWith(QStringLiteral("Checking 10 media files"), 10);
    QLabel *line = Outlet<QLabel>(&view, "mOverallLbl");
    QProgressBar *bar = Outlet<QProgressBar>(&view, "mOverallIndicator");
    QLabel *second = Outlet<QLabel>(&view, "mLabel2");
    EXPECT_FALSE(line->isVisible());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(second->isVisible());

    con.showWith(QStringLiteral("Waiting for Media Server"), 0);
    con.label()->setText(QStringLiteral("Downloading sg_ASL_003.mp4"));
    con.label2()->setText(QStringLiteral("1 of 4 files, remaining 9.0 MiB, 18 s"));
    con.overallLabel()->setText(QStringLiteral("1 of 4 files done, 3.0 MiB of 12.0 MiB"));
    con.overallIndicator()->setMaxValue(12e9);
    con.overallIndicator()->setDoubleValue(3e9);
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(bar->isVisible());
    // The second line would say the run's line again.
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(line->text(), QStringLiteral("1 of 4 files done, 3.0 MiB of 12.0 MiB"));
    EXPECT_EQ(bar->value(), bar->maximum() / 4);
    // The file's own bar is still there and independent.
    con.setMaxValue(100);
    con.indicator()->setDoubleValue(50);
    QProgressBar *fileBar = Outlet<QProgressBar>(&view, "mIndicator");
    EXPECT_EQ(fileBar->value(), fileBar->maximum() / 2);
    EXPECT_EQ(bar->value(), bar->maximum() / 4);

    // Top to bottom: the run's label, its bar, the file's label, its bar.
    view.show();
    QApplication::processEvents();
    QLabel *fileLine = Outlet<QLabel>(&view, "mLabel");
    EXPECT_LT(line->geometry().bottom(), bar->geometry().top());
    EXPECT_LT(bar->geometry().bottom(), fileLine->geometry().top());
    EXPECT_LT(fileLine->geometry().bottom(), fileBar->mapTo(&view, QPoint(0, 0)).y());

    // The next use of the panel starts without them.
    con.showWith(QStringLiteral("Checking 10 media files"), 10);
    EXPECT_FALSE(line->isVisible());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(second->isVisible());
}
