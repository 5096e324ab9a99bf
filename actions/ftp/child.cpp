/*
 * Helpers for FTP child actions that run inside a group window. They cover printf-style
 * formatting, a start that checks the parent is a group window, endings that record a failure
 * before the epilogue, and checks that a name cannot split an FTP command.
 */
#include "actions/ftp/child.h"

#include "actions/frame/action_frame.h"
#include "actions/ftp/group_window.h"
#include "engine/action.h"
#include "engine/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // A first pass with a null buffer measures the length. It works on a copy of the list because
    // a va_list is used up once read. A length of 0 or an encoding error gives an empty string.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(size_t(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), size_t(length));
    }
    va_end(args);
    return text;
}

TJAFTPSuperActionWnd* StartFtpChild(TJobAction& child, int usagePosition, owl::TWindow* parent) {
    ExecutePrologue(child, usagePosition);
    child.SetCancelRequested(false);
    auto* group = dynamic_cast<TJAFTPSuperActionWnd*>(parent);
    if (!group) {
        ReportStep(child, "Internal error...", StepStatusText | StepStatusLine);
        ExecuteEpilogue(child, 2);
    }
    return group;
}

int EndFtpChild(TJobAction& child, int result) {
    return ExecuteEpilogue(child, result);
}

int FailFtpChild(TJobAction& child, const char* module, int line, const std::string& text) {
    child.SetStatus(module, line, text, 1);
    return EndFtpChild(child, 2);
}

int FailFtpChildCode(TJobAction& child, const char* module, int line, std::int32_t code) {
    child.SetStatusCode(module, line, code, 1);
    return EndFtpChild(child, 2);
}

bool IsSendableName(const std::string& name) {
    // The three-character string is built with its length, so the NUL is part of the set searched.
    return name.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           IsSendableName(name);
}
