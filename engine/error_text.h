#pragma once

#include <cstdint>
#include <string>

// One line of text for a system, Winsock or Internet error code, for the
// status bar, the log and message boxes. A code without an entry gives
// "Error Code %d (%Xh)".
std::string& GetErrorText(std::int32_t code, std::string& result);
std::string GetErrorText(std::int32_t code);

// The system error code (as the texts above number them) of an errno value.
std::int32_t SystemErrorFromErrno(int error);
