/*
 * Sorts a message from another copy of the program into one of three requests. Only a run-by-name
 * with both numbers zero, or a left-button release on the program's tray icon with no text, is
 * accepted. Anything else is refused, with a line describing it.
 */
#include "app/second_copy_request.h"

#include "app/messages.h"

#include <cstdio>

namespace {

constexpr owl::UINT WM_LBUTTONUP = 0x0202;

std::string Describe(owl::UINT msg, owl::WPARAM wParam, owl::LPARAM lParam, std::size_t textSize) {
    char text[160];
    // Numbers are printed in hexadecimal and the text only by its size, for example "message 0x850
    // (0x0, 0x0) with 4 bytes of text".
    std::snprintf(text, sizeof text, "message 0x%X (0x%llX, 0x%llX) with %zu bytes of text",
                  unsigned(msg), static_cast<unsigned long long>(wParam),
                  static_cast<unsigned long long>(lParam), textSize);
    return text;
}

}  // namespace

TSecondCopyRequest ReadSecondCopyRequest(owl::UINT msg, owl::WPARAM wParam, owl::LPARAM lParam,
                                         const std::string& text) {
    // The name comes as text; a sender's lParam would be an address in
    // its own process.
    if (msg == WM_QL_RUNJOBBYNAME && wParam == 0 && lParam == 0)
        return {TSecondCopyRequest::RunByName, text, {}};
    if (msg == WM_TRAYNOTIFY && wParam == TrayIdProgram && lParam == WM_LBUTTONUP && text.empty())
        return {TSecondCopyRequest::ShowWindow, {}, {}};
    return {TSecondCopyRequest::Refused, {}, Describe(msg, wParam, lParam, text.size())};
}
