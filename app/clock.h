#pragma once

#include "platform/owl/gadgets.h"
#include "platform/win32/types.h"

#include <cstdint>
#include <memory>
#include <string>

// Light timers served by one shared 100 ms system timer, and the status
// bar's clock.

class Timer {
public:
    Timer(win32::DWORD intervalMs, bool deleteAfterFiring);
    virtual ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    virtual void Fire(win32::DWORD time);

    bool IsEnabled() const { return (Flags & EnabledFlag) != 0; }
    void Enable(bool enable);

    // The shared timer's callback: fires every enabled timer that is due.
    static void TheTimerProc(win32::DWORD time);
    // Live timers and whether the shared timer is installed.
    static int LiveCount();
    static bool IsTimerProcInstalled();

    static constexpr unsigned short EnabledFlag = 1;
    static constexpr unsigned short DeleteFlag = 2;

private:
    static void StartTimerProc();
    static void StopTimerProc();

    Timer* Next = nullptr;
    win32::DWORD Start = 0;
    win32::DWORD Interval;
    unsigned short Flags;
};

class TClockGadget;

class TClockGadgetTimer : public Timer {
public:
    TClockGadgetTimer(win32::DWORD intervalMs, TClockGadget& gadget)
        : Timer(intervalMs, false), Gadget(gadget) {}
    void Fire(win32::DWORD time) override;

private:
    TClockGadget& Gadget;
};

class OneShotMessageTimer : public Timer {
public:
    OneShotMessageTimer(win32::DWORD intervalMs, win32::HWND window, win32::UINT message,
                        win32::WPARAM wParam, win32::LPARAM lParam)
        : Timer(intervalMs, true),
          Window(window),
          Message(message),
          WParam(wParam),
          LParam(lParam) {}
    void Fire(win32::DWORD time) override;

private:
    win32::HWND Window;
    win32::UINT Message;
    win32::WPARAM WParam;
    win32::LPARAM LParam;
};

// The time as the user's clock settings write it; null when hour or minute
// is negative, the buffer is null or size is below 1. second -1 leaves the
// seconds out.
char* FormatClockTime(int hour, int minute, int second, char* buffer, int size);
// Forgets the clock settings read by the first call (tests).
void ResetClockFormat();

class TClockGadget : public owl::TTextGadget {
public:
    TClockGadget(owl::TBorderStyle border, bool showSeconds);
    ~TClockGadget() override;

    void Refresh();
    bool IsTimerEnabled() const;
    void EnableTimer(bool enable);

private:
    std::unique_ptr<TClockGadgetTimer> ClockTimer;
    // The second (or minute) the field shows.
    std::uint64_t ShownTime = ~std::uint64_t(0);
};
