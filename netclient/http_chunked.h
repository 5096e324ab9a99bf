#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Takes the chunk framing off a reply body sent with "Transfer-Encoding:
// chunked", as it arrives in pieces of any size. What the server sends
// around the data (sizes, extensions, the trailer) is bounded; the data is
// handed on as it comes.
class THttpChunkDecoder {
public:
    // Longest size line (with extensions) and whole trailer taken.
    static constexpr std::size_t kMaxSizeLine = 4096;
    static constexpr std::size_t kMaxTrailer = 64 * 1024;

    enum class TResult {
        More,  // all of the piece was taken; the body goes on
        Done,  // the last chunk and the trailer have come; `used` tells where
        Bad,   // not chunked framing, or past a bound
    };

    // Appends the data in `data` to `out`; `used` is how much of `data` was
    // taken (all of it unless Done or Bad).
    TResult Feed(const char* data, std::size_t size, std::string& out, std::size_t& used);
    bool Finished() const { return State == TState::Done; }
    // What was wrong, for a Bad result.
    const char* Problem() const { return Why; }

private:
    enum class TState { Size, Extension, SizeEnd, Data, DataCR, DataLF, Trailer, Done, Bad };
    TResult Fail(const char* why);

    TState State = TState::Size;
    std::uint64_t Remaining = 0;
    int Digits = 0;
    std::size_t LineBytes = 0;
    std::size_t TrailerBytes = 0;
    // Bytes of the trailer line now read: an empty one ends the trailer.
    std::size_t TrailerLine = 0;
    const char* Why = "";
};
