#pragma once

#include <string>

// The program's command line: "run" names a job to run at once, "unregister"
// removes the shell registration and the application key.

// The run request of the command line; set by ParseCommandLine, consumed by
// the hand-over to a running copy or by the scheduler.
extern bool RunRequestPending;
extern std::string RunRequestName;

// What the command line asks for, read without touching anything.
struct TCommandLineRequest {
    enum TKind { None, Run, Unregister } Kind = None;
    std::string JobName;  // of Run
};
TCommandLineRequest ReadCommandLine(const std::string& commandLine);
// Rewrites the shell registration, or removes it (and the application key)
// for Unregister.
void ApplyShellRegistration(const TCommandLineRequest& request);

// Reads the command-line text after the program name and acts on it.
void ParseCommandLine(const std::string& commandLine);
void RegisterShellIcon();
void UnregisterShell();

// The command line of a process as one text, arguments after the program
// name joined by blanks, an argument with a blank quoted.
std::string JoinCommandLine(int argc, char** argv);
