/*
 * Linear scans of JobList that skip null entries; a null result means no job matched.
 */
#include "engine/job_list.h"

#include "engine/job.h"
#include "engine/settings.h"

TJob* FindJobByName(const std::string& name) {
    for (TJob* job : JobList)
        if (job != nullptr && job->GetDescription() == name)
            return job;
    return nullptr;
}

TJob* FindJobById(short id) {
    if (id == 0)
        return nullptr;
    for (TJob* job : JobList)
        if (job != nullptr && job->GetId() == id)
            return job;
    return nullptr;
}
