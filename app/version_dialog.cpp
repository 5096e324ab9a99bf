/*
 * Builds a dialog with a release half and a beta half, each filled from the statistics thread's
 * current-info values, and wires its buttons to queue a download or open a web page. The
 * constructor calls FillHalf once per half. FillHalf creates the controls at ids counted up from a
 * base id, reads keys made from a two-letter prefix, and stores each half's location and page in
 * members. The command handlers later pass those members to QueueDownload or BrowsePage. Those two
 * read only their argument, so they work the same when called without a dialog.
 */
#include "app/version_dialog.h"

#include "app/program_state.h"
#include "app/statistics_thread.h"
#include "dialogs/help_path.h"
#include "engine/dropbox.h"
#include "engine/error_text.h"
#include "engine/report.h"
#include "platform/owl/control.h"
#include "platform/win32/process/process.h"

namespace {

// Serves both as the version shown when there is no statistics thread and as the value that marks
// a half as already up to date.
constexpr const char* OwnVersion = "1.0d4";

// Yields an empty string when there is no statistics thread, so every field can be filled the same
// way either way.
std::string ValueOf(const TStatThread* stats, const std::string& key) {
    return stats ? stats->GetCurrentInfoValue(key) : std::string();
}

}  // namespace

bool IsOpenableHttpUrl(const std::string& url) {
    const std::string scheme = "http://";
    if (url.size() <= scheme.size() || url.compare(0, scheme.size(), scheme) != 0)
        return false;
    // Any byte at or below 0x20 (the blank and the control characters) or equal to DEL refuses the
    // URL. Bytes above 0x7F pass.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return true;
}

TVersionDlg::TVersionDlg(TStatThread* stats, owl::TWindow* parent, int resId,
                         owl::TModule* module)
    : TTDialog(parent, resId, module), Stats(stats) {
    // The controls sit at fixed offsets from the base id. With base 4401: version 4402, date 4403,
    // description 4404, download button 4405, location 4406, browse button 4407, page 4408. These
    // match the command ids bound below.
    FillHalf("CR", 4401, "*** You already have the latest release ***", ReleaseLocation,
             ReleasePage);
    FillHalf("CB", 4421, "*** You already have the latest beta ***", BetaLocation, BetaPage);
    OnCommand(4405, [this] { CmDownloadRelease(); });
    OnCommand(4425, [this] { CmDownloadBeta(); });
    OnCommand(4407, [this] { CmBrowseRelease(); });
    OnCommand(4427, [this] { CmBrowseBeta(); });
    OnCommand(9, [this] { CmHelp(); });
}

void TVersionDlg::FillHalf(const char* prefix, int first, const char* notice,
                           std::string& location, std::string& page) {
    const std::string p = prefix;
    // Creates a transfer-enabled static with the given text limit at base+offset and binds it into
    // Elements, whose element it returns.
    auto field = [&](int offset, unsigned limit) -> TfElement& {
        auto* control = new owl::TStatic(this, first + offset, limit);
        control->EnableTransfer();
        return Elements.Bind(control);
    };
    TfElement& version = field(1, 20);
    TfElement& date = field(2, 20);
    TfElement& description = field(3, 1024);
    auto* download = new owl::TButton(this, first + 4);
    TfElement& where = field(5, 256);
    auto* browse = new owl::TButton(this, first + 6);
    TfElement& web = field(7, 256);

    description.SetString(Stats ? JoinCurrentInfoLines(*Stats, (p + "F%01d").c_str()) : "");
    // Without statistics the half shows this program's own version, which makes the comparison
    // below treat it as current.
    const std::string number = Stats ? Stats->GetCurrentInfoValue(p + "V") : OwnVersion;
    version.SetString(number);
    date.SetString(ValueOf(Stats, p + "D"));
    location = ValueOf(Stats, p + "CF");
    page = ValueOf(Stats, p + "CH");
    where.SetString(location);
    web.SetString(page);
    // When the versions match, the notice replaces the location only if there was a location, and
    // the download button is always disabled. Otherwise the button is enabled exactly when a
    // location exists.
    if (number == OwnVersion) {
        if (!location.empty())
            where.SetString(notice);
        download->EnableWindow(false);
    } else {
        download->EnableWindow(!location.empty());
    }
    // Browse needs a statistics thread, a nonzero "CC" value and a non-empty page.
    browse->EnableWindow(Stats && Stats->GetCurrentInfoInt("CC") != 0 && !page.empty());
}

void TVersionDlg::QueueDownload(const std::string& location) {
    // The first slash splits host from path. For example, "host/dir/file" gives host "host" and
    // file "dir/file". "/x" and "host/" are rejected.
    const std::size_t slash = location.find('/');
    // Without a host and a path there is nothing to fetch.
    if (slash == std::string::npos || slash == 0 || slash + 1 == location.size())
        return;
    DropBoxQueue::NewEntry entry;
    entry.Protocol = "ftp";
    entry.HostName = location.substr(0, slash);
    entry.FileName = location.substr(slash + 1);
    std::uint32_t number = 0;
    // Added records the new entry's number, and Duplicate records -1. Failed leaves
    // PendingDropBoxEntry as it was.
    switch (DropBoxQueue::Append(entry, &number)) {
        case DropBoxQueue::AppendResult::Added:
            PendingDropBoxEntry = std::int32_t(number);
            break;
        case DropBoxQueue::AppendResult::Duplicate:
            PendingDropBoxEntry = -1;
            break;
        case DropBoxQueue::AppendResult::Failed:
            break;
    }
}

void TVersionDlg::BrowsePage(const std::string& page) {
    const std::string url = "http://" + page;
    std::string reason;
    if (!IsOpenableHttpUrl(url)) {
        reason = "Not an http address";
    } else {
        const win32::UINT result = win32::OpenUrl(url);
        // Results of 32 and above count as success. Lower values are error codes, which are turned
        // into text for the report.
        if (result >= 32)
            return;
        reason = GetErrorText(std::int32_t(result));
    }
    // The refused URL can contain control bytes, so each one is shown as '?' before it reaches the
    // report.
    std::string shown = url;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    ReportError("verdlg", 274, "Unable to execute " + shown + " (" + reason + ")", 1);
}

void TVersionDlg::CmHelp() {
    ShowHelpContents(GetHandle());
}

void TVersionDlg::EvHelp(const win32::HELPINFO& info) {
    ShowControlHelpPopup(GetHandle(), info.iCtrlId);
}
