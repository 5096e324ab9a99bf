// The program's command line. Split into options, values and names, the
// tokens are those of a plain reading of the line, lie inside the line, and
// read the same again once written back as a line; taking each token out as
// it is read leaves nothing but blanks. A job name handed to "-run" as one
// argument comes back whole from the joined line.
#include "app/command_line.h"
#include "platform/bcl/cmdline.h"
#include "platform/win32/registry/registry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Kind = bcl::TCmdLine::TKind;

struct Token {
    Kind kind;
    std::string text;
    bool operator==(const Token& o) const { return kind == o.kind && text == o.text; }
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A word runs to the next blank outside double quotes.
std::size_t WordEnd(const std::string& line, std::size_t at) {
    bool quoted = false;
    for (; at < line.size() && (quoted || !IsBlank(line[at])); ++at)
        quoted ^= line[at] == '"';
    return at;
}

std::vector<Token> Reference(const std::string& line) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    for (;;) {
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        if (at == line.size())
            return tokens;
        if (line[at] != '-' && line[at] != '/') {
            const std::size_t end = WordEnd(line, at);
            tokens.push_back({Kind::Name, line.substr(at, end - at)});
            at = end;
            continue;
        }
        const std::size_t end = line.find_first_of(" \t\r\n:=", at + 1);
        const std::size_t stop = end == std::string::npos ? line.size() : end;
        tokens.push_back({Kind::Option, line.substr(at + 1, stop - at - 1)});
        at = stop;
        if (at < line.size() && (line[at] == ':' || line[at] == '=')) {
            const std::size_t valueEnd = WordEnd(line, at + 1);
            tokens.push_back({Kind::Value, line.substr(at + 1, valueEnd - at - 1)});
            at = valueEnd;
        }
    }
}

std::vector<Token> Tokens(const std::string& line, bool remove) {
    bcl::TCmdLine cmd(line);
    std::vector<Token> tokens;
    while (cmd.NextToken(remove) != Kind::Done) {
        // Every token lies inside the tokenizer's copy of the line.
        const char* buffer = cmd.GetLine();
        if (cmd.Token < buffer || cmd.Token + cmd.TokenLen > buffer + line.size())
            std::abort();
        tokens.push_back({cmd.Kind, std::string(cmd.Token, cmd.TokenLen)});
        // Each step takes at least one character: the scan ends.
        if (tokens.size() > line.size() + 1)
            std::abort();
    }
    if (remove) {
        // Only the blanks between the tokens are left.
        for (const char* c = cmd.GetLine(); *c; ++c)
            if (!IsBlank(*c))
                std::abort();
    }
    return tokens;
}

std::string Written(const std::vector<Token>& tokens) {
    std::string line;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const bool valueNext = i + 1 < tokens.size() && tokens[i + 1].kind == Kind::Value;
        if (tokens[i].kind == Kind::Value)
            line += tokens[i].text;
        else if (tokens[i].kind == Kind::Option)
            line += (line.empty() ? "-" : " -") + tokens[i].text + (valueNext ? ":" : "");
        else
            line += (line.empty() ? "" : " ") + tokens[i].text;
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // "-run" registers the program's icon: in a store of this run's own.
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/cmdline-fuzz.db";
    for (const char* side : {"", "-wal", "-shm"})
        ::unlink((path + side).c_str());
    ::setenv("QUILLAN_REGISTRY", path.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::vector<Token> tokens = Tokens(line, false);
    if (tokens != Reference(line))
        std::abort();
    if (Tokens(line, true) != tokens)
        std::abort();
    const std::string written = Written(tokens);
    if (Tokens(written, false) != tokens)
        std::abort();

    // The input as a job name, given as the argument "-run:<name>".
    if (line.find_first_of(std::string("\"\0", 2)) == std::string::npos) {
        std::string argument = "-run:" + line;
        char* argv[] = {const_cast<char*>("quillan"), argument.data(), nullptr};
        const TCommandLineRequest request = ReadCommandLine(JoinCommandLine(2, argv));
        ApplyShellRegistration(request);
        if (request.Kind != TCommandLineRequest::Run || request.JobName != line)
            std::abort();
    }
    return 0;
}
