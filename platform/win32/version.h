#pragma once

#include "platform/win32/types.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Version resources of program files. On Linux a program file carries no
// such block: the running program declares its own from its resource tables
// at start-up, and that is the only file with version data. The data block
// is opaque to callers; VerQueryValue finds entries in it.
namespace win32 {

struct TVersionResource {
    WORD Language = 0;
    WORD CodePage = 0;
    // The string block's entries ("ProductName", ...), in order.
    std::vector<std::pair<std::string, std::string>> Strings;
};

// Declares (or, with nullopt, withdraws) the running program's version resource.
void SetProgramVersionResource(std::optional<TVersionResource> resource);

// The running program's file name, at most `size` - 1 characters; the length copied.
DWORD GetModuleFileName(char* buffer, DWORD size);

// The size of the file's version data; 0 when it has none.
DWORD GetFileVersionInfoSize(const char* fileName);
// Copies the file's version data into `data`, which holds `size` bytes.
BOOL GetFileVersionInfo(const char* fileName, DWORD size, void* data);
// "\VarFileInfo\Translation": the translation DWORD (language in the low
// half, code page in the high half). "\StringFileInfo\llllcccc\Key": the
// entry's zero-terminated text. The pointer points into `block`.
BOOL VerQueryValue(void* block, const char* subBlock, void** buffer, UINT* length);

}  // namespace win32
