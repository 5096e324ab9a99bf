/*
 * Keeps the program's version resource in a function-local static, built on the first call and
 * handed out by reference after that. DeclareProgramVersion passes that same object to the win32
 * layer, so both functions always refer to one instance.
 */
#include "resources/app_version.h"

namespace resources {

const win32::TVersionResource& ProgramVersionResource() {
    static const win32::TVersionResource resource = {
        0x0409,
        0x04E4,
        {
            {"CompanyName", "Merrowind"},
            {"FileDescription", "Quillan for Win95"},
            {"FileVersion", "1.0d4"},
            {"InternalName", "Quillan for Win95"},
            {"LegalCopyright", "Copyright \xC2\xA9 Merrowind. All rights reserved."},
            {"LegalTrademarks", "Windows is a trademark of Microsoft Corporation."},
            {"OriginalFilename", "quillan"},
            {"ProductName", "Quillan for Win95"},
            {"ProductVersion", "1.0d4"},
        },
    };
    return resource;
}

void DeclareProgramVersion() {
    win32::SetProgramVersionResource(ProgramVersionResource());
}

}  // namespace resources
