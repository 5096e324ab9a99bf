/*
 * Fills a combo box with the job descriptions from JobList and maps the selected description back
 * to a job id; null entries are skipped both ways.
 */
#include "dialogs/job_chooser.h"

#include "engine/job.h"
#include "engine/settings.h"

void FillJobChooser(owl::TComboBoxData& list, short selectedId) {
    list.Clear();
    bool chosen = false;
    for (TJob* job : JobList) {
        if (job == nullptr)
            continue;
        // chosen keeps a later job with the same id from also being marked as selected.
        const bool isSelected = !chosen && selectedId != 0 && job->GetId() == selectedId;
        list.AddString(job->GetDescription(), isSelected);
        chosen = chosen || isSelected;
    }
}

std::optional<short> ChosenJobId(const owl::TComboBoxData& list) {
    for (TJob* job : JobList)
        if (job != nullptr && job->GetDescription() == list.GetSelection())
            return job->GetId();
    return std::nullopt;
}
