// The run's line and bar in the progress window: shown while a run fills them, beside the file's own bar.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>

#include "GuiTestSupport.h"
#include "ProgressView.h"
#include "ProgressWinCon.h"

TEST(ProgressView, TheRunsLineAndBarShowOnlyWhileARunFillsThem)
{
    ProgressWinCon con;
    ProgressView view(&con);
    con.showWith(QStringLiteral("Checking 10 media files"), 10);
    QLabel *line = Outlet<QLabel>(&view, "mOverallLbl");
    QProgressBar *bar = Outlet<QProgressBar>(&view, "mOverallIndicator");
    EXPECT_FALSE(line->isVisible());
    EXPECT_FALSE(bar->isVisible());
    const int checkHeight = view.height();

    con.showWith(QStringLiteral("Waiting for Media Server"), 0);
    con.overallLabel()->setText(QStringLiteral("1 of 4 files done, 3 MB of 12 MB"));
    con.overallIndicator()->setMaxValue(12e9);
    con.overallIndicator()->setDoubleValue(3e9);
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(line->text(), QStringLiteral("1 of 4 files done, 3 MB of 12 MB"));
    EXPECT_EQ(bar->value(), bar->maximum() / 4);
    // The file's own bar is still there and independent.
    con.setMaxValue(100);
    con.indicator()->setDoubleValue(50);
    EXPECT_EQ(Outlet<QProgressBar>(&view, "mIndicator")->value(), Outlet<QProgressBar>(&view, "mIndicator")->maximum() / 2);
    EXPECT_EQ(bar->value(), bar->maximum() / 4);
    EXPECT_GT(view.height(), checkHeight);

    // The next use of the window starts without them.
    con.showWith(QStringLiteral("Checking 10 media files"), 10);
    EXPECT_FALSE(line->isVisible());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(view.height(), checkHeight);
}
