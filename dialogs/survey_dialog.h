#pragma once

#include "dialogs/framework.h"
#include "resources/ids.h"

#include <string>

// The first-run survey: packs the answers into one line, or leaves
// "REFUSED" when the user skips it.
class TSurveyDlg : public TTDialog {
public:
    TSurveyDlg(owl::TWindow* parent, std::string& result, int resId = resources::IDD_SURVEY,
               owl::TModule* module = nullptr);

    void SetupWindow() override;
    void CloseWindow(int retVal = 1) override;
    void CmOtherBrowser() { OtherClicked(4504, 4505); }
    void CmOtherMail() { OtherClicked(4512, 4513); }
    void CmHelp();
    void EvHelp(const win32::HELPINFO& info) override;

private:
    void OtherClicked(int box, int edit);

    std::string& Result;
};

// The survey record from the answers: the checked state of 4501 to 4504, the
// other browser, 4506 to 4512, the other mail program, and the radio buttons
// 4515 to 4517. Characters other than letters and digits in the two texts
// become "_".
std::string PackSurveyRecord(const bool browsers[4], const std::string& otherBrowser,
                             const bool mailers[7], const std::string& otherMail,
                             const bool network[3]);

// Builds, runs and destroys the dialog; the survey text lands in survey.
int RunSurveyDialog(owl::TWindow* parent, std::string& survey);
