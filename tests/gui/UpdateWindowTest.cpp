// The media update window driven on screen over the real managers: a distribution peer on loopback
// approves and names a media server, the sequencer loads a catalogue and the window checks it.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "Alert.h"
#include "App.h"
#include "Clock.h"
#include "Distributor.h"
#include "Conversions.h"
#include "GuiFixtures.h"
#include "GuiTestSupport.h"
#include "LoopbackDistPeer.h"
#include "MainWindow.h"
#include "MediaListModels.h"
#include "MediaMgr.h"
#include "PasswordWinCon.h"
#include "PreferencesWinCon.h"
#include "Preferences.h"
#include "ProgressView.h"
#include "ProgressWinCon.h"
#include "SystemConfig.h"
#include "TestSupport.h"
#include "UpdateMediaView.h"
#include "UpdateMediaWinCon.h"

namespace {
// The size of the generated catalogue, from which row counts and summaries are derived. The tests
// address rows up to index 9 and need more rows than a 500 pixel high window can show, so it
// cannot be made very small.
constexpr int kRecords = 60;

// Gives each test a library on disk, a loopback peer, an App and its window. It stops short of
// applicationDidFinishLaunching, so that a test can look at the window, or set up the peer, before
// the first check runs.
class UpdateWindow : public ::testing::Test
{
protected:
    // Settings and library files are written before App is built, as systemConfig has to be in
    // order as soon as App exists. The window comes last because it is built over App's
    // controller.
    void SetUp() override
    {
        mLib = mEnv.path(QStringLiteral("library"));
        StoreSettings(mLib, kSystemTypeKH, QStringLiteral("ASL"));
        ASSERT_TRUE(WriteFile(mLib + QStringLiteral("/KH/Languages.xml"), RealisticLanguagesXML()));
        ASSERT_TRUE(WriteFile(mLib + QStringLiteral("/KH/ASL/Databases/Lookup.xml"), RealisticLookupXML(kRecords)));
        // Two files no record names, and a hidden one that is never listed.
        ASSERT_TRUE(WriteFile(mLib + QStringLiteral("/KH/ASL/Media/Songs/old_song.mp4"), "x"));
        // Together with the song above, this makes the two entries the tests expect in the removal
        // list.
        ASSERT_TRUE(WriteFile(mLib + QStringLiteral("/KH/ASL/Databases/MarkerFiles/Songs/old_song.xml"), "x"));
        ASSERT_TRUE(WriteFile(mLib + QStringLiteral("/KH/ASL/Media/Songs/.hidden"), "x"));
        mPeer.mediaURL = QStringLiteral("http://127.0.0.1:9/");
        mApp = std::make_unique<App>();
        ASSERT_TRUE(systemConfig->ok());
        mWindow = std::make_unique<MainWindow>(updateMediaWinCon);
        ASSERT_TRUE(mWindow->isVisible());
        // Both table pointers belong to the window and are valid only until TearDown resets it.
        mTable = Outlet<QTableView>(mWindow.get(), "mTableView");
        mDeleteList = Outlet<QTableView>(mWindow.get(), "mDeleteFilesView");
    }

    // Also runs when an assertion in SetUp has failed, perhaps before App was built, hence the
    // null test. Work is cancelled first, then the window goes before the App whose controller it
    // uses.
    void TearDown() override
    {
        if (updateMediaWinCon)
            updateMediaWinCon->cancelAll();
        mWindow.reset();
        mApp.reset();
    }

    // Returns at once if the step is already ReadyForDownload. A test that starts another check
    // must therefore first wait for a sign that it has begun, such as a new checkIn or a changed
    // step.
    bool checked() { return WaitUntil([] { return mediaMgr->step() == UpdateStep::ReadyForDownload; }, 20000); }
    QString label(const char *name) { return Outlet<QLabel>(mWindow.get(), name)->text(); }
    QPushButton *button(const char *name) { return Outlet<QPushButton>(mWindow.get(), name); }
    QAction *action(const char *name) { return Outlet<QAction>(mWindow.get(), name); }

    // Clicks the check box of a row as a user does.
    void clickCheckBox(int row)
    {
        // Scrolling comes first, because a row outside the viewport has no place to click. The
        // style is then asked where it draws the check box within the cell, so the click lands on
        // it whatever the style's margins are.
        const QModelIndex index = mTable->model()->index(row, UpdatedFilesModel::ShouldDownloadColumn);
        mTable->scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(mTable);
        option.rect = mTable->visualRect(index);
        // Tells the style that the cell has a check box; its rectangle is computed from these
        // features.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = mTable->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, mTable);
        QTest::mouseClick(mTable->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    }

    // Members are destroyed in reverse order, so the environment, the alert recorder and the peer
    // outlive the App and window declared after them.
    TestEnv mEnv;
    AlertRecorder mAlerts;
    LoopbackDistPeer mPeer;
    QString mLib;
    std::unique_ptr<App> mApp;
    std::unique_ptr<MainWindow> mWindow;
    QTableView *mTable = nullptr;
    QTableView *mDeleteList = nullptr;
};

// The English text the window is expected to show; no test here installs a translation.
QString Summary(int chosen, int of) { return QStringLiteral("Files to be downloaded: %1 of %2").arg(chosen).arg(of); }
}

TEST_F(UpdateWindow, CheckFillsTheListsAndCheckBoxesDriveTheSummary)
{
    // Nothing runs before launching has finished; the window shows its layout's texts.
    EXPECT_EQ(mTable->model()->rowCount(), 0);
    mApp->applicationDidFinishLaunching();
    ASSERT_TRUE(checked());

    // One row for each record, all of them chosen after a check, as the summary below shows with
    // 60 of 60.
    EXPECT_EQ(mTable->model()->rowCount(), kRecords);
    EXPECT_EQ(mDeleteList->model()->rowCount(), 2);
    EXPECT_EQ(label("mDownloadSourceFld"), QStringLiteral("Test media server"));
    EXPECT_EQ(label("mDownloadSummaryFld"), Summary(kRecords, kRecords));
    EXPECT_TRUE(label("mDownloadSizeFld").startsWith(QStringLiteral("Required space: ")));
    EXPECT_EQ(label("mDeleteSummaryFld"), QStringLiteral("Files and/or directories to be removed: 2"));
    EXPECT_TRUE(button("mCheckBtn")->isEnabled());
    EXPECT_TRUE(button("mStartBtn")->isEnabled());
    // The report goes by UDP: it is there once the peer's socket has been read.
    ASSERT_TRUE(WaitUntil([&] { return mPeer.lastUpToDate() != -1; }));
    // Here -1 means that no report has arrived; 0 is what is reported while the records are still
    // to be downloaded.
    EXPECT_EQ(mPeer.lastUpToDate(), 0);
    // Every size fits its column at the default width, the widest of its kind included.
    const int sizeWidth = mTable->horizontalHeader()->sectionSize(UpdatedFilesModel::FileSizeColumn);
    // The last value, 1023.9 * 1024 = 1048473.6 bytes, is just below 1 MiB (1048576), so it is a
    // KiB figure with as many digits as that unit can need. Eight pixels are kept free beside the
    // text.
    for (const QString &size : {StringFromFileSize(1000), StringFromFileSize(1023), StringFromFileSize(1023.9 * 1024)})
        EXPECT_LE(mTable->fontMetrics().horizontalAdvance(size) + 8, sizeWidth) << size.toStdString();
    for (int row = 0; row < mTable->model()->rowCount(); ++row) {
        const QString shown = mTable->model()->index(row, UpdatedFilesModel::FileSizeColumn).data().toString();
        EXPECT_LE(mTable->fontMetrics().horizontalAdvance(shown) + 8, sizeWidth) << shown.toStdString();
    }

    // A row's check box: the record and the summary follow.
    const MediaFileRepList arranged = updateMediaWinCon->arrangedRecords();
    ASSERT_EQ(arranged.size(), kRecords);
    // The first click leaves 59 of 60 chosen; the second one restores row 3, so that the steps
    // below start from a full choice.
    clickCheckBox(3);
    EXPECT_FALSE(arranged[3]->shouldDownload());
    EXPECT_EQ(label("mDownloadSummaryFld"), Summary(kRecords - 1, kRecords));
    clickCheckBox(3);
    EXPECT_TRUE(arranged[3]->shouldDownload());

    // Choose none, then the selected rows, then all; through the menu commands.
    action("mUncheckAllAction")->trigger();
    EXPECT_EQ(label("mDownloadSummaryFld"), Summary(0, kRecords));
    // Rows 5 to 8 inclusive, hence the 4 in the summary. The indexes name column 0 only; the Rows
    // flag extends the selection to whole rows.
    mTable->selectionModel()->select(QItemSelection(mTable->model()->index(5, 0), mTable->model()->index(8, 0)),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    action("mCheckSelectedAction")->trigger();
    EXPECT_EQ(label("mDownloadSummaryFld"), Summary(4, kRecords));
    EXPECT_TRUE(arranged[5]->shouldDownload() && arranged[8]->shouldDownload());
    // The neighbours on both sides stay unchosen, which shows that the range is not off by one.
    EXPECT_FALSE(arranged[4]->shouldDownload() || arranged[9]->shouldDownload());
    // ClearAndSelect replaces the earlier selection, so only row 6 is unchosen and 4 becomes 3.
    mTable->selectionModel()->select(mTable->model()->index(6, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    action("mUncheckSelectedAction")->trigger();
    EXPECT_EQ(label("mDownloadSummaryFld"), Summary(3, kRecords));
    action("mCheckAllAction")->trigger();
    EXPECT_EQ(label("mDownloadSummaryFld"), Summary(kRecords, kRecords));
}

// The window names the library it keeps, says plainly how the update left it, and shows its progress
// below the lists, where it hides none of them.
TEST_F(UpdateWindow, TheLibraryTheOutcomeAndTheProgressInPlainSight)
{
    // Lives on the stack and so is destroyed before TearDown deletes the window; a widget leaves
    // its parent when it is destroyed, so it is not deleted twice.
    ProgressView progress(progressWinCon);
    mWindow->updateView()->setProgressPanel(&progress);
    mWindow->resize(1180, 700);
    EXPECT_EQ(label("mLibraryFld"), QStringLiteral("Library: %1/KH (KH, ASL)").arg(mLib));
    // The line stays hidden until a check has left a result to tell.
    EXPECT_FALSE(Outlet<QLabel>(mWindow.get(), "mOutcomeFld")->isVisible());
    EXPECT_EQ(Outlet<QToolButton>(mWindow.get(), "mChooseBtn")->text(), QStringLiteral("Mar&k Files for Download"));
    mApp->applicationDidFinishLaunching();
    ASSERT_TRUE(checked());
    // The outcome may be written after the step has changed, so it has a wait of its own.
    ASSERT_TRUE(WaitUntil([] { return !updateMediaWinCon->outcomeFld()->text().isEmpty(); }));
    EXPECT_TRUE(label("mOutcomeFld").startsWith(QStringLiteral("The library is not up to date: %1 ").arg(kRecords)))
        << label("mOutcomeFld").toStdString();
    EXPECT_TRUE(Outlet<QLabel>(mWindow.get(), "mOutcomeFld")->isVisible());

    // A progress shown: inside the window, below both lists and above the buttons.
    progressWinCon->showWith(QStringLiteral("Checking %1 media files").arg(kRecords), kRecords);
    // Lets the layout give the panel its place; the rectangles taken before that would be the old
    // ones.
    QApplication::processEvents();
    ASSERT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.window(), mWindow.get());
    // The widgets sit in different parents, so their rectangles can be compared only once they are
    // mapped to the window's coordinates.
    auto inWindow = [this](QWidget *w) { return QRect(w->mapTo(mWindow.get(), QPoint(0, 0)), w->size()); };
    const QRect panel = inWindow(&progress);
    EXPECT_FALSE(panel.intersects(inWindow(mTable))) << "the files table";
    EXPECT_FALSE(panel.intersects(inWindow(mDeleteList))) << "the removal list";
    EXPECT_GT(panel.top(), inWindow(mDeleteList).bottom());
    EXPECT_LT(panel.bottom(), inWindow(button("mStartBtn")).top());
    // Every column of the table keeps its place and width.
    EXPECT_GT(mTable->viewport()->height(), 5 * mTable->verticalHeader()->defaultSectionSize());
    progressWinCon->close();
    EXPECT_FALSE(progress.isVisible());
}

TEST_F(UpdateWindow, ButtonsFollowUpdateButtonsAndTheMenuFollowsTheButtons)
{
    mApp->applicationDidFinishLaunching();
    ASSERT_TRUE(checked());
    // All four combinations, so that neither button can pass by following the other one's flag.
    const struct {
        bool startEnabled, ready;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto &c : cases) {
        mediaMgr->setStartEnabled(c.startEnabled);
        mediaMgr->setReadyForMediaDownload(c.ready);
        // The flags are set on the manager directly; this call carries them to the buttons, and
        // the menu actions must change with them.
        updateMediaWinCon->updateButtons();
        EXPECT_EQ(button("mCheckBtn")->isEnabled(), c.startEnabled);
        EXPECT_EQ(button("mStartBtn")->isEnabled(), c.ready);
        EXPECT_EQ(action("mCheckAction")->isEnabled(), c.startEnabled);
        EXPECT_EQ(action("mStartAction")->isEnabled(), c.ready);
    }
}

TEST_F(UpdateWindow, CheckAndStartCallTheControllers)
{
    mApp->applicationDidFinishLaunching();
    ASSERT_TRUE(checked());
    // Launching has already made a check, so the counts are compared with what stands here, not
    // with zero.
    const int checkIns = mPeer.count(QStringLiteral("checkIn"));
    const int checkOuts = mPeer.count(QStringLiteral("checkOut"));
    QTest::mouseClick(button("mCheckBtn"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return mPeer.count(QStringLiteral("checkIn")) > checkIns; }));
    // Needs no wait of its own: by the time the new checkIn has arrived, the checkOut must have
    // been counted already.
    EXPECT_GT(mPeer.count(QStringLiteral("checkOut")), checkOuts);
    ASSERT_TRUE(checked());

    // Start takes the chosen records in the order the table shows: sorted by name, descending.
    action("mUncheckAllAction")->trigger();
    QHeaderView *header = mTable->horizontalHeader();
    // The click lands 10 pixels inside the section, away from the edge where dragging would resize
    // the column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(UpdatedFilesModel::FileNameColumn) + 10, header->height() / 2));
    // A first click may sort in either direction; a second one is made only if the order is not
    // yet descending.
    if (header->sortIndicatorOrder() != Qt::DescendingOrder)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(UpdatedFilesModel::FileNameColumn) + 10, header->height() / 2));
    ASSERT_EQ(header->sortIndicatorSection(), UpdatedFilesModel::FileNameColumn);
    ASSERT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Clicked after sorting, so these are the three records at the top of the new order.
    for (int row : {0, 1, 2})
        clickCheckBox(row);
    // Fetched after sorting as well, because the expected download order is the one the table
    // shows now.
    const MediaFileRepList arranged = updateMediaWinCon->arrangedRecords();
    EXPECT_GT(arranged[0]->fileName(), arranged[1]->fileName());
    QTest::mouseClick(button("mStartBtn"), Qt::LeftButton);
    // Checked without waiting: the click itself must start the download and disable both buttons.
    EXPECT_TRUE(updateMediaWinCon->isDownloading());
    EXPECT_FALSE(button("mCheckBtn")->isEnabled());
    EXPECT_FALSE(button("mStartBtn")->isEnabled());
    ASSERT_EQ(updateMediaWinCon->downloadFiles().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(updateMediaWinCon->downloadFiles()[i], arranged[i]);
    // The record being fetched is selected.
    ASSERT_EQ(mTable->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(mTable->selectionModel()->selectedRows().front().row(), 0);
    // Stops the download begun above, which the test does not need to see finish.
    updateMediaWinCon->cancelAll();
}

TEST_F(UpdateWindow, SelectAndMakeVisibleScrollsToTheRow)
{
    mApp->applicationDidFinishLaunching();
    ASSERT_TRUE(checked());
    // Small enough that the 60 rows do not fit; otherwise the scroll bar could stay at 0 with the
    // last row in view.
    mWindow->resize(900, 500);
    const MediaFileRepList arranged = updateMediaWinCon->arrangedRecords();
    updateMediaWinCon->selectAndMakeVisible(arranged.back().get());
    const QModelIndex last = mTable->model()->index(kRecords - 1, 1);
    EXPECT_TRUE(mTable->selectionModel()->isRowSelected(kRecords - 1, QModelIndex()));
    EXPECT_GT(mTable->verticalScrollBar()->value(), 0);
    // Being partly in view is enough, so the check does not depend on the exact scroll position.
    EXPECT_TRUE(mTable->viewport()->rect().intersects(mTable->visualRect(last)));
}

TEST_F(UpdateWindow, ClosingClearsTheListsAndALaterCheckFillsThemAgain)
{
    mApp->applicationDidFinishLaunching();
    ASSERT_TRUE(checked());
    ASSERT_EQ(mTable->model()->rowCount(), kRecords);
    action("mCloseWindowAction")->trigger();
    EXPECT_FALSE(mWindow->isVisible());
    // Closing through the menu must reach the controller too, not just hide the widget.
    EXPECT_FALSE(updateMediaWinCon->isVisible());
    EXPECT_EQ(mTable->model()->rowCount(), 0);
    EXPECT_EQ(mDeleteList->model()->rowCount(), 0);

    // The sequencer goes on: a new check fills the lists while the window stays closed.
    updateMediaWinCon->check();
    // The step still stands at ReadyForDownload from the first check, so checked() would return
    // true at once; the wait for it to change comes first.
    ASSERT_TRUE(WaitUntil([] { return mediaMgr->step() != UpdateStep::ReadyForDownload; }));
    ASSERT_TRUE(checked());
    EXPECT_FALSE(mWindow->isVisible());
    EXPECT_EQ(mTable->model()->rowCount(), kRecords);
    EXPECT_EQ(mDeleteList->model()->rowCount(), 2);

    // The menu command brings it back.
    action("mShowUpdateWindowAction")->trigger();
    EXPECT_TRUE(mWindow->isVisible());
    EXPECT_TRUE(updateMediaWinCon->isVisible());
}

TEST_F(UpdateWindow, AutoStartBoxFollowsAndSetsThePreference)
{
    // The box starts clear because no stored preference has set it; each click must reach prefs at
    // once, without a save or a close in between.
    auto *box = Outlet<QCheckBox>(mWindow.get(), "mAutoStartBtn");
    EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(prefs->autoStart());
    EXPECT_TRUE(prefs->isTouched());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(prefs->autoStart());
}

TEST_F(UpdateWindow, MainMenuOpensTheBaseSettingsBehindTheLock)
{
    QMenuBar *menu = mWindow->mainMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("mMainMenu"));
    QAction *settings = action("mShowBaseSettingsAction");
    EXPECT_TRUE(menu->actions().size() >= 4);
    EXPECT_FALSE(passwordWinCon->isVisible());
    settings->trigger();
    EXPECT_TRUE(passwordWinCon->isVisible());
    // The password window holds the controller it guards, here the preferences, so the menu
    // command leads to the password and not straight to the settings.
    EXPECT_EQ(passwordWinCon->winCon(), preferencesWinCon);
    // Closes the password window again, so that nothing is left open for TearDown.
    passwordWinCon->cancel();
}

TEST_F(UpdateWindow, AMissingSystemTypeIsNamedWithWhereToChooseIt)
{
    QLabel *setup = Outlet<QLabel>(mWindow.get(), "mSetupFld");
    EXPECT_FALSE(setup->isVisible());
    // A first start, before anyone chose: "Unknown System".
    systemConfig->setSystemType(0);
    // The setup line is refreshed together with the buttons; here that is asked for by hand, since
    // only the setting was changed.
    updateMediaWinCon->updateButtons();
    EXPECT_TRUE(setup->isVisible());
    EXPECT_TRUE(setup->text().contains(QStringLiteral("system type is not chosen yet"))) << setup->text().toStdString();
    EXPECT_TRUE(setup->text().contains(QStringLiteral("Settings \u2192 Base Settings\u2026"))) << setup->text().toStdString();
    // Chosen: the library is laid out again and the line goes.
    systemConfig->setSystemType(kSystemTypeKH);
    // No updateButtons call follows: laying out the library must itself make the window drop the
    // line.
    systemConfig->setupSystemDir();
    EXPECT_FALSE(setup->isVisible());
    EXPECT_TRUE(setup->text().isEmpty());
}

// Beside the media server's field a bar moves while the distribution server keeps the window waiting for an
// answer, and is gone once the answer is in.
TEST_F(UpdateWindow, ABusyBarBesideTheSourceWhileAnAnswerIsAwaited)
{
    // Starts at the present time, not at a fixed number, because App was built in SetUp under the
    // running clock and time should not jump for it. From here on it moves only by advance().
    ManualClock clock(ClockNowMs());
    // Set before launching, so that the very first checkIn is held back and the window really is
    // waiting.
    mPeer.late = QStringList{QStringLiteral("checkIn")};
    QProgressBar *bar = Outlet<QProgressBar>(mWindow.get(), "mDistributionBusyIndicator");
    QLabel *source = Outlet<QLabel>(mWindow.get(), "mDownloadSourceFld");
    EXPECT_FALSE(bar->isVisible());
    mApp->applicationDidFinishLaunching();
    // The request has to be with the peer before the clock moves, as the delay is counted while
    // its answer is outstanding.
    ASSERT_TRUE(WaitUntil([&] { return mPeer.heldCount() == 1; }));
    // Lets the whole delay pass in one step, so the test does not wait for it in real time.
    clock.advance(UpdateMediaWinCon::kDistributionBusyAfterMs);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 0) << "a bar that moves by itself";
    EXPECT_FALSE(bar->isTextVisible());
    // The bar and the field may have different parents, so both are mapped to the window before
    // they are compared.
    const QRect bounds(bar->mapTo(mWindow.get(), QPoint(0, 0)), bar->size());
    const QRect field(source->mapTo(mWindow.get(), QPoint(0, 0)), source->size());
    EXPECT_GT(bounds.left(), field.right()) << "after the field";
    // Tests that the two vertical spans overlap; equal tops are not required, as the heights may
    // differ.
    EXPECT_TRUE(bounds.top() < field.bottom() && field.top() < bounds.bottom()) << "on its line";
    // Index 0 is the one answer held, as the wait above made sure.
    mPeer.releaseHeld(0);
    ASSERT_TRUE(WaitUntil([] { return distributor->approved(); }));
    EXPECT_FALSE(bar->isVisible());
}
