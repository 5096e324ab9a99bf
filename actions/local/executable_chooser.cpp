/*
 * Shared helpers of the program-kind property dialogs: a trimmer for trailing blanks, and a file
 * chooser that carries a dialog field's text into an open-file record and back.
 */
#include "actions/local/executable_chooser.h"

namespace {

constexpr win32::DWORD OFN_SHOWHELP = 0x00000010;
constexpr win32::DWORD OFN_EXPLORER = 0x00080000;

}  // namespace

std::string TrimTrailingBlanks(std::string text) {
    // find_last_not_of gives npos for an empty or all-blank text, and npos + 1 wraps to 0, so
    // everything is erased; "ab  " keeps 2 characters.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void ChooseExecutable(TTDialog& dialog, int fieldId, const char* title,
                      std::unique_ptr<owl::TOpenSaveDialog::TData>& record) {
    // The record is made only once, and later calls reuse it, so the chooser keeps its settings.
    if (!record) {
        record = std::make_unique<owl::TOpenSaveDialog::TData>(
            OFN_EXPLORER | owl::OFN_FILEMUSTEXIST | owl::OFN_PATHMUSTEXIST | owl::OFN_HIDEREADONLY |
                OFN_SHOWHELP,
            "Program Files (*.exe)|*.exe|All Files (*.*)|*.*|", "", "*");
    }
    // The controls are read into the transfer array first, so a path typed into the field seeds
    // the chooser.
    dialog.TransferData(owl::tdGetData);
    TTransferArray& elements = dialog.GetTransferArray();
    record->FileName = elements.Element(fieldId).GetString();
    owl::TFileOpenDialog chooser(&dialog, *record, 0, title);
    if (chooser.Execute() != win32::IDOK)
        return;
    // The field and its control change only when the user presses OK.
    elements.Element(fieldId).SetString(record->FileName);
    dialog.TransferData(owl::tdSetData);
}
