// The update window's pacing of layout and painting: a stream of changes paints and lays out once per
// interval with the latest state; a change after a quiet interval shows at once; values change at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressBar>
#include <QVBoxLayout>

#include "Clock.h"
#include "PaintPacer.h"

namespace {
// A label that notes what it showed each time it was painted.
class PaintedLabel : public QLabel
{
public:
    using QLabel::QLabel;
    QStringList painted;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        painted.append(text());
        QLabel::paintEvent(event);
    }
};
}

TEST(PaintPacer, AStreamOfChangesPaintsAndLaysOutOncePerIntervalWithTheLatestState)
{
    ManualClock clock(5000);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *label = new PaintedLabel(QStringLiteral("file 0"));
    auto *bar = new QProgressBar;
    bar->setRange(0, 100);
    // The label as wide as its text asks.
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(bar);
    layout->addStretch();
    window.resize(400, 200);
    PaintPacer pacer(&window);
    window.show();
    QApplication::processEvents();
    ASSERT_FALSE(label->painted.isEmpty());

    // After a quiet interval the first change paints on the next pass.
    clock.advance(2 * PaintPacer::kIntervalMs);
    QApplication::processEvents();
    label->painted.clear();
    label->setText(QStringLiteral("file 1"));
    QApplication::processEvents();
    EXPECT_EQ(label->painted, QStringList{QStringLiteral("file 1")});
    const int narrow = label->width();

    // The next changes within the interval wait, however often the event loop runs; the values are set at
    // once. A bar's synchronous repaint waits too.
    label->painted.clear();
    const int deferredBefore = pacer.deferredPasses();
    QString longest;
    for (int i = 2; i < 40; ++i) {
        longest = QStringLiteral("file %1 of a much longer name than the first").arg(i);
        label->setText(longest);
        bar->setValue(i);
        QApplication::processEvents();
        EXPECT_EQ(label->text(), longest);
        EXPECT_EQ(bar->value(), i);
    }
    EXPECT_TRUE(label->painted.isEmpty()) << qPrintable(label->painted.join(QLatin1Char('|')));
    // The label's new size is not laid out yet either.
    EXPECT_EQ(label->width(), narrow);
    EXPECT_GT(label->sizeHint().width(), narrow);

    // At the interval's end: one layout with the new size and one paint of the last text.
    clock.advance(PaintPacer::kIntervalMs - 1);
    QApplication::processEvents();
    EXPECT_TRUE(label->painted.isEmpty());
    clock.advance(1);
    QApplication::processEvents();
    EXPECT_EQ(label->painted, QStringList{longest});
    EXPECT_EQ(label->width(), label->sizeHint().width());
    EXPECT_EQ(pacer.deferredPasses(), deferredBefore + 1);

    // Quiet again: nothing more is painted or due.
    label->painted.clear();
    clock.advance(10 * PaintPacer::kIntervalMs);
    QApplication::processEvents();
    EXPECT_TRUE(label->painted.isEmpty());
    EXPECT_EQ(pacer.deferredPasses(), deferredBefore + 1);
}

TEST(PaintPacer, OutsideARunEveryChangePaintsOnTheNextPass)
{
    ManualClock clock(5000);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *label = new PaintedLabel(QStringLiteral("row 0"));
    layout->addWidget(label);
    window.resize(300, 100);
    bool running = false;
    PaintPacer pacer(&window, [&running] { return running; });
    window.show();
    QApplication::processEvents();

    // The user's changes (a scroll, a text typed) paint at the screen's pace, not the run's.
    for (int i = 1; i < 5; ++i) {
        label->painted.clear();
        label->setText(QStringLiteral("row %1").arg(i));
        QApplication::processEvents();
        EXPECT_EQ(label->painted, QStringList{label->text()});
    }
    EXPECT_EQ(pacer.deferredPasses(), 0);

    // In a run the second change of an interval waits; the run's end lets the held pass go on time.
    running = true;
    clock.advance(2 * PaintPacer::kIntervalMs);
    label->setText(QStringLiteral("file 1"));
    QApplication::processEvents();
    label->painted.clear();
    label->setText(QStringLiteral("file 2"));
    QApplication::processEvents();
    EXPECT_TRUE(label->painted.isEmpty());
    running = false;
    clock.advance(PaintPacer::kIntervalMs);
    QApplication::processEvents();
    EXPECT_EQ(label->painted, QStringList{QStringLiteral("file 2")});
    EXPECT_EQ(pacer.deferredPasses(), 1);
}
