#pragma once

#include "platform/archive/archive.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace al {

// Deflates one stream after another on worker threads, in blocks. Each block
// is primed with the 32 KiB of the stream before it and all but a stream's
// last end on a byte boundary, so the blocks joined make one ordinary deflate
// stream that any inflater reads. Pieces reach the sink in the order they
// were given, on the caller's thread; the sink is told each stream's CRC-32
// and sizes with its last piece.
class TParallelDeflate {
public:
    struct TPiece {
        const char* Data = nullptr;
        size_t Size = 0;
        // Bytes given by PutRaw, not deflated.
        bool Raw = false;
        // The last piece of a stream; the figures below are the stream's.
        bool EndsStream = false;
        std::uint32_t Crc = 0;
        std::uint64_t In = 0;
        std::uint64_t Out = 0;
    };
    // False when the piece could not be written: the errno says why, and
    // every later call fails.
    using TSink = std::function<bool(const TPiece&)>;

    static constexpr size_t BlockSize = 256 * 1024;

    // Raw deflate with the tool kit's level, window bits and memory level;
    // `threads` 0 chooses by the processors there are.
    TParallelDeflate(const ALToolKit& tools, TSink sink, unsigned threads = 0);
    // Stops the workers; what was not handed to the sink yet is dropped.
    ~TParallelDeflate();
    TParallelDeflate(const TParallelDeflate&) = delete;
    TParallelDeflate& operator=(const TParallelDeflate&) = delete;

    // Bytes that go out as they are, between streams.
    bool PutRaw(const void* data, size_t size);
    // Room for the next bytes of the stream under way (a stream begins with
    // the first byte after the last one ended), then how much of it was
    // filled.
    std::span<char> Space();
    bool Filled(size_t size);
    bool Deflate(const void* data, size_t size);
    // Ends the stream under way; an empty one too.
    bool EndStream();
    // Hands every piece given so far to the sink.
    bool Finish();

    // The errno of the first failure; 0 while there was none.
    int Error() const { return FailedWith; }

private:
    struct TTask;
    struct TWorker;

    bool Submit(bool last);
    bool Deliver(size_t keep);
    void Work(TWorker& worker);
    std::unique_ptr<TTask> NewTask();

    ALToolKit Tools;
    TSink Sink;
    size_t MaxInFlight;

    std::mutex Lock;
    std::condition_variable WorkReady;
    std::condition_variable WorkDone;
    std::deque<TTask*> Queue;
    bool Stopping = false;

    // The caller's side: the block being filled and the tasks in order.
    std::unique_ptr<TTask> Current;
    std::deque<std::unique_ptr<TTask>> InFlight;
    std::vector<std::unique_ptr<TTask>> Spare;
    std::uint32_t StreamCrc = 0;
    std::uint64_t StreamIn = 0;
    std::uint64_t StreamOut = 0;
    int FailedWith = 0;

    std::vector<std::unique_ptr<TWorker>> Workers;
};

}  // namespace al
