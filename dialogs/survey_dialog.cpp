/*
 * Builds the first-run survey dialog and packs its check boxes, radio buttons and two free-text
 * answers into one line for the caller. Result is set to "REFUSED" when the dialog is built, and
 * CloseWindow replaces it only when the dialog ends with 1. Each "other" check box turns its edit
 * on or off through OtherClicked.
 */
#include "dialogs/survey_dialog.h"

#include "dialogs/help_path.h"
#include "platform/owl/control.h"
#include "platform/win32/winhelp.h"
#include "resources/app_dialogs.h"

#include <cctype>

namespace {

// Turns every character that is not a letter or digit into '_', so a typed ':' can never be taken
// for a field separator. For example, "Net Scape!" becomes "Net_Scape_".
std::string Clean(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return text;
}

}  // namespace

// Browsers {1,0,0,1}, other browser "My Web", no mailers, empty other mail and network {1,0,0}
// give "1001:My_Web:0000000::100".
std::string PackSurveyRecord(const bool browsers[4], const std::string& otherBrowser,
                             const bool mailers[7], const std::string& otherMail,
                             const bool network[3]) {
    std::string record;
    for (int i = 0; i < 4; ++i)
        record += browsers[i] ? '1' : '0';
    record += ":" + Clean(otherBrowser) + ":";
    for (int i = 0; i < 7; ++i)
        record += mailers[i] ? '1' : '0';
    record += ":" + Clean(otherMail) + ":";
    for (int i = 0; i < 3; ++i)
        record += network[i] ? '1' : '0';
    return record;
}

TSurveyDlg::TSurveyDlg(owl::TWindow* parent, std::string& result, int resId, owl::TModule* module)
    : TTDialog(parent, resId, module), Result(result) {
    // Set before the dialog runs, so any close other than 1 leaves this text in place.
    Result = "REFUSED";
    for (int id = 4501; id <= 4504; ++id)
        Elements.Bind(new owl::TCheckBox(this, id));
    Elements.Bind(new owl::TEdit(this, 4505, 30));
    for (int id = 4506; id <= 4512; ++id)
        Elements.Bind(new owl::TCheckBox(this, id));
    Elements.Bind(new owl::TEdit(this, 4513, 30));
    auto* group = new owl::TGroupBox(this, 4514);
    for (int id = 4515; id <= 4517; ++id)
        Elements.Bind(new owl::TRadioButton(this, id, group));
    // The first network radio button starts checked, so one of the three is always on.
    Elements.Element(4515).SetBool(true);
    OnCommand(4504, [this] { CmOtherBrowser(); });
    OnCommand(4512, [this] { CmOtherMail(); });
    OnCommand(9, [this] { CmHelp(); });
}

void TSurveyDlg::SetupWindow() {
    TTDialog::SetupWindow();
    // Both "other" edits start disabled and are enabled only by checking their box.
    if (owl::TWindow* w = ChildWithId(4505))
        w->EnableWindow(false);
    if (owl::TWindow* w = ChildWithId(4513))
        w->EnableWindow(false);
}

void TSurveyDlg::OtherClicked(int box, int edit) {
    // Reads the controls first so the check box value is current. When the box is checked, the
    // edit is emptied and written back to the controls.
    TransferData(owl::tdGetData);
    bool checked = Elements.Element(box).GetBool();
    if (owl::TWindow* w = ChildWithId(edit))
        w->EnableWindow(checked);
    if (checked) {
        Elements.Element(edit).SetString("");
        TransferData(owl::tdSetData);
    }
}

void TSurveyDlg::CloseWindow(int retVal) {
    TTDialog::CloseWindow(retVal);
    // Only a close with 1 packs the answers; other closes keep "REFUSED".
    if (retVal != 1)
        return;
    bool browsers[4], mailers[7], network[3];
    for (int i = 0; i < 4; ++i)
        browsers[i] = Elements.Element(4501 + i).GetBool();
    for (int i = 0; i < 7; ++i)
        mailers[i] = Elements.Element(4506 + i).GetBool();
    for (int i = 0; i < 3; ++i)
        network[i] = Elements.Element(4515 + i).GetBool();
    Result = PackSurveyRecord(browsers, Elements.Element(4505).GetString(), mailers,
                              Elements.Element(4513).GetString(), network);
}

void TSurveyDlg::CmHelp() {
    ShowHelpContents(GetHandle());
}

void TSurveyDlg::EvHelp(const win32::HELPINFO& info) {
    ShowControlHelpPopup(GetHandle(), info.iCtrlId);
}

int RunSurveyDialog(owl::TWindow* parent, std::string& survey) {
    // Registers the dialog resources before the dialog is built from IDD_SURVEY.
    resources::RegisterAppDialogResources();
    TSurveyDlg dialog(parent, survey, resources::IDD_SURVEY);
    return dialog.Execute();
}
