// PKZIP archives written here rather than by the library, so that entries
// are deflated on several processors at once. The layout is the one the
// library wrote before: deflated entries, version 2.0 from Unix, a Unix
// mode, the modification time in DOS form and as a UT field, a ux field;
// zip64 fields only where a size, offset or count needs them.
#include "platform/archive/entry_writer.h"
#include "platform/archive/parallel_deflate.h"

#include <cerrno>
#include <limits>
#include <vector>

#include <sys/stat.h>

namespace al {

namespace {

constexpr std::uint32_t LocalSignature = 0x04034b50;
constexpr std::uint32_t CentralSignature = 0x02014b50;
constexpr std::uint32_t EndSignature = 0x06054b50;
constexpr std::uint32_t End64Signature = 0x06064b50;
constexpr std::uint32_t Locator64Signature = 0x07064b50;
constexpr std::uint16_t Deflated = 8;
constexpr std::uint16_t Version20 = 20;
constexpr std::uint16_t Version45 = 45;
// The host system goes in the high byte of version-made-by, so Unix with version 20 gives 0x0314.
constexpr std::uint16_t MadeOnUnix = 3 << 8;
// General-purpose flag bit 11 marks the name as UTF-8; Flags sets it only when some byte of the
// name is 0x80 or above.
constexpr std::uint16_t Utf8Name = 1 << 11;
constexpr std::uint32_t Max32 = 0xffffffff;
constexpr std::uint16_t Max16 = 0xffff;
// The fixed part of a local header before its name is 4+2+2+2+2+2+4+4+4+2+2 = 30 bytes; Take adds
// it to an entry's offset to find the zip64 field.
constexpr size_t LocalHeaderSize = 30;
// A file this large may deflate past 4 GiB (stored blocks add a little), so
// its sizes go into a zip64 field from the start.
constexpr std::int64_t Zip64FileSize = 0xf0000000;

// Builds records little-endian: Put16(0x1234) appends 0x34 then 0x12, and bytes above the count
// given are cut off.
class TBytes {
public:
    void Put16(std::uint64_t value) { Put(value, 2); }
    void Put32(std::uint64_t value) { Put(value, 4); }
    void Put64(std::uint64_t value) { Put(value, 8); }
    void Put(const std::string& text) { Data += text; }
    const std::string& Get() const { return Data; }
    size_t Size() const { return Data.size(); }

private:
    void Put(std::uint64_t value, int bytes) {
        for (int n = 0; n < bytes; ++n)
            Data += char((value >> (8 * n)) & 0xff);
    }
    std::string Data;
};

// Local time in DOS form, which holds 1980 to 2107 only: times outside are
// that range's first or last second.
void DosTime(std::time_t time, std::uint16_t& dosTime, std::uint16_t& dosDate) {
    struct tm local {};
    localtime_r(&time, &local);
    // tm_year counts from 1900, so 80 is 1980; earlier times become month 1, day 1 of 1980 at
    // midnight.
    if (local.tm_year < 80) {
        dosTime = 0;
        dosDate = (1 << 5) | 1;
        return;
    }
    // Past tm_year 207 the result is the last second that can be held, 23:59:58, because seconds
    // are stored halved (29).
    if (local.tm_year > 80 + 127) {
        dosTime = (23 << 11) | (59 << 5) | 29;
        dosDate = (127 << 9) | (12 << 5) | 31;
        return;
    }
    // Hours go in bits 11-15, minutes in bits 5-10 and seconds/2 in bits 0-4: 10:30:45 gives
    // (10<<11)|(30<<5)|22 = 0x53d6, and the odd second is lost.
    dosTime = std::uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    // Years since 1980 go in bits 9-15, the month 1..12 in bits 5-8 and the day in bits 0-4.
    dosDate = std::uint16_t(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

bool IsAscii(const std::string& name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// The UT field (modification time only) and the ux field (user and group 0).
void PutTimeAndOwner(TBytes& bytes, std::time_t modTime) {
    // Header id 0x5455 with 5 data bytes: a flag of 1, meaning only the modification time follows,
    // then that time in 32 bits.
    bytes.Put16(0x5455);
    bytes.Put16(5);
    bytes.Put(std::string(1, '\x01'));
    bytes.Put32(std::uint32_t(std::int32_t(modTime)));
    // Header id 0x7875 with 11 data bytes: version 1, then a size of 4 before each of uid 0 and
    // gid 0.
    bytes.Put16(0x7875);
    bytes.Put16(11);
    bytes.Put(std::string("\x01\x04\0\0\0\0\x04\0\0\0\0", 11));
}

class TZipWriter : public TEntryWriter {
public:
    // Every header and deflated piece reaches Take on this thread, in the order it was given.
    TZipWriter(int fd, const ALToolKit& tools)
        : Output{fd}, Deflater(tools, [this](const TParallelDeflate::TPiece& piece) {
              return Take(piece);
          }) {}

    bool StartEntry(const TEntryInfo& info) override {
        TEntry entry;
        entry.Name = info.Name;
        entry.Mode = info.Mode;
        entry.ModTime = info.ModTime;
        // This is decided from the announced size before any byte is deflated, because the local
        // header cannot grow once it has been written.
        entry.Zip64 = info.Size >= Zip64FileSize;
        DosTime(info.ModTime, entry.DosTime, entry.DosDate);
        TBytes header;
        header.Put32(LocalSignature);
        header.Put16(entry.Zip64 ? Version45 : Version20);
        header.Put16(Flags(entry));
        header.Put16(Deflated);
        header.Put16(entry.DosTime);
        header.Put16(entry.DosDate);
        // CRC and sizes are mended once the entry is deflated.
        header.Put32(0);
        // All ones sends readers to the zip64 field after the name; otherwise the value stays 0
        // until Take mends it.
        header.Put32(entry.Zip64 ? Max32 : 0);
        header.Put32(entry.Zip64 ? Max32 : 0);
        header.Put16(entry.Name.size());
        // 24 bytes of UT and ux fields, plus 20 for a zip64 field: a 4-byte id and size, then two
        // 8-byte sizes.
        header.Put16(ExtraSize + (entry.Zip64 ? 20 : 0));
        header.Put(entry.Name);
        PutTimeAndOwner(header, entry.ModTime);
        if (entry.Zip64) {
            header.Put16(1);
            header.Put16(16);
            header.Put64(0);
            header.Put64(0);
        }
        // The entry is pushed before its header is handed on, because Take finds entries by
        // counting the raw pieces it has seen.
        Entries.push_back(std::move(entry));
        return Check(Deflater.PutRaw(header.Get().data(), header.Size()));
    }

    // Entry data is written straight into the deflater's block.
    std::span<char> Space() override { return Deflater.Space(); }
    bool Filled(size_t size) override { return Check(Deflater.Filled(size)); }
    // Ending the stream here puts the next header between streams, and the entry's CRC and sizes
    // come back on its last piece.
    bool FinishEntry() override { return Check(Deflater.EndStream()); }

    bool Close() override {
        // Finish delivers every piece, so each entry has its offset, CRC and sizes, and
        // Output.Offset is where the central directory starts.
        if (!Check(Deflater.Finish()))
            return false;
        const std::uint64_t start = std::uint64_t(Output.Offset);
        TBytes central;
        for (const TEntry& entry : Entries) {
            // Because the directory is written after deflation, zip64 is used for any entry whose
            // real sizes or header offset reached 4 GiB, not only for entries announced as large.
            const bool bigSizes = entry.Zip64 || entry.In >= Max32 || entry.Out >= Max32;
            const bool bigOffset = entry.Offset >= Max32;
            // The zip64 data holds the sizes (16 bytes) and then the offset (8 bytes), only those
            // that are needed: 16, 8 or 24 bytes.
            const int zip64Size = (bigSizes ? 16 : 0) + (bigOffset ? 8 : 0);
            central.Put32(CentralSignature);
            central.Put16(MadeOnUnix | (zip64Size ? Version45 : Version20));
            central.Put16(zip64Size ? Version45 : Version20);
            central.Put16(Flags(entry));
            central.Put16(Deflated);
            central.Put16(entry.DosTime);
            central.Put16(entry.DosDate);
            central.Put32(entry.Crc);
            central.Put32(bigSizes ? Max32 : entry.Out);
            central.Put32(bigSizes ? Max32 : entry.In);
            central.Put16(entry.Name.size());
            // For example, 24 for UT and ux plus the 4-byte id and size plus 24 bytes of data
            // gives 52 when both the sizes and the offset need zip64.
            central.Put16(ExtraSize + (zip64Size ? 4 + zip64Size : 0));
            // Comment length, starting disk and internal attributes are all 0.
            central.Put16(0);
            central.Put16(0);
            central.Put16(0);
            // The Unix file type and mode go in the high 16 bits: mode 0644 gives 0x81a40000.
            central.Put32(std::uint32_t(S_IFREG | (entry.Mode & 07777)) << 16);
            central.Put32(bigOffset ? Max32 : entry.Offset);
            central.Put(entry.Name);
            PutTimeAndOwner(central, entry.ModTime);
            if (zip64Size) {
                central.Put16(1);
                central.Put16(zip64Size);
                if (bigSizes) {
                    // The uncompressed size comes first here, the reverse of the order of the
                    // 32-bit fields above.
                    central.Put64(entry.In);
                    central.Put64(entry.Out);
                }
                if (bigOffset)
                    central.Put64(entry.Offset);
            }
        }
        const std::uint64_t size = central.Size();
        const std::uint64_t count = Entries.size();
        TBytes end;
        // The zip64 end record and its locator come first whenever a field of the plain end record
        // would overflow or equal its all-ones marker.
        if (count >= Max16 || size >= Max32 || start >= Max32) {
            const std::uint64_t end64 = start + size;
            end.Put32(End64Signature);
            // Size of the record after this field: 2+2+4+4+8+8+8+8 = 44.
            end.Put64(44);
            end.Put16(MadeOnUnix | Version45);
            end.Put16(Version45);
            // This disk and the disk where the directory starts are both 0.
            end.Put32(0);
            end.Put32(0);
            end.Put64(count);
            end.Put64(count);
            end.Put64(size);
            end.Put64(start);
            // Locator: the zip64 record is on disk 0, directly after the central directory, and
            // there is one disk in all.
            end.Put32(Locator64Signature);
            end.Put32(0);
            end.Put64(end64);
            end.Put32(1);
        }
        end.Put32(EndSignature);
        end.Put16(0);
        end.Put16(0);
        // Count, size and offset saturate at all ones, which sends readers to the zip64 record.
        end.Put16(count >= Max16 ? Max16 : count);
        end.Put16(count >= Max16 ? Max16 : count);
        end.Put32(size >= Max32 ? Max32 : size);
        end.Put32(start >= Max32 ? Max32 : start);
        end.Put16(0);
        return Check(Output.Write(central.Get().data(), central.Size()) &&
                     Output.Write(end.Get().data(), end.Size()));
    }

private:
    struct TEntry {
        std::string Name;
        unsigned Mode = 0;
        std::time_t ModTime = 0;
        std::uint16_t DosTime = 0;
        std::uint16_t DosDate = 0;
        bool Zip64 = false;
        // Where the entry's local header begins, set by Take when it writes the header.
        std::uint64_t Offset = 0;
        std::uint32_t Crc = 0;
        std::uint64_t In = 0;
        std::uint64_t Out = 0;
    };
    // 4+5 bytes for the UT field and 4+11 for the ux field.
    static constexpr size_t ExtraSize = 9 + 15;

    static std::uint16_t Flags(const TEntry& entry) { return IsAscii(entry.Name) ? 0 : Utf8Name; }

    // Runs on this thread, in order: a header starts the next entry, the
    // last piece of a stream completes it.
    bool Take(const TParallelDeflate::TPiece& piece) {
        // Each raw piece is exactly one local header, so it starts the next entry; the offset is
        // read before the write advances it.
        if (piece.Raw)
            Entries[Written++].Offset = std::uint64_t(Output.Offset);
        if (!Output.Write(piece.Data, piece.Size))
            return false;
        if (!piece.EndsStream)
            return true;
        // The header write already advanced Written, so the stream that just ended belongs to
        // Entries[Written - 1].
        TEntry& entry = Entries[Written - 1];
        entry.Crc = piece.Crc;
        entry.In = piece.In;
        entry.Out = piece.Out;
        TBytes mend;
        mend.Put32(entry.Crc);
        if (!entry.Zip64) {
            // A header written without zip64 cannot hold these sizes; the failed sink then makes
            // every later deflater call fail.
            if (entry.Out >= Max32 || entry.In >= Max32) {
                errno = EFBIG;
                return false;
            }
            mend.Put32(entry.Out);
            mend.Put32(entry.In);
            // The CRC and the two sizes lie together 4+2+2+2+2+2 = 14 bytes into the local header.
            return Output.WriteAt(std::int64_t(entry.Offset) + 14, mend.Get().data(), mend.Size());
        }
        // For zip64 only the CRC is mended; the 32-bit sizes stay all ones.
        if (!Output.WriteAt(std::int64_t(entry.Offset) + 14, mend.Get().data(), mend.Size()))
            return false;
        TBytes sizes;
        sizes.Put64(entry.In);
        sizes.Put64(entry.Out);
        const std::int64_t field =
            std::int64_t(entry.Offset + LocalHeaderSize + entry.Name.size() + ExtraSize + 4);
        return Output.WriteAt(field, sizes.Get().data(), sizes.Size());
    }

    bool Check(bool ok) {
        if (!ok)
            SystemError = Deflater.Error() ? Deflater.Error() : (errno ? errno : EIO);
        return ok;
    }

    TFileOutput Output;
    std::vector<TEntry> Entries;
    // How many headers Take has written so far; it lags Entries until the deflater delivers.
    size_t Written = 0;
    // Last: its workers stop before the rest goes.
    TParallelDeflate Deflater;
};

}  // namespace

std::unique_ptr<TEntryWriter> MakeZipWriter(int fd, const ALToolKit& tools) {
    return std::make_unique<TZipWriter>(fd, tools);
}

}  // namespace al
