#pragma once

#include <string>

// The program's command line: "run" names a job to run at once, "unregister"
// removes the shell registration and the application key.

// What the command line asks for, read without touching anything.
struct TCommandLineRequest {
    enum TKind { None, Run, Unregister } Kind = None;
    std::string JobName;  // of Run
};
TCommandLineRequest ReadCommandLine(const std::string& commandLine);
// Rewrites the shell registration, or removes it (and the application key)
// for Unregister.
void ApplyShellRegistration(const TCommandLineRequest& request);

void RegisterShellIcon();
void UnregisterShell();

// The command line of a process as one text, arguments after the program
// name joined by blanks, an argument with a blank quoted.
std::string JoinCommandLine(int argc, char** argv);
