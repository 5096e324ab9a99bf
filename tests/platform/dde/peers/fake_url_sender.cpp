// A stand-in web browser handing a URL to a registered protocol handler:
// connects to a DDE service (by default "VRN9Quillan") on a topic (by
// default "WWW_OpenURL") and requests one item in CF_TEXT.
//
//   dde_fake_url_sender [--service NAME] [--topic TOPIC] [--timeout-ms N] ITEM
//
// ITEM is the browser's argument list, e.g. "ftp://host/file.zip",,0xFFFFFFFF,0x0
// with the URL in double quotes. It prints "DATA <hex bytes>" and exits 0
// when the request is served, else "ERROR 0x<DMLERR code>" and exits 1. It
// runs without an event loop, as a plain client does.

#include "platform/dde/ddeml.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using dde::DWORD;
using dde::UINT;

namespace {

dde::HDDEDATA Callback(UINT, UINT, dde::HCONV, dde::HSZ, dde::HSZ, dde::HDDEDATA, dde::ULONG_PTR,
                       dde::ULONG_PTR) {
    return 0;
}

int Fail(DWORD instance) {
    std::printf("ERROR 0x%04X\n", dde::DdeGetLastError(instance));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string service = "VRN9Quillan";
    std::string topic = "WWW_OpenURL";
    DWORD timeout = 3000;
    std::string item;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 < argc && arg == "--service")
            service = argv[++i];
        else if (i + 1 < argc && arg == "--topic")
            topic = argv[++i];
        else if (i + 1 < argc && arg == "--timeout-ms")
            timeout = DWORD(std::strtoul(argv[++i], nullptr, 10));
        else
            item = arg;
    }
    if (item.empty()) {
        std::fprintf(stderr, "usage: %s [--service NAME] [--topic TOPIC] [--timeout-ms N] ITEM\n",
                     argv[0]);
        return 2;
    }

    DWORD instance = 0;
    if (dde::DdeInitialize(&instance, Callback, dde::APPCMD_CLIENTONLY, 0) != dde::DMLERR_NO_ERROR)
        return 3;
    dde::HSZ hszService = dde::DdeCreateStringHandle(instance, service, dde::CP_WINANSI);
    dde::HSZ hszTopic = dde::DdeCreateStringHandle(instance, topic, dde::CP_WINANSI);
    dde::HSZ hszItem = dde::DdeCreateStringHandle(instance, item, dde::CP_WINANSI);
    dde::HCONV conv = dde::DdeConnect(instance, hszService, hszTopic, nullptr);
    if (!conv)
        return Fail(instance);
    DWORD result = 0;
    dde::HDDEDATA data = dde::DdeClientTransaction(nullptr, 0, conv, hszItem, dde::CF_TEXT,
                                                   dde::XTYP_REQUEST, timeout, &result);
    if (!data)
        return Fail(instance);
    std::vector<unsigned char> bytes(dde::DdeGetData(data, nullptr, 0, 0));
    dde::DdeGetData(data, bytes.data(), DWORD(bytes.size()), 0);
    std::printf("DATA ");
    for (unsigned char b : bytes)
        std::printf("%02X", b);
    std::printf("\n");
    dde::DdeFreeDataHandle(data);
    dde::DdeDisconnect(conv);
    dde::DdeUninitialize(instance);
    return 0;
}
