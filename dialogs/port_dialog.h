#pragma once

#include "dialogs/framework.h"

#include <string>

namespace owl {
class TDialog;
class TUpDown;
}

// A port field takes five digits: any port from 1 to 65535 (with the
// terminating zero of the edit's limit).
inline constexpr unsigned PortFieldLimit = 6;

// Whether the text is a port from 1 to 65535, digits only.
bool IsPortText(const std::string& text);
// For OK: true when the port field of `dialog` holds a port; otherwise says
// so in a box, puts the focus on the field and gives false, so that nothing
// the user typed is lost.
bool AcceptPortField(owl::TDialog& dialog, int portId);
// A port in the 16-bit signed form it is stored in (ports above 32767 as
// negative numbers, as they always were).
short StoredPortOf(long port);

// A properties dialog with a port field, as the network kinds have it: the
// spin arrows stop at 1 and 255 (a larger port can still be typed), and the
// "Use Default Port" box puts the kind's port in and greys the field.
class TPortDialog : public TTDialog {
protected:
    TPortDialog(owl::TWindow* parent, int resId, int portId, int spinId, int defaultBoxId,
                short defaultPort, unsigned portLimit = PortFieldLimit);

    // Fills the box and the field from the stored port.
    void LoadPort(short port);
    // Spin range and the field's state; call from SetupWindow.
    void SetupPort();
    // The field's number, for OK.
    short StoredPort();
    // For OK: whether the field holds a port (see AcceptPortField).
    bool AcceptPort();

    void EnableControl(int id, bool enable);

private:
    void DefaultPortClicked();

    int PortId;
    int SpinId;
    int DefaultBoxId;
    short DefaultPort;
    owl::TUpDown* PortSpin;
};
