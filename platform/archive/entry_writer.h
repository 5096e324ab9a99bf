#pragma once

#include "platform/archive/archive.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>

struct archive;

namespace al {

// The errno behind the library's last error when the system caused it; 0
// when the archive's content or the library itself did.
int SystemErrorOf(struct archive* handle);
// The library's words for its last error; it may have none.
std::string LibraryError(struct archive* handle);

// Writes `size` bytes at `offset` whatever the partial writes; false with
// errno on failure.
bool WriteAll(int fd, const char* data, size_t size, std::int64_t offset);

// An output file written front to back, with later mends at earlier places.
struct TFileOutput {
    int Fd = -1;
    std::int64_t Offset = 0;

    bool Write(const void* data, size_t size);
    bool WriteAt(std::int64_t offset, const void* data, size_t size) const;
};

struct TEntryInfo {
    std::string Name;
    std::int64_t Size = 0;
    unsigned Mode = 0644;
    std::time_t ModTime = 0;
};

// Puts entries into an archive file of one format. Each entry is started,
// given exactly its size in bytes through Space and Filled, and finished;
// Close ends the archive. Once a call failed the writer is done with.
class TEntryWriter {
public:
    virtual ~TEntryWriter() = default;
    virtual bool StartEntry(const TEntryInfo& entry) = 0;
    // Room for the entry's next bytes; then how many were put there.
    virtual std::span<char> Space() = 0;
    virtual bool Filled(size_t size) = 0;
    virtual bool FinishEntry() = 0;
    virtual bool Close() = 0;

    // Why a call failed: the errno when the system said no, otherwise 0 and
    // the library's words.
    int SystemError = 0;
    std::string Reason;
};

// PKZIP with deflated entries, written to the descriptor.
std::unique_ptr<TEntryWriter> MakeZipWriter(int fd, const ALToolKit& tools);
// A tar file in gzip.
std::unique_ptr<TEntryWriter> MakeTarGzWriter(int fd, const ALToolKit& tools);

}  // namespace al
