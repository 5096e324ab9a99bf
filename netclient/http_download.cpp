/*
 * Runs one GET into a file in steps. Start sends the request, ReadHeader is called until Done,
 * Open checks the transfer coding and opens the file beside the destination, ReadBody is called on
 * each tick until Done, and Commit puts the whole file in place. Every failure goes through Fail,
 * which records the reason and system error and aborts both the connection and the file; ErrorText
 * describes it later. Limits are copied from process-wide defaults when the object is made. Each
 * read returns after a bounded share of bytes or time.
 */
#include "netclient/http_download.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <strings.h>

namespace {

// Large blocks: one system call reads each, one writes it.
constexpr std::size_t kBlockSize = 256 * 1024;

// Both accessors take this lock, so a download made while the defaults change copies either the
// old set or the new one, never a mix.
std::mutex limitsLock;
THttpFileDownload::TLimits defaultLimits;

// Whole seconds where the bound is, else milliseconds (the tests' short ones).
std::string Duration(long long ms) {
    // Example: 30000 gives "30 s", while 1500 gives "1500 ms".
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

// The previous defaults are returned so a test can restore them; downloads already made keep their
// own copy.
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

// Limit is a copy: later SetDefaultLimits calls do not reach this object, only SetLimits does.
THttpFileDownload::THttpFileDownload() : Limit(DefaultLimits()) {}

THttpFileDownload::~THttpFileDownload() {
    Abort();
}

int THttpFileDownload::Start(const std::string& url) {
    // Abort comes first so a restart drops the previous connection and file; the failure state and
    // counters are then reset before the new request goes out.
    Abort();
    Why = TFailure::None;
    SystemError = 0;
    ExpectedBytes = ReceivedBytes = TickBytes = 0;
    // Both header bounds go to the client before StartGET, so they apply to this request's header
    // reads.
    Http.SetHeaderTimeOut(Limit.HeaderMs);
    Http.SetReceiveTimeOut(Limit.HeaderLineMs);
    return Http.StartGET(url);
}

THttpFileDownload::TStep THttpFileDownload::ReadHeader() {
    // The header is bounded in lines and bytes, so reading all that waits
    // is a tick's share.
    for (;;) {
        // Per the cases below, 1 or 2 ends the header, -1 means no whole line has come yet, 3 or
        // more is an ordinary line, and the named codes are the client's bound failures.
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
            case QL_HttpClient::kHeaderTooManyLines:
                return Fail(TFailure::HeaderTooManyLines);
            case QL_HttpClient::kHeaderLineTooLong:
                return Fail(TFailure::HeaderLineTooLong);
            case QL_HttpClient::kHeaderTimedOut:
                return Fail(TFailure::HeaderTimedOut);
            case QL_HttpClient::kHeaderLineTimedOut:
                return Fail(TFailure::HeaderLineTimedOut);
            // Any result not matched above counts as the connection ending inside the header.
            default:
                return Fail(TFailure::HeaderCut);
        }
    }
}

namespace {

// Strips spaces and tabs at both ends; null or all-blank text gives an empty string. Example: "
// chunked " gives "chunked".
std::string Trimmed(const char* text) {
    std::string value = text ? text : "";
    const std::size_t first = value.find_first_not_of(" \t");
    const std::size_t last = value.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

}  // namespace

bool THttpFileDownload::Open(const std::string& destination, std::int64_t expected) {
    // Drops any file from an earlier Open and resets the body state, so Open may be called again
    // on the same object.
    CloseFile();
    Destination = destination;
    ExpectedBytes = expected;
    ReceivedBytes = 0;
    Chunked = false;
    BodyEnded = false;
    Chunks = THttpChunkDecoder();
    TargetText.clear();
    CodingName.clear();
    // Only a Transfer-Encoding header changes the framing; without one the body is read raw, up to
    // expected or the close.
    if (const char* line = Http.GetTransferEncodingHeader()) {
        const char* colon = std::strchr(line, ':');
        // The value is everything after the first colon. A line without a colon gives an empty
        // name, which matches neither name below and fails as Coding.
        CodingName = Trimmed(colon ? colon + 1 : "");
        if (strcasecmp(CodingName.c_str(), "chunked") == 0) {
            // The framing gives the end; a length beside it means nothing.
            Chunked = true;
            ExpectedBytes = 0;
        } else if (strcasecmp(CodingName.c_str(), "identity") != 0) {
            Fail(TFailure::Coding);
            return false;
        }
    }
    // Checked before any file is opened; a chunked or unannounced body is checked block by block
    // in ReadBody instead.
    if (Limit.MaxBytes > 0 && ExpectedBytes > Limit.MaxBytes) {
        Fail(TFailure::TooLarge);
        return false;
    }
    if (!Target.Open(destination)) {
        // The text is taken before Fail runs Abort on the target, so ErrorText can still show it.
        TargetText = Target.ErrorText();
        Fail(TFailure::Create, Target.Error());
        return false;
    }
    // The block is allocated once per object and reused by later downloads.
    if (Block.empty())
        Block.resize(kBlockSize);
    // BodyStart bounds the whole body; LastData bounds the silence between bytes.
    BodyStart = LastData = Clock::now();
    return true;
}

THttpFileDownload::TStep THttpFileDownload::ReadBody() {
    const auto start = Clock::now();
    TickBytes = 0;
    // Decides a wait. Silence is checked first, so when both bounds have passed, Silence is what
    // gets reported.
    auto waited = [&](Clock::time_point now) {
        if (now - LastData > std::chrono::milliseconds(Limit.SilenceMs))
            return Fail(TFailure::Silence);
        if (now - BodyStart > std::chrono::milliseconds(Limit.BodyMs))
            return Fail(TFailure::BodyTimedOut);
        return TStep::Waiting;
    };
    for (;;) {
        // What a pipe could not take goes first; nothing more is read
        // until it has, and a reader that stopped is silence.
        const std::int64_t before = Target.Written();
        if (!Target.Flush())
            return Fail(TFailure::Write, Target.Error());
        // Progress into a blocked pipe counts as data, so a slow reader that still takes bytes
        // does not trip Silence.
        if (Target.Written() > before)
            LastData = Clock::now();
        if (Target.Pending() > 0)
            return waited(Clock::now());
        if (BodyEnded)
            return TStep::Done;
        std::size_t want = Block.size();
        // With a known length, the read is capped at the remainder so no byte past the body is
        // taken. Example: 1,000,000 expected and 900,000 received gives want 100,000 rather than
        // the 262,144-byte block. At zero remaining, n is 0 and the close path returns Done.
        if (ExpectedBytes > 0 && std::int64_t(want) > ExpectedBytes - ReceivedBytes)
            want = std::size_t(ExpectedBytes - ReceivedBytes);
        const int n = want > 0 ? Http.ReceiveBodyBlock(Block.data(), int(want)) : 0;
        const auto now = Clock::now();
        if (n == -1)
            return waited(now);
        if (n <= 0) {
            // The server closed (or the connection broke): what came is all,
            // unless the framing or the length says otherwise.
            if (Chunked && !Chunks.Finished())
                return Fail(TFailure::BadChunk);
            if (ExpectedBytes > 0 && ReceivedBytes < ExpectedBytes)
                return Fail(TFailure::ClosedEarly);
            return TStep::Done;
        }
        const char* data = Block.data();
        std::size_t size = std::size_t(n);
        // Only the decoded payload goes on. A Done result means the last chunk was seen, and the
        // loop stops after this payload is written.
        if (Chunked) {
            Decoded.clear();
            std::size_t used = 0;
            const THttpChunkDecoder::TResult result = Chunks.Feed(data, size, Decoded, used);
            if (result == THttpChunkDecoder::TResult::Bad)
                return Fail(TFailure::BadChunk);
            BodyEnded = result == THttpChunkDecoder::TResult::Done;
            data = Decoded.data();
            size = Decoded.size();
        }
        // MaxBytes is checked on the payload before it goes to the target, so the file is never
        // handed more than MaxBytes.
        if (Limit.MaxBytes > 0 && ReceivedBytes + std::int64_t(size) > Limit.MaxBytes)
            return Fail(TFailure::TooLarge);
        const std::int64_t had = Target.Written();
        if (!Target.Put(data, size))
            return Fail(TFailure::Write, Target.Error());
        ReceivedBytes += std::int64_t(size);
        TickBytes += std::int64_t(size);
        // A block that decodes to nothing still resets the silence clock, since framing bytes did
        // arrive.
        if (Target.Written() > had || size == 0)
            LastData = now;
        // The flush at the top then either drains the rest or returns through waited.
        if (Target.Pending() > 0)
            continue;  // the top of the loop waits for the pipe
        if (BodyEnded || (ExpectedBytes > 0 && ReceivedBytes >= ExpectedBytes))
            return TStep::Done;
        if (now - BodyStart > std::chrono::milliseconds(Limit.BodyMs))
            return Fail(TFailure::BodyTimedOut);
        // More asks the caller to call again at once. By default a tick gets 16 MiB or 50 ms,
        // whichever comes first.
        if (TickBytes >= Limit.TickBytes || now - start >= std::chrono::milliseconds(Limit.TickMs))
            return TStep::More;
    }
}

bool THttpFileDownload::Commit() {
    // The connection closes whether or not the file then takes the destination's place.
    Http.CloseGET();
    if (!Target.IsOpen()) {
        // A target that is no longer open, for example after an earlier Fail, is reported as
        // EBADF.
        Fail(TFailure::Write, EBADF);
        return false;
    }
    if (!Target.Commit(std::time_t(-1))) {
        Fail(TFailure::Replace, Target.Error());
        return false;
    }
    return true;
}

void THttpFileDownload::CloseFile() {
    Target.Abort();
}

void THttpFileDownload::Abort() {
    Http.CloseGET();
    CloseFile();
}

// Returns Failed so callers can return Fail(...) directly; error stays 0 for failures with no
// system cause.
THttpFileDownload::TStep THttpFileDownload::Fail(TFailure why, int error) {
    Why = why;
    SystemError = error;
    Abort();
    return TStep::Failed;
}

std::string THttpFileDownload::ErrorText() const {
    // A zero error is described as unknown rather than passing 0 to strerror.
    const std::string system = SystemError ? std::strerror(SystemError) : "unknown error";
    switch (Why) {
        case TFailure::None:
            return {};
        case TFailure::HeaderCut:
            return "Connection closed before the header ended";
        case TFailure::HeaderTooLarge:
            // Byte bounds are shown in whole KiB, rounded down.
            return "Header too large (more than " +
                   std::to_string(QL_HttpClient::kMaxHeaderBytes / 1024) + " KiB)";
        case TFailure::HeaderTooManyLines:
            return "Header too large (more than " + std::to_string(QL_HttpClient::kMaxHeaderLines) +
                   " lines)";
        case TFailure::HeaderLineTooLong:
            return "Header line too long (more than " +
                   std::to_string(QL_HttpClient::kMaxHeaderLine / 1024) + " KiB)";
        case TFailure::HeaderLineTimedOut:
            return "Timed out: a header line did not end within " +
                   Duration(Limit.HeaderLineMs);
        case TFailure::Coding:
            return "Unsupported transfer coding: " + CodingName;
        case TFailure::BadChunk:
            // The decoder's own problem text wins; an empty one means the connection closed before
            // the last chunk.
            return std::string("Broken chunked reply: ") +
                   (Chunks.Problem()[0] ? Chunks.Problem() : "the connection closed inside it");
        case TFailure::HeaderTimedOut:
            // Whole units, rounded down: a BodyMs of 90000 shows as 1 min below.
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
            if (!TargetText.empty())
                return TargetText;
            return "Unable to create " + Destination + ".part: " + system;
        case TFailure::Write:
            return "Unable to write " + Destination + ": " + system;
        case TFailure::Replace:
            return "Unable to replace " + Destination + ": " + system;
    }
    // Reached only for a Why value outside the enumerators.
    return {};
}
