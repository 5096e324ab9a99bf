// The chunked-body decoder, two ways. Round trip: the input's bytes cut into
// chunks of sizes the input picks, framed with extensions and a trailer,
// decode to those bytes, however the framed text is split. Bound: any input
// decodes to the same result whole or a byte at a time, and never to more
// bytes than it holds.
#include "netclient/http_chunked.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using TResult = THttpChunkDecoder::TResult;

struct TOutcome {
    TResult Result = TResult::More;
    std::string Data;
    std::size_t Used = 0;  // of the whole input
};

// Feeds `text` in pieces of `piece` bytes (0: at once) until it ends.
TOutcome Decode(const std::string& text, std::size_t piece) {
    THttpChunkDecoder decoder;
    TOutcome outcome;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t size = piece == 0 ? text.size() - at : std::min(piece, text.size() - at);
        std::size_t used = 0;
        outcome.Result = decoder.Feed(text.data() + at, size, outcome.Data, used);
        if (used > size)
            std::abort();
        outcome.Used = at + used;
        if (outcome.Result != TResult::More)
            return outcome;
        if (used != size)
            std::abort();  // More takes all of the piece
        at += size;
    }
    return outcome;
}

std::string Hex(std::size_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", n);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Bound: whole and byte by byte agree; the data never outgrows the input.
    const TOutcome whole = Decode(input, 0);
    const TOutcome bytewise = Decode(input, 1);
    if (whole.Result != bytewise.Result || whole.Data != bytewise.Data ||
        (whole.Result == TResult::Done && whole.Used != bytewise.Used))
        std::abort();
    if (whole.Data.size() > input.size())
        std::abort();

    // Round trip: the first byte picks the chunk length and the split.
    if (size < 1)
        return 0;
    const std::size_t chunk = std::size_t(data[0] % 32) + 1;
    const std::string body = input.substr(1);
    std::string framed;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        const std::string part = body.substr(at, chunk);
        framed += Hex(part.size()) + (at % 2 ? ";ext=\"a b\"" : "") + "\r\n" + part + "\r\n";
    }
    framed += "0\r\nX-Trailer: t\r\n\r\n";
    const std::string after = "HTTP/1.1 200 OK\r\n";  // the next reply on the connection
    const TOutcome decoded = Decode(framed + after, std::size_t(data[0] % 7));
    if (decoded.Result != TResult::Done || decoded.Data != body ||
        decoded.Used != framed.size())
        std::abort();
    return 0;
}
