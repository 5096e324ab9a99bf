/*
 * Registers the program's own password prompt with the window layer, then calls the job and
 * archive dialog registrations. Install is safe to call more than once: each registration is
 * guarded by its own once_flag.
 */
#include "resources/resources.h"

#include "platform/owl/resource.h"
#include "platform/win32/messages.h"
#include "resources/archive_dialogs.h"
#include "resources/job_dialogs.h"

#include <mutex>

namespace resources {

namespace {

using owl::TControlKind;
using owl::TDialogResource;
using namespace win32;

// The template is built by value on each call, but Install calls this only inside call_once.
std::vector<TDialogResource> ProgramDialogs() {
    return {
        TDialogResource{
            IDD_PASSWORD,
            "Password Entry",
            240,
            65,
            {
                {0, TControlKind::Static, "&Password:", 10, 12, 40, 8},
                // A plain edit (not masked), as the prompt always was.
                {1201, TControlKind::Edit, "", 55, 10, 175, 12, ES_AUTOHSCROLL | WS_TABSTOP},
                {IDOK, TControlKind::PushButton, "&OK", 65, 40, 50, 14, BS_DEFPUSHBUTTON},
                {IDCANCEL, TControlKind::PushButton, "&Cancel", 120, 40, 50, 14},
                {IDHELP, TControlKind::PushButton, "&Help", 175, 40, 50, 14},
            },
        },
    };
}

}  // namespace

// The job and archive registrations are called after the guarded block on every Install call, and
// they guard themselves.
void Install() {
    static std::once_flag installed;
    std::call_once(installed, [] { owl::RegisterDialogResources(ProgramDialogs()); });
    RegisterJobDialogResources();
    RegisterArchiveDialogResources();
}

}  // namespace resources
