#include <gtest/gtest.h>

#include "dialogs/pwdlg.h"
#include "dialogs/survydlg.h"
#include "resources/app_dialogs.h"
#include "tests/support/edit_limit.h"

#include <memory>
#include <string>

namespace {

// "Text limit N" counts the terminating zero (N - 1 characters); "at most N
// characters" means N.
TEST(PromptDialogEdits, TakeTheirStatedLengths) {
    resources::RegisterAppDialogResources();
    std::string answer;
    const struct {
        bool Survey;
        int Field;
        int Characters;
        char Typed;
    } cases[] = {{false, 1201, 10, 'p'}, {true, 4505, 29, 'b'}, {true, 4513, 29, 'm'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Field);
        std::unique_ptr<owl::TDialog> dialog;
        if (c.Survey)
            dialog = std::make_unique<TSurveyDlg>(nullptr, answer);
        else
            dialog = std::make_unique<TPasswordDlg>(nullptr, answer);
        ASSERT_TRUE(dialog->Create());
        EXPECT_EQ(testsupport::TypeIntoEdit(*dialog, c.Field, c.Characters, c.Typed),
                  std::string(size_t(c.Characters), c.Typed));
    }
}

}  // namespace
