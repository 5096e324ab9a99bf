/*
 * Constructs the FTP RemoveDir action by handing its id to TFTPDirAction.
 */
#include "actions/ftp/jafrddlg.h"

TJobAction_FTPRemoveDir::TJobAction_FTPRemoveDir(short id) : TFTPDirAction(id) {}
