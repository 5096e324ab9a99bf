#include "netclient/http_download.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// Large blocks: one system call reads each, one writes it.
constexpr std::size_t kBlockSize = 256 * 1024;

std::mutex limitsLock;
THttpFileDownload::TLimits defaultLimits;

}  // namespace

THttpFileDownload::TLimits THttpFileDownload::SetDefaultLimits(const TLimits& limits) {
    std::lock_guard<std::mutex> guard(limitsLock);
    TLimits old = defaultLimits;
    defaultLimits = limits;
    return old;
}

THttpFileDownload::TLimits THttpFileDownload::DefaultLimits() {
    std::lock_guard<std::mutex> guard(limitsLock);
    return defaultLimits;
}

THttpFileDownload::THttpFileDownload() : Limit(DefaultLimits()) {}

THttpFileDownload::~THttpFileDownload() {
    Abort();
}

int THttpFileDownload::Start(const std::string& url) {
    Abort();
    Why = TFailure::None;
    SystemError = 0;
    ExpectedBytes = ReceivedBytes = TickBytes = 0;
    Http.SetHeaderTimeOut(Limit.HeaderMs);
    return Http.StartGET(url);
}

THttpFileDownload::TStep THttpFileDownload::ReadHeader() {
    // The header is bounded in lines and bytes, so reading all that waits
    // is a tick's share.
    for (;;) {
        const int n = Http.ReceiveHeaderLine();
        if (n >= 3)
            continue;
        switch (n) {
            case 1:
            case 2:
                return TStep::Done;
            case -1:
                return TStep::Waiting;
            case QL_HttpClient::kHeaderTooLarge:
                return Fail(TFailure::HeaderTooLarge);
            case QL_HttpClient::kHeaderTimedOut:
                return Fail(TFailure::HeaderTimedOut);
            default:
                return Fail(TFailure::HeaderCut);
        }
    }
}

bool THttpFileDownload::Open(const std::string& destination, std::int64_t expected) {
    CloseFile();
    Destination = destination;
    ExpectedBytes = expected;
    ReceivedBytes = 0;
    if (Limit.MaxBytes > 0 && expected > Limit.MaxBytes) {
        Fail(TFailure::TooLarge);
        return false;
    }
    int error = 0;
    if (!CreateFileBeside(destination, TemporaryPath, error)) {
        TemporaryPath.clear();
        Fail(TFailure::Create, error);
        return false;
    }
    Out = std::fopen(TemporaryPath.c_str(), "wb");
    if (!Out) {
        Fail(TFailure::Create, errno);
        return false;
    }
    // Blocks are large: each goes to the system in one write.
    std::setvbuf(Out, nullptr, _IONBF, 0);
    if (Block.empty())
        Block.resize(kBlockSize);
    BodyStart = LastData = Clock::now();
    return true;
}

THttpFileDownload::TStep THttpFileDownload::ReadBody() {
    const auto start = Clock::now();
    TickBytes = 0;
    for (;;) {
        std::size_t want = Block.size();
        if (ExpectedBytes > 0 && std::int64_t(want) > ExpectedBytes - ReceivedBytes)
            want = std::size_t(ExpectedBytes - ReceivedBytes);
        const int n = want > 0 ? Http.ReceiveBodyBlock(Block.data(), int(want)) : 0;
        const auto now = Clock::now();
        if (n == -1) {
            if (now - LastData > std::chrono::milliseconds(Limit.SilenceMs))
                return Fail(TFailure::Silence);
            if (now - BodyStart > std::chrono::milliseconds(Limit.BodyMs))
                return Fail(TFailure::BodyTimedOut);
            return TStep::Waiting;
        }
        if (n <= 0) {
            // The server closed (or the connection broke): what came is all.
            if (ExpectedBytes > 0 && ReceivedBytes < ExpectedBytes)
                return Fail(TFailure::ClosedEarly);
            return TStep::Done;
        }
        if (Limit.MaxBytes > 0 && ReceivedBytes + n > Limit.MaxBytes)
            return Fail(TFailure::TooLarge);
        if (std::fwrite(Block.data(), 1, std::size_t(n), Out) != std::size_t(n))
            return Fail(TFailure::Write, errno);
        ReceivedBytes += n;
        TickBytes += n;
        LastData = now;
        if (ExpectedBytes > 0 && ReceivedBytes >= ExpectedBytes)
            return TStep::Done;
        if (now - BodyStart > std::chrono::milliseconds(Limit.BodyMs))
            return Fail(TFailure::BodyTimedOut);
        if (TickBytes >= Limit.TickBytes || now - start >= std::chrono::milliseconds(Limit.TickMs))
            return TStep::More;
    }
}

bool THttpFileDownload::Commit() {
    Http.CloseGET();
    if (!Out) {
        Fail(TFailure::Write, EBADF);
        return false;
    }
    errno = 0;
    const bool flushed = std::fflush(Out) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(Out) == 0;
    const int closeError = errno;
    Out = nullptr;
    if (!flushed || !closed) {
        Fail(TFailure::Write, !flushed ? flushError : closeError);
        return false;
    }
    if (std::rename(TemporaryPath.c_str(), Destination.c_str()) != 0) {
        Fail(TFailure::Replace, errno);
        return false;
    }
    TemporaryPath.clear();
    return true;
}

void THttpFileDownload::CloseFile() {
    if (Out) {
        std::fclose(Out);
        Out = nullptr;
    }
    if (!TemporaryPath.empty()) {
        std::remove(TemporaryPath.c_str());
        TemporaryPath.clear();
    }
}

void THttpFileDownload::Abort() {
    Http.CloseGET();
    CloseFile();
}

THttpFileDownload::TStep THttpFileDownload::Fail(TFailure why, int error) {
    Why = why;
    SystemError = error;
    Abort();
    return TStep::Failed;
}

std::string THttpFileDownload::ErrorText() const {
    const std::string system = SystemError ? std::strerror(SystemError) : "unknown error";
    switch (Why) {
        case TFailure::None:
            return {};
        case TFailure::HeaderCut:
            return "Connection closed before the header ended";
        case TFailure::HeaderTooLarge:
            return "Header too large (more than " +
                   std::to_string(QL_HttpClient::kMaxHeaderLines) + " lines or " +
                   std::to_string(QL_HttpClient::kMaxHeaderBytes / 1024) + " KiB)";
        case TFailure::HeaderTimedOut:
            return "Timed out: no whole header within " + std::to_string(Limit.HeaderMs / 1000) +
                   " s";
        case TFailure::Silence:
            return "Timed out: no data for " + std::to_string(Limit.SilenceMs / 1000) + " s";
        case TFailure::BodyTimedOut:
            return "Timed out: the download took longer than " +
                   std::to_string(Limit.BodyMs / 60000) + " min";
        case TFailure::TooLarge:
            return "Download too large (more than " + std::to_string(Limit.MaxBytes) + " bytes)";
        case TFailure::ClosedEarly:
            return "Connection closed early: " + std::to_string(ReceivedBytes) + " of " +
                   std::to_string(ExpectedBytes) + " bytes";
        case TFailure::Create:
            return "Unable to create " + Destination + ".part: " + system;
        case TFailure::Write:
            return "Unable to write " + Destination + ": " + system;
        case TFailure::Replace:
            return "Unable to replace " + Destination + ": " + system;
    }
    return {};
}
