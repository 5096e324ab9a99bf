#pragma once

#include "platform/owl/window.h"
#include "platform/win32/window.h"

#include <initializer_list>

namespace testsupport {

// F1 with the focus on control `id` of an open dialog: the help request the
// dialog gets.
inline void PressF1(owl::TWindow& dialog, int id) {
    win32::HELPINFO info;
    info.iCtrlId = id;
    dialog.SendMessage(win32::WM_HELP, 0, win32::LPARAM(&info));
}

inline void PressF1(owl::TWindow& dialog, std::initializer_list<int> ids) {
    for (int id : ids)
        PressF1(dialog, id);
}

}  // namespace testsupport
