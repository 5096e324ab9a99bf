#pragma once

#include "platform/owl/resource.h"
#include "platform/win32/messages.h"
#include "platform/win32/types.h"

// What every dialog table is written with.
namespace resources {

// The plain edit field and check box of the simpler dialogs.
constexpr win32::DWORD EditStyle = win32::ES_AUTOHSCROLL | win32::WS_TABSTOP;
constexpr win32::DWORD CheckStyle = win32::BS_AUTOCHECKBOX | win32::WS_TABSTOP;

// One control; positions and sizes in dialog units.
owl::TControlResource Control(int id, owl::TControlKind kind, const char* text, int x, int y, int w,
                              int h, win32::DWORD style = 0, bool visible = true);

// The OK, Cancel and Help buttons (ids 1, 2, 9; 50 x 14, OK the default):
// in a row centred across the dialog at `y`, or in a column at `x` from `y`.
void AddButtonRow(owl::TDialogResource& d, int y);
void AddButtonColumn(owl::TDialogResource& d, int x, int y);

}  // namespace resources
