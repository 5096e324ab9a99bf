/*
 * Builds the compress-file action entirely from its archive base.
 */
#include "actions/local/compress_file.h"

TJobAction_CompressFile::TJobAction_CompressFile(short id) : TArchiveAction(id) {}
