/*
 * Compresses one stream on several threads. The input is cut into blocks, each carried in a task
 * with up to 32 KiB of the bytes before it as a preset dictionary, and workers deflate the blocks
 * independently as raw deflate. Every block but the last ends with a sync flush and the last with
 * a finish, so the outputs joined in order form one deflate stream. The caller's thread keeps
 * tasks in InFlight in submission order, and Deliver hands them to the sink strictly in that
 * order, folding block CRCs and counting bytes. Lock guards Queue, Stopping and each task's Done
 * and Failed; tasks are recycled through Spare.
 */
#include "platform/archive/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <pthread.h>

namespace al {

namespace {

// Deflate reaches back at most 32 KiB, so a longer dictionary gains nothing.
constexpr size_t DictionarySize = 32 * 1024;
// A block takes milliseconds; a worker that has not finished one in this
// long is not coming back.
constexpr auto BlockBound = std::chrono::seconds(60);

}  // namespace

struct TParallelDeflate::TTask {
    // The dictionary (the stream's bytes before the block), then the block.
    std::unique_ptr<char[]> Input{new char[DictionarySize + BlockSize]};
    size_t Dictionary = 0;
    size_t Used = 0;
    std::unique_ptr<char[]> Output;
    size_t OutputCapacity = 0;
    size_t OutputSize = 0;
    std::uint32_t Crc = 0;
    bool Raw = false;
    bool Last = false;
    bool Done = false;
    bool Failed = false;

    size_t BlockBytes() const { return Used - Dictionary; }
    // Only grows and drops the old contents; a recycled task keeps its largest buffer.
    void Reserve(size_t size) {
        if (OutputCapacity < size) {
            Output.reset(new char[size]);
            OutputCapacity = size;
        }
    }
};

// Ready records whether deflateInit2 succeeded; a worker without it fails every block it takes.
struct TParallelDeflate::TWorker {
    z_stream Stream{};
    bool Ready = false;
    std::thread Thread;
};

// With threads 0, hardware_concurrency is clamped to 1..4, and a reported 0 becomes 1; with 4
// threads, MaxInFlight is 14. self stays valid after the unique_ptr moves into Workers because the
// TWorker lives on the heap.
TParallelDeflate::TParallelDeflate(const ALToolKit& tools, TSink sink, unsigned threads)
    : Tools(tools), Sink(std::move(sink)) {
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    MaxInFlight = threads * 3 + 2;
    for (unsigned n = 0; n < threads; ++n) {
        auto worker = std::make_unique<TWorker>();
        // Negative window bits select raw deflate, with no header or trailer; the pieces carry the
        // CRC and sizes instead.
        worker->Ready = deflateInit2(&worker->Stream, Tools.Level, Z_DEFLATED, -Tools.WindowBits,
                                     Tools.MemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
        TWorker& self = *worker;
        worker->Thread = std::thread([this, &self] {
            pthread_setname_np(pthread_self(), "deflate");
            Work(self);
        });
        Workers.push_back(std::move(worker));
    }
}

// Clearing Queue stops workers from starting blocks that are still queued, and a worker mid-block
// finishes it before join returns. Output not yet delivered is dropped, so Finish must come first.
TParallelDeflate::~TParallelDeflate() {
    {
        std::lock_guard guard(Lock);
        Stopping = true;
        Queue.clear();
    }
    WorkReady.notify_all();
    for (auto& worker : Workers) {
        worker->Thread.join();
        if (worker->Ready)
            deflateEnd(&worker->Stream);
    }
}

void TParallelDeflate::Work(TWorker& worker) {
    for (;;) {
        TTask* task = nullptr;
        {
            std::unique_lock lock(Lock);
            WorkReady.wait(lock, [this] { return Stopping || !Queue.empty(); });
            // Stopping wins over queued work.
            if (Stopping)
                return;
            task = Queue.front();
            Queue.pop_front();
        }
        z_stream& stream = worker.Stream;
        const size_t size = task->BlockBytes();
        const auto* input = reinterpret_cast<Bytef*>(task->Input.get());
        bool ok = worker.Ready && deflateReset(&stream) == Z_OK &&
                  (task->Dictionary == 0 ||
                   deflateSetDictionary(&stream, input, uInt(task->Dictionary)) == Z_OK);
        if (ok) {
            // Room for the worst case and the marker that ends a flushed block.
            task->Reserve(deflateBound(&stream, size) + 64);
            stream.next_in = const_cast<Bytef*>(input + task->Dictionary);
            stream.avail_in = uInt(size);
            stream.next_out = reinterpret_cast<Bytef*>(task->Output.get());
            stream.avail_out = uInt(task->OutputCapacity);
            const int result = deflate(&stream, task->Last ? Z_FINISH : Z_SYNC_FLUSH);
            // A flush counts as complete only if room was left over and all input was taken; the
            // last block must reach stream end.
            ok = task->Last ? result == Z_STREAM_END
                            : result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
            task->OutputSize = task->OutputCapacity - stream.avail_out;
            // The CRC covers the block only, never the dictionary.
            task->Crc = std::uint32_t(crc32(0, input + task->Dictionary, uInt(size)));
        }
        {
            std::lock_guard guard(Lock);
            task->Failed = !ok;
            task->Done = true;
        }
        WorkDone.notify_all();
    }
}

std::unique_ptr<TParallelDeflate::TTask> TParallelDeflate::NewTask() {
    std::unique_ptr<TTask> task;
    if (Spare.empty()) {
        task = std::make_unique<TTask>();
    } else {
        task = std::move(Spare.back());
        Spare.pop_back();
    }
    task->Dictionary = task->Used = task->OutputSize = 0;
    task->Raw = task->Last = task->Done = task->Failed = false;
    return task;
}

// Copies the bytes into a task behind every block submitted so far, so the sink receives them in
// call order; no worker sees it, and it leaves the CRC and counts alone.
bool TParallelDeflate::PutRaw(const void* data, size_t size) {
    if (FailedWith)
        return false;
    std::unique_ptr<TTask> task = NewTask();
    task->Raw = true;
    task->Done = true;
    task->Reserve(size);
    std::memcpy(task->Output.get(), data, size);
    task->OutputSize = size;
    InFlight.push_back(std::move(task));
    return Deliver(MaxInFlight);
}

// The first block has no dictionary, so its room is BlockSize plus 32 KiB, and a single Filled of
// all of it yields a block that long. After EndStream, Current is null, and the next call starts a
// fresh stream with no dictionary.
std::span<char> TParallelDeflate::Space() {
    if (!Current)
        Current = NewTask();
    return {Current->Input.get() + Current->Used, DictionarySize + BlockSize - Current->Used};
}

// Needs Space to have set Current.
bool TParallelDeflate::Filled(size_t size) {
    if (FailedWith)
        return false;
    Current->Used += size;
    if (Current->BlockBytes() < BlockSize)
        return true;
    return Submit(false);
}

bool TParallelDeflate::Deflate(const void* data, size_t size) {
    const char* from = static_cast<const char*>(data);
    while (size > 0) {
        const std::span<char> room = Space();
        const size_t part = std::min(size, room.size());
        std::memcpy(room.data(), from, part);
        if (!Filled(part))
            return false;
        from += part;
        size -= part;
    }
    return FailedWith == 0;
}

// Submits a last task even with no block bytes, so Z_FINISH still ends the stream.
bool TParallelDeflate::EndStream() {
    if (FailedWith)
        return false;
    if (!Current)
        Current = NewTask();
    return Submit(true);
}

bool TParallelDeflate::Submit(bool last) {
    std::unique_ptr<TTask> task = std::move(Current);
    task->Last = last;
    if (!last) {
        // The next block is primed with the end of this one.
        Current = NewTask();
        // The dictionary comes from the end of Input, which reaches into this task's own
        // dictionary when its block is shorter than 32 KiB.
        const size_t keep = std::min(DictionarySize, task->Used);
        std::memcpy(Current->Input.get(), task->Input.get() + task->Used - keep, keep);
        Current->Dictionary = Current->Used = keep;
    }
    {
        std::lock_guard guard(Lock);
        // Queue holds raw pointers while InFlight owns the task until Deliver sees it Done.
        Queue.push_back(task.get());
    }
    InFlight.push_back(std::move(task));
    WorkReady.notify_one();
    // Waits only when more than MaxInFlight tasks are outstanding; with 2 threads, the ninth waits
    // for the oldest.
    return Deliver(MaxInFlight);
}

bool TParallelDeflate::Finish() {
    return FailedWith == 0 && Deliver(0);
}

bool TParallelDeflate::Deliver(size_t keep) {
    while (FailedWith == 0 && InFlight.size() > keep) {
        TTask& task = *InFlight.front();
        {
            std::unique_lock lock(Lock);
            // Only the front task is awaited, so later blocks that finish first still wait their
            // turn.
            if (!WorkDone.wait_for(lock, BlockBound, [&task] { return task.Done; })) {
                FailedWith = ETIMEDOUT;
                return false;
            }
        }
        if (task.Failed) {
            // A worker's failure is reported as ENOMEM; once FailedWith is set, every later call
            // returns false.
            FailedWith = ENOMEM;
            return false;
        }
        TPiece piece;
        piece.Data = task.Output.get();
        piece.Size = task.OutputSize;
        piece.Raw = task.Raw;
        if (!task.Raw) {
            StreamCrc = std::uint32_t(crc32_combine(StreamCrc, task.Crc, z_off_t(task.BlockBytes())));
            StreamIn += task.BlockBytes();
            StreamOut += task.OutputSize;
            if (task.Last) {
                piece.EndsStream = true;
                piece.Crc = StreamCrc;
                piece.In = StreamIn;
                piece.Out = StreamOut;
                // Resetting at the last block makes the next stream's CRC and counts start from
                // zero.
                StreamCrc = 0;
                StreamIn = StreamOut = 0;
            }
        }
        if (!Sink(piece)) {
            FailedWith = errno ? errno : EIO;
            return false;
        }
        // The buffer is reused, so the sink must not keep piece.Data after it returns.
        Spare.push_back(std::move(InFlight.front()));
        InFlight.pop_front();
    }
    return FailedWith == 0;
}

}  // namespace al
