#pragma once

#include <string>

namespace testenv {

// A private folder for this test process, removed when the process ends.
// The registry store of the process lives in it (QUILLAN_REGISTRY).
const std::string& TempDir();

// A fresh path inside TempDir() (the file itself is not created).
std::string TempPath(const std::string& name);

// Root of the source tree, for fixtures kept beside the tests.
std::string SourceDir();

// Prepares the environment every test process shares; called by the mains.
void SetUp();

}  // namespace testenv
