#pragma once

// One row of the e-mail programs the action knows; the stored Version is
// the 1-based row.
struct TEmailProgram {
    const char* ListText;
    bool Accepted;          // the properties dialog lets the user choose it
    const char* MainClass;  // of the window that shows it runs; null: any class
    const char* MainTitle;  // null: the program's windows are not known
};
inline constexpr int EmailProgramCount = 15;
extern const TEmailProgram EmailPrograms[EmailProgramCount];
// The row of a Version, or null outside 1 to 15.
const TEmailProgram* EmailProgramOf(short version);
