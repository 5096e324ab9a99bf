#include "actions/ftp/jaiaadlg.h"

TJobAction_FTPDropBox::TJobAction_FTPDropBox(short id) : TJobAction(id) {}
