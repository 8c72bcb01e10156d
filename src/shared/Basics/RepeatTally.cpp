/*
 * Keeps a window start and a count of unreported events for each key. note reports a key's first
 * event at once, holds back repeats within the window, and reports them with the next event after
 * it; takeDue reports the held counts when no such event comes, and drops idle keys.
 */
#include "RepeatTally.h"

#include <algorithm>
#include <tuple>

RepeatTally::RepeatTally(qint64 windowMs, size_t maxKeys) : mWindowMs(std::max<qint64>(windowMs, 1)), mMaxKeys(maxKeys)
{
}

bool RepeatTally::note(uint64_t key, qint64 nowMs, uint64_t *count)
{
    auto it = mEntries.find(key);
    if (it == mEntries.end()) {
        // Only new keys meet the limit. kOthers may itself be added here, so the map can reach
        // maxKeys + 1 entries.
        if (mEntries.size() >= mMaxKeys)
            key = kOthers;
        bool fresh = false;
        std::tie(it, fresh) = mEntries.try_emplace(key);
        if (fresh) {
            // A key's first event is reported at once.
            it->second.windowStartMs = nowMs;
            *count = 1;
            return true;
        }
    }
    Entry &e = it->second;
    // With a 60000 ms window, events at 0, 10, 20 and 60000 give a count of 1, no line, no line,
    // then 3.
    if (nowMs - e.windowStartMs >= mWindowMs) {
        *count = e.pending + 1;
        e.pending = 0;
        e.windowStartMs = nowMs;
        return true;
    }
    ++e.pending;
    *count = 0;
    return false;
}

std::vector<std::pair<uint64_t, uint64_t>> RepeatTally::takeDue(qint64 nowMs)
{
    std::vector<std::pair<uint64_t, uint64_t>> due;
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        Entry &e = it->second;
        if (nowMs - e.windowStartMs < mWindowMs) {
            ++it;
            continue;
        }
        if (e.pending == 0) {
            it = mEntries.erase(it);
            continue;
        }
        due.emplace_back(it->first, e.pending);
        e.pending = 0;
        e.windowStartMs = nowMs;
        ++it;
    }
    // The map has no fixed order; sorting by key makes the result repeatable.
    std::sort(due.begin(), due.end());
    return due;
}

qint64 RepeatTally::nextDueMs() const
{
    qint64 next = -1;
    for (const auto &[key, e] : mEntries)
        if (next < 0 || e.windowStartMs + mWindowMs < next)
            next = e.windowStartMs + mWindowMs;
    return next;
}
