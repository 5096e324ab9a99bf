#include "dialogs/password_dialog.h"
#include "dialogs/survey_dialog.h"
#include "resources/app_dialogs.h"
#include "tests/support/edit_limit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "Text limit N" counts the terminating zero (N - 1 characters); "at most N
// characters" means N.
TEST(PromptDialogEdits, TakeTheirStatedLengths) {
    resources::RegisterAppDialogResources();
    std::string answer;
    TPasswordDlg password(nullptr, answer);
    ASSERT_TRUE(password.Create());
    testsupport::ExpectFieldsTakeTheirLengths(password, {{1201, 10, 'p'}});
    TSurveyDlg survey(nullptr, answer);
    ASSERT_TRUE(survey.Create());
    testsupport::ExpectFieldsTakeTheirLengths(survey, {{4505, 29, 'b'}, {4513, 29, 'm'}});
}

}  // namespace
