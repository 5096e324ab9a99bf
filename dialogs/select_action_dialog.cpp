/*
 * Builds the action-selection dialog, which lists the action kinds allowed at one place and for
 * one connection mask, and returns the chosen type code. The constructor fills the list from
 * ActionTypeTable, filtered by IsActionTypeOffered. Each item carries its type code, so the list's
 * order does not matter. CloseWindow reads the selected item back into the caller's `result`.
 */
#include "dialogs/select_action_dialog.h"

#include "dialogs/help_tables.h"
#include "engine/action_type.h"
#include "platform/owl/listbox.h"
#include "platform/win32/winhelp.h"
#include "resources/job_dialogs.h"

namespace {

constexpr int IdList = 401;
constexpr short TypeAntiVirusUpdater = 32;

}  // namespace

bool IsActionTypeOffered(short type, short category, unsigned short mask) {
    // Rejects type 0, codes at or past the closing row, the two reserved codes and the anti-virus
    // updater before the table is indexed. The row lookup below therefore never reads outside
    // codes 1 to 32.
    if (type <= 0 || type >= ActionTypeCount || type == 8 || type == 29 ||
        type == TypeAntiVirusUpdater)
        return false;
    const TActionType& row = ActionTypeTable[type];
    return row.Category == category && (row.RunMask & mask) != 0;
}

TJASelectDlg::TJASelectDlg(short category, unsigned short mask, int& result, owl::TWindow* parent,
                           int resId, owl::TModule* module)
    : TTDialog(parent, resId, module), Category(category), Mask(mask), Result(result) {
    resources::RegisterJobDialogResources();
    TfElement& list = Elements.Bind(new owl::TListBox(this, IdList));
    owl::TListBoxData& data = list.GetListBoxData();
    data.Clear();
    data.ResetSelections();
    // Stops at the closing row, whose category is -1, so the loop reaches index 33 and no further.
    for (short type = 0; ActionTypeTable[type].Category >= 0; ++type) {
        if (IsActionTypeOffered(type, Category, Mask))
            data.AddStringItem(ActionTypeTable[type].Name, type, false);
    }
    OnNotify(win32::IDHELP, win32::BN_CLICKED, [this] { CmHelp(); });
}

void TJASelectDlg::CloseWindow(int retVal) {
    TransferData(owl::tdGetData);
    owl::TListBoxData& data = Elements.Element(IdList).GetListBoxData();
    // With no row selected the method returns before the base close, and the dialog stays open.
    if (data.GetSelCount() == 0)
        return;
    int row = data.GetSelIndices()[0];
    owl::TDialog::CloseWindow(retVal);
    // The item data holds the type code given to AddStringItem. Result is written only on OK and
    // only for a row inside the item list.
    if (retVal == win32::IDOK && row >= 0 && row < int(data.GetItemDatas().size()))
        Result = int(data.GetItemDatas()[size_t(row)]);
}

void TJASelectDlg::CmHelp() {
    win32::WinHelp(GetHandle(), GetActionHelpFile(), win32::HELP_CONTEXT,
                   Category == 4 ? 1121 : 1002);
}

void TJASelectDlg::EvHelp(const win32::HELPINFO& info) {
    win32::WinHelp(GetHandle(), GetActionHelpFile(), win32::HELP_CONTEXTPOPUP,
                   std::uintptr_t(info.iCtrlId));
}
