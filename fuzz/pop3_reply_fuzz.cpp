// POP3 replies as they arrive: whole lines out of arbitrary pieces, and the
// STAT count of each line. The lines never hold a line end, never exceed the
// limit, and put together give the input without its line ends, however the
// input was cut into pieces. A count is always within 0 to 32767 and equals
// the number written when that fits.
#include "actions/net/pop3_check_window.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The number after "+OK" and one more character, as written: its sign and
// whether its digits go beyond the 16-bit field.
struct TWritten {
    bool Negative = false;
    bool TooLarge = false;
    long Value = 0;
};

TWritten ReadWritten(const std::string& reply) {
    TWritten written;
    std::size_t at = 4;
    while (at < reply.size() && (reply[at] == ' ' || reply[at] == '\t'))
        ++at;
    if (at < reply.size() && (reply[at] == '+' || reply[at] == '-'))
        written.Negative = reply[at++] == '-';
    for (; at < reply.size() && reply[at] >= '0' && reply[at] <= '9'; ++at) {
        written.Value = written.Value * 10 + (reply[at] - '0');
        if (written.Value > 32767) {
            written.TooLarge = true;
            written.Value = 32767;
        }
    }
    return written;
}

void CheckCount(const std::string& reply) {
    const short count = ParseStatCount(reply);
    const TWritten written = ReadWritten(reply);
    const long expected = written.Negative ? 0 : written.Value;
    if (count < 0 || count != expected)
        std::abort();
    if (written.TooLarge && !written.Negative && count != 32767)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks where the input is cut in two.
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = input.empty() ? 0 : data[0] % (input.size() + 1);

    TLineAssembler whole;
    std::vector<std::string> lines = whole.Add(input);
    const std::string wholeRest = whole.TakeRest();

    TLineAssembler split;
    std::vector<std::string> pieces = split.Add(input.substr(0, cut));
    for (std::string& line : split.Add(input.substr(cut)))
        pieces.push_back(std::move(line));
    const std::string splitRest = split.TakeRest();

    std::string joined;
    for (const std::string& line : lines) {
        if (line.empty() || line.size() > TLineAssembler::LineLimit ||
            line.find_first_of("\r\n") != std::string::npos)
            std::abort();
        joined += line;
        CheckCount(line);
    }
    joined += wholeRest;
    std::string expected;
    for (char c : input)
        if (c != '\r' && c != '\n')
            expected += c;
    if (joined != expected)
        std::abort();
    // A CR LF cut apart is still one line end, so the cut changes nothing.
    if (pieces != lines || splitRest != wholeRest)
        std::abort();
    return 0;
}
