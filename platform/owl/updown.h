#pragma once

#include "platform/owl/control.h"
#include "platform/win32/types.h"

namespace win32 {

constexpr UINT WM_NOTIFY = 0x004E;

// What a WM_NOTIFY message carries first (its lParam points at one).
struct NMHDR {
    HWND hwndFrom = 0;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

// Up-down styles.
constexpr DWORD UDS_WRAP = 0x0001;
constexpr DWORD UDS_SETBUDDYINT = 0x0002;
constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
constexpr DWORD UDS_ALIGNLEFT = 0x0008;
constexpr DWORD UDS_AUTOBUDDY = 0x0010;
constexpr DWORD UDS_ARROWKEYS = 0x0020;
constexpr DWORD UDS_NOTHOUSANDS = 0x0080;

// Sent before every step; a handler that returns non-zero refuses the step,
// and one that changes iDelta changes it.
constexpr UINT UDN_FIRST = 0U - 721U;
constexpr UINT UDN_DELTAPOS = UDN_FIRST - 1;

struct NMUPDOWN {
    NMHDR hdr;
    int iPos = 0;
    int iDelta = 0;
};

}  // namespace win32

namespace owl {

// The up-down control (msctls_updown32): two arrows that step a position
// within a range, shown in a buddy window's text (UDS_SETBUDDYINT). The buddy
// is a control of its own and keeps its id; UDS_AUTOBUDDY takes the control
// before the up-down in the dialog template, UDS_ALIGNRIGHT moves the arrows
// into the buddy's right edge, UDS_ARROWKEYS lets the buddy's Up and Down keys
// step, and UDS_WRAP wraps at the ends of the range.
class TUpDown : public TControl {
public:
    TUpDown(TWindow* parent, int id, int x, int y, int w, int h, TWindow* buddy = nullptr,
            TModule* module = nullptr);
    TUpDown(TWindow* parent, int resourceId, TWindow* buddy = nullptr, TModule* module = nullptr);
    ~TUpDown() override;

    void SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    // The position; with UDS_SETBUDDYINT read from the buddy's text.
    int GetPos() const;
    // Sets the position (limited to the range); returns the previous one.
    int SetPos(int pos);
    win32::HWND GetBuddy() const { return Buddy; }
    win32::HWND SetBuddy(win32::HWND buddy);
    void SetStyle(win32::DWORD style) { ControlStyle = style; }
    win32::DWORD GetStyle() const { return ControlStyle; }

    // One step as a click on an arrow gives it (+1 up, -1 down): asks the
    // parent with UDN_DELTAPOS, then moves. False when the step was refused.
    bool Step(int delta);

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
    void SetupControl() override;

private:
    void AttachBuddy();
    void ShowPosInBuddy();

    TWindow* BuddyObject = nullptr;
    win32::HWND Buddy = 0;
    int Lower = 0;
    int Upper = 100;
    int Pos = 0;
    class TKeyFilter;
    TKeyFilter* KeyFilter = nullptr;
};

}  // namespace owl
