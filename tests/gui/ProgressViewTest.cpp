// The progress window on screen: texts, the bar's states, Cancel, Escape and closing.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ProgressView.h"
#include "ProgressWinCon.h"
#include "GuiTestSupport.h"

// Drives a ProgressView through its ProgressWinCon and reads the widgets back. Texts, bar values
// and visibility set on the controller must show in the view at once, while a click on Cancel,
// Escape or closing the window must reach the controller. Each showWith() starts a new use: it
// sets text and range, shows the window and clears an earlier cancellation.
TEST(ProgressView, ShowsTheControllersTextsAndBar)
{
    ProgressWinCon con;
    ProgressView view(&con);
    EXPECT_FALSE(view.isVisible());

    con.showWith(QStringLiteral("Checking 250 media files"), 250);
    ASSERT_TRUE(view.isVisible());
    EXPECT_EQ(Outlet<QLabel>(&view, "mLabel")->text(), QStringLiteral("Checking 250 media files"));
    EXPECT_EQ(Outlet<QLabel>(&view, "mLabel2")->text(), QString());
    con.label2()->setText(QStringLiteral("Genesis 1.mp4"));
    // Half of the maximum of 250 given to showWith(), so the bar must stand at half of its own
    // range, whatever integer scale it uses.
    con.indicator()->setDoubleValue(125);
    EXPECT_EQ(Outlet<QLabel>(&view, "mLabel2")->text(), QStringLiteral("Genesis 1.mp4"));
    QProgressBar *bar = Outlet<QProgressBar>(&view, "mIndicator");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum() / 2);

    // Indeterminate and moving, then a range of more than 2^31 bytes.
    con.setMaxValue(0);
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // share.
    EXPECT_EQ(bar->maximum(), 0);
    con.setMaxValue(6.0e9);
    con.indicator()->setDoubleValue(1.5e9);
    // 1.5e9 of 6.0e9 is a quarter. Neither the maximum nor its bytes fit a 32-bit int, so the bar
    // has to work with a scaled value.
    EXPECT_EQ(bar->value(), bar->maximum() / 4);
    con.sourceLbl()->setText(QStringLiteral("from volunteer server"));
    EXPECT_EQ(Outlet<QLabel>(&view, "mSourceLbl")->text(), QStringLiteral("from volunteer server"));

    con.close();
    EXPECT_FALSE(view.isVisible());
}

TEST(ProgressView, CancelAndEscapeSetCancelledAndTheWindowStays)
{
    ProgressWinCon con;
    ProgressView view(&con);
    con.showWith(QStringLiteral("Waiting for Media Server"), 0);
    QTest::mouseClick(Outlet<QPushButton>(&view, "mCancelBtn"), Qt::LeftButton);
    EXPECT_TRUE(con.cancelled());
    EXPECT_TRUE(view.isVisible());

    con.showWith(QStringLiteral("Downloading Genesis 1"), 100);
    // The flag set by the click above must not carry over, or the new job would count as cancelled
    // from its start.
    EXPECT_FALSE(con.cancelled());
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_TRUE(con.cancelled());
    EXPECT_TRUE(view.isVisible());
}

TEST(ProgressView, ClosingTheWindowHidesItAndKeepsCancelled)
{
    ProgressWinCon con;
    ProgressView view(&con);
    con.showWith(QStringLiteral("Checking 3 media files"), 3);
    Outlet<QPushButton>(&view, "mCancelBtn")->click();
    // Closing goes from the view to the controller here, the opposite way to con.close() in the
    // first test. The cancellation has to outlast it, so that a running job can still see it.
    ASSERT_TRUE(view.close());
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(con.isVisible());
    EXPECT_TRUE(con.cancelled());
    // The next use shows the window again.
    con.showWith(QStringLiteral("Checking 3 media files"), 3);
    EXPECT_TRUE(view.isVisible());
    EXPECT_FALSE(con.cancelled());
}
