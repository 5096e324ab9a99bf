/*
 * Shows the name of the current entry in one window and sends the percentage to another, each only
 * when it has changed. Waiting window messages are served on every call.
 */
#include "platform/archive/winmonitor.h"

#include "platform/owl/applicat.h"
#include "platform/win32/window.h"

namespace al {

// The monitor type and message type are not kept.
ALWindowsMessage::ALWindowsMessage(ALMonitorType, win32::HWND textWindow, ALWindowsMessageType,
                                   win32::HWND numberWindow, win32::UINT message)
    : TextWindow(textWindow), NumberWindow(numberWindow), Message(message) {}

void ALWindowsMessage::Progress(const std::string& entryName, int percent) {
    if (TextWindow && entryName != LastName)
        win32::SetWindowText(TextWindow, entryName);
    LastName = entryName;
    if (NumberWindow && percent != LastPercent)
        win32::SendMessage(NumberWindow, Message, win32::WPARAM(percent), 0);
    LastPercent = percent;
    owl::PumpWaitingMessages();
}

}  // namespace al
