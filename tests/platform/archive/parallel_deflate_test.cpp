/*
 * Tests TParallelDeflate, which takes a tool kit, a sink callback and a thread count. Callers mix
 * raw pieces (PutRaw) with deflate input, given by copy (Deflate) or written in place (Space then
 * Filled). Each stream ends with EndStream and the run with Finish. The sink gets every piece in
 * call order, and the last piece of a stream carries its In, Out and Crc. The tests check that
 * streams inflate back in order, that a failing sink stops all later calls, and that destroying
 * the deflater mid-run drops queued work.
 */
#include "platform/archive/parallel_deflate.h"

#include "tests/platform/archive/repeating_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using al::TParallelDeflate;
// The deflater's block size; the test sizes sit at and around it.
constexpr size_t Block = TParallelDeflate::BlockSize;

// Window bits of -15 mean raw deflate with no header, so the input must be exactly one stream as
// Seen gathered it.
std::string Inflate(const std::string& deflated) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
    std::string out;
    char buffer[65536];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = uInt(deflated.size());
    int result = Z_OK;
    // Loops while inflate returns Z_OK, appending whatever each round produced; any other result
    // ends the loop and must be Z_STREAM_END.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    // The stream ends exactly where its last piece does.
    EXPECT_EQ(stream.avail_in, 0u);
    inflateEnd(&stream);
    return out;
}

// What the sink saw: raw pieces as they came, and each stream whole.
struct Seen {
    std::vector<std::string> Order;  // "raw:<bytes>" or "stream:<n>"
    std::vector<std::string> Streams;
    std::string Pending;
    std::vector<TParallelDeflate::TPiece> Ends;

    // Raw pieces are logged at once. Stream pieces gather in Pending until one with EndsStream,
    // which logs the stream by its index, stores it whole with its figures and clears Pending.
    TParallelDeflate::TSink Sink() {
        return [this](const TParallelDeflate::TPiece& piece) {
            if (piece.Raw) {
                Order.push_back("raw:" + std::string(piece.Data, piece.Size));
                return true;
            }
            Pending.append(piece.Data, piece.Size);
            if (piece.EndsStream) {
                Order.push_back("stream:" + std::to_string(Streams.size()));
                Streams.push_back(Pending);
                Ends.push_back(piece);
                Pending.clear();
            }
            return true;
        };
    }
};

TEST(ParallelDeflateTest, StreamsInflateToTheirInputInOrderWithTheirFigures) {
    // Covers an empty stream, one byte, one under, at and over a block, a size that is not a
    // multiple, and exact multiples.
    const std::vector<size_t> sizes = {0,         1,         Block - 1,        Block,
                                       Block + 1, 40000,     3 * Block + 17,   2 * Block};
    for (unsigned threads : {1u, 4u}) {
        for (bool byCopy : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + (byCopy ? " copy" : " space"));
            Seen seen;
            std::vector<std::string> inputs;
            {
                TParallelDeflate deflater(al::PkTools(6, 15, 8), seen.Sink(), threads);
                for (size_t n = 0; n < sizes.size(); ++n) {
                    inputs.push_back(archivetest::RepeatingText(sizes[n], std::uint32_t(n)));
                    // A one-byte raw piece before each stream, so Order must alternate "raw:h" and
                    // "stream:n".
                    ASSERT_TRUE(deflater.PutRaw("h", 1));
                    const std::string& input = inputs.back();
                    // Odd pieces, so blocks fill across calls.
                    for (size_t at = 0; at < input.size();) {
                        const size_t part = std::min<size_t>(input.size() - at, 70001);
                        if (byCopy) {
                            ASSERT_TRUE(deflater.Deflate(input.data() + at, part));
                            at += part;
                        } else {
                            // Space may offer less room than the piece, so only `fill` bytes are
                            // copied and the loop carries on with the rest.
                            const std::span<char> room = deflater.Space();
                            const size_t fill = std::min(part, room.size());
                            std::copy_n(input.data() + at, fill, room.data());
                            ASSERT_TRUE(deflater.Filled(fill));
                            at += fill;
                        }
                    }
                    ASSERT_TRUE(deflater.EndStream());
                }
                ASSERT_TRUE(deflater.PutRaw("end", 3));
                ASSERT_TRUE(deflater.Finish());
                // A run where every sink call succeeds leaves Error at 0.
                EXPECT_EQ(deflater.Error(), 0);
            }
            ASSERT_EQ(seen.Streams.size(), sizes.size());
            for (size_t n = 0; n < sizes.size(); ++n) {
                SCOPED_TRACE(sizes[n]);
                EXPECT_EQ(seen.Order[2 * n], "raw:h");
                EXPECT_EQ(seen.Order[2 * n + 1], "stream:" + std::to_string(n));
                EXPECT_TRUE(Inflate(seen.Streams[n]) == inputs[n]);
                const auto& end = seen.Ends[n];
                EXPECT_EQ(end.In, sizes[n]);
                EXPECT_EQ(end.Out, seen.Streams[n].size());
                // Crc must equal zlib's crc32 of the input; In and Out are the sizes before and
                // after deflating.
                EXPECT_EQ(end.Crc, crc32(0, reinterpret_cast<const Bytef*>(inputs[n].data()),
                                         uInt(inputs[n].size())));
            }
            EXPECT_EQ(seen.Order.back(), "raw:end");
        }
    }
}

TEST(ParallelDeflateTest, AFailedWriteStopsEverythingAfterIt) {
    int calls = 0;
    TParallelDeflate deflater(
        al::GlTools(4),
        [&calls](const TParallelDeflate::TPiece&) {
            // The first two sink calls succeed; the third sets errno to ENOSPC and fails.
            if (++calls < 3)
                return true;
            errno = ENOSPC;
            return false;
        },
        2);
    const std::string input = archivetest::RepeatingText(40 * Block, 7);
    // The chain stops at the first false, and one of the three calls must return false.
    EXPECT_FALSE(deflater.Deflate(input.data(), input.size()) && deflater.EndStream() &&
                 deflater.Finish());
    // The deflater keeps the errno its sink left, and the sink is never called again.
    EXPECT_EQ(deflater.Error(), ENOSPC);
    EXPECT_EQ(calls, 3);
    // After the failure every call returns false without reaching the sink, so calls stays at 3.
    EXPECT_FALSE(deflater.PutRaw("x", 1));
    EXPECT_FALSE(deflater.Deflate("x", 1));
    EXPECT_FALSE(deflater.EndStream());
    EXPECT_FALSE(deflater.Finish());
    EXPECT_EQ(calls, 3);
}

TEST(ParallelDeflateTest, StoppingInTheMiddleDropsWhatWasQueued) {
    const std::string input = archivetest::RepeatingText(32 * Block, 3);
    size_t pieces = 0;
    {
        TParallelDeflate deflater(
            al::PkTools(9, 15, 9),
            [&pieces](const TParallelDeflate::TPiece&) {
                ++pieces;
                return true;
            },
            4);
        // Deflate returns with blocks still in flight; leaving the scope destroys the deflater
        // with no EndStream or Finish.
        ASSERT_TRUE(deflater.Deflate(input.data(), input.size()));
    }
    // Some blocks went out while others were queued; those were dropped
    // rather than waited for.
    EXPECT_GT(pieces, 0u);
    EXPECT_LT(pieces, 32u);
}

}  // namespace
