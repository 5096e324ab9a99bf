/*
 * Constructs the FTP MakeDir action by handing its id to TFTPDirAction.
 */
#include "actions/ftp/jafmddlg.h"

TJobAction_FTPMakeDir::TJobAction_FTPMakeDir(short id) : TFTPDirAction(id) {}
