#pragma once

#include "dialogs/framework.h"
#include "platform/owl/opensave.h"

#include <memory>
#include <string>

// What the properties dialogs of the program kinds share.

// The text with its trailing blanks cut, as the dialogs store their texts.
std::string TrimTrailingBlanks(std::string text);

// The "Program Files (*.exe)" chooser of a dialog's executable field: the
// field's text is the initial name, and on OK the chosen path replaces it.
// `record` keeps the chooser's settings for the program's life (created on
// first use), so the filter chosen last time stays.
void ChooseExecutable(TTDialog& dialog, int fieldId, const char* title,
                      std::unique_ptr<owl::TOpenSaveDialog::TData>& record);
