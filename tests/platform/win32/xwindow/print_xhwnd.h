#pragma once

#include "platform/win32/xwindow/xwindow.h"

#include <ostream>

namespace win32 {

// Readable handles in test failures.
inline void PrintTo(XHWND window, std::ostream* os) {
    *os << "XHWND{0x" << std::hex << window.Window << std::dec << "}";
}

}  // namespace win32
