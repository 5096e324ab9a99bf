/*
 * Turns Message values into frames and back. Encode and Decode share one table, LayoutOf, which
 * gives for each type how many 32-bit numbers and names come before the optional data block, so
 * both sides handle the fields in the same order: numbers, then names, then data. Decode is meant
 * to be called on a growing receive buffer. It returns Incomplete until a whole frame is present
 * and Malformed as soon as anything seen breaks the format; on Complete it reports how many bytes
 * to drop before the next frame.
 */
#include "platform/dde/ddewire.h"

#include "platform/dde/ddeml.h"

#include <algorithm>
#include <stdexcept>

namespace dde::wire {

namespace {

constexpr char Magic[4] = {'Q', 'D', 'D', 'E'};
// The largest payload any layout can produce: three numbers, two names each with a 4-byte length,
// and one data block with its length. No layout has all of these at once, so this is an upper
// bound, and Decode refuses any larger announced length without waiting for the bytes.
constexpr std::size_t MaxPayload = 3 * 4 + 2 * (4 + MaxStringLength) + 4 + MaxDataSize;

// How many of Message's Numbers and Names a type carries, in array order, and whether it has a
// data block.
struct Layout {
    int Numbers;
    int Names;
    bool HasData;
};

// Any byte that names no enumerator falls out of the switch and yields false, which Encode turns
// into an exception and Decode into Malformed.
bool LayoutOf(std::uint8_t type, Layout& layout) {
    switch (Type(type)) {
        case Type::Notice:
            layout = {3, 1, false};
            return true;
        case Type::Connect:
            layout = {2, 2, false};
            return true;
        case Type::Accept:
        case Type::Refuse:
        case Type::Disconnect:
            layout = {0, 0, false};
            return true;
        case Type::Request:
            layout = {1, 1, false};
            return true;
        case Type::Poke:
            layout = {1, 1, true};
            return true;
        case Type::Execute:
            layout = {0, 0, true};
            return true;
        case Type::Data:
            layout = {1, 0, true};
            return true;
        case Type::Ack:
            layout = {1, 0, false};
            return true;
    }
    return false;
}

// Little-endian byte by byte, so the frame reads the same on any host: 0x01020304 is written as 04
// 03 02 01.
void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Callers must ensure four bytes exist at the given offset; Decode's header checks and take32 do
// that.
std::uint32_t Get32(std::string_view in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(in[at + i])) << (8 * i);
    return v;
}

// A name must be 1 to MaxStringLength bytes with no zero byte; Encode throws and Decode reports
// Malformed for anything else.
bool ValidName(std::string_view name) {
    return !name.empty() && name.size() <= MaxStringLength &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

std::string Encode(const Message& message) {
    Layout layout{};
    if (!LayoutOf(std::uint8_t(message.Kind), layout))
        throw std::invalid_argument("unknown DDE frame type");
    std::string payload;
    for (int i = 0; i < layout.Numbers; ++i)
        Put32(payload, message.Numbers[i]);
    for (int i = 0; i < layout.Names; ++i) {
        if (!ValidName(message.Names[i]))
            throw std::length_error("DDE name out of bounds");
        Put32(payload, std::uint32_t(message.Names[i].size()));
        payload += message.Names[i];
    }
    if (layout.HasData) {
        if (message.Data.size() > MaxDataSize)
            throw std::length_error("DDE data too large");
        Put32(payload, std::uint32_t(message.Data.size()));
        payload += message.Data;
    }
    // Header: bytes 0-3 magic, 4 version, 5 type, 6-7 zero, 8-11 Tx, 12-15 payload length, 16
    // bytes in all, the same offsets Decode reads.
    std::string frame(Magic, sizeof Magic);
    frame.push_back(char(Version));
    frame.push_back(char(message.Kind));
    frame.append(2, '\0');
    Put32(frame, message.Tx);
    Put32(frame, std::uint32_t(payload.size()));
    return frame + payload;
}

DecodeResult Decode(std::string_view buffer, Message& message, std::size_t& consumed) {
    // Judge what has arrived so far, so garbage is refused without waiting
    // for a length it announces.
    std::size_t magicSeen = std::min(buffer.size(), sizeof Magic);
    // A buffer holding only "QD" passes here and is Incomplete below, while "QX" is Malformed at
    // once.
    if (buffer.substr(0, magicSeen) != std::string_view(Magic, magicSeen))
        return DecodeResult::Malformed;
    if (buffer.size() < HeaderSize)
        return DecodeResult::Incomplete;
    Layout layout{};
    // The reserved bytes 6 and 7 must be zero.
    if (std::uint8_t(buffer[4]) != Version || !LayoutOf(std::uint8_t(buffer[5]), layout) ||
        buffer[6] != 0 || buffer[7] != 0)
        return DecodeResult::Malformed;
    std::uint32_t length = Get32(buffer, 12);
    if (length > MaxPayload)
        return DecodeResult::Malformed;
    // The subtraction cannot wrap because the buffer is known to hold at least HeaderSize bytes
    // here.
    if (buffer.size() - HeaderSize < length)
        return DecodeResult::Incomplete;

    std::string_view payload = buffer.substr(HeaderSize, length);
    std::size_t at = 0;
    auto take32 = [&](std::uint32_t& v) {
        // Comparing against the bytes left avoids a sum that could overflow; at never passes
        // payload.size().
        if (payload.size() - at < 4)
            return false;
        v = Get32(payload, at);
        at += 4;
        return true;
    };
    auto takeBytes = [&](std::string& out, std::size_t limit) {
        std::uint32_t n = 0;
        if (!take32(n) || n > limit || payload.size() - at < n)
            return false;
        out.assign(payload.substr(at, n));
        at += n;
        return true;
    };

    // Decoded into a local copy and moved out only on success, so message is untouched after
    // Incomplete or Malformed.
    Message m;
    m.Kind = Type(buffer[5]);
    m.Tx = Get32(buffer, 8);
    for (int i = 0; i < layout.Numbers; ++i)
        if (!take32(m.Numbers[i]))
            return DecodeResult::Malformed;
    for (int i = 0; i < layout.Names; ++i)
        if (!takeBytes(m.Names[i], MaxStringLength) || !ValidName(m.Names[i]))
            return DecodeResult::Malformed;
    if (layout.HasData && !takeBytes(m.Data, MaxDataSize))
        return DecodeResult::Malformed;
    // Bytes left over after the layout's fields make the frame Malformed, so the announced length
    // must match its fields exactly.
    if (at != payload.size())
        return DecodeResult::Malformed;
    message = std::move(m);
    consumed = HeaderSize + length;
    return DecodeResult::Complete;
}

}  // namespace dde::wire
