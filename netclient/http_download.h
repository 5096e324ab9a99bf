#pragma once

#include "netclient/http_chunked.h"
#include "netclient/http_client.h"
#include "netclient/local_file.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// One step-wise GET saved into a file, for the download windows that drive
// it from their timers. The header is read within the client's bounds; the
// body goes into a fresh file beside the destination, which replaces the
// destination only when the body is whole, so a failed or cancelled try
// leaves the file that was there (a device or pipe is written in place, a
// link of the user's own written through: see TDownloadTarget). A chunked
// body is stored without its framing. Every read takes at most a tick's
// share and returns; every wait has its bounds.
class THttpFileDownload {
public:
    struct TLimits {
        int HeaderMs = QL_HttpClient::kDefaultHeaderTimeOutMs;  // request to the blank line
        int HeaderLineMs = 30000;               // one header line, from its first byte
        int SilenceMs = 60000;                  // no byte of the body for this long
        long long BodyMs = 2LL * 60 * 60 * 1000;  // the whole body, however it trickles
        std::int64_t MaxBytes = 0;              // 0: no bound
        std::int64_t TickBytes = 16 * 1024 * 1024;
        int TickMs = 50;
    };
    // Test seam: the limits of downloads made afterwards; returns the old.
    static TLimits SetDefaultLimits(const TLimits& limits);
    static TLimits DefaultLimits();
    // This download's own limits (taken from the defaults when it is made).
    void SetLimits(const TLimits& limits) { Limit = limits; }

    enum class TStep {
        Waiting,  // nothing more waits now: wait on the socket
        More,     // the tick's share is read and more may wait: go on at once
        Done,
        Failed,   // see Failure and ErrorText
    };
    enum class TFailure {
        None,
        HeaderCut,       // the connection ended inside the header
        HeaderTooLarge,  // past the client's bound of header bytes
        HeaderTooManyLines,
        HeaderLineTooLong,
        HeaderTimedOut,
        HeaderLineTimedOut,  // one line did not end within the receive time-out
        Coding,          // a transfer coding other than chunked
        BadChunk,        // chunked framing broken, or cut by the close
        Silence,
        BodyTimedOut,
        TooLarge,
        ClosedEarly,  // fewer bytes than announced
        Create,       // the file beside cannot be made
        Write,
        Replace,      // the whole file cannot take the destination's place
    };

    THttpFileDownload();
    ~THttpFileDownload();
    THttpFileDownload(const THttpFileDownload&) = delete;
    THttpFileDownload& operator=(const THttpFileDownload&) = delete;

    // StartGET's result.
    int Start(const std::string& url);
    TStep ReadHeader();
    // The body's file beside the destination; its announced length (0 for
    // none, and not used for a chunked body). False when it cannot be made
    // (Failure Create) or the body's coding is not known (Failure Coding).
    bool Open(const std::string& destination, std::int64_t expected);
    // Reads what waits, up to the tick's share, into the file. Done once the
    // announced length arrived or, without one, the server closed.
    TStep ReadBody();
    // The whole body takes the destination's place. False with Failure Write
    // or Replace; the destination is then as it was.
    bool Commit();
    // Ends the try: the connection closes, the file beside goes.
    void Abort();

    QL_HttpClient& Client() { return Http; }
    winsock::SOCKET Socket() const { return Http.GetSocket(); }
    std::int64_t Expected() const { return ExpectedBytes; }
    std::int64_t Received() const { return ReceivedBytes; }
    // Bytes the last ReadBody took.
    std::int64_t TickReceived() const { return TickBytes; }
    // A pipe target has not taken all that came: wait on the clock, not on
    // the socket.
    bool TargetBlocked() const { return Target.Pending() > 0; }
    TFailure Failure() const { return Why; }
    // The failure in words, with the system's text for a file error.
    std::string ErrorText() const;
    const std::string& Temporary() const { return Target.Temporary(); }
    const TLimits& Limits() const { return Limit; }

private:
    using Clock = std::chrono::steady_clock;
    TStep Fail(TFailure why, int error = 0);
    void CloseFile();

    TLimits Limit;
    QL_HttpClient Http;
    std::string Destination;
    TDownloadTarget Target;
    std::string TargetText;  // the target's own words for a failure
    std::string CodingName;
    bool Chunked = false;
    bool BodyEnded = false;
    THttpChunkDecoder Chunks;
    std::string Decoded;
    std::int64_t ExpectedBytes = 0;
    std::int64_t ReceivedBytes = 0;
    std::int64_t TickBytes = 0;
    Clock::time_point BodyStart{};
    Clock::time_point LastData{};
    TFailure Why = TFailure::None;
    int SystemError = 0;
    std::vector<char> Block;
};

