/*
 * Builds the Drop-Box action; its description is fixed text.
 */
#include "actions/ftp/dropbox.h"

TJobAction_FTPDropBox::TJobAction_FTPDropBox(short id) : TJobAction(id) {}

std::string TJobAction_FTPDropBox::GetDescription() {
    return "Download FTP Drop-Box";
}
