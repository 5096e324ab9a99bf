#pragma once

// The program's own dialog resources.
namespace resources {

// Registers every dialog resource of the program with the window layer; the
// program calls it once at start, tests of program dialogs in their set-up.
void Install();

}  // namespace resources
