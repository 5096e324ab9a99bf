/*
 * Starts an HTTP download and turns a failed start into the action's status. A host under the
 * reserved .invalid name fails locally as a bad address, and the client's start codes map to the
 * look-up's text or to Internet error codes.
 */
#include "actions/frame/download_start.h"

#include "engine/action.h"
#include "netclient/http_download.h"
#include "netclient/internet.h"
#include "netclient/socket_errors.h"
#include "platform/winsock/winsock.h"

#include <cstdint>
#include <string_view>

bool IsInvalidHost(const std::string& host) {
    // The port and any trailing dots are dropped before the test, so "host.invalid.:8080" becomes
    // "host.invalid" and matches. The size check keeps a bare ".invalid" from matching the suffix.
    std::string name = host.substr(0, host.find(':'));
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    constexpr std::string_view suffix = ".invalid";
    return name == "invalid" ||
           (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

int StartDownload(THttpFileDownload& download, const std::string& host, const std::string& path,
                  TJobAction& action, const char* module, int line) {
    // StartGET's answer for an address it cannot use, a failed look-up among them.
    constexpr int BadAddress = 3;
    const bool invalid = IsInvalidHost(host);
    const int result = invalid ? BadAddress : download.Start(host + path);
    if (result == 0)
        return 0;
    // Every failed start is aborted before the status is set.
    download.Abort();
    const int lookup = invalid ? winsock::WSAHOST_NOT_FOUND : download.Client().GetLookupError();
    // The client's own numbers would read as unrelated system errors.
    if (result == BadAddress && lookup != 0)
        action.SetStatus(module, line, TSocketError(lookup, 256).GetText(), 1);
    else if (result == 1)
        action.SetStatusCode(module, line, std::int32_t(wininet::ERROR_INTERNET_CANNOT_CONNECT), 1);
    else if (result == 4)
        action.SetStatusCode(module, line, std::int32_t(wininet::ERROR_INTERNET_CONNECTION_ABORTED),
                             1);
    else
        action.SetStatusCode(module, line, result, 1);
    return result;
}
