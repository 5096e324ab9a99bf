/*
 * Keeps light timers in one linked list served by a single shared 100 ms system timer. That timer
 * is started by the first Timer constructed and stopped when the last one is destroyed. On each
 * tick TheTimerProc walks the list and fires every enabled timer that is due; Fire resets the
 * timer's start and deletes one-shot timers. FormatClockTime reads the user's clock settings once
 * into ClockFormat and builds the time text by hand. TClockGadget owns a timer that calls Refresh,
 * which redraws only when the shown second or minute has changed.
 */
#include "app/clock.h"

#include "platform/bcl/time.h"
#include "platform/owl/appservices.h"
#include "platform/win32/window.h"

#include <cstring>

namespace {

// Head of the live-timer list; new timers are pushed at the front.
Timer* TimerList = nullptr;
int TimerCount = 0;
win32::UINT_PTR TimerProcId = 0;
bool TimerProcInstalled = false;

struct TClockFormat {
    bool Loaded = false;
    bool TwelveHour = true;
    bool LeadingZero = false;
    // The separator holds at most 2 characters and the am/pm texts at most 4; CopyProfile cuts
    // longer settings to fit.
    char Separator[3] = ":";
    char Morning[5] = "am";
    char Afternoon[5] = "pm";
} ClockFormat;

void CopyProfile(const char* key, const char* def, char* out, std::size_t size) {
    std::string value = owl::GetClockProfileString(key, def);
    std::strncpy(out, value.c_str(), size - 1);
    out[size - 1] = 0;
}

// A non-negative number in decimal, at least `digits` wide with leading
// zeros; room for it is the caller's (at most 10 digits).
char* AppendNumber(char* out, int value, int digits) {
    // Digits are collected lowest first and then written out reversed. For example, value 7 with
    // digits 2 gives "07", and value 0 still writes "0".
    char reversed[10];
    int count = 0;
    do {
        reversed[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (; digits > count; --digits)
        *out++ = '0';
    while (count > 0)
        *out++ = reversed[--count];
    return out;
}

char* AppendText(char* out, const char* text) {
    while (*text)
        *out++ = *text++;
    return out;
}

}  // namespace

Timer::Timer(win32::DWORD intervalMs, bool deleteAfterFiring)
    : Interval(intervalMs), Flags(EnabledFlag | (deleteAfterFiring ? DeleteFlag : 0)) {
    Next = TimerList;
    TimerList = this;
    if (++TimerCount == 1)
        StartTimerProc();
}

Timer::~Timer() {
    // Walks the links themselves, so unlinking the head needs no special case.
    for (Timer** p = &TimerList; *p; p = &(*p)->Next) {
        if (*p == this) {
            *p = Next;
            break;
        }
    }
    if (--TimerCount == 0)
        StopTimerProc();
}

void Timer::Enable(bool enable) {
    if (enable)
        Flags |= EnabledFlag;
    else
        Flags &= ~EnabledFlag;
}

void Timer::Fire(win32::DWORD time) {
    // The next firing is due Interval after this one; delete comes last, so no member is touched
    // after it.
    Start = time;
    if (Flags & DeleteFlag)
        delete this;
}

void Timer::TheTimerProc(win32::DWORD time) {
    for (Timer* t = TimerList; t;) {
        Timer* next = t->Next;  // a timer may delete itself while firing
        // A timer whose Start is still 0 is due as soon as time reaches Interval. With Start 1000
        // and Interval 900, it fires on the first tick at or after 1900.
        if ((t->Flags & EnabledFlag) && win32::DWORD(t->Start + t->Interval) <= time)
            t->Fire(time);
        t = next;
    }
}

int Timer::LiveCount() {
    return TimerCount;
}
bool Timer::IsTimerProcInstalled() {
    return TimerProcInstalled;
}

void Timer::StartTimerProc() {
    TimerProcId = owl::SetSystemTimer(100, &Timer::TheTimerProc);
    TimerProcInstalled = true;
}

void Timer::StopTimerProc() {
    owl::KillSystemTimer(TimerProcId);
    TimerProcId = 0;
    TimerProcInstalled = false;
}

void TClockGadgetTimer::Fire(win32::DWORD time) {
    Gadget.Refresh();
    Timer::Fire(time);
}

void OneShotMessageTimer::Fire(win32::DWORD time) {
    win32::SendMessage(Window, Message, WParam, LParam);
    Timer::Fire(time);
}

void ResetClockFormat() {
    ClockFormat = TClockFormat();
}

char* FormatClockTime(int hour, int minute, int second, char* buffer, int size) {
    if (hour < 0 || minute < 0 || !buffer || size < 1)
        return nullptr;
    if (!ClockFormat.Loaded) {
        ClockFormat.Loaded = true;
        // An iTime setting starting with "0" selects the twelve-hour clock, and iTLZero "1" pads
        // hours below 10.
        ClockFormat.TwelveHour = owl::GetClockProfileString("iTime", "0").substr(0, 1) == "0";
        ClockFormat.LeadingZero = owl::GetClockProfileString("iTLZero", "0").substr(0, 1) == "1";
        CopyProfile("sTime", ":", ClockFormat.Separator, sizeof ClockFormat.Separator);
        CopyProfile("s1159", "am", ClockFormat.Morning, sizeof ClockFormat.Morning);
        CopyProfile("s2359", "pm", ClockFormat.Afternoon, sizeof ClockFormat.Afternoon);
    }
    bool afternoon = false;
    // For example, 15:05:09 on a twelve-hour clock with ":" becomes "3:05:09 pm", while hour 12
    // stays 12 with the afternoon text.
    if (ClockFormat.TwelveHour && hour >= 12) {
        afternoon = true;
        if (hour > 12)
            hour -= 12;
    }
    // Formatted by hand: the clock calls this every second, and a printf
    // costs more than the rest of its second together.
    char text[64];
    char* end = text;
    if (ClockFormat.LeadingZero && hour < 10)
        *end++ = '0';
    end = AppendNumber(end, hour, 1);
    end = AppendText(end, ClockFormat.Separator);
    end = AppendNumber(end, minute, 2);
    if (second >= 0) {
        end = AppendText(end, ClockFormat.Separator);
        end = AppendNumber(end, second, 2);
    }
    if (ClockFormat.TwelveHour) {
        *end++ = ' ';
        end = AppendText(end, afternoon ? ClockFormat.Afternoon : ClockFormat.Morning);
    }
    *end = 0;
    // The result is cut to size - 1 characters and always terminated.
    std::strncpy(buffer, text, std::size_t(size));
    buffer[size - 1] = 0;
    return buffer;
}

TClockGadget::TClockGadget(owl::TBorderStyle border, bool showSeconds)
    : owl::TTextGadget(32, border, owl::TTextGadget::Center, showSeconds ? 10 : 7) {
    // The timer is made after the text width is chosen; Refresh tells seconds mode apart by that
    // width of 10.
    ClockTimer = std::make_unique<TClockGadgetTimer>(showSeconds ? 900 : 10000, *this);
    KeepSize();
    Refresh();
}

TClockGadget::~TClockGadget() {
    // Destroying the timer first takes it off the list before the gadget's other members go.
    ClockTimer.reset();
}

void TClockGadget::Refresh() {
    bcl::TTime now;
    const bool seconds = GetNumChars() == 10;
    // Most refreshes find the time shown: nothing to format or draw then.
    const bcl::ClockTy shown = seconds ? now.Seconds() : now.Seconds() / 60;
    if (shown == ShownTime)
        return;
    char text[20];
    if (!FormatClockTime(now.Hour(), now.Minute(), seconds ? now.Second() : -1, text,
                         sizeof text))
        return;
    ShownTime = shown;
    // Repaints what changed.
    SetText(text);
}

bool TClockGadget::IsTimerEnabled() const {
    return ClockTimer->IsEnabled();
}
void TClockGadget::EnableTimer(bool enable) {
    ClockTimer->Enable(enable);
}
