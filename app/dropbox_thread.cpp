/*
 * Completes on a worker thread each Drop-Box hand-over that OpenUrl has started. On each kick, Run
 * shows the first-use explanation once. It then shows the duplicate notice when
 * PendingDropBoxEntry is -1, or calls QueueDropBoxFile for a positive entry number, and finally
 * clears Busy and the request together. QueueDropBoxFile runs the save dialog on the UI thread and
 * stores the chosen destination or removes the entry. It then resets PendingDropBoxEntry to 0 and
 * posts a tree refresh.
 */
#include "app/dropbox_thread.h"

#include "app/main_client.h"
#include "app/messages.h"
#include "app/program_state.h"
#include "app/usage_report.h"
#include "engine/dropbox.h"
#include "engine/report.h"
#include "platform/files/opener.h"
#include "platform/owl/opensave.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/window.h"

#include <string>

const char* const DropBoxExplanation =
    "The file you have selected for FTP downloading has been queued by Merrowind's Quillan for "
    "Win95 \"FTP Drop-Box\".  \"FTP Drop-Box\" will save any files you have selected for FTP "
    "downloading and will download them at a later time using the 'Download FTP Drop-Box' "
    "action.  \"FTP Drop-Box\" will filter-out and warn you of any duplicate files you queue for "
    "downloading and, unlike your browser, in the event of an error or timeout downloading your "
    "file, will save and retry next time.\n"
    "This feature can be easily disabled via the FTP Drop-Box item under the Special menu on the "
    "Quillan screen.\n"
    "*** YOU MUST ADD A \"Download Drop-Box\" ACTION BEFORE YOU CAN DOWNLOAD THE QUEUED FILES ***";

namespace {

// CountUsage numbers its entries from 1: entry 5 is the Drop-Box intake's
// counter, in slot 4 of the report.
constexpr int UsageDropBox = 5;

// The box is parented to the window in the foreground, which is usually the browser that handed
// over the URL.
void Notice(const char* text) {
    win32::MessageBox(win32::GetForegroundWindow(), text, ProgramTitle, win32::MB_OK);
}

}  // namespace

TDropBoxThread::TDropBoxThread(TQuillanDlgClient* client) : Client(client) {}

TDropBoxThread::~TDropBoxThread() {
    Stop();
    WaitForExit();
}

bool TDropBoxThread::IsBusy() {
    std::lock_guard lock(Lock);
    return Busy;
}

int TDropBoxThread::Run() {
    // Recorded so that Stop can release the box or dialog this thread waits on.
    Worker = std::this_thread::get_id();
    while (!ShouldTerminate() && !Ending) {
        if (!WaitForKick())
            continue;
        {
            std::lock_guard lock(Lock);
            // Set before any box appears, so OpenUrl refuses new URLs while a notice or the dialog
            // is open.
            Busy = true;
        }
        if (DropBoxFirstUseNotice) {
            Notice(DropBoxExplanation);
            // Cleared only after the box returns, so the explanation is shown once.
            DropBoxFirstUseNotice = false;
        }
        if (PendingDropBoxEntry == -1) {
            Notice(DropBoxDuplicateText);
            // Reset here so that OpenUrl accepts the next URL.
            PendingDropBoxEntry = 0;
        } else if (PendingDropBoxEntry > 0) {
            QueueDropBoxFile(*this, Client);
        }
        // The request is cleared after the work rather than through Done, so a kick that arrives
        // while the work runs is absorbed by this turn.
        std::lock_guard lock(Lock);
        Busy = false;
        Request = false;
    }
    return 0;
}

bool QueueDropBoxFile(TDropBoxThread&, TQuillanDlgClient* client) {
    // The entry number is read once, before the dialog; OpenUrl accepts no new URL until it is
    // reset to 0.
    const std::uint32_t n = std::uint32_t(PendingDropBoxEntry.load());
    // The filter chosen carries over from one call to the next.
    static owl::TOpenSaveDialog::TData data(0x80816, "All Files (*.*)|*.*|", "", "*");
    const std::string title = std::string(ProgramTitle) + " -- Select Destination Filename";
    DropBoxQueue::Settings settings = DropBoxQueue::ReadSettings();
    std::optional<DropBoxEntry> entry = DropBoxQueue::ReadEntry(n);
    const std::string fileName = entry ? entry->FileName : std::string();
    // Only the part after the last '/' is offered: "/pub/a.zip" becomes "a.zip", and a missing
    // entry gives an empty name.
    std::size_t slash = fileName.rfind('/');
    data.FileName = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    // A stored folder this machine does not have (the first-use "C:\"), or
    // one reached through another user's link in a shared folder, opens the
    // home folder.
    files::TNode lastDir;
    std::string why;
    data.InitialDir =
        files::OpenFolder(settings.LastDir, false, lastDir, why) == 0 ? settings.LastDir : "";
    // Stays IDCANCEL unless the dialog returns IDOK; any other answer removes the entry.
    int answer = win32::IDCANCEL;
    win32::RunOnUiThread([&] {
        // A save dialog: the destination is a file that does not exist yet.
        owl::TFileSaveDialog dialog(nullptr, data, 0, title.c_str());
        answer = dialog.Execute();
        if (answer == win32::IDOK)
            CountUsage(UsageDropBox);
    });
    if (answer == win32::IDOK) {
        DropBoxQueue::SetDestination(n, data.FileName);
    } else {
        DropBoxQueue::Remove(n);
    }
    PendingDropBoxEntry = 0;
    if (client)
        client->PostMessage(WM_QL_REFRESHTREE, 0, 0);
    // Always true, whether the entry was completed or removed.
    return true;
}
