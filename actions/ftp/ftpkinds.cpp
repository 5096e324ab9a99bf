/*
 * Registers each FTP action class with the engine under its numeric type id, so stored actions of
 * types 12, 15 to 21 and 23 are built as these classes; 13, 14 and 22 are not taken here.
 */
#include "actions/ftp/ftpkinds.h"

#include "actions/ftp/jafdfdlg.h"
#include "actions/ftp/jafdndlg.h"
#include "actions/ftp/jafmddlg.h"
#include "actions/ftp/jafrddlg.h"
#include "actions/ftp/jafrfdlg.h"
#include "actions/ftp/jafsddlg.h"
#include "actions/ftp/jafsdlg.h"
#include "actions/ftp/jafufdlg.h"
#include "actions/ftp/jaiaadlg.h"
#include "engine/actiontype.h"

void RegisterFtpActionKinds() {
    RegisterActionKind<TJobAction_FTPDropBox>(12);
    RegisterActionKind<TJobAction_FTPSuper>(15);
    RegisterActionKind<TJobAction_FTPRenameFile>(16);
    RegisterActionKind<TJobAction_FTPDownloadFile>(17);
    RegisterActionKind<TJobAction_FTPUploadFile>(18);
    RegisterActionKind<TJobAction_FTPDeleteFile>(19);
    RegisterActionKind<TJobAction_FTPMakeDir>(20);
    RegisterActionKind<TJobAction_FTPRemoveDir>(21);
    RegisterActionKind<TJobAction_FTPSyncDir>(23);
}
