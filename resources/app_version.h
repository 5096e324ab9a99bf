#pragma once

#include "platform/win32/version.h"

// The program's version resource: translation 0x0409 / 0x04E4 and its
// string block.
namespace resources {

const win32::TVersionResource& ProgramVersionResource();
// Declares it as the running program's own (the about box reads it back).
void DeclareProgramVersion();

}  // namespace resources
