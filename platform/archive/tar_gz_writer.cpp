// A tar file in gzip: the library writes the tar stream, which is deflated
// here on several processors at once into one gzip member.
#include "platform/archive/entry_writer.h"
#include "platform/archive/parallel_deflate.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <vector>

namespace al {

namespace {

// Deflate, no flags, no time, no extra flags, from Unix.
constexpr unsigned char GzipHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};

class TTarGzWriter : public TEntryWriter {
public:
    TTarGzWriter(int fd, const ALToolKit& tools)
        : Output{fd},
          Buffer(TParallelDeflate::BlockSize),
          Deflater(tools, [this](const TParallelDeflate::TPiece& piece) { return Take(piece); }) {
        Opened = Deflater.PutRaw(GzipHeader, sizeof GzipHeader);
        Writer = archive_write_new();
        // Unblocked: every write goes straight to the deflater, and the tar
        // ends where its end blocks do, without padding.
        Opened = Opened && Writer && archive_write_set_bytes_per_block(Writer, 0) == ARCHIVE_OK &&
                 archive_write_set_format_pax_restricted(Writer) == ARCHIVE_OK &&
                 archive_write_open2(Writer, this, nullptr, WriteTar, nullptr, nullptr) ==
                     ARCHIVE_OK;
    }
    ~TTarGzWriter() override {
        if (Writer)
            archive_write_free(Writer);
    }

    bool StartEntry(const TEntryInfo& info) override {
        if (!Opened)
            return Failed();
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> header(
            archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(header.get(), info.Name.c_str());
        archive_entry_set_filetype(header.get(), AE_IFREG);
        archive_entry_set_perm(header.get(), info.Mode & 0777);
        archive_entry_set_size(header.get(), info.Size);
        archive_entry_set_mtime(header.get(), info.ModTime, 0);
        // A warning is a name the locale's character set does not cover:
        // the header then keeps its bytes as they are, which tar gives back.
        const int result = archive_write_header(Writer, header.get());
        return (result == ARCHIVE_OK || result == ARCHIVE_WARN) && !Deflater.Error() ? true
                                                                                      : Failed();
    }

    std::span<char> Space() override { return Buffer; }

    bool Filled(size_t size) override {
        return archive_write_data(Writer, Buffer.data(), size) == la_ssize_t(size) &&
                       !Deflater.Error()
                   ? true
                   : Failed();
    }

    bool FinishEntry() override { return !Deflater.Error() || Failed(); }

    bool Close() override {
        if (archive_write_close(Writer) != ARCHIVE_OK || Deflater.Error() ||
            !Deflater.EndStream() || !Deflater.Finish())
            return Failed();
        unsigned char trailer[8];
        for (int n = 0; n < 4; ++n) {
            trailer[n] = (Crc >> (8 * n)) & 0xff;
            trailer[4 + n] = (Size >> (8 * n)) & 0xff;
        }
        if (!Output.Write(trailer, sizeof trailer)) {
            SystemError = errno;
            return false;
        }
        return true;
    }

private:
    // A failed write is noted and the rest dropped rather than failed: the
    // library would then skip its own clean-up, while the caller stops at
    // its next call anyway once it sees the error.
    static la_ssize_t WriteTar(struct archive*, void* client, const void* data, size_t size) {
        static_cast<TTarGzWriter*>(client)->Deflater.Deflate(data, size);
        return la_ssize_t(size);
    }

    bool Take(const TParallelDeflate::TPiece& piece) {
        if (piece.EndsStream) {
            Crc = piece.Crc;
            Size = piece.In;
        }
        return Output.Write(piece.Data, piece.Size);
    }

    bool Failed() {
        if (const int error = Deflater.Error()) {
            SystemError = error;
        } else if (!Writer) {
            SystemError = ENOMEM;
        } else if (const int error = SystemErrorOf(Writer)) {
            SystemError = error;
        } else {
            Reason = LibraryError(Writer);
        }
        return false;
    }

    TFileOutput Output;
    std::vector<char> Buffer;
    std::uint32_t Crc = 0;
    std::uint64_t Size = 0;
    bool Opened = false;
    struct archive* Writer = nullptr;
    // Last: its workers stop before the rest goes.
    TParallelDeflate Deflater;
};

}  // namespace

std::unique_ptr<TEntryWriter> MakeTarGzWriter(int fd, const ALToolKit& tools) {
    return std::make_unique<TTarGzWriter>(fd, tools);
}

}  // namespace al
