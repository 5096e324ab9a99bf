// The program's command line, split into options, values and names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bcl/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    for (bool remove : {false, true}) {
        bcl::TCmdLine cmd(line);
        std::size_t steps = 0;
        while (cmd.NextToken(remove) != bcl::TCmdLine::Done) {
            // Every token lies inside the tokenizer's copy of the line.
            const char* buffer = cmd.GetLine();
            std::size_t length = std::strlen(buffer);
            if (cmd.Token < buffer || cmd.Token + cmd.TokenLen > buffer + std::max(length, size))
                std::abort();
            // Each step takes at least one character: the scan ends.
            if (++steps > size + 1)
                std::abort();
        }
    }
    return 0;
}
