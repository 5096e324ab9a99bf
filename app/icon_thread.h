#pragma once

#include "platform/owl/thread.h"
#include "platform/win32/types.h"

#include <functional>

// Cycles the tray icons' pictures while a job runs (program icon) and while
// waiting mail is to be flashed (mail icon). It only changes icons that
// exist, and removes both when it ends.
class TIconThread : public owl::TThread {
public:
    // Where the frames go: the tray service by default, a recorder in tests.
    struct TTraySink {
        std::function<void(win32::UINT trayId, int iconId)> SetIcon;
        std::function<void(win32::UINT trayId)> RemoveIcon;
    };

    static constexpr int FrameMs = 100;
    static constexpr int CycleFrames = 13;  // of the 16 drawn in each set

    TIconThread();
    // schedulerEnabled picks the program icon's set; unset reads SchedulerEnabled.
    TIconThread(TTraySink sink, std::function<bool()> schedulerEnabled, int frameMs = FrameMs);
    ~TIconThread() override;

    void SetAnimateMain(bool on);
    void SetAnimateSecond(bool on);
    bool IsAnimatingMain();

protected:
    int Run() override;

private:
    TTraySink Sink;
    std::function<bool()> SchedulerOn;
    int PeriodMs;
    owl::TCriticalSection Lock;
    int Frame;
    int LastMainIcon = 0;
    int LastMailIcon = 0;
    bool Animating = false;
    bool AnimateMain = false;
    bool AnimateMail = false;
};
