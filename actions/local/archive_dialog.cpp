/*
 * Builds and runs the properties dialogs of the Compress File and Decompress File actions from one
 * class driven by a layout table. The constructor fills the two path edits and the format list
 * from the action. Each browse button opens a file chooser kept per dialog and button. Closing
 * with OK writes the trimmed paths and the chosen format back into the action under its lock, and
 * EditProperties maps OK to 1 and anything else to 2.
 */
#include "actions/local/archive_dialog.h"

#include "actions/local/archive.h"
#include "actions/local/compress_file.h"
#include "actions/local/decompress_file.h"
#include "platform/owl/control.h"
#include "platform/owl/listbox.h"
#include "platform/owl/opensave.h"
#include "resources/archive_dialogs.h"

#include <map>
#include <memory>
#include <utility>

namespace {

constexpr unsigned TextLimit = 256;
constexpr win32::DWORD OFN_SHOWHELP = 0x00000010;
constexpr win32::DWORD OFN_EXPLORER = 0x00080000;
constexpr const char* AllFiles = "All Files (*.*)|*.*|";
constexpr const char* ArchiveFiles =
    "PkZip Compatible Files (*.zip)|*.zip|Proprietary Files (*.mwz)|*.mwz|All Files (*.*)|*.*|";

// Cuts spaces from the end only: "a.zip  " gives "a.zip"; an all-blank text gives npos, which plus
// one wraps to 0, so the whole text is erased.
std::string TrimTrailingBlanks(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

const char* const TArchiveDlg::FormatTexts[2] = {"PkZip 2.x Compatible", "Proprietary"};

// Compress: the first chooser lists all files and the second archive types; each edit shares its
// help topic with its browse button, and the format list has its own.
const TArchiveDlgLayout TJACompressFileDlg::DialogLayout = {
    resources::IDD_COMPRESSFILE,
    2501,
    2503,
    2504,
    2505,
    1068,
    "jacfdlg",
    "Select File To Compress",
    AllFiles,
    "Select File To Archive To",
    ArchiveFiles,
    {{2501, 1099}, {2503, 1099}, {2502, 1100}, {2504, 1100}, {2505, 1101}}};

// Decompress mirrors it: archives in the first chooser, all files in the second.
const TArchiveDlgLayout TJADecompressFileDlg::DialogLayout = {
    resources::IDD_DECOMPRESSFILE,
    2701,
    2703,
    2704,
    2705,
    1069,
    "jadfdlg",
    "Select File To Decompress",
    ArchiveFiles,
    "Select File To Decompress To",
    AllFiles,
    {{2701, 1102}, {2703, 1102}, {2702, 1103}, {2704, 1103}, {2705, 1104}}};

TArchiveDlg::TArchiveDlg(owl::TWindow* parent, TArchiveAction& action,
                         const TArchiveDlgLayout& layout)
    : TTDialog(parent, layout.ResourceId), Action(action), Layout(layout) {
    Elements.Bind(new owl::TEdit(this, Layout.FirstEdit, TextLimit));
    Elements.Bind(new owl::TEdit(this, Layout.FirstEdit + 1, TextLimit));
    Elements.Bind(new owl::TComboBox(this, Layout.FormatList));
    Elements.Element(Layout.FirstEdit).SetString(Action.GetSource());
    Elements.Element(Layout.FirstEdit + 1).SetString(Action.GetDestination());
    const short mode = Action.GetMode();
    owl::TComboBoxData& list = Elements.Element(Layout.FormatList).GetComboBoxData();
    list.Clear();
    // Mode 1 selects the first text and mode 2 the second; any other mode leaves the list with no
    // selection.
    for (int i = 0; i < 2; ++i)
        list.AddString(FormatTexts[i], mode == i + 1);
    OnCommand(Layout.FirstBrowse, [this] { Browse(Layout.FirstEdit, 0); });
    OnCommand(Layout.SecondBrowse, [this] { Browse(Layout.FirstEdit + 1, 1); });
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
}

void TArchiveDlg::Browse(int editId, int which) {
    // One chooser per button, kept for the program's life.
    static std::map<std::pair<int, int>, std::unique_ptr<owl::TOpenSaveDialog::TData>> kept;
    // Keyed by dialog resource and button, so the compress and decompress dialogs keep separate
    // choosers; the data is built on first use only.
    std::unique_ptr<owl::TOpenSaveDialog::TData>& data = kept[{Layout.ResourceId, which}];
    if (!data) {
        data = std::make_unique<owl::TOpenSaveDialog::TData>(
            OFN_EXPLORER | owl::OFN_PATHMUSTEXIST | owl::OFN_HIDEREADONLY | OFN_SHOWHELP,
            which == 0 ? Layout.FirstFilter : Layout.SecondFilter, "", "*");
    }
    // Pulls the controls into the transfer buffer first, so a path typed by hand is what the
    // chooser starts from.
    TransferData(owl::tdGetData);
    data->FileName = Elements.Element(editId).GetString();
    owl::TFileOpenDialog chooser(this, *data, 0,
                                 which == 0 ? Layout.FirstTitle : Layout.SecondTitle);
    // Cancelling the chooser leaves the edit and the buffer as they were.
    if (chooser.Execute() != win32::IDOK)
        return;
    Elements.Element(editId).SetString(data->FileName);
    TransferData(owl::tdSetData);
}

void TArchiveDlg::CloseWindow(int retVal) {
    TTDialog::CloseWindow(retVal);
    // The base closes first; only OK copies anything back, so Cancel leaves the action untouched.
    if (retVal != win32::IDOK)
        return;
    // Held across all three writes, so a reader taking the same lock sees all new values or none.
    std::lock_guard guard(Action.Lock);
    Action.Source = TrimTrailingBlanks(Elements.Element(Layout.FirstEdit).GetString());
    Action.Destination = TrimTrailingBlanks(Elements.Element(Layout.FirstEdit + 1).GetString());
    const std::string selected =
        Elements.Element(Layout.FormatList).GetComboBoxData().GetSelection();
    // A selection matching neither text leaves Mode as it was.
    for (int i = 0; i < 2; ++i) {
        if (selected == FormatTexts[i])
            Action.Mode = short(i + 1);
    }
}

void TArchiveDlg::EvHelp(const win32::HELPINFO& info) {
    ShowContextHelp(GetHandle(), Layout.HelpTable, info.iCtrlId, Layout.SourceModule);
}

void TArchiveDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), Layout.HelpTopic);
}

TJACompressFileDlg::TJACompressFileDlg(owl::TWindow* parent, TArchiveAction& action)
    : TArchiveDlg(parent, action, DialogLayout) {}

TJADecompressFileDlg::TJADecompressFileDlg(owl::TWindow* parent, TArchiveAction& action)
    : TArchiveDlg(parent, action, DialogLayout) {}

int TJobAction_CompressFile::EditProperties(owl::TWindow* parent) {
    resources::RegisterArchiveDialogResources();
    TJACompressFileDlg dialog(parent, *this);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}

int TJobAction_DecompressFile::EditProperties(owl::TWindow* parent) {
    resources::RegisterArchiveDialogResources();
    TJADecompressFileDlg dialog(parent, *this);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
