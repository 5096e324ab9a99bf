#pragma once

#include <cstddef>
#include <cstdint>

// The 8-byte block cipher of the stored passwords: IDEA, with its 52 16-bit
// sub-keys kept in a 104-byte schedule.
namespace cipher {

constexpr std::size_t VRN9_SCHEDULE_SIZE = 104;
constexpr std::size_t VRN9_BLOCK_SIZE = 8;
constexpr std::size_t VRN9_KEY_SIZE = 16;

// Fills `schedule` for enciphering from the key text: its first 16 bytes
// (the key is taken up to its terminating zero and padded with zeros).
void VRN9_ExpandKey(const char* keyText, std::uint8_t* schedule);
// The same from a 16-byte binary key.
void VRN9_ExpandKeyBytes(const std::uint8_t* key, std::uint8_t* schedule);

// Fills `inverted` with the deciphering schedule of an enciphering one.
void VRN9_InvertKey(const std::uint8_t* schedule, std::uint8_t* inverted);

// Transforms one 8-byte block; `in` and `out` may be the same place.
void VRN9(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* schedule);

}  // namespace cipher
