// The generic pieces of the views: the key-less table and the bindings between widgets and controller state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include "MessageBoxAlertPresenter.h"
#include "NoKeyTableView.h"
#include "ViewBindings.h"
#include "WindowController.h"

namespace {
// Records the keys that reach it.
class KeySink : public QWidget
{
public:
    // Presses and releases are kept in separate lists, in order of arrival, so that the test can
    // compare the two.
    QList<int> pressed, released;

protected:
    // The base class is not called: QWidget's handler would ignore the key and pass it further up.
    // Here it stops and is counted once.
    void keyPressEvent(QKeyEvent *event) override { pressed.append(event->key()); }
    void keyReleaseEvent(QKeyEvent *event) override { released.append(event->key()); }
};

// Counts the runs of the two window hooks, so that a repeated load or close shows as 2 instead of
// 1.
class CountingWinCon : public WindowController
{
public:
    CountingWinCon() : WindowController(QStringLiteral("Test")) {}
    int loads = 0, closes = 0;

protected:
    void windowDidLoad() override { ++loads; }
    void windowWillClose() override { ++closes; }
};
}

TEST(NoKeyTableView, KeysGoToTheParentAndLeaveTheSelectionAlone)
{
    KeySink parent;
    auto *layout = new QVBoxLayout(&parent);
    auto *table = new NoKeyTableView;
    layout->addWidget(table);
    QStandardItemModel model(5, 1);
    for (int row = 0; row < 5; ++row)
        model.setItem(row, 0, new QStandardItem(QStringLiteral("row %1").arg(row)));
    table->setModel(&model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->selectRow(1);
    parent.show();

    // An item view would use these keys itself: Down would move from row 1 to row 2, a letter
    // starts its keyboard search, and Space acts on the selection.
    for (int key : {Qt::Key_Down, Qt::Key_End, Qt::Key_A, Qt::Key_Space}) {
        QTest::keyClick(table, static_cast<Qt::Key>(key));
        // Asserted, not just expected, because front() on an empty list is undefined.
        ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(table->selectionModel()->selectedRows().front().row(), 1);
        EXPECT_EQ(table->currentIndex().row(), 1);
    }
    EXPECT_EQ(parent.pressed, (QList<int>{Qt::Key_Down, Qt::Key_End, Qt::Key_A, Qt::Key_Space}));
    // keyClick sends a press and a release, so a table that forwarded only presses would leave
    // this list empty.
    EXPECT_EQ(parent.released, parent.pressed);
}

TEST(ViewBindings, WindowFollowsTheController)
{
    CountingWinCon con;
    QWidget window;
    AttachWindow(&window, &con);
    EXPECT_FALSE(window.isVisible());
    con.showWindow();
    // The repeated call must not load again: loads stays at 1. The repeated close() below is held
    // to the same rule.
    con.showWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(con.loads, 1);
    con.close();
    con.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(con.closes, 1);

    // A controller that is already visible shows its window as soon as it is attached.
    CountingWinCon shown;
    // Shown before any window is attached, so AttachWindow has to look at the controller's present
    // state as well as follow its later changes.
    shown.showWindow();
    QWidget late;
    AttachWindow(&late, &shown);
    EXPECT_TRUE(late.isVisible());
}

TEST(ViewBindings, FieldsButtonsAndPopUpsBothWays)
{
    TextField field;
    QLineEdit edit;
    // The text is set before the binding, which therefore finds a filled editor and a field
    // without a value.
    edit.setText(QStringLiteral("from the layout"));
    BindLineEdit(&edit, &field);
    // A field never set takes what the layout gives.
    EXPECT_EQ(field.text(), QStringLiteral("from the layout"));
    edit.show();
    // With everything selected the typing replaces the old text; otherwise the letters would be
    // added to it.
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("typed"));
    EXPECT_EQ(field.text(), QStringLiteral("typed"));
    field.setText(QStringLiteral("set by the controller"));
    EXPECT_EQ(edit.text(), QStringLiteral("set by the controller"));
    field.setEnabled(false);
    EXPECT_FALSE(edit.isEnabled());

    Button state;
    QCheckBox box;
    BindButton(&box, &state);
    box.show();
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_TRUE(state.state());
    // From here the controller side changes and the widget must follow, the reverse of the click
    // above.
    state.setState(false);
    EXPECT_FALSE(box.isChecked());
    state.setEnabled(false);
    EXPECT_FALSE(box.isEnabled());

    PopUpButton popUp;
    QComboBox combo;
    combo.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    BindComboBox(&combo, &popUp);
    EXPECT_EQ(popUp.itemTitles().size(), 3);
    popUp.selectItemAtIndex(2);
    EXPECT_EQ(combo.currentIndex(), 2);
    // The opposite direction: the user's choice in the combo box reaches the state.
    combo.setCurrentIndex(1);
    EXPECT_EQ(popUp.indexOfSelectedItem(), 1);
    // Valid indexes are 0 to 2. With 7 both sides end without a selection, which QComboBox
    // expresses as -1, and the earlier choice of 1 is not kept.
    popUp.selectItemAtIndex(7);
    EXPECT_EQ(popUp.indexOfSelectedItem(), -1);
    EXPECT_EQ(combo.currentIndex(), -1);
}

// An alert of several lines shows each on a line of its own, whatever the box's wrapping; a path or value
// with markup characters stays as written.
TEST(Alerts, EachLineOfAnAlertIsAParagraphOfItsOwn)
{
    const struct {
        QString info;
        QStringList paragraphs;
    } cases[] = {
        {QStringLiteral("/etc/zelvo/zelvo.conf:15: unknown key \"paralel\"\n/etc/zelvo/zelvo.conf:16: <b>&x"),
         {QStringLiteral("/etc/zelvo/zelvo.conf:15: unknown key \"paralel\""),
          QStringLiteral("/etc/zelvo/zelvo.conf:16: <b>&x")}},
        {QStringLiteral("One line only."), {QStringLiteral("One line only.")}},
    };
    for (const auto &c : cases) {
        QMessageBox box;
        MessageBoxAlertPresenter::Fill(box, AlertRecord{AlertStyle::Warning, QStringLiteral("Some settings were ignored"),
                                                        c.info, QStringLiteral("OK")});
        box.show();
        QApplication::processEvents();
        // This is the object name Qt gives the label of the informative text. The assertion guards
        // the uses of the pointer below.
        QLabel *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(label, nullptr);
        QTextDocument doc;
        // QLabel makes the same guess in its automatic text format, so the document is split into
        // the paragraphs a user would see.
        if (Qt::mightBeRichText(label->text()))
            doc.setHtml(label->text());
        else
            doc.setPlainText(label->text());
        QStringList shown;
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            // Empty blocks are only spacing and would upset the comparison with the expected
            // paragraphs.
            if (block.text().isEmpty())
                continue;
            shown << block.text();
            // Wrapped lines run together unless each warning is set apart from the next.
            if (c.paragraphs.size() > 1) {
                // One margin above or below is enough. A single-line alert has no neighbour, so it
                // is not asked for one.
                EXPECT_GT(block.blockFormat().topMargin() + block.blockFormat().bottomMargin(), 0)
                    << block.text().toStdString();
            }
        }
        // The text is compared after HTML has been interpreted, so "<b>&x" comes back unchanged
        // only if its markup characters were escaped.
        EXPECT_EQ(shown, c.paragraphs);
        EXPECT_EQ(box.text(), QStringLiteral("Some settings were ignored"));
    }
}
