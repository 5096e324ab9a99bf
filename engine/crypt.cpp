/*
 * Enciphers and deciphers byte buffers with one key built into the program, block by block through
 * cipher::VRN9. Transform pads the buffer to whole blocks and runs each block through the cipher
 * with a key schedule: the expanded schedule for enciphering and its inverse for deciphering.
 * EncryptText and DecryptText add a terminating zero before enciphering and cut at the first zero
 * after deciphering.
 */
#include "engine/crypt.h"

#include "platform/cipher/vrn9.h"

#include <algorithm>

namespace {

// The fixed key: 26 ASCII characters and a terminating zero.
constexpr char KeyText[] = "QuillanKeepsThisOutOfSight";
static_assert(sizeof KeyText == 27);

constexpr std::size_t Block = cipher::VRN9_BLOCK_SIZE;

// Schedules and the block copy live on the caller's stack, so calls on
// several threads never share them.
void Transform(std::vector<std::uint8_t>& buffer, const std::uint8_t* schedule) {
    // Rounds the size up to whole blocks: with 8-byte blocks, 13 bytes become (13+7)/8*8 = 16, and
    // 0 stays 0.
    buffer.resize((buffer.size() + Block - 1) / Block * Block, 0);
    std::uint8_t copy[Block];
    for (std::size_t at = 0; at < buffer.size(); at += Block) {
        // The block is copied out first, so the cipher reads from the copy while it writes its
        // result back over the same bytes of the buffer.
        std::copy_n(buffer.data() + at, Block, copy);
        cipher::VRN9(copy, buffer.data() + at, schedule);
    }
}

}  // namespace

void EncryptBuffer(std::vector<std::uint8_t>& buffer) {
    std::uint8_t schedule[cipher::VRN9_SCHEDULE_SIZE];
    cipher::VRN9_ExpandKey(KeyText, schedule);
    Transform(buffer, schedule);
}

void DecryptBuffer(std::vector<std::uint8_t>& buffer) {
    std::uint8_t expanded[cipher::VRN9_SCHEDULE_SIZE];
    std::uint8_t inverted[cipher::VRN9_SCHEDULE_SIZE];
    cipher::VRN9_ExpandKey(KeyText, expanded);
    cipher::VRN9_InvertKey(expanded, inverted);
    Transform(buffer, inverted);
}

std::vector<std::uint8_t> EncryptText(const std::string& text) {
    std::vector<std::uint8_t> buffer(text.begin(), text.end());
    // The zero marks where the text ends, so DecryptText can drop the padding that follows it.
    buffer.push_back(0);
    EncryptBuffer(buffer);
    return buffer;
}

std::string DecryptText(const std::vector<std::uint8_t>& stored) {
    std::vector<std::uint8_t> buffer = stored;
    DecryptBuffer(buffer);
    std::string text(buffer.begin(), buffer.end());
    // Cuts off the terminator and the padding; a text that held a zero of its own comes back cut
    // short at that zero.
    if (auto zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    return text;
}
