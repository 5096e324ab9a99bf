// The words of a time service's refusal, shown on the status line and in the
// log.
#include "platform/win32/systime.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string name = input.substr(0, split);
    const std::string message =
        split == std::string::npos ? std::string() : input.substr(split + 1);
    const std::string text = win32::ClockRefusalText(name, message);
    // One line, bounded, whole UTF-8 characters, no control character.
    const QString decoded = QString::fromUtf8(text);
    if (decoded.size() > win32::ClockReasonLimit + 3 || decoded.toStdString() != text)
        std::abort();
    for (QChar c : decoded)
        if (c.category() == QChar::Other_Control)
            std::abort();
    return 0;
}
