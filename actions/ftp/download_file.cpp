/*
 * Builds a download action from its id; its values live in its base.
 */
#include "actions/ftp/download_file.h"

TJobAction_FTPDownloadFile::TJobAction_FTPDownloadFile(short id) : TFTPTransferAction(id) {}
