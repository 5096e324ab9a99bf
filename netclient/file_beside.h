#pragma once

#include <string>

// A fresh file beside `target` (its name and ".part", or ".partN" when that
// is taken), which a transfer fills and renames over the target when whole;
// false with errno's number in `error` when none can be made.
bool CreateFileBeside(const std::string& target, std::string& path, int& error);
