// Frames between instances, as read from a socket another process writes.
#include "platform/dde/ddewire.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace dde::wire;

namespace {

bool Same(const Message& a, const Message& b) {
    return a.Kind == b.Kind && a.Tx == b.Tx && a.Numbers[0] == b.Numbers[0] &&
           a.Numbers[1] == b.Numbers[1] && a.Numbers[2] == b.Numbers[2] &&
           a.Names[0] == b.Names[0] && a.Names[1] == b.Names[1] && a.Data == b.Data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view buffer(reinterpret_cast<const char*>(data), size);
    Message message;
    std::size_t consumed = 0;
    DecodeResult result = Decode(buffer, message, consumed);
    if (result != DecodeResult::Complete)
        return 0;
    if (consumed < HeaderSize || consumed > size)
        std::abort();
    // A frame that decodes says the same after encoding it again.
    std::string again = Encode(message);
    Message back;
    std::size_t used = 0;
    if (Decode(again, back, used) != DecodeResult::Complete || used != again.size() ||
        !Same(message, back))
        std::abort();
    // A frame is decoded from its own bytes only.
    Message alone;
    std::size_t aloneUsed = 0;
    if (Decode(buffer.substr(0, consumed), alone, aloneUsed) != DecodeResult::Complete ||
        aloneUsed != consumed || !Same(message, alone))
        std::abort();
    return 0;
}
