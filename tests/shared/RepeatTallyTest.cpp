#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "RepeatTally.h"

// A flood of one key costs one line at its start and one a window after, with the count of what it
// covers; every event is counted once; quiet keys are forgotten; distinct keys beyond the bound share one.
TEST(RepeatTally, OneLineAWindowPerKeyWithItsCount)
{
    RepeatTally tally(60000, 3);
    struct Step
    {
        qint64 at;
        uint64_t key;
        bool line;
        uint64_t count;
    } steps[] = {
        {0, 7, true, 1},       // the first refusal at once
        {10, 7, false, 0},     // then counted
        {59999, 7, false, 0},
        {5, 8, true, 1},       // another key has a window of its own
        {60000, 7, true, 3},   // the window of 7 is over: the two held back and this one
        {60001, 7, false, 0},
        {20, 9, true, 1},      // a third key fills the bound
        {30, 10, true, 1},     // beyond it, keys share kOthers
        {40, 11, false, 0},
    };
    uint64_t noted = 0;
    for (const Step &s : steps) {
        uint64_t count = 99;
        EXPECT_EQ(tally.note(s.key, s.at, &count), s.line) << s.at << " " << s.key;
        EXPECT_EQ(count, s.count) << s.at << " " << s.key;
        noted += count;
    }
    // What takeDue reports after the windows is what note held back: the totals add up.
    const std::vector<std::pair<uint64_t, uint64_t>> due = tally.takeDue(120001);
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {{7, 1}, {RepeatTally::kOthers, 1}};
    EXPECT_EQ(due, expected);
    for (const auto &d : due)
        noted += d.second;
    EXPECT_EQ(noted, uint64_t(std::size(steps)));
    // Quiet for another window: all forgotten, and a key's next event is reported at once.
    EXPECT_TRUE(tally.takeDue(240002).empty());
    EXPECT_EQ(tally.size(), 0u);
    EXPECT_EQ(tally.nextDueMs(), -1);
    uint64_t count = 0;
    EXPECT_TRUE(tally.note(7, 240003, &count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(tally.nextDueMs(), 300003);
}
