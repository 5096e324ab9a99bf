#include "platform/owl/resource.h"
#include "tests/dialogs/all_dialog_resources.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace {

using owl::TControlKind;
using owl::TControlResource;
using owl::TDialogResource;

using testenv::AllDialogResources;

bool IsBox(const TControlResource& c) {
    return c.Kind == TControlKind::CheckBox || c.Kind == TControlKind::RadioButton;
}

bool Inside(const TControlResource& c, const TControlResource& group) {
    return c.X >= group.X && c.X < group.X + group.W && c.Y >= group.Y && c.Y < group.Y + group.H;
}

// A button that starts inside a group box ends inside it too: one that
// reaches over the lower border is drawn across it.
TEST(DialogLayout, ButtonsInAGroupBoxStayInsideIt) {
    for (const TDialogResource* d : AllDialogResources())
        for (const TControlResource& group : d->Controls) {
            if (group.Kind != TControlKind::GroupBox)
                continue;
            for (const TControlResource& c : d->Controls) {
                if (!IsBox(c) || !c.Visible || !Inside(c, group))
                    continue;
                EXPECT_LE(c.Y + c.H, group.Y + group.H) << "dialog " << d->Id << ", control " << c.Id;
            }
        }
}

// Each marked letter leads to one control of its dialog: with two on one
// key, Alt+letter only moves the focus between them and sets neither.
TEST(DialogLayout, EachAltKeyOfADialogLeadsToOneControl) {
    for (const TDialogResource* d : AllDialogResources()) {
        std::map<char, int> owner;
        for (const TControlResource& c : d->Controls) {
            if (!c.Visible)
                continue;
            const std::string text = c.Text ? c.Text : "";
            int marks = 0;
            for (std::size_t i = 0; i + 1 < text.size(); ++i) {
                if (text[i] != '&')
                    continue;
                if (text[i + 1] == '&') {
                    ++i;
                    continue;
                }
                ++marks;
                const char key = char(std::tolower(static_cast<unsigned char>(text[i + 1])));
                auto [at, added] = owner.emplace(key, c.Id);
                EXPECT_TRUE(added) << "dialog " << d->Id << ": Alt+" << key << " on controls " << at->second
                                   << " and " << c.Id;
            }
            EXPECT_LE(marks, 1) << "dialog " << d->Id << ", control " << c.Id;
        }
    }
}

}  // namespace
