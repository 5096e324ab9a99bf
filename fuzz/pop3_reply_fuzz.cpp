// POP3 replies as they arrive: whole lines out of arbitrary pieces, and the
// STAT count of each line. The lines never hold a line end, never exceed the
// limit, and put together give the input without its line ends, however the
// input was cut into pieces. A count is always within 0 to 32767 and equals
// the number written when that fits. The same pieces drive a whole session
// to the server's close: it always ends with 1 or 2, sends only its four
// commands, each at most once and in order, never shows the password, and
// ends well only with a count.
#include "actions/net/pop3_session.h"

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

void Take(const TPOP3Session::TAnswer& answer, std::string& sent, int& result, bool& counted) {
    for (const TPOP3Session::TStep& step : answer.Steps) {
        sent += step.Send;
        if (step.Shown.find("hidden-pw") != std::string::npos)
            std::abort();
    }
    if (answer.Count) {
        if (counted || *answer.Count < 0)
            std::abort();
        counted = true;
    }
    if (answer.Result != 0 && result != 0)
        std::abort();
    result = answer.Result;
}

void DriveSession(const std::string& first, const std::string& second) {
    TPOP3Session session([] { return std::string("user"); }, [] { return std::string("hidden-pw"); });
    std::string sent;
    int result = 0;
    bool counted = false;
    Take(session.Connected(), sent, result, counted);
    for (const std::string* piece : {&first, &second}) {
        for (const std::string& line : session.Read(*piece)) {
            if (result != 0)
                break;
            Take(session.Reply(line), sent, result, counted);
        }
    }
    for (const std::string& line : session.TakeRest()) {
        if (result == 0)
            Take(session.Reply(line), sent, result, counted);
    }
    if (result == 0)
        Take(session.Closed(), sent, result, counted);
    const std::string all = "USER user\r\nPASS hidden-pw\r\nSTAT\r\nQUIT\r\n";
    const bool orderly = all.compare(0, sent.size(), sent) == 0;
    const bool refused = sent.size() >= 6 && sent.compare(sent.size() - 6, 6, "QUIT\r\n") == 0 &&
                         all.compare(0, sent.size() - 6, sent, 0, sent.size() - 6) == 0;
    if (result != 1 && result != 2)
        std::abort();
    if (!orderly && !refused)
        std::abort();
    if ((result == 1) != counted)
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
    DriveSession(input.substr(0, cut), input.substr(cut));
    return 0;
}
