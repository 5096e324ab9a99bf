/*
 * Runs the four FTP command kinds over their group's connection with one routine. Each kind is a
 * table of its module name, usage position, failure line for the group, line for an unsendable
 * name, and client results mapped to texts. Execute reads the stored names. RunCommand then starts
 * the child, expands macros, rejects names with line breaks and runs the client call. It returns 1
 * on success, or 2 with the matching failure reported.
 */
#include "actions/frame/action_frame.h"
#include "actions/ftp/child.h"
#include "actions/ftp/delete_file.h"
#include "actions/ftp/group_window.h"
#include "actions/ftp/make_directory.h"
#include "actions/ftp/remove_directory.h"
#include "actions/ftp/rename_file.h"
#include "engine/macro.h"

#include <functional>
#include <vector>

namespace {

// One client result code, with the text and line value it is reported with.
struct TCommandFailure {
    int Result;
    const char* Text;
    int Line;
};

struct TCommandKind {
    const char* Module;
    int Usage;
    const char* GroupFailureLine;
    int UnsendableLine;
    // The failures to match, in order. The last entry also serves any result that is not listed.
    std::vector<TCommandFailure> Failures;
};

const TCommandKind DeleteKind{
    "jafdfdlg",
    UsageFtpDeleteFile,
    "Error deleting file...",
    55,
    {{1, "FTP -- No Response From Server", 59}, {2, "FTP -- Request Denied", 67}}};
const TCommandKind RenameKind{"jafrfdlg",
                              UsageFtpRenameFile,
                              "Error renaming file...",
                              56,
                              {{1, "FTP -- RNFR Command Not Responded To", 60},
                               {2, "FTP -- RNFR Command Not Accepted", 68},
                               {3, "FTP -- RNTO Command Not Responded To", 75},
                               {4, "FTP -- RNTO Command Not Accepted", 82}}};
const TCommandKind MakeDirKind{
    "jafmddlg",
    UsageFtpMakeDirectory,
    "Error creating directory...",
    54,
    {{1, "FTP -- No Response From Server", 58}, {2, "FTP -- Request Denied", 66}}};
const TCommandKind RemoveDirKind{
    "jafrddlg",
    UsageFtpRemoveDirectory,
    "Error removing directory...",
    54,
    {{1, "FTP -- No Response From Server", 58}, {2, "FTP -- Request Denied", 66}}};

// One command over the group's connection: the start line, the names
// expanded, the command, and its result reported in the child's status and
// on the group's line.
int RunCommand(TJobAction& child, const TCommandKind& kind, owl::TWindow* parent,
               const std::string& startLine, const std::vector<std::string>& storedNames,
               const std::function<int(QL_FTPClient&, const std::vector<std::string>&)>& command) {
    TJAFTPSuperActionWnd* group = StartFtpChild(child, kind.Usage, parent);
    // With no group window, StartFtpChild has already reported the failure and run the epilogue,
    // so this only returns 2.
    if (!group)
        return 2;
    group->SetStatusText(ExpandMacrosCopy(startLine));
    std::vector<std::string> names;
    // Names are expanded before the check, so a macro that yields a CR, LF or NUL is caught too.
    for (const std::string& stored : storedNames)
        names.push_back(ExpandMacrosCopy(stored));
    for (const std::string& name : names) {
        if (!IsSendableName(name)) {
            child.SetStatus(kind.Module, kind.UnsendableLine, UnsendableNameText, 1);
            group->SetStatusText(kind.GroupFailureLine);
            return EndFtpChild(child, 2);
        }
    }
    // Only names that passed the check reach the client, and a result of 0 means success.
    const int result = command(group->GetClient(), names);
    if (result == 0) {
        group->SetStatusText("Successful...");
        return EndFtpChild(child, 1);
    }
    // The last matching entry wins, and an unlisted result falls back to the last entry. Example:
    // rename result 5 reports "FTP -- RNTO Command Not Accepted" with line value 82.
    const TCommandFailure* failure = &kind.Failures.back();
    for (const TCommandFailure& candidate : kind.Failures)
        if (candidate.Result == result)
            failure = &candidate;
    child.SetStatus(kind.Module, failure->Line, failure->Text, 1);
    group->SetStatusText(kind.GroupFailureLine);
    return EndFtpChild(child, 2);
}

}  // namespace

int TJobAction_FTPDeleteFile::Execute(owl::TWindow* parent) {
    // The name is read once and used both in the start line and as the stored name to expand.
    const std::string name = GetFilename();
    return RunCommand(*this, DeleteKind, parent, FormatText("FTP Delete '%s'...", name.c_str()),
                      {name}, [](QL_FTPClient& client, const std::vector<std::string>& names) {
                          return client.DeleteFile(names[0]);
                      });
}

int TJobAction_FTPRenameFile::Execute(owl::TWindow* parent) {
    const std::string oldName = GetOldFilename();
    const std::string newName = GetNewFilename();
    // The start line embeds both stored names and is expanded as a whole, so any macros inside the
    // names show expanded on the group's line.
    return RunCommand(*this, RenameKind, parent,
                      FormatText("FTP Rename '%s' to '%s'...", oldName.c_str(), newName.c_str()),
                      {oldName, newName},
                      [](QL_FTPClient& client, const std::vector<std::string>& names) {
                          return client.RenameFile(names[0], names[1]);
                      });
}

int TJobAction_FTPMakeDir::Execute(owl::TWindow* parent) {
    const std::string name = GetDirname();
    return RunCommand(*this, MakeDirKind, parent,
                      FormatText("FTP Make Directory  '%s'...", name.c_str()), {name},
                      [](QL_FTPClient& client, const std::vector<std::string>& names) {
                          return client.MkDir(names[0]);
                      });
}

int TJobAction_FTPRemoveDir::Execute(owl::TWindow* parent) {
    const std::string name = GetDirname();
    return RunCommand(*this, RemoveDirKind, parent,
                      FormatText("FTP Remove Directory '%s'...", name.c_str()), {name},
                      [](QL_FTPClient& client, const std::vector<std::string>& names) {
                          return client.RmDir(names[0]);
                      });
}
