/*
 * Turns the archive library's last error into an errno or words, and writes to a descriptor with
 * pwrite at explicit offsets, so a TFileOutput can append at its running offset and later mend
 * earlier bytes without moving the descriptor's file position.
 */
#include "platform/archive/entry_writer.h"

#include <archive.h>

#include <cerrno>

#include <unistd.h>

namespace al {

int SystemErrorOf(struct archive* handle) {
    const int error = archive_errno(handle);
    // The library numbers its own failures EILSEQ, EINVAL or -1.
    return error > 0 && error != EILSEQ && error != EINVAL ? error : 0;
}

std::string LibraryError(struct archive* handle) {
    const char* text = archive_error_string(handle);
    return text ? text : "unknown error";
}

// Resumes after a short write from where it stopped and retries on EINTR; a size of 0 writes
// nothing and returns true.
bool WriteAll(int fd, const char* data, size_t size, std::int64_t offset) {
    while (size > 0) {
        const ssize_t written = pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
        offset += written;
    }
    return true;
}

// Offset advances only when every byte landed, so after a failure it still points at the start of
// the failed write.
bool TFileOutput::Write(const void* data, size_t size) {
    if (!WriteAll(Fd, static_cast<const char*>(data), size, Offset))
        return false;
    Offset += std::int64_t(size);
    return true;
}

// Leaves Offset alone, so mending earlier bytes does not move where the next Write goes.
bool TFileOutput::WriteAt(std::int64_t offset, const void* data, size_t size) const {
    return WriteAll(Fd, static_cast<const char*>(data), size, offset);
}

}  // namespace al
