#pragma once

#include "engine/action_type.h"
#include "engine/job.h"
#include "platform/owl/dialog.h"
#include "platform/win32/window.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace testsupport {

// Types `typed` into edit `id` one character at a time, as a user does, three
// more times than the field should take, and returns what the field kept.
inline std::string TypeIntoEdit(owl::TDialog& dialog, int id, int characters, char typed) {
    owl::TWindow* control = dialog.ChildWithId(id);
    EXPECT_NE(control, nullptr) << id;
    auto* edit = control ? qobject_cast<QLineEdit*>(control->GetWidget()) : nullptr;
    EXPECT_NE(edit, nullptr) << id;
    if (!edit)
        return {};
    edit->clear();
    for (int i = 0; i < characters + 3; ++i)
        edit->insert(QString(QChar(typed)));
    return dialog.GetDlgItemText(id);
}

// One edit of an open dialog and the characters it must take.
struct FieldLimitCase {
    int Field;
    int Characters;
    char Typed;
};

inline void ExpectFieldsTakeTheirLengths(owl::TDialog& dialog,
                                         std::initializer_list<FieldLimitCase> cases) {
    for (const FieldLimitCase& c : cases) {
        SCOPED_TRACE("field " + std::to_string(c.Field));
        EXPECT_EQ(TypeIntoEdit(dialog, c.Field, c.Characters, c.Typed),
                  std::string(size_t(c.Characters), c.Typed));
    }
}

// One edit of a properties dialog and the characters it must take.
struct EditLimitCase {
    short Type;  // action kind whose dialog holds the edit
    int Field;
    int Characters;
    char Typed;
};

// Opens each case's properties dialog, types into its edit and cancels: every
// edit takes exactly the characters its dialog promises, no fewer, no more.
inline void ExpectEditsTakeTheirLengths(std::initializer_list<EditLimitCase> cases) {
    for (const EditLimitCase& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.Type) + " field " + std::to_string(c.Field));
        std::unique_ptr<TJobAction> action = CreateJobAction(c.Type, "Test", 1);
        ASSERT_NE(action, nullptr);
        bool shown = false;
        owl::SetExecuteHook([&](owl::TDialog& dialog) {
            shown = true;
            ExpectFieldsTakeTheirLengths(dialog, {{c.Field, c.Characters, c.Typed}});
            dialog.CloseWindow(win32::IDCANCEL);
        });
        action->EditProperties(nullptr);
        owl::SetExecuteHook(nullptr);
        EXPECT_TRUE(shown);
    }
}

}  // namespace testsupport
