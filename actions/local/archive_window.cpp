/*
 * Runs Compress File and Decompress File as status dialogs that do their work once, in the first
 * timer tick, with an archive monitor driving the status text and the gauge. Each subclass builds
 * the archive for the action's format and sets Archive so Cancel can reach it while the work runs.
 * It clears Archive before ending through Finish or Fail, which show the outcome and log failures
 * with a cause. NoFilesCause and the status-code checks turn an empty match or a cancel into a
 * readable reason.
 */
#include "actions/local/archive_window.h"

#include "actions/local/archive.h"
#include "actions/local/compress_file.h"
#include "actions/local/decompress_file.h"
#include "engine/error_text.h"
#include "engine/macro.h"
#include "engine/report.h"
#include "platform/archive/winmonitor.h"
#include "platform/files/opener.h"
#include "platform/owl/control.h"
#include "platform/owl/gauge.h"
#include "resources/archive_dialogs.h"

namespace {

constexpr win32::UINT TimerId = 1;
// Status code that Cancel puts on the archive; CauseOf recognises it so a cancel reports no cause.
constexpr int UserAbort = -1188;
// Fixed lines of the log's "module(line)" label.
constexpr int FailureLine = 140;
constexpr int DirectoryFailureLine = 141;

// A folder given as the source names no file of it: say how to name them.
// A name the opener refused says why.
std::string NoFilesCause(const std::string& source) {
    files::TNode found;
    std::string why;
    // A reason from the walk itself is returned before the folder check.
    const int error = files::Walk(source, found, why);
    if (!why.empty())
        return why;
    if (error == 0 && found.IsFolder()) {
        std::string folder = source;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        const std::string files = folder == "/" ? "/*" : folder + "/*";
        return folder + " is a folder: name its files, as " + files +
               " (files in its sub-folders are not included)";
    }
    return "No file matches " + source;
}

}  // namespace

win32::UINT TArchiveActionDlg::FirstTickDelay = 1000;

const TArchiveActionDlgTexts TJACompressFileActionDlg::DialogTexts = {
    resources::IDD_COMPRESSFILESTATUS, 2601, "Compressing File...", "Error compressing file...",
    "jacfdlg"};

const TArchiveActionDlgTexts TJADecompressFileActionDlg::DialogTexts = {
    resources::IDD_DECOMPRESSFILESTATUS, 2801, "Decompressing File...",
    "Error decompressing file...", "jadfdlg"};

TArchiveActionDlg::TArchiveActionDlg(TArchiveAction& action, const TArchiveActionDlgTexts& texts)
    : TActionDlg(action, texts.ResourceId),
      ArchiveAction(action),
      Texts(texts),
      StatusText(new owl::TStatic(this, texts.TextId, 256)),
      Gauge(new owl::TGauge(this, texts.TextId + 1)) {
    Gauge->SetRange(0, 100);
    Gauge->SetLed(4, 80);
    Gauge->SetStep(8);
}

void TArchiveActionDlg::SetupWindow() {
    TActionDlg::SetupWindow();
    Report(Texts.FirstText);
    // The work waits for the tick rather than starting here, so the dialog already shows its first
    // text when the work begins.
    SetTimer(TimerId, FirstTickDelay);
}

int TArchiveActionDlg::GetGaugeValue() const {
    return Gauge->GetValue();
}

void TArchiveActionDlg::EvTimer(win32::UINT timerId) {
    if (timerId != TimerId) {
        TActionDlg::EvTimer(timerId);
        return;
    }
    // Once only: the work runs inside this tick.
    KillTimer(TimerId);
    // The monitor writes job text to the status control and sends the done ratio to the gauge as
    // its progress position.
    al::ALWindowsMessage monitor(al::AL_MONITOR_JOB, StatusText->GetHandle(), al::AL_SEND_RATIO,
                                 Gauge->GetHandle(), win32::PBM_SETPOS);
    const int result = Work(monitor);
    // The window may be gone when the work returns; Destroy runs only on a live one and passes the
    // work's 1 or 2.
    if (IsWindow())
        Destroy(result);
}

void TArchiveActionDlg::CmCancel() {
    // Only an archive set by Work is flagged; the dialog stays open here, and the failing work
    // closes it from EvTimer.
    if (Archive)
        Archive->mStatus.SetError(UserAbort, "User pressed the cancel button");
    Report("User cancelled...");
}

void TArchiveActionDlg::Report(const std::string& text) {
    // The text is shown only while the control exists, but Step gets it either way.
    if (StatusText->IsWindow())
        StatusText->SetText(text);
    Step(text);
}

std::unique_ptr<al::ALArchive> TArchiveActionDlg::MakeArchive(const std::string& fileName,
                                                              al::ALToolKit& tools) {
    const short mode = ArchiveAction.GetMode();
    if (mode == 1) {
        tools = al::PkTools(6, 15, 8);
        return std::make_unique<al::ALPkArchive>(fileName);
    }
    if (mode == 2) {
        tools = al::GlTools(4);
        return std::make_unique<al::ALGlArchive>(fileName);
    }
    // Work returns 2 without Finish after this, so this is the only text for that case.
    Report("Unknown archive format " + std::to_string(mode) + "...");
    return nullptr;
}

int TArchiveActionDlg::Finish(bool success, const std::string& cause) {
    if (success) {
        Report("Successful...");
        return 1;
    }
    return Fail(FailureLine, Texts.FailureText, cause);
}

int TArchiveActionDlg::Fail(int line, const std::string& text, const std::string& cause) {
    const std::string full = WithCause(text, cause);
    ReportError(Texts.ModuleName, line, full, 0);
    Report(full);
    return 2;
}

std::string TArchiveActionDlg::CauseOf(const al::ALArchive& archive) const {
    // A cancel yields an empty cause, so only the failure text shows.
    if (archive.mStatus.GetStatusCode() == UserAbort)
        return "";
    std::string cause = archive.mStatus.GetStatusDetail();
    // A nonzero system error adds its text after a colon, as "detail: error text".
    if (const int error = archive.mStatus.GetSystemError())
        cause += ": " + GetErrorText(SystemErrorFromErrno(error));
    return cause;
}

TJACompressFileActionDlg::TJACompressFileActionDlg(TArchiveAction& action)
    : TArchiveActionDlg(action, DialogTexts) {}

int TJACompressFileActionDlg::Work(al::ALMonitor& monitor) {
    al::ALToolKit tools;
    std::unique_ptr<al::ALArchive> archive =
        MakeArchive(ExpandMacrosCopy(ArchiveAction.GetDestination()), tools);
    if (!archive)
        return 2;
    // Set only once the archive exists, and cleared on every path before Finish while the archive
    // is still alive.
    Archive = archive.get();
    al::ALEntryList list(&monitor, tools);
    const std::string source = ExpandMacrosCopy(ArchiveAction.GetSource());
    // Zero files added means the pattern matched nothing; NoFilesCause says whether it named a
    // folder.
    if (list.AddWildCardFiles(source, 0) == 0) {
        Archive = nullptr;
        return Finish(false, NoFilesCause(source));
    }
    const int result = archive->Create(list);
    Archive = nullptr;
    return Finish(result > 0, CauseOf(*archive));
}

TJADecompressFileActionDlg::TJADecompressFileActionDlg(TArchiveAction& action)
    : TArchiveActionDlg(action, DialogTexts) {}

int TJADecompressFileActionDlg::Work(al::ALMonitor& monitor) {
    al::ALToolKit tools;
    std::unique_ptr<al::ALArchive> archive =
        MakeArchive(ExpandMacrosCopy(ArchiveAction.GetSource()), tools);
    if (!archive)
        return 2;
    Archive = archive.get();
    al::ALEntryList list(&monitor, tools);
    // A negative result means the directory could not be read, and extraction is not tried.
    if (archive->ReadDirectory(list) < 0) {
        Archive = nullptr;
        return Fail(DirectoryFailureLine, "Error reading archive directory...", CauseOf(*archive));
    }
    // The folder keeps its last separator; what follows it is the pattern.
    // A destination that names an existing folder is that folder, whole.
    std::string destination = ExpandMacrosCopy(ArchiveAction.GetDestination());
    if (!destination.empty() && destination.back() != '/') {
        files::TNode found;
        std::string why;
        const int error = files::Walk(destination, found, why);
        // A reason from the walk ends the work before anything is extracted.
        if (!why.empty()) {
            Archive = nullptr;
            return Finish(false, why);
        }
        if (error == 0 && found.IsFolder())
            destination += '/';
    }
    const size_t slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
    const std::string pattern = destination.substr(folder.size());
    if (!folder.empty()) {
        for (al::ALEntry* entry = list.GetFirstEntry(); entry; entry = entry->GetNextEntry()) {
            al::ALName& name = entry->mpStorageObject->mName;
            // Each entry's stored name is put behind the folder, so extraction writes inside it.
            name = al::ALName(folder, al::AL_MIXED) + name.GetName();
        }
    }
    list.SetMarkState(pattern, 1);
    const int result = archive->Extract(list);
    Archive = nullptr;
    // No entries extracted gets its own cause: the archive's name when no pattern was given, else
    // the pattern.
    if (archive->mStatus.GetStatusCode() == al::AL_NO_ENTRIES)
        return Finish(false, pattern.empty() ? "No entries in " + archive->GetFileName()
                                             : "No entry matches " + pattern);
    return Finish(result > 0, CauseOf(*archive));
}

int TJobAction_CompressFile::Execute(owl::TWindow*) {
    resources::RegisterArchiveDialogResources();
    return ExecuteInActionDlg<TJACompressFileActionDlg>(*this, UsageCompressFile, *this);
}

int TJobAction_DecompressFile::Execute(owl::TWindow*) {
    resources::RegisterArchiveDialogResources();
    return ExecuteInActionDlg<TJADecompressFileActionDlg>(*this, UsageDecompressFile, *this);
}
