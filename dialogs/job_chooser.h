#pragma once

#include "platform/owl/listdata.h"

#include <optional>

// The list that picks a job by its description, as the properties dialogs
// of the kinds that start another job show it.

// Every job's description in list order; the first job with the id (none
// for 0) is the selection.
void FillJobChooser(owl::TComboBoxData& list, short selectedId);

// The id of the first job whose description is the selected text: two jobs
// may share a description. None when no job has it.
std::optional<short> ChosenJobId(const owl::TComboBoxData& list);
