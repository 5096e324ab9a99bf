/*
 * Shared helpers that the dialog tables use to make controls and to append the OK, Cancel and Help
 * buttons. Control fills one control record from its arguments. AddButtonRow and AddButtonColumn
 * both feed AddButtons, which places the three buttons at a start point plus a fixed step. Call
 * them after d.W is set, because the row centres on it; the buttons land after the dialog's other
 * controls.
 */
#include "resources/dialog_builder.h"

#include "platform/win32/messages.h"

namespace resources {

namespace {

constexpr int ButtonW = 50;
constexpr int ButtonH = 14;

void AddButtons(owl::TDialogResource& d, int x, int y, int dx, int dy) {
    using owl::TControlKind;
    // OK's WS_GROUP closes any radio group opened by the controls before it.
    d.Controls.push_back(Control(1, TControlKind::PushButton, "&OK", x, y, ButtonW, ButtonH,
                                 win32::BS_DEFPUSHBUTTON | win32::WS_GROUP | win32::WS_TABSTOP));
    d.Controls.push_back(Control(2, TControlKind::PushButton, "&Cancel", x + dx, y + dy, ButtonW,
                                 ButtonH, win32::WS_TABSTOP));
    d.Controls.push_back(Control(9, TControlKind::PushButton, "&Help", x + 2 * dx, y + 2 * dy,
                                 ButtonW, ButtonH, win32::WS_TABSTOP));
}

}  // namespace

owl::TControlResource Control(int id, owl::TControlKind kind, const char* text, int x, int y, int w,
                              int h, win32::DWORD style, bool visible) {
    owl::TControlResource c;
    c.Id = id;
    c.Kind = kind;
    c.Text = text;
    c.X = x;
    c.Y = y;
    c.W = w;
    c.H = h;
    c.Style = style;
    c.Visible = visible;
    return c;
}

void AddButtonRow(owl::TDialogResource& d, int y) {
    const int gap = 12;
    // For width 240: (240 - 150 - 24) / 2 = 33, so the buttons start at 33, 95 and 157. A dialog
    // narrower than 174 units gives a negative x.
    AddButtons(d, (d.W - 3 * ButtonW - 2 * gap) / 2, y, ButtonW + gap, 0);
}

void AddButtonColumn(owl::TDialogResource& d, int x, int y) {
    // The column steps 18 down per button, 4 more than the button height.
    AddButtons(d, x, y, 0, 18);
}

}  // namespace resources
