// The block deflater round trip: whatever the bytes, however they are cut
// into streams and handed over, each stream inflates to exactly its bytes
// with the CRC-32 and sizes the sink was told, in the order given.
#include "platform/archive/parallel_deflate.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Inflate(const std::string& deflated) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        std::abort();
    std::string out;
    std::vector<char> buffer(1 << 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = uInt(deflated.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = uInt(buffer.size());
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer.data(), buffer.size() - stream.avail_out);
    }
    if (result != Z_STREAM_END || stream.avail_in != 0)
        std::abort();
    inflateEnd(&stream);
    return out;
}

}  // namespace

// The first byte chooses the threads and level, the second how often the
// rest is repeated (so that streams cross blocks), the third where streams
// are cut.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const unsigned threads = 1 + data[0] % 4;
    const int level = 1 + (data[0] >> 2) % 9;
    const size_t repeat = 1 + data[1] % 64;
    const size_t cut = 1 + size_t(data[2]) * 4099;
    const std::string seed(reinterpret_cast<const char*>(data) + 3, size - 3);
    std::string all;
    for (size_t n = 0; n < repeat && all.size() < 3 * al::TParallelDeflate::BlockSize; ++n)
        all += seed;

    std::vector<std::string> inputs;
    std::vector<std::string> streams;
    std::string pending;
    std::vector<std::string> raws;
    al::TParallelDeflate deflater(
        al::PkTools(level, 15, 8),
        [&](const al::TParallelDeflate::TPiece& piece) {
            if (piece.Raw) {
                raws.emplace_back(piece.Data, piece.Size);
                return true;
            }
            pending.append(piece.Data, piece.Size);
            if (piece.EndsStream) {
                const std::string& input = inputs[streams.size()];
                if (piece.In != input.size() || piece.Out != pending.size() ||
                    piece.Crc != crc32(0, reinterpret_cast<const Bytef*>(input.data()),
                                       uInt(input.size())))
                    std::abort();
                streams.push_back(pending);
                pending.clear();
            }
            return true;
        },
        threads);
    for (size_t at = 0; at <= all.size(); at += cut) {
        inputs.push_back(all.substr(at, cut));
        const std::string marker = std::to_string(inputs.size());
        if (!deflater.PutRaw(marker.data(), marker.size()))
            std::abort();
        // Half by copy, half into the deflater's own room.
        const std::string& input = inputs.back();
        size_t done = input.size() / 2;
        if (!deflater.Deflate(input.data(), done))
            std::abort();
        while (done < input.size()) {
            const std::span<char> room = deflater.Space();
            const size_t part = std::min(room.size(), input.size() - done);
            std::copy_n(input.data() + done, part, room.data());
            if (!deflater.Filled(part))
                std::abort();
            done += part;
        }
        if (!deflater.EndStream())
            std::abort();
    }
    if (!deflater.Finish() || streams.size() != inputs.size() || raws.size() != inputs.size())
        std::abort();
    for (size_t n = 0; n < inputs.size(); ++n) {
        if (Inflate(streams[n]) != inputs[n] || raws[n] != std::to_string(n + 1))
            std::abort();
    }
    return 0;
}
