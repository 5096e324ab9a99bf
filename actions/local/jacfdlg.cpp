/*
 * Builds a Compress File action on its archive base, with the given id.
 */
#include "actions/local/jacfdlg.h"

TJobAction_CompressFile::TJobAction_CompressFile(short id) : TArchiveAction(id) {}
