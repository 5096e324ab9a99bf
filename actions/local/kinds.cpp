/*
 * Registers each local action kind with the action factory under its numeric type, so that the
 * factory can create and copy actions of that type. Most kinds use the default creator. Run
 * External Program has its own creator, which passes the registry root handle and the parent path
 * to the constructor.
 */
#include "actions/local/kinds.h"

#include "actions/local/antivirus.h"
#include "actions/local/close_program.h"
#include "actions/local/comic_wallpaper.h"
#include "actions/local/compress_file.h"
#include "actions/local/decompress_file.h"
#include "actions/local/email.h"
#include "actions/local/linkbot.h"
#include "actions/local/log_entry.h"
#include "actions/local/popup_message.h"
#include "actions/local/run_job.h"
#include "actions/local/run_program.h"
#include "actions/local/user_variable.h"
#include "actions/local/weather_map.h"
#include "engine/action_type.h"

namespace {

// Its values are bound to its own key from the start.
std::unique_ptr<TJobAction> CreateRunProgram(owl::TRegKey& root, const std::string& parentKeyPath,
                                             short id) {
    // Unlike the other kinds, this action is built from the root key handle and the parent path,
    // not from its id alone.
    return std::make_unique<TJobAction_RunProgram>(root.GetHandle(), parentKeyPath, id);
}

}  // namespace

void RegisterLocalActionKinds() {
    RegisterActionKind<TJobAction_SndRcvEmail>(7);
    RegisterActionKind<TJobAction_RunJob>(9);
    // Only the creator is custom here; copying uses the default copier for the type.
    RegisterActionKind(10, &CreateRunProgram, &CopyActionOfKind<TJobAction_RunProgram>);
    RegisterActionKind<TJobAction_Linkbot>(11);
    RegisterActionKind<TJobAction_CompressFile>(13);
    RegisterActionKind<TJobAction_DecompressFile>(14);
    RegisterActionKind<TJobAction_LogEntry>(24);
    RegisterActionKind<TJobAction_PopupMessage>(25);
    RegisterActionKind<TJobAction_WeatherMap>(26);
    RegisterActionKind<TJobAction_ComicWallpaper>(27);
    RegisterActionKind<TJobAction_SetUserVariable>(28);
    RegisterActionKind<TJobAction_CloseQuillan>(30);
    RegisterActionKind<TJobAction_CloseProgram>(31);
    RegisterActionKind<TJobAction_AntiVirusUpdate>(32);
}
