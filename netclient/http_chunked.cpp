/*
 * Removes chunk framing with a byte-level state machine that can stop after any byte and resume on
 * the next Feed. Size reads the hex length, Extension skips to the line end and SizeEnd wants its
 * LF. Data copies chunk bytes straight to out, DataCR and DataLF take the line end after each
 * chunk, and a zero size leads to Trailer, which ends at an empty line. Fail records the reason
 * and leaves the decoder in Bad, so every later Feed answers Bad.
 */
#include "netclient/http_chunked.h"

#include <algorithm>

namespace {

// 15 hex digits: below 2^60, far past any file and safe to add up.
constexpr int kMaxSizeDigits = 15;

// Value of one hex digit in either case; -1 for any other byte, which lets the Size state tell
// digits from the end of the number.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

THttpChunkDecoder::TResult THttpChunkDecoder::Fail(const char* why) {
    State = TState::Bad;
    Why = why;
    return TResult::Bad;
}

THttpChunkDecoder::TResult THttpChunkDecoder::Feed(const char* data, std::size_t size,
                                                   std::string& out, std::size_t& used) {
    used = 0;
    // Runs when the size line's LF arrives: a size of 0 marks the last chunk, so the trailer
    // follows instead of data, and the per-line counters start over for the next size line.
    auto sizeLineEnded = [this] {
        LineBytes = 0;
        Digits = 0;
        if (Remaining == 0) {
            State = TState::Trailer;
            TrailerLine = 0;
        } else {
            State = TState::Data;
        }
    };
    while (used < size) {
        if (State == TState::Done)
            return TResult::Done;
        if (State == TState::Bad)
            return TResult::Bad;
        if (State == TState::Data) {
            // Copies as much of the chunk as this piece holds in one append; e.g. Remaining 10
            // with 4 bytes left copies 4 and leaves 6 for the next Feed.
            const std::size_t n =
                std::size_t(std::min<std::uint64_t>(Remaining, std::uint64_t(size - used)));
            out.append(data + used, n);
            used += n;
            Remaining -= n;
            if (Remaining == 0)
                State = TState::DataCR;
            continue;
        }
        const char c = data[used++];
        switch (State) {
            case TState::Size:
                if (++LineBytes > kMaxSizeLine)
                    return Fail("chunk size line too long");
                if (const int value = HexValue(c); value >= 0) {
                    // Leading zeros count as digits too; at most 15 digits keep Remaining below
                    // 2^60, so multiplying by 16 cannot overflow.
                    if (++Digits > kMaxSizeDigits)
                        return Fail("chunk size too large");
                    Remaining = Remaining * 16 + std::uint64_t(value);
                } else if (Digits == 0) {
                    // A non-digit before any digit means the line carries no size, e.g. an empty
                    // line.
                    return Fail("no chunk size");
                } else if (c == ';' || c == ' ' || c == '\t') {
                    State = TState::Extension;
                } else if (c == '\r') {
                    State = TState::SizeEnd;
                } else if (c == '\n') {
                    // A bare LF is taken as the line end as well as CRLF.
                    sizeLineEnded();
                } else {
                    return Fail("bad chunk size");
                }
                break;
            case TState::Extension:
                if (++LineBytes > kMaxSizeLine)
                    return Fail("chunk size line too long");
                // Extension text is not checked, only bounded in length through LineBytes.
                if (c == '\r')
                    State = TState::SizeEnd;
                else if (c == '\n')
                    sizeLineEnded();
                break;
            case TState::SizeEnd:
                if (c != '\n')
                    return Fail("bad chunk size line end");
                sizeLineEnded();
                break;
            // The chunk must be followed by CRLF or a bare LF; any other byte means more data came
            // than the size said.
            case TState::DataCR:
                if (c == '\r')
                    State = TState::DataLF;
                else if (c == '\n')
                    State = TState::Size;
                else
                    return Fail("chunk longer than its size");
                break;
            case TState::DataLF:
                if (c != '\n')
                    return Fail("chunk longer than its size");
                State = TState::Size;
                break;
            case TState::Trailer:
                // TrailerBytes is never reset, so it bounds the whole trailer, not each line.
                if (++TrailerBytes > kMaxTrailer)
                    return Fail("trailer too long");
                // TrailerLine counts the non-CR bytes of the current line, so an LF with a count
                // of 0 is the empty line closing the body; used then points just past it.
                if (c == '\n') {
                    if (TrailerLine == 0) {
                        State = TState::Done;
                        return TResult::Done;
                    }
                    TrailerLine = 0;
                } else if (c != '\r') {
                    ++TrailerLine;
                }
                break;
            default:
                break;
        }
    }
    // Reached when the piece is used up, or at once for an empty piece, where a decoder already
    // Done or Bad keeps reporting so.
    if (State == TState::Done)
        return TResult::Done;
    if (State == TState::Bad)
        return TResult::Bad;
    return TResult::More;
}
