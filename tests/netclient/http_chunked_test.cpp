#include "netclient/http_chunked.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using TResult = THttpChunkDecoder::TResult;

// Bodies as servers frame them, and framing that must be refused rather
// than stored.
TEST(HttpChunked, DecodesWhatServersSendAndRefusesTheRest) {
    const struct {
        const char* name;
        std::string framed;
        TResult result;
        std::string data;
    } cases[] = {
        {"two chunks and a trailer", "5\r\nhello\r\n7;n=v\r\n, world\r\n0\r\nX-A: b\r\n\r\n",
         TResult::Done, "hello, world"},
        {"upper-case size, bare line ends", "A\nabcdefghij\n0\n\n", TResult::Done, "abcdefghij"},
        {"not ended yet", "3\r\nabc\r\n", TResult::More, "abc"},
        {"no size", "\r\nabc\r\n0\r\n\r\n", TResult::Bad, ""},
        {"a size that is no number", "zz\r\nabc\r\n0\r\n\r\n", TResult::Bad, ""},
        {"a chunk longer than its size", "2\r\nabc\r\n0\r\n\r\n", TResult::Bad, "ab"},
        {"a size past any file", "1000000000000000\r\n", TResult::Bad, ""},
        {"an endless extension", "1;" + std::string(THttpChunkDecoder::kMaxSizeLine, 'e'),
         TResult::Bad, ""},
        {"an endless trailer",
         "0\r\n" + std::string(THttpChunkDecoder::kMaxTrailer + 1, 't'), TResult::Bad, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, and a byte at a time: the pieces the network makes do not
        // change the outcome.
        for (const bool bytewise : {false, true}) {
            THttpChunkDecoder decoder;
            std::string data;
            TResult result = TResult::More;
            for (std::size_t at = 0; at < c.framed.size() && result == TResult::More;) {
                const std::size_t piece = bytewise ? 1 : c.framed.size();
                std::size_t used = 0;
                result = decoder.Feed(c.framed.data() + at, piece, data, used);
                at += used;
            }
            EXPECT_EQ(result, c.result) << (bytewise ? "a byte at a time" : "whole");
            EXPECT_EQ(data, c.data);
        }
    }
}

// The decoder stops at the end of the framing: what follows is not the body.
TEST(HttpChunked, StopsAtTheEndOfTheFraming) {
    const std::string framed = "3\r\nabc\r\n0\r\n\r\n";
    const std::string text = framed + "garbage";
    THttpChunkDecoder decoder;
    std::string data;
    std::size_t used = 0;
    EXPECT_EQ(decoder.Feed(text.data(), text.size(), data, used), TResult::Done);
    EXPECT_EQ(used, framed.size());
    EXPECT_EQ(data, "abc");
    EXPECT_TRUE(decoder.Finished());
}

}  // namespace
