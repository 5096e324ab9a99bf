#pragma once

#include <string>

class TJobAction;
class THttpFileDownload;

// Host names under ".invalid" never resolve; they are not even looked up,
// so a run with such a host fails without a query leaving the machine.
bool IsInvalidHost(const std::string& host);

// Starts a download window's GET of host + path: StartGET's result. On a
// failure the try is ended and the action's status (at the module's line)
// names the cause as the FTP login names it: the look-up's own text for a
// name that does not resolve, "Internet -- Cannot Connect" when no
// connection could be made, "Internet -- Connection Aborted" when the
// request could not be sent.
int StartDownload(THttpFileDownload& download, const std::string& host, const std::string& path,
                  TJobAction& action, const char* module, int line);
