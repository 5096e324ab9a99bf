#pragma once

#include "platform/win32/messages.h"
#include "platform/win32/types.h"

#include <string>
#include <vector>

// Dialog resources: per dialog its id, caption, size and its controls in
// template order (which is also the tab order), positions and sizes in dialog
// units. The tables themselves live with the program (resources/) or with a
// test; they are registered before a dialog is created from them.
namespace owl {

enum class TControlKind {
    Static,
    GroupBox,
    Edit,
    PushButton,
    CheckBox,
    RadioButton,
    ComboBox,
    ListBox,
    Gauge,
    UpDown,
};

struct TControlResource {
    int Id = 0;
    TControlKind Kind = TControlKind::Static;
    const char* Text = "";
    int X = 0;
    int Y = 0;
    int W = 0;
    int H = 0;
    // Kind styles (ES_NUMBER, BS_DEFPUSHBUTTON, CBS_SORT, LBS_SORT, ...),
    // WS_GROUP to start a group of radio buttons, WS_DISABLED.
    win32::DWORD Style = 0;
    bool Visible = true;
};

struct TDialogResource {
    int Id = 0;
    const char* Caption = "";
    int W = 0;
    int H = 0;
    std::vector<TControlResource> Controls;
};

// Registers a dialog resource (a copy is kept); a later registration of the
// same id replaces the earlier one.
void RegisterDialogResource(const TDialogResource& resource);
void RegisterDialogResources(const std::vector<TDialogResource>& resources);
// The registered resource, or null.
const TDialogResource* FindDialogResource(int id);

// Dialog units to pixels for the dialog font (what the controls are drawn in).
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

}  // namespace owl
