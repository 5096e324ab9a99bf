/*
 * Animates the tray icons on a worker thread. The setters change the flags under Lock and wake the
 * thread when an animation is switched on. Run sleeps with no limit while idle and one frame
 * period while animating. Each frame it advances a shared counter and maps it into the program's
 * on or off set, or into the mail set, and sends an icon to the sink only when its id changes.
 * Both icons are removed when the loop ends.
 */
#include "app/icon_thread.h"

#include "app/gadgets.h"
#include "app/messages.h"
#include "app/program_state.h"
#include "platform/owl/tray.h"
#include "resources/ids.h"

namespace {

TIconThread::TTraySink TraySink() {
    TIconThread::TTraySink sink;
    // Changing an icon that the frame has removed does nothing.
    sink.SetIcon = [](win32::UINT trayId, int iconId) {
        owl::TPicture picture = LoadIconPicture(iconId);
        owl::TTrayService::Get().Modify(trayId, &picture, nullptr);
    };
    sink.RemoveIcon = [](win32::UINT trayId) { owl::TTrayService::Get().Delete(trayId); };
    return sink;
}

}  // namespace

// Defaults: the tray service as sink, and the global SchedulerEnabled chooses the program icon's
// set.
TIconThread::TIconThread() : TIconThread(TraySink(), nullptr) {}

TIconThread::TIconThread(TTraySink sink, std::function<bool()> schedulerEnabled, int frameMs)
    : Sink(std::move(sink)),
      SchedulerOn(std::move(schedulerEnabled)),
      PeriodMs(frameMs),
      Frame(resources::IDI_ANIMATION_FIRST) {
    if (!SchedulerOn)
        SchedulerOn = [] { return SchedulerEnabled; };
}

TIconThread::~TIconThread() {
    // The body uses the members: end it before they go.
    TerminateAndWait();
}

void TIconThread::SetAnimateMain(bool on) {
    {
        owl::TCriticalSection::Lock lock(Lock);
        AnimateMain = on;
        // Animating is recomputed from both flags, so it stays true while either icon still
        // animates.
        Animating = AnimateMain || AnimateMail;
    }
    // Only switching on wakes the thread; switching off is seen at the next frame, which then
    // resets the counter.
    if (on)
        Wake();
}

void TIconThread::SetAnimateSecond(bool on) {
    {
        owl::TCriticalSection::Lock lock(Lock);
        AnimateMail = on;
        Animating = AnimateMain || AnimateMail;
    }
    if (on)
        Wake();
}

bool TIconThread::IsAnimatingMain() {
    owl::TCriticalSection::Lock lock(Lock);
    return AnimateMain;
}

int TIconThread::Run() {
    const int first = resources::IDI_ANIMATION_FIRST;
    bool wasAnimating = false;
    while (!ShouldTerminate()) {
        // Nothing to draw: sleep until an animation is switched on, not
        // every frame of the day.
        if (wasAnimating)
            Sleep(win32::DWORD(PeriodMs));
        else
            SleepUntilWoken(NoLimit);
        if (ShouldTerminate())
            break;
        bool main, mail;
        {
            owl::TCriticalSection::Lock lock(Lock);
            wasAnimating = Animating;
            // The counter is incremented before use, so after a wake the first frame is first + 1,
            // and it wraps when it reaches first + 13.
            if (!Animating)
                Frame = first;
            else if (++Frame >= first + CycleFrames)
                Frame = first;
            main = AnimateMain;
            mail = AnimateMail;
        }
        // The tray is called outside the lock: the UI thread takes it to
        // switch the animations.
        if (main) {
            // With the scheduler off, the same position is used in the off set: frame first + 4
            // becomes IDI_ANIMATION_OFF_FIRST + 4.
            int id = SchedulerOn() ? Frame : Frame - first + resources::IDI_ANIMATION_OFF_FIRST;
            // Only a changed id reaches the sink, so a repeated frame costs no tray call.
            if (id != LastMainIcon) {
                Sink.SetIcon(TrayIdProgram, id);
                LastMainIcon = id;
            }
        }
        if (mail) {
            int id = Frame - first + resources::IDI_ANIMATION_MAIL_FIRST;
            if (id != LastMailIcon) {
                Sink.SetIcon(TrayIdMail, id);
                LastMailIcon = id;
            }
        }
    }
    // Reached only on termination, after the last frame has been sent.
    Sink.RemoveIcon(TrayIdProgram);
    Sink.RemoveIcon(TrayIdMail);
    return 0;
}
