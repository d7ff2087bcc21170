// How posix.cpp and windows.cpp let a kill through only between two writes to the standard streams: the
// count of writes under way, and -1 once the program is ending, after which no write starts.
#pragma once

#include <atomic>

namespace morva::platform::between_writes {

inline std::atomic<int> writes_under_way{0};
inline std::atomic<int> pending_kill{0};  // a kill that came during a write

// Before a write: false once the program is ending.
inline bool begin() {
    int count = writes_under_way.load();
    do {
        if (count < 0) return false;
    } while (!writes_under_way.compare_exchange_weak(count, count + 1));
    return true;
}

// True when no write is under way, and from now on none starts: the program may end.
inline bool claim_end() {
    int idle = 0;
    return writes_under_way.compare_exchange_strong(idle, -1) || idle < 0;
}

// After a write: the kill that came during it once the program may end, or 0. The kill is stored before its
// claim_end() and read after the count drops, so one of the two sees the other.
inline int end() {
    writes_under_way.fetch_sub(1);
    const int kill = pending_kill.load();
    return kill != 0 && claim_end() ? kill : 0;
}

}  // namespace morva::platform::between_writes
