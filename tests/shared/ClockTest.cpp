#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <utility>
#include <vector>

#include "Clock.h"

// Timers on a manual clock fire at their own instants, in order of due time and then of starting,
// repeating ones keep their rhythm, and queued calls made by one run before the next timer fires.
TEST(Clock, ManualTimersFireInOrderAtTheirInstants)
{
    ManualClock clock(1000);
    std::vector<std::pair<const char *, qint64>> fired;
    Timer late, early, tie, repeating, stopped;
    late.setSingleShot(true);
    early.setSingleShot(true);
    tie.setSingleShot(true);
    stopped.setSingleShot(true);
    QObject::connect(&late, &Timer::timeout, [&] { fired.emplace_back("late", clock.now()); });
    QObject::connect(&early, &Timer::timeout, [&] {
        fired.emplace_back("early", clock.now());
        QTimer::singleShot(0, [&] { fired.emplace_back("queued", clock.now()); });
    });
    QObject::connect(&tie, &Timer::timeout, [&] { fired.emplace_back("tie", clock.now()); });
    QObject::connect(&repeating, &Timer::timeout, [&] { fired.emplace_back("tick", clock.now()); });
    QObject::connect(&stopped, &Timer::timeout, [&] { fired.emplace_back("stopped", clock.now()); });
    late.start(300);
    early.start(100);
    tie.start(300);
    repeating.start(250);
    stopped.start(50);
    stopped.stop();
    EXPECT_EQ(ClockNowMs(), 1000);
    EXPECT_EQ(late.remainingTime(), 300);
    EXPECT_EQ(clock.nextDue(), 1100);

    clock.advance(99);
    EXPECT_TRUE(fired.empty());
    clock.advance(451);
    const std::vector<std::pair<const char *, qint64>> expected = {
        {"early", 1100}, {"queued", 1100}, {"tick", 1250}, {"late", 1300}, {"tie", 1300}, {"tick", 1500}};
    ASSERT_EQ(fired.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_STREQ(fired[i].first, expected[i].first) << i;
        EXPECT_EQ(fired[i].second, expected[i].second) << i;
    }
    EXPECT_EQ(clock.now(), 1550);
    EXPECT_FALSE(late.isActive());
    EXPECT_TRUE(repeating.isActive());
    EXPECT_EQ(repeating.remainingTime(), 200);
}

// A timer started while no manual clock is installed runs on Qt's timers; one destroyed while waiting
// leaves the manual clock's list.
TEST(Clock, RealTimersAndDestroyedTimers)
{
    {
        ManualClock clock;
        auto *gone = new Timer;
        gone->start(10);
        delete gone;
        EXPECT_EQ(clock.nextDue(), -1);
        clock.advance(100);
    }
    EXPECT_EQ(ManualClock::installed(), nullptr);
    Timer real;
    real.setSingleShot(true);
    bool fired = false;
    QObject::connect(&real, &Timer::timeout, [&] { fired = true; });
    real.start(0);
    EXPECT_TRUE(real.isActive());
    for (int i = 0; i < 100 && !fired; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(fired);
}
