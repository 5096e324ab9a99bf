/*
 * The fixed table of e-mail programs the action knows, indexed by the 1-based Version, and its
 * range-checked lookup. Accepted decides what the dialog lets through, and a null MainTitle means
 * no window is searched for.
 */
#include "actions/local/email_programs.h"

const TEmailProgram EmailPrograms[EmailProgramCount] = {
    {"Eudora Pro v2.2/v3.0", true, "EudoraMainWindow", "Eudora Pro"},
    {"Eudora Light v1.54", true, "EudoraMainWindow", "Eudora Light"},
    {"Pegasus Mail v2.42", true, "FRAME", "Pegasus Mail"},
    {"WebPhone v2.x", false, nullptr, nullptr},
    {"AK-Mail v1.2b", false, nullptr, nullptr},
    {"Becky Internet Mail v1.05", false, nullptr, nullptr},
    {"MailCat v1.01", false, nullptr, nullptr},
    {"Mail Explorer v1.24", false, nullptr, nullptr},
    {"Microsoft Internet Mail v1.0", false, nullptr, nullptr},
    {"Pronto Mail v3.0", false, nullptr, nullptr},
    {"WebInk v1.1b", false, nullptr, nullptr},
    {"WinCIM v2.01 (Winsock Config)", true, "cim:main", "CompuServe Information Manager"},
    {"Netscape Mail v3.0", false, nullptr, "Netscape "},
    {"Juno v1.x", true, nullptr, "Juno - "},
    {"Pegasus Mail v2.5x", true, "FRAME", "Pegasus Mail"},
};

const TEmailProgram* EmailProgramOf(short version) {
    // Version 15 gives the last row, "Pegasus Mail v2.5x"; 0 or 16 gives null.
    return version >= 1 && version <= EmailProgramCount ? &EmailPrograms[version - 1] : nullptr;
}
