/*
 * Runs the eight-round block cipher on 16-bit words and keeps its key in byte form. A 16-byte key
 * is expanded into 52 sub-keys, and the sub-keys are stored as a 104-byte schedule. An enciphering
 * schedule is turned into a deciphering one by inverting it. The block function does not care
 * which kind of schedule it gets: the same VRN9 call enciphers or deciphers. Each call loads the
 * schedule again, so no state is kept between calls.
 */
#include "platform/cipher/vrn9.h"

#include <cstring>

namespace cipher {

namespace {

// Each round uses six sub-keys and the output transform uses four more: 6 × 8 + 4 = 52.
constexpr int Rounds = 8;
constexpr int SubKeys = 6 * Rounds + 4;  // 52
static_assert(SubKeys * 2 == VRN9_SCHEDULE_SIZE);

using Word = std::uint16_t;

// The schedule keeps each sub-key low byte first: sub-key 0x1234 is stored as 0x34, 0x12. Load and
// Store must agree on this order, or a saved schedule reads back as different keys.
void Load(const std::uint8_t* schedule, Word* k) {
    for (int i = 0; i < SubKeys; ++i)
        k[i] = static_cast<Word>(schedule[2 * i] | schedule[2 * i + 1] << 8);
}

void Store(const Word* k, std::uint8_t* schedule) {
    for (int i = 0; i < SubKeys; ++i) {
        schedule[2 * i] = static_cast<std::uint8_t>(k[i]);
        schedule[2 * i + 1] = static_cast<std::uint8_t>(k[i] >> 8);
    }
}

// Multiplication modulo 2^16 + 1, where 0 stands for 2^16.
Word Mul(Word a, Word b) {
    // A zero operand stands for 2^16, and 2^16 ≡ −1 modulo 2^16 + 1, so the product is 0x10001 −
    // b. The 16-bit cast maps 0x10001 (from 0 × 0) to 1.
    if (a == 0)
        return static_cast<Word>(0x10001 - b);
    if (b == 0)
        return static_cast<Word>(0x10001 - a);
    // For nonzero operands, p = hi·2^16 + lo ≡ lo − hi modulo 2^16 + 1. Adding 1 when lo < hi
    // corrects the 16-bit wrap. Example: 0x8000 × 2 = 0x10000, so lo = 0 and hi = 1, giving 0 − 1
    // + 1 = 0, which stands for 2^16.
    std::uint32_t p = std::uint32_t{a} * b;
    Word lo = static_cast<Word>(p), hi = static_cast<Word>(p >> 16);
    return static_cast<Word>(lo - hi + (lo < hi ? 1 : 0));
}

// Multiplicative inverse modulo 2^16 + 1 (0 and 1 are their own).
Word MulInv(Word x) {
    // Runs the extended Euclidean algorithm on 0x10001 and x. t0 and t1 track the coefficients,
    // and the two halves of the loop alternate which remainder shrinks. Whichever remainder
    // reaches 1 first decides the sign of the result.
    if (x <= 1)
        return x;
    std::int32_t t0 = 1, t1 = 0x10001 / x;
    std::int32_t y = 0x10001 % x;
    std::int32_t a = x;
    if (y == 1)
        return static_cast<Word>(1 - t1);
    for (;;) {
        std::int32_t q = a / y;
        a %= y;
        t0 += q * t1;
        if (a == 1)
            return static_cast<Word>(t0);
        q = y / a;
        y %= a;
        t1 += q * t0;
        if (y == 1)
            return static_cast<Word>(1 - t1);
    }
}

// The additive inverse modulo 2^16, so that x + Neg(x) wraps to 0.
Word Neg(Word x) {
    return static_cast<Word>(-x);
}

}  // namespace

// Reads the key as eight big-endian words; the schedule is then written little-endian by Store.
void VRN9_ExpandKeyBytes(const std::uint8_t* key, std::uint8_t* schedule) {
    Word k[SubKeys];
    for (int i = 0; i < 8; ++i)
        k[i] = static_cast<Word>(key[2 * i] << 8 | key[2 * i + 1]);
    // Each further group of eight is the key rotated left by 25 bits.
    for (int i = 8; i < SubKeys; ++i) {
        // base is the first word of the previous group of eight, and j is the position within the
        // group. For i = 8 this takes k[1] << 9 | k[2] >> 7; for i = 15 it takes k[0] << 9 | k[1]
        // >> 7.
        int base = i - i % 8 - 8;
        int j = i % 8;
        k[i] = static_cast<Word>(k[base + (j + 1) % 8] << 9 | k[base + (j + 2) % 8] >> 7);
    }
    Store(k, schedule);
}

// Characters past the terminating zero are never read.
void VRN9_ExpandKey(const char* keyText, std::uint8_t* schedule) {
    std::uint8_t key[VRN9_KEY_SIZE] = {};
    for (std::size_t i = 0; i < VRN9_KEY_SIZE && keyText[i]; ++i)
        key[i] = static_cast<std::uint8_t>(keyText[i]);
    VRN9_ExpandKeyBytes(key, schedule);
}

// Fills the deciphering schedule from its end backwards. The output-transform keys of the
// enciphering schedule become the first deciphering round, and the first round's keys become the
// deciphering output transform. Multiplicative keys are inverted, additive keys are negated, and
// the two keys of each multiply-add step are copied as they are, taken from the preceding round.
void VRN9_InvertKey(const std::uint8_t* schedule, std::uint8_t* inverted) {
    Word ek[SubKeys], dk[SubKeys];
    Load(schedule, ek);
    const Word* e = ek;
    Word* p = dk + SubKeys;
    Word t1, t2, t3;

    t1 = MulInv(*e++);
    t2 = Neg(*e++);
    t3 = Neg(*e++);
    *--p = MulInv(*e++);
    *--p = t3;
    *--p = t2;
    *--p = t1;
    // Covers the seven middle rounds. Each takes the multiply-add pair of one round and the four
    // input keys of the next.
    for (int r = 0; r < Rounds - 1; ++r) {
        t1 = *e++;
        *--p = *e++;
        *--p = t1;
        t1 = MulInv(*e++);
        t2 = Neg(*e++);
        t3 = Neg(*e++);
        *--p = MulInv(*e++);
        // Inner rounds swap the two additive keys.
        *--p = t2;
        *--p = t3;
        *--p = t1;
    }
    t1 = *e++;
    *--p = *e++;
    *--p = t1;
    t1 = MulInv(*e++);
    t2 = Neg(*e++);
    t3 = Neg(*e++);
    *--p = MulInv(*e++);
    *--p = t3;
    *--p = t2;
    *--p = t1;
    Store(dk, inverted);
}

// All eight input bytes are read before any output byte is written, which is what lets the input
// and output be one buffer.
void VRN9(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* schedule) {
    Word k[SubKeys];
    Load(schedule, k);
    Word x1 = static_cast<Word>(in[0] << 8 | in[1]);
    Word x2 = static_cast<Word>(in[2] << 8 | in[3]);
    Word x3 = static_cast<Word>(in[4] << 8 | in[5]);
    Word x4 = static_cast<Word>(in[6] << 8 | in[7]);
    const Word* z = k;
    // The swap of x2 and x3 through s2 and s3 ends every round, the last one included.
    for (int r = 0; r < Rounds; ++r) {
        x1 = Mul(x1, *z++);
        x2 = static_cast<Word>(x2 + *z++);
        x3 = static_cast<Word>(x3 + *z++);
        x4 = Mul(x4, *z++);
        Word s3 = x3;
        x3 = Mul(static_cast<Word>(x3 ^ x1), *z++);
        Word s2 = x2;
        x2 = Mul(static_cast<Word>((x2 ^ x4) + x3), *z++);
        x3 = static_cast<Word>(x3 + x2);
        x1 ^= x2;
        x4 ^= x3;
        x2 ^= s3;
        x3 ^= s2;
    }
    // Using x3 for y2 and x2 for y3 undoes the swap made at the end of the last round.
    Word y1 = Mul(x1, *z++);
    Word y2 = static_cast<Word>(x3 + *z++);
    Word y3 = static_cast<Word>(x2 + *z++);
    Word y4 = Mul(x4, *z++);
    const Word y[4] = {y1, y2, y3, y4};
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(y[i] >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(y[i]);
    }
}

}  // namespace cipher
