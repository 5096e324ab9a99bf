/*
 * Constructs the FTP upload action by handing its id to TFTPTransferAction.
 */
#include "actions/ftp/jafufdlg.h"

TJobAction_FTPUploadFile::TJobAction_FTPUploadFile(short id) : TFTPTransferAction(id) {}
