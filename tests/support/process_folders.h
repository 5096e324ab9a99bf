#pragma once

#include <string>

#include <sys/types.h>

namespace testenv {

// When a process started, in clock ticks after boot; 0 when it does not run
// (or has ended and waits to be reaped). With its id it names a process
// once: a later process that gets the id of one that died is another.
unsigned long long ProcessStart(pid_t pid);

// A fresh folder in `base` for this process, named
// "<prefix>-<pid>.<start>-XXXXXX" (mode 0700 until the caller changes it);
// empty when it cannot be made. The process removes it itself; when it dies
// first (killed, or its run interrupted), RemoveFoldersOfTheDead does.
std::string MakeProcessFolder(const std::string& base, const std::string& prefix);

// Removes from `base` the folders that MakeProcessFolder made for processes
// that no longer run. Only root's own folders of that form are touched, and
// a link inside them is removed, never followed.
void RemoveFoldersOfTheDead(const std::string& base);

// Removes `name` in the open folder `parent`, and all under it, by
// descriptor: a link is removed, never followed, whatever was swapped in.
void RemoveTree(int parent, const char* name);

// Where test processes make their folders: TMPDIR (as the test's own
// folder) or QUILLAN_SERVER_DIR (as the servers'), else /tmp.
std::string FolderBase(const char* variable);

}  // namespace testenv
