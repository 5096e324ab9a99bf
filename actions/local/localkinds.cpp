/*
 * Ties each local action kind to its type number, the same numbers the kinds' headers give (9 Run
 * Existing Job, 10 Run External Program, 24 Log File Entry, 25 Popup Message), together with the
 * way to create and to copy an action of that kind. Every kind but type 10 uses the templated
 * form. Run External Program gets a hand-written creator, because its constructor also needs the
 * registry root and the parent key path.
 */
#include "actions/local/localkinds.h"

#include "actions/local/jacfdlg.h"
#include "actions/local/jacpdlg.h"
#include "actions/local/jacwadlg.h"
#include "actions/local/jadfdlg.h"
#include "actions/local/jaedremd.h"
#include "actions/local/jaiiadlg.h"
#include "actions/local/jaledlg.h"
#include "actions/local/japmdlg.h"
#include "actions/local/jarpdlg.h"
#include "actions/local/jarunjob.h"
#include "actions/local/jauvdlg.h"
#include "actions/local/jawmadlg.h"
#include "engine/actiontype.h"

namespace {

// Its values are bound to its own key from the start.
std::unique_ptr<TJobAction> CreateRunProgram(owl::TRegKey& root, const std::string& parentKeyPath,
                                             short id) {
    // The action keeps the root handle and builds its key path from parentKeyPath and id, so later
    // reads come from that key without a separate load.
    return std::make_unique<TJobAction_RunProgram>(root.GetHandle(), parentKeyPath, id);
}

}  // namespace

void RegisterLocalActionKinds() {
    RegisterActionKind<TJobAction_SndRcvEmail>(7);
    RegisterActionKind<TJobAction_RunJob>(9);
    // Copying still uses the generic copy of TJobAction_RunProgram, whose copy constructor leaves
    // the copy unbound until it is first saved.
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
