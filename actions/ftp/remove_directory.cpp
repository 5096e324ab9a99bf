/*
 * Constructor only; it hands the id to TFTPDirAction.
 */
#include "actions/ftp/remove_directory.h"

TJobAction_FTPRemoveDir::TJobAction_FTPRemoveDir(short id) : TFTPDirAction(id) {}
