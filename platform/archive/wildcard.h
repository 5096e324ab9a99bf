#pragma once

#include <string>

namespace al {

// Whether a file name matches a pattern of "*" and "?" the way the file
// system the archives come from matches them: without regard to case, and a
// pattern ending in ".*" (or ".") also takes names that have no dot.
bool WildCardMatch(const std::string& pattern, const std::string& name);

}  // namespace al
