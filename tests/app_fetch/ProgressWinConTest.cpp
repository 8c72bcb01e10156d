/*
 * Exercises the progress window controller through its public calls: how the maximum drives the
 * indicator, what showWith resets, and how cancel and close treat the delegate. The tests compare
 * indicator snapshots and count signals and delegate calls.
 */
#include <gtest/gtest.h>


#include "ProgressWinCon.h"

namespace {
// Snapshot of the indicator, so one EXPECT_EQ checks the four properties together and catches an
// unintended change in any of them.
struct IndicatorState
{
    double max;
    double value;
    bool indeterminate;
    bool animating;
    bool operator==(const IndicatorState &) const = default;
};

IndicatorState StateOf(const ProgressWinCon &w)
{
    return {w.indicator()->maxValue(), w.indicator()->doubleValue(), w.indicator()->isIndeterminate(),
            w.indicator()->isAnimating()};
}

// Counts cancel calls. The controller gets it as a plain QObject, so cancel must be invokable
// through the meta-object; Q_OBJECT in a source file is why the .moc is included at the end.
class CancelReceiver : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    Q_INVOKABLE void cancel() { ++calls; }
};
}

TEST(ProgressWinCon, SetMaxValueSwitchesBetweenIndeterminateAndDeterminate)
{
    ProgressWinCon w;
    EXPECT_EQ(progressWinCon, &w);
    EXPECT_FALSE(w.isVisible());

    // A new window shown with maximum 0 keeps the state it came with.
    const IndicatorState initial = StateOf(w);
    w.showWith(QStringLiteral("Checking"), 0);
    EXPECT_EQ(StateOf(w), initial);

    w.setMaxValue(250);
    EXPECT_EQ(StateOf(w), (IndicatorState{250, 0, false, false}));
    w.setMaxValue(0);
    // Going from 250 to 0 turns the indicator indeterminate and starts its animation; the next
    // positive maximum undoes both.
    EXPECT_EQ(StateOf(w), (IndicatorState{0, 0, true, true}));
    w.setMaxValue(40);
    EXPECT_EQ(StateOf(w), (IndicatorState{40, 0, false, false}));

    // Owners set the indicator directly; the same maximum through setMaxValue then changes nothing.
    w.indicator()->setMaxValue(999);
    w.indicator()->setIndeterminate(true);
    // The controller compares with the maximum it was last given, 40, not with the indicator's
    // 999. The call is therefore a no-op and the direct changes survive.
    w.setMaxValue(40);
    EXPECT_EQ(StateOf(w), (IndicatorState{999, 0, true, false}));
    EXPECT_EQ(w.maxValue(), 40);
}

TEST(ProgressWinCon, ShowWithResetsTextsAndCancelledButShowsOnce)
{
    ProgressWinCon w;
    int shown = 0;
    int state = 0;
    QObject::connect(&w, &ProgressWinCon::showRequested, [&] { ++shown; });
    QObject::connect(&w, &ProgressWinCon::stateChanged, [&] { ++state; });
    w.showWith(QStringLiteral("Downloading databases..."), 10);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isWindowLoaded());
    // The number of stateChanged signals is left open; at least one must come.
    EXPECT_GT(state, 0);
    EXPECT_EQ(w.label()->stringValue(), QStringLiteral("Downloading databases..."));

    // Fill the texts and the value first, so that the reset by the second showWith can be seen.
    w.label2()->setText(QStringLiteral("Bible"));
    w.sourceLbl()->setText(QStringLiteral("from volunteer server"));
    w.indicator()->setDoubleValue(7);
    CancelReceiver receiver;
    w.setDelegate(&receiver);
    w.cancel();
    EXPECT_TRUE(w.cancelled());
    EXPECT_EQ(receiver.calls, 1);

    // Shown again while visible: texts and value reset, cancelled cleared, not shown a second time.
    w.showWith(QStringLiteral("Checking files"), 10);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.label()->stringValue(), QStringLiteral("Checking files"));
    EXPECT_TRUE(w.label2()->stringValue().isEmpty());
    EXPECT_TRUE(w.sourceLbl()->stringValue().isEmpty());
    EXPECT_EQ(w.indicator()->doubleValue(), 0);
    EXPECT_FALSE(w.cancelled());
}

TEST(ProgressWinCon, CancelledOutlivesClosingAndClosingDropsTheDelegate)
{
    ProgressWinCon w;
    CancelReceiver receiver;
    w.showWith(QStringLiteral("Checking"), 5);
    w.setDelegate(&receiver);
    w.cancel();
    w.close();
    EXPECT_FALSE(w.isVisible());
    // The flag stays set after close, so an owner can still ask whether the user cancelled; the
    // next showWith clears it.
    EXPECT_TRUE(w.cancelled());
    EXPECT_EQ(w.delegate(), nullptr);
    // The delegate is gone after close, so this cancel reaches nobody and the count stays at 1.
    w.cancel();
    EXPECT_EQ(receiver.calls, 1);
    w.showWith(QStringLiteral("Again"), 5);
    EXPECT_FALSE(w.cancelled());
    EXPECT_TRUE(w.isVisible());
}

#include "ProgressWinConTest.moc"
