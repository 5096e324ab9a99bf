#include "actions/local/decompress_file.h"

// Builds the decompress-file action entirely from its archive base.
TJobAction_DecompressFile::TJobAction_DecompressFile(short id) : TArchiveAction(id) {}
