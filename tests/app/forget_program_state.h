#pragma once

#include "app/program_state.h"
#include "app/usage_report.h"
#include "engine/settings.h"
#include "platform/owl/tray.h"
#include "tests/support/test_env.h"

// What one run of the program leaves in the process: the settings read from
// its store (flushed to that store as they go), the counters, the switches.
// Each test then starts as a fresh process would, on a store of its own.
inline void ForgetProgramState() {
    ExitAppSettings();
    // The program's end removes its tray icons; a test that drops the
    // program without running it to its end leaves them.
    owl::TTrayService::Get().Clear();
    UsageCounters.fill(0);
    SchedulerEnabled = true;
    PendingReleaseNotice = PendingBetaNotice = PendingMessageNotice = 0;
    PendingDropBoxEntry = 0;
    DdeRegisterRequest = 0;
}

inline const bool ProgramStateForgottenBetweenTests =
    testenv::ForgetBetweenTests(ForgetProgramState);
