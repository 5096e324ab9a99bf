#pragma once

#include "platform/picture/picture.h"

#include <string>

// A picture loaded from a file of any format the picture library reads, to be
// written as a Windows bitmap. Frees its memory with itself, also after a
// failed write.
class TExtendedDib {
public:
    // Throws picture::TXGdi (32735) when the file cannot be loaded; nothing
    // stays allocated then.
    explicit TExtendedDib(const std::string& path);

    // What picture::WriteDibFile takes.
    const picture::TPackedDib* GetHandle() const { return Handle.get(); }

private:
    picture::HDIB Handle;
};
