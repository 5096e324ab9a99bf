/*
 * Constructs the FTP download action by handing its id to TFTPTransferAction.
 */
#include "actions/ftp/jafdndlg.h"

TJobAction_FTPDownloadFile::TJobAction_FTPDownloadFile(short id) : TFTPTransferAction(id) {}
