// The single-instance request, as the running copy reads it from another
// process's socket and then decides what it asks for.
#include "app/second_copy_request.h"
#include "platform/owl/appinstance.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Same(const owl::TInstanceRequest& a, const owl::TInstanceRequest& b) {
    return a.Msg == b.Msg && a.WParam == b.WParam && a.LParam == b.LParam && a.Text == b.Text;
}

// Reads the request from the bytes, recording how far the reader asked.
bool ReadFrom(const std::string& bytes, owl::TInstanceRequest& request, std::size_t& asked) {
    asked = 0;
    std::size_t at = 0;
    return owl::ReadInstanceRequest(
        [&](void* into, std::size_t n) {
            asked += n;
            if (n > bytes.size() - at)
                return false;
            std::memcpy(into, bytes.data() + at, n);
            at += n;
            return true;
        },
        request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t header = owl::EncodeInstanceRequest({}).size();

    // Whatever arrives, the reader never asks for more than one header and
    // the longest text, and a request it takes keeps to the bound.
    owl::TInstanceRequest request;
    std::size_t asked = 0;
    const bool taken = ReadFrom(bytes, request, asked);
    if (asked > header + owl::MaxInstanceText)
        std::abort();
    if (taken) {
        // The handler takes only what a second copy sends; every other
        // message is refused with its numbers named, none used.
        const TSecondCopyRequest decided =
            ReadSecondCopyRequest(request.Msg, request.WParam, request.LParam, request.Text);
        const bool run = request.Msg == 0x854 && request.WParam == 0 && request.LParam == 0;
        const bool click = request.Msg == 0x401 && request.WParam == 1002 &&
                           request.LParam == 0x202 && request.Text.empty();
        switch (decided.Kind) {
            case TSecondCopyRequest::RunByName:
                if (!run || decided.JobName != request.Text)
                    std::abort();
                break;
            case TSecondCopyRequest::ShowWindow:
                if (!click || !decided.JobName.empty())
                    std::abort();
                break;
            case TSecondCopyRequest::Refused:
                if (run || click || decided.Reason.empty() || decided.Reason.size() > 160)
                    std::abort();
                break;
        }
        if (request.Text.size() > owl::MaxInstanceText || asked != header + request.Text.size())
            std::abort();
        // What was read is what a second copy sending the same request sends.
        owl::TInstanceRequest again;
        std::size_t againAsked = 0;
        if (!ReadFrom(owl::EncodeInstanceRequest(request), again, againAsked) ||
            !Same(request, again))
            std::abort();
    }

    // A job name of any bytes crosses whole (cut to the bound).
    owl::TInstanceRequest sent{0x854, 0, 0, bytes};
    owl::TInstanceRequest received;
    if (!ReadFrom(owl::EncodeInstanceRequest(sent), received, asked) ||
        received.Text != bytes.substr(0, owl::MaxInstanceText) || received.Msg != 0x854)
        std::abort();
    return 0;
}
