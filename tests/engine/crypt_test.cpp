/*
 * Tests the cipher helpers. EncryptBuffer and DecryptBuffer work in place on whole 8-byte blocks
 * and pad a short buffer with zeros. EncryptText stores a text with its terminating zero, and
 * DecryptText reads back up to the first zero. Equal input blocks give equal output blocks, so
 * each block is ciphered on its own, and the output for a fixed text must not change.
 */
#include "engine/crypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromText(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(CryptTest, EightBytesComeBackAfterDeciphering) {
    const Bytes plain = FromText("secret!!");
    Bytes buffer = plain;
    EncryptBuffer(buffer);
    ASSERT_EQ(buffer.size(), 8u);
    EXPECT_NE(buffer, plain);
    DecryptBuffer(buffer);
    EXPECT_EQ(buffer, plain);
}

TEST(CryptTest, ShortBufferIsPaddedToAWholeBlockNotOverrun) {
    Bytes buffer = FromText("abcde");
    EncryptBuffer(buffer);
    ASSERT_EQ(buffer.size(), 8u);
    // Five bytes grow to one block: the text followed by three zeros. Every ciphered byte must
    // differ from the padded plain byte.
    const Bytes padded = {'a', 'b', 'c', 'd', 'e', 0, 0, 0};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_NE(buffer[i], padded[i]) << "byte " << i;
    DecryptBuffer(buffer);
    EXPECT_EQ(buffer, padded);
}

TEST(CryptTest, EmptyBufferStaysEmpty) {
    Bytes buffer;
    EncryptBuffer(buffer);
    EXPECT_TRUE(buffer.empty());
    DecryptBuffer(buffer);
    EXPECT_TRUE(buffer.empty());
}

TEST(CryptTest, EqualBlocksGiveEqualResults) {
    Bytes buffer = FromText("samesamesamesame");
    EncryptBuffer(buffer);
    ASSERT_EQ(buffer.size(), 16u);
    // The two 8-byte halves of "samesame" twice must cipher to the same bytes.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 8, buffer.begin() + 8));
}

TEST(CryptTest, StoredFormOfATextIsItsZeroTerminatedTextInWholeBlocks) {
    const std::string cases[] = {
        "", "a", "1234567", "12345678", "pass word", std::string(600, 'x'), "\xC3\xA4rger"};
    for (const auto& text : cases) {
        Bytes stored = EncryptText(text);
        // Size example: "pass word" has nine bytes plus the zero, which makes ten and rounds up to
        // 16. The empty text still takes one block of 8.
        EXPECT_EQ(stored.size(), (text.size() + 1 + 7) / 8 * 8) << text;
        EXPECT_EQ(DecryptText(stored), text);
        // No block of the text is left readable, however long it is.
        for (std::size_t at = 0; at + 8 <= text.size(); at += 8)
            EXPECT_FALSE(
                std::equal(stored.begin() + at, stored.begin() + at + 8, text.begin() + at))
                << "block at " << at;
    }
}

TEST(CryptTest, StoredPasswordsOfEarlierRunsStayReadable) {
    // The key and cipher are part of the stored format: this must never change.
    const Bytes stored = EncryptText("hunter2");
    const Bytes expected = {0xBF, 0x88, 0x3D, 0xEC, 0x5F, 0x1E, 0x6C, 0x9F};
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(DecryptText(expected), "hunter2");
}

TEST(CryptTest, DecipheringStopsAtTheFirstZeroAndIgnoresThePadding) {
    // "pw", a zero and five junk bytes fill exactly one block, and only the part before the zero
    // is returned.
    Bytes buffer = FromText("pw");
    buffer.push_back(0);
    for (std::uint8_t junk : {0x11, 0x22, 0x33, 0x44, 0x55})
        buffer.push_back(junk);
    EncryptBuffer(buffer);
    EXPECT_EQ(DecryptText(buffer), "pw");
}

// Four threads each run 500 rounds against the result computed on the main thread. Each thread
// counts mismatches in its own slot, so no counter is shared.
TEST(CryptTest, CallsOnSeveralThreadsDoNotDisturbEachOther) {
    const Bytes expected = EncryptText("the same text on every thread");
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (EncryptText("the same text on every thread") != expected)
                    ++wrong[t];
                if (DecryptText(expected) != "the same text on every thread")
                    ++wrong[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
