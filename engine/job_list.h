#pragma once

#include <string>

class TJob;

// Finding a job of JobList (engine/settings.h): the first in list order, as
// two jobs may share a name.

// The job named exactly so (no case folding), or null.
TJob* FindJobByName(const std::string& name);
// The job with the id, or null; 0 names no job.
TJob* FindJobById(short id);
