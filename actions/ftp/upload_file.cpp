/*
 * Builds an FTP Upload File action on the shared transfer base.
 */
#include "actions/ftp/upload_file.h"

TJobAction_FTPUploadFile::TJobAction_FTPUploadFile(short id) : TFTPTransferAction(id) {}
