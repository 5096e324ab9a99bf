#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The private wire format between instances: length-prefixed frames of a
// 16-byte header ("QDDE", version, type, a transaction number, the payload
// length) and a payload of little-endian 32-bit numbers, names and at most
// one data block, each name and block prefixed with its 32-bit length. Every
// length is checked before it is trusted.
namespace dde::wire {

constexpr std::size_t HeaderSize = 16;
constexpr std::uint8_t Version = 1;

enum class Type : std::uint8_t {
    Notice = 1,  // numbers: transaction type, pid, instance; names: service
    Connect,     // numbers: pid, instance; names: service, topic
    Accept,      // empty
    Refuse,      // empty
    Request,     // numbers: format; names: item
    Poke,        // numbers: format; names: item; data
    Execute,     // data
    Data,        // numbers: format; data (the answer to a request)
    Ack,         // numbers: acknowledgement flags
    Disconnect,  // empty
};

struct Message {
    Type Kind = Type::Disconnect;
    std::uint32_t Tx = 0;
    std::uint32_t Numbers[3] = {0, 0, 0};
    std::string Names[2];
    std::string Data;
};

// The frame of a message; names and data beyond the limits are the caller's
// fault and throw std::length_error.
std::string Encode(const Message& message);

enum class DecodeResult { Incomplete, Complete, Malformed };

// Decodes the first frame of the buffer. On Complete, consumed is its size.
DecodeResult Decode(std::string_view buffer, Message& message, std::size_t& consumed);

}  // namespace dde::wire
