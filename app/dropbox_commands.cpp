/*
 * Menu handlers for the FTP Drop-Box. One flips the stored setting, updates the menu check mark,
 * and then either raises a registration request or cancels it and ends the browser conversation.
 * The other opens the properties dialog. Both hold Lock and stop if pending notices are shown.
 */
#include "app/dropbox_dde.h"
#include "app/job_commands.h"
#include "app/main_client.h"
#include "app/program_state.h"
#include "dialogs/dropbox_dialog.h"
#include "engine/settings.h"
#include "platform/owl/decframe.h"
#include "resources/ids.h"

void TQuillanDlgClient::CmDropBoxEnable() {
    owl::TCriticalSection::Lock lock(Lock);
    if (ShowPendingNotices(*this))
        return;
    TRegValBool& enabled = AppSettings().FTPDropBox;
    // The setting is flipped in place, and the new value drives both the menu check mark and the
    // branch below.
    enabled.Set(!enabled.Get());
    if (auto* frame = dynamic_cast<owl::TDecoratedFrame*>(GetParent()))
        if (owl::TMenu* menu = frame->GetMenu())
            menu->CheckMenuItem(resources::CM_DROPBOXENABLE, enabled.Get() ? owl::MF_CHECKED : owl::MF_UNCHECKED);
    if (enabled.Get()) {
        // The next slow tick wakes the registration thread.
        DdeRegisterRequest = 1;
        return;
    }
    // A request still waiting is cancelled, so that switching off cannot lead to a later
    // registration.
    DdeRegisterRequest = 0;
    if (BrowserRegistered)
        EndBrowserConversation();
}

void TQuillanDlgClient::CmDropBoxProperties() {
    owl::TCriticalSection::Lock lock(Lock);
    if (ShowPendingNotices(*this))
        return;
    RunDropBoxPropertiesDialog(this);
}
