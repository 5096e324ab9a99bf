#pragma once

#include <string>

// How many names a transfer tries beside its target: ".part", ".part1" ..
constexpr int kMaxBeside = 100;

// The n-th name beside `target`: its name and ".part", then ".partN".
std::string BesideName(const std::string& target, int n);

// A fresh file beside `target` under the first free name, which a transfer
// fills and renames over the target when whole: open for reading and
// writing, or -1 with errno's number in `error` when none can be made.
int OpenFileBeside(const std::string& target, std::string& path, int& error);

// The same within an opened folder: `name` is the target's name there and
// `besideName` the name made beside it.
int OpenFileBesideAt(int folder, const std::string& name, std::string& besideName, int& error);

// The same, closed at once; false when none can be made.
bool CreateFileBeside(const std::string& target, std::string& path, int& error);
