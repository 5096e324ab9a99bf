/*
 * Provides port-field helpers and a base dialog that subclasses use for their port settings.
 * IsPortText, AcceptPortField and StoredPortOf check typed text and convert it to the stored
 * 16-bit form. TPortDialog binds a default-port box and a port edit, and it refuses spin steps
 * outside 1 to 255. Subclasses call LoadPort first, SetupPort from SetupWindow, and AcceptPort
 * then StoredPort on OK.
 */
#include "dialogs/port_dialog.h"

#include "platform/owl/control.h"
#include "platform/owl/dialog.h"
#include "platform/owl/updown.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"

#include <string>

bool IsPortText(const std::string& text) {
    // The size check runs before stol, so stol only sees up to five digits and cannot overflow.
    // "65536" passes the first checks but fails the range test, and "00080" is read as 80.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long port = std::stol(text);
    return port >= 1 && port <= 65535;
}

bool AcceptPortField(owl::TDialog& dialog, int portId) {
    if (IsPortText(dialog.GetDlgItemText(portId)))
        return true;
    dialog.MessageBox("The port must be a number from 1 to 65535.", "Invalid Port Number",
                      win32::MB_OK | win32::MB_ICONEXCLAMATION);
    win32::SetFocus(dialog.GetDlgItem(portId));
    return false;
}

short StoredPortOf(long port) {
    // Converting through unsigned short keeps the low 16 bits, so 40000 comes back as -25536 and
    // 65535 as -1.
    return static_cast<short>(static_cast<unsigned short>(port));
}

TPortDialog::TPortDialog(owl::TWindow* parent, int resId, int portId, int spinId, int defaultBoxId,
                         short defaultPort, unsigned portLimit)
    : TTDialog(parent, resId),
      PortId(portId),
      SpinId(spinId),
      DefaultBoxId(defaultBoxId),
      DefaultPort(defaultPort) {
    Elements.Bind(new owl::TCheckBox(this, DefaultBoxId));
    Elements.Bind(new owl::TEdit(this, PortId, portLimit));
    PortSpin = new owl::TUpDown(this, SpinId);
    OnCommand(DefaultBoxId, [this] { DefaultPortClicked(); });
    OnMessage(win32::WM_NOTIFY, [this](win32::WPARAM, win32::LPARAM lParam) -> win32::LRESULT {
        const auto* header = reinterpret_cast<const win32::NMHDR*>(lParam);
        // Notices from other controls, or other codes from this spin, return 0 and are left alone.
        if (!header || header->code != win32::UDN_DELTAPOS || header->idFrom != win32::UINT_PTR(SpinId))
            return 0;
        const auto& notice = *reinterpret_cast<const win32::NMUPDOWN*>(lParam);
        const int next = notice.iPos + notice.iDelta;
        // A nonzero result refuses the step. From 255 with a delta of 1 the next value is 256, so
        // the arrow stops there.
        return next < 1 || next > 255 ? 1 : 0;
    });
}

void TPortDialog::LoadPort(short port) {
    // The box is checked exactly when the stored port equals the kind's default.
    Elements.Element(DefaultBoxId).SetBool(port == DefaultPort);
    // Ports above 32767 sit in the 16-bit field as negative numbers.
    Elements.Element(PortId).SetInt(static_cast<unsigned short>(port));
}

void TPortDialog::SetupPort() {
    PortSpin->SetRange(1, 255);
    // The field starts greyed when the box is already checked.
    EnableControl(PortId, !IsDlgButtonChecked(DefaultBoxId));
}

short TPortDialog::StoredPort() {
    return StoredPortOf(Elements.Element(PortId).GetInt());
}

bool TPortDialog::AcceptPort() {
    return AcceptPortField(*this, PortId);
}

void TPortDialog::EnableControl(int id, bool enable) {
    win32::EnableWindow(GetDlgItem(id), enable ? win32::TRUE : win32::FALSE);
}

void TPortDialog::DefaultPortClicked() {
    const bool useDefault = IsDlgButtonChecked(DefaultBoxId);
    // Unchecking the box keeps whatever number the field holds and only enables the field again.
    if (useDefault)
        SetDlgItemText(PortId, std::to_string(DefaultPort));
    EnableControl(PortId, !useDefault);
}
