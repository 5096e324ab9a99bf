/*
 * Builds a Decompress File action on its archive base, with the given id.
 */
#include "actions/local/jadfdlg.h"

TJobAction_DecompressFile::TJobAction_DecompressFile(short id) : TArchiveAction(id) {}
