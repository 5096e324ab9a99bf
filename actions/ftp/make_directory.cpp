/*
 * Constructor only; it hands the id to TFTPDirAction.
 */
#include "actions/ftp/make_directory.h"

TJobAction_FTPMakeDir::TJobAction_FTPMakeDir(short id) : TFTPDirAction(id) {}
