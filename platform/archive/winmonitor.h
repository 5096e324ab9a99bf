#pragma once

#include "platform/archive/archive.h"
#include "platform/win32/types.h"

namespace al {

// What the monitor follows: the whole operation, not each entry alone.
enum ALMonitorType { AL_MONITOR_OBJECTS = 0, AL_MONITOR_JOB = 1 };
// What goes to the number window: the percentage done.
enum ALWindowsMessageType { AL_SEND_RATIO = 1 };

// A monitor for windows: the name of the entry at work goes into the text
// window, the percentage done is sent to the number window as `message`
// (a progress bar's set-position message), and waiting messages are served
// in between, so that a Cancel button is heard while an operation runs.
class ALWindowsMessage : public ALMonitor {
public:
    ALWindowsMessage(ALMonitorType type, win32::HWND textWindow, ALWindowsMessageType messageType,
                     win32::HWND numberWindow, win32::UINT message);

    void Progress(const std::string& entryName, int percent) override;

private:
    win32::HWND TextWindow;
    win32::HWND NumberWindow;
    win32::UINT Message;
    std::string LastName;
    int LastPercent = -1;
};

}  // namespace al
