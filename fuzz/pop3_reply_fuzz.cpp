// POP3 replies as they arrive: whole lines out of arbitrary pieces, and the
// STAT count of each line. The lines never hold a line end, never exceed the
// limit, and put together give the input without its line ends, however the
// input was cut into pieces.
#include "actions/net/japop3c1.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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
        ParseStatCount(line);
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
