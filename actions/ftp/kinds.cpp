/*
 * Ties each FTP action class to its numeric action type with one RegisterActionKind call per
 * class. The number passed is the type the factory later creates that class for, so a number here
 * and the type named in the class's header must agree.
 */
#include "actions/ftp/kinds.h"

#include "actions/ftp/delete_file.h"
#include "actions/ftp/download_file.h"
#include "actions/ftp/dropbox.h"
#include "actions/ftp/group.h"
#include "actions/ftp/make_directory.h"
#include "actions/ftp/remove_directory.h"
#include "actions/ftp/rename_file.h"
#include "actions/ftp/sync.h"
#include "actions/ftp/upload_file.h"
#include "engine/action_type.h"

void RegisterFtpActionKinds() {
    RegisterActionKind<TJobAction_FTPDropBox>(12);
    RegisterActionKind<TJobAction_FTPSuper>(15);
    RegisterActionKind<TJobAction_FTPRenameFile>(16);
    RegisterActionKind<TJobAction_FTPDownloadFile>(17);
    RegisterActionKind<TJobAction_FTPUploadFile>(18);
    RegisterActionKind<TJobAction_FTPDeleteFile>(19);
    RegisterActionKind<TJobAction_FTPMakeDir>(20);
    RegisterActionKind<TJobAction_FTPRemoveDir>(21);
    // Synchronize Directory is type 23, the type its description reports through
    // ActionTypeName(Type).
    RegisterActionKind<TJobAction_FTPSyncDir>(23);
}
