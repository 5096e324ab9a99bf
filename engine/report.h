#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Status, log and error reporting, callable from any thread. Module and line
// only label a message: the caller's short module name and source line.

// Appends "MM/DD hh:mm:ss text" to the log file named by LogFilename, the
// text's control characters escaped so that it stays one line; with an empty
// name the line is dropped. The name must be a full one (from "/"); it is
// opened by the one opener (platform/files): only a plain file is written,
// never another user's in a folder others may write, never through their
// link, and opening it never blocks. A log that cannot be written loses the
// line and is reported once, with the reason, on standard error and on the
// main window, where it stays until the log works again or is named anew.
// Lines from several threads never mix. Returns that failure's text
// ("Cannot write the log file X: why") when the line was not written, else
// nothing (also without a log).
std::string WriteLogLine(const std::string& text);

// Whether the log can be named `fileName`: opened as WriteLogLine opens it
// (made when missing) and closed. Nothing when it can or the name is empty
// (no log), else the text WriteLogLine would give.
std::string CheckLogFile(const std::string& fileName);

// The log was named anew: a failure reported for the old name is dropped
// from the main window, and the next one is reported again.
void ForgetLogFailure();

// WriteLogLine when the LogAll option is set.
void LogIfEnabled(const std::string& text);

// Logs "module(line) text", puts it on the message bar and, when `show` is
// non-zero and IgnoreErrors is clear, shows it in a message box captioned
// "Quillan for Win95". Returns `text` itself.
std::string ReportError(const std::string& module, int line, const std::string& text,
                        unsigned char show);

// "text (cause)", or the text alone without a cause: how a failure names
// what the user can act on after the system's own text.
std::string WithCause(const std::string& text, const std::string& cause);

// ReportError with the text of GetErrorText for `code`; returns that text.
std::string ReportErrorCode(const std::string& module, int line, std::int32_t code,
                            unsigned char show);

// Runs `save`, which writes to the registry store. When a write of it did
// not reach the store, reports "Unable to <what>: <cause>" like
// ReportError (the log, the message bar) and on standard error, and returns
// false; what failed stays to be written by the next save. A save inside
// another is reported once, by the outer one.
bool SaveOrReport(const std::string& module, int line, const std::string& what,
                  const std::function<void()>& save);

// Hands the text to the main client as its status text; "No errors..." is
// ignored.
void SetStatusText(const std::string& text);
void SetStatusTextFromCode(std::int32_t code);

// Posts the percentage to the main client's progress gauge.
void SetProgress(short percent);

// "parent\ID", the id sign-extended to 32 bits in upper-case hexadecimal
// (-64 gives FFFFFFC0).
std::string FormatKeyPath(const std::string& parentKeyPath, short id);

// The caption of every message box the program shows.
inline constexpr const char* ProgramTitle = "Quillan for Win95";
