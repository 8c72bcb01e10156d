// Counts repeats of an event per key (a user, a source address), so that a flood of them costs one log
// line a window with its count instead of a line each. The caller passes the time, which keeps the class
// free of clocks and threads; it is not locked.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class RepeatTally
{
public:
    // Keys beyond maxKeys share the key kOthers, so that a flood of distinct keys stays bounded too.
    static constexpr uint64_t kOthers = UINT64_MAX;

    explicit RepeatTally(qint64 windowMs = 60000, size_t maxKeys = 4096);

    // Notes one event of key at nowMs. True when a line is due now (the key's first event of a window);
    // *count is then the number of events the line reports, this one included.
    bool note(uint64_t key, qint64 nowMs, uint64_t *count);
    // The keys whose window has ended with events not reported yet, with their counts; each starts a new
    // window. Keys that stayed quiet for a whole window are forgotten.
    std::vector<std::pair<uint64_t, uint64_t>> takeDue(qint64 nowMs);
    // When takeDue next has something to report or forget; -1 when nothing is kept.
    qint64 nextDueMs() const;
    size_t size() const { return mEntries.size(); }

private:
    struct Entry
    {
        qint64 windowStartMs = 0;
        uint64_t pending = 0;
    };
    qint64 mWindowMs;
    size_t mMaxKeys;
    std::unordered_map<uint64_t, Entry> mEntries;
};
