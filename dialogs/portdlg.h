#pragma once

#include "dialogs/tdialog.h"

namespace owl {
class TUpDown;
}

// A properties dialog with a port field, as the network kinds have it: the
// spin arrows stop at 1 and 255 (a larger port can still be typed), and the
// "Use Default Port" box puts the kind's port in and greys the field.
class TPortDialog : public TTDialog {
protected:
    TPortDialog(owl::TWindow* parent, int resId, int portId, int spinId, int defaultBoxId,
                short defaultPort, unsigned portLimit = 5);

    // Fills the box and the field from the stored port.
    void LoadPort(short port);
    // Spin range and the field's state; call from SetupWindow.
    void SetupPort();
    // The field's number, for OK.
    short StoredPort();

    void EnableControl(int id, bool enable);

private:
    void DefaultPortClicked();

    int PortId;
    int SpinId;
    int DefaultBoxId;
    short DefaultPort;
    owl::TUpDown* PortSpin;
};
