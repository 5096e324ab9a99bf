#pragma once

#include <cstdint>

// The scalar types of the platform the system was designed on, as its code
// uses them. Window handles are small numbers handed out by the window layer.
namespace win32 {

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HWND = std::uintptr_t;
using UINT_PTR = std::uintptr_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Time-outs in milliseconds; INFINITE waits without a bound.
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;

constexpr WORD LOWORD(std::uintptr_t value) {
    return WORD(value & 0xFFFF);
}
constexpr WORD HIWORD(std::uintptr_t value) {
    return WORD((value >> 16) & 0xFFFF);
}
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return WPARAM(low) | (WPARAM(high) << 16);
}
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return LPARAM(DWORD(low) | (DWORD(high) << 16));
}

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

// What a WM_HELP message carries (its lParam points at one).
struct HELPINFO {
    UINT cbSize = sizeof(HELPINFO);
    int iContextType = 1;  // HELPINFO_WINDOW
    int iCtrlId = 0;
    HWND hItemHandle = 0;
    DWORD dwContextId = 0;
    POINT MousePos;
};

}  // namespace win32
