/*
 * Checks the VRN9 block cipher against libgcrypt's IDEA in ECB mode. For fixed and pseudo-random
 * 16-byte keys and 8-byte blocks, VRN9 with a schedule from VRN9_ExpandKeyBytes must equal IDEA
 * encryption. With the schedule from VRN9_InvertKey, it must equal IDEA decryption and undo that
 * encryption. Other tests pin one known answer, show how VRN9_ExpandKey treats key text, and check
 * that a block can be enciphered in place.
 */
#include "platform/cipher/vrn9.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

using namespace cipher;

namespace {

using Key = std::array<std::uint8_t, 16>;
using Block = std::array<std::uint8_t, 8>;

// Returns one block enciphered or deciphered by libgcrypt's IDEA in ECB mode, opening a fresh
// handle for each call and closing it before returning.
Block Reference(const Key& key, const Block& in, bool encrypt) {
    gcry_cipher_hd_t h;
    EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_ECB, 0), 0u);
    EXPECT_EQ(gcry_cipher_setkey(h, key.data(), key.size()), 0u);
    Block out{};
    if (encrypt)
        gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size());
    else
        gcry_cipher_decrypt(h, out.data(), out.size(), in.data(), in.size());
    gcry_cipher_close(h);
    return out;
}

TEST(Vrn9Test, MatchesLibgcryptIdeaOnATableOfKeysAndBlocks) {
    // gcry_check_version(nullptr) initializes libgcrypt, which must happen before any other gcrypt
    // call; the test stops if it returns null.
    ASSERT_TRUE(gcry_check_version(nullptr));
    std::vector<Key> keys = {
        Key{},                                                // all zero
        Key{0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8},  // the published test key
        Key{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
            0xff, 0xff},
    };
    std::vector<Block> blocks = {
        Block{},
        Block{0, 0, 0, 1, 0, 2, 0, 3},
        Block{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
        Block{0x80, 0, 0, 0, 0, 0, 0, 1},
    };
    // A fixed seed makes the twenty random keys and blocks the same on every run; each random()
    // draw is cut down to its low byte.
    std::mt19937 random(20261213);
    for (int i = 0; i < 20; ++i) {
        Key k;
        for (auto& b : k)
            b = static_cast<std::uint8_t>(random());
        keys.push_back(k);
        Block x;
        for (auto& b : x)
            b = static_cast<std::uint8_t>(random());
        blocks.push_back(x);
    }

    for (const auto& key : keys) {
        // Schedules are plain byte buffers of VRN9_SCHEDULE_SIZE; dec is filled from enc alone, so
        // inverting needs no access to the key.
        std::uint8_t enc[VRN9_SCHEDULE_SIZE], dec[VRN9_SCHEDULE_SIZE];
        VRN9_ExpandKeyBytes(key.data(), enc);
        VRN9_InvertKey(enc, dec);
        for (const auto& in : blocks) {
            Block out{}, back{};
            VRN9(in.data(), out.data(), enc);
            EXPECT_EQ(out, Reference(key, in, true));
            VRN9(out.data(), back.data(), dec);
            EXPECT_EQ(back, in);
            // Deciphering matches the reference too, for any block.
            Block plain{};
            VRN9(in.data(), plain.data(), dec);
            EXPECT_EQ(plain, Reference(key, in, false));
        }
    }
}

TEST(Vrn9Test, PublishedVector) {
    // Key 0001 0002 ... 0008, plaintext 0000 0001 0002 0003.
    const Key key{0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
    const Block in{0, 0, 0, 1, 0, 2, 0, 3};
    std::uint8_t enc[VRN9_SCHEDULE_SIZE];
    VRN9_ExpandKeyBytes(key.data(), enc);
    Block out{};
    VRN9(in.data(), out.data(), enc);
    EXPECT_EQ(out, (Block{0x11, 0xfb, 0xed, 0x2b, 0x01, 0x98, 0x6d, 0xe5}));
}

TEST(Vrn9Test, KeyTextUsesItsFirstSixteenBytes) {
    std::uint8_t fromText[VRN9_SCHEDULE_SIZE], fromBytes[VRN9_SCHEDULE_SIZE];
    VRN9_ExpandKey("ABCDEFGHIJKLMNOPQRSTUVWXYZ", fromText);
    VRN9_ExpandKeyBytes(reinterpret_cast<const std::uint8_t*>("ABCDEFGHIJKLMNOP"), fromBytes);
    EXPECT_EQ(std::memcmp(fromText, fromBytes, sizeof fromText), 0);
    // A short text is padded with zeros, never read past its end.
    const std::uint8_t padded[16] = {'a', 'b', 'c'};
    VRN9_ExpandKey("abc", fromText);
    VRN9_ExpandKeyBytes(padded, fromBytes);
    EXPECT_EQ(std::memcmp(fromText, fromBytes, sizeof fromText), 0);
}

TEST(Vrn9Test, InputAndOutputMayBeTheSamePlace) {
    std::uint8_t enc[VRN9_SCHEDULE_SIZE];
    VRN9_ExpandKey("QuillanKeepsThisOutOfSight", enc);
    Block a{1, 2, 3, 4, 5, 6, 7, 8}, b{};
    VRN9(a.data(), b.data(), enc);
    // The block is enciphered into b first and then over itself, so equality shows that writing
    // over the input while enciphering leaves the result unchanged.
    VRN9(a.data(), a.data(), enc);
    EXPECT_EQ(a, b);
}

}  // namespace
