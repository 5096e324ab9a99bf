#pragma once

#include <chrono>
#include <functional>

// The search, close request and short wait that both close kinds share.

// How long a closed window gets to go: this many searches, each followed by
// a nap.
inline constexpr int CloseWaitAttempts = 15;
inline constexpr std::chrono::milliseconds CloseWaitNap{100};

// One window to close. Find searches anew and remembers what it found.
class TCloseTarget {
public:
    virtual ~TCloseTarget() = default;
    virtual bool Find() = 0;
    // The close request to the window Find last found; false when it failed.
    virtual bool PostClose() = 0;
};

// Finds the window, asks it to close and waits until a search no longer
// finds it, for at most CloseWaitAttempts naps.
void CloseAndWait(TCloseTarget& target, const std::function<void()>& nap);

// What a Close Program action with neither title nor class name reports
// instead of closing the first window it could find.
inline constexpr const char* NoWindowGivenText = "No window title or class name given...";

// A nap of CloseWaitNap (the thread keeps no messages moving meanwhile).
void CloseNap();
