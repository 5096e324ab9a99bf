// The CServe mail dialogue over arbitrary reads, as the status dialog takes
// each one: option commands refused (each answer a whole WONT or DONT), the
// trailing blanks cut, then the session fed the read. The dialogue moves on
// by at most one step per read and only on a read that ends with the awaited
// prompt, typing one line (no line break but its final CR) per step; a count
// is within 0 to 32767 and equals the number written after the marker when
// that fits; the option commands counted never exceed half the read. However
// the reads go, the host's close ends the check, well only with a count.
#include "actions/net/cserve_session.h"
#include "actions/net/telnet_terminal.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view Marker = "1 READ mail, ";

// The number after the marker as written, or -1 when there is no marker;
// numbers beyond the field read as 32768, negative ones as -2.
long WrittenCount(std::string_view read) {
    const std::size_t at = read.find(Marker);
    if (at == std::string_view::npos)
        return -1;
    std::size_t i = at + Marker.size();
    while (i < read.size() && (read[i] == ' ' || read[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < read.size() && (read[i] == '+' || read[i] == '-'))
        negative = read[i++] == '-';
    long value = 0;
    for (; i < read.size() && read[i] >= '0' && read[i] <= '9'; ++i)
        value = std::min(value * 10 + (read[i] - '0'), 32768L);
    return negative && value > 0 ? -2 : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TCServeSession session([] { return std::string("70000,1"); }, [] { return std::string("pw"); });
    session.Connected();
    bool ended = false;
    // Pieces: a length byte and up to that many bytes (a read holds 512).
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min<std::size_t>({data[at], size - at - 1, 512});
        char buffer[513];
        std::memcpy(buffer, data + at + 1, length);
        buffer[length] = '\0';
        at += 1 + length;

        const std::size_t commands = telnet::CountOptionCommands(buffer, length);
        if (commands > length / 2)
            std::abort();
        const int error = telnet::Negotiate(buffer, length, telnet::TPolicy::RefuseAll,
                                            [](const char* bytes, std::size_t count) {
                                                const auto verb = static_cast<unsigned char>(bytes[1]);
                                                if (count != 3 || static_cast<unsigned char>(bytes[0]) != 255 ||
                                                    (verb != telnet::WONT && verb != telnet::DONT))
                                                    std::abort();
                                                return 0;
                                            });
        if (error != 0)
            std::abort();
        const std::size_t count = telnet::TrimTrailingBlanks(buffer, length);
        if (count > length || (count > 0 && buffer[count - 1] == ' '))
            std::abort();

        const short state = session.State();
        if (state == TCServeSession::StateMailMenu) {
            short messages = -1;
            const bool found = FindMailCount(buffer, count, messages);
            const long written = WrittenCount(std::string_view(buffer, count));
            if (found != (written != -1))
                std::abort();
            if (found && (messages < 0 || messages > 32767))
                std::abort();
            if (found && written >= 0 && written <= 32767 && messages != written)
                std::abort();
            if (found && (written == 32768 ? messages != 32767 : written == -2 && messages != 0))
                std::abort();
        }

        const TCServeMenuStep* step = FindMenuStep(state, buffer, count);
        const TCServeSession::TAnswer answer = session.Read(buffer, count);
        if (!step) {
            if (session.State() != state || !answer.Steps.empty() || answer.Result != 0)
                std::abort();
            continue;
        }
        const std::size_t prompt = std::strlen(step->Prompt);
        if (step->State != state || prompt > count ||
            std::memcmp(buffer + count - prompt, step->Prompt, prompt) != 0)
            std::abort();
        if (answer.Steps.size() != 2 || answer.Steps[0].Type.empty() ||
            answer.Steps[0].Type.find_first_of(std::string("\r\n\0", 3)) != answer.Steps[0].Type.size() - 1 ||
            answer.Steps[1].Shown != step->Status)
            std::abort();
        if (state == TCServeSession::StateMailMenu) {
            // BYE: the dialogue is over, with this run's count.
            if (answer.Result != 1 || !answer.Count || *answer.Count < 0)
                std::abort();
            ended = true;
            break;
        }
        if (session.State() != state + 1 || answer.Result != 0 || answer.Count)
            std::abort();
    }
    if (!ended) {
        const bool inMailMenu = session.State() == TCServeSession::StateMailMenu;
        const TCServeSession::TAnswer closed = session.Closed();
        if (closed.Result != 1 && closed.Result != 2)
            std::abort();
        if (closed.Result == 1 && (!inMailMenu || !closed.Count || *closed.Count < 0))
            std::abort();
        if (closed.Result == 2 && closed.Count)
            std::abort();
    }
    return 0;
}
