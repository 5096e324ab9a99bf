/*
 * Stores Run Existing Job's one setting, the id of the job to run, as the number RunJobId in the
 * action's key, and describes the action by that job. RunJobId is read and written under Lock.
 * GetDescription looks the id up in the job list on every call, so the description follows later
 * renames.
 */
#include "actions/local/run_job.h"

#include "engine/action_key.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/job_list.h"

TJobAction_RunJob::TJobAction_RunJob(short id) : TJobAction(id) {}

// Only the base part is copied: RunJobId keeps its initializer 0.
TJobAction_RunJob::TJobAction_RunJob(const TJobAction_RunJob& source) : TJobAction(source) {}

void TJobAction_RunJob::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    // Goes through GetRunJobId, so the lock is held only while the id is read, not during the
    // registry write.
    key.WriteNumber("RunJobId", GetRunJobId());
}

void TJobAction_RunJob::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadShort("RunJobId", RunJobId);
}

void TJobAction_RunJob::DeleteFromRegistry(const std::string& parentKeyPath) {
    TActionKey(KeyPath(parentKeyPath), TActionKey::OpenOnly).Delete("RunJobId");
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_RunJob::GetDescription() {
    // Used when no job in the list has the id, for example after the job was deleted.
    std::string jobName = "Job Not Found";
    if (TJob* job = FindJobById(GetRunJobId()))
        jobName = job->GetDescription();
    return ActionTypeName(GetType()) + " [" + jobName + "]";
}

short TJobAction_RunJob::GetRunJobId() const {
    std::lock_guard guard(Lock);
    return RunJobId;
}
