#pragma once

#include "platform/bcl/time.h"

#include <string>

// Program-wide state of the `$` codes. Job runs set the base time; the
// set-user-variable action sets the variables; the directory synchronisation
// sets the file context. The FTP file check expands on its own thread, so
// every item is read as a copy under one lock.

constexpr int UserVariableCount = 10;

void InitMacroStatics();
void ExitMacroStatics();

// Replaces every `$` code of `text` with its expansion.
void ExpandMacros(std::string& text);
std::string ExpandMacrosCopy(const std::string& text);

std::string GetUserVariable(int number);
void SetUserVariable(int number, const std::string& value);

// A trailing backslash or slash of the directory is dropped.
void SetMacroFileContext(const std::string& directory, const std::string& fileName);

// Start of the latest job run: the base of the date and time codes.
bcl::TTime GetJobStartTime();
void SetJobStartTime(bcl::TTime start);
