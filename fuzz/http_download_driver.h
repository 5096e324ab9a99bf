// What the Drop-Box and wallpaper fuzz targets share: a server reply fed
// through the download loop (header, file beside the destination, body,
// rename) from a loopback peer, and a model of what the loop must make of it.
#pragma once

#include "fuzz/loopback_peer.h"
#include "netclient/http_chunked.h"
#include "netclient/http_download.h"
#include "platform/files/opener.h"
#include "platform/winsock/winsock.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include <strings.h>

namespace fuzzdownload {

// How a reply's header ends, by the client's bounds, and which bounds the
// line it ends on meets (a read may bring more than one past at once).
struct THeaderModel {
    enum { Ended, Cut, TooLarge } End = Cut;
    bool LineMet = false, BytesMet = false, LinesMet = false;
    std::string Body;  // after the blank line
};

inline THeaderModel ModelHeader(const std::string& input) {
    THeaderModel model;
    std::size_t at = 0, bytes = 0;
    int lines = 0;
    for (;;) {
        const std::size_t crlf = input.find("\r\n", at);
        if (crlf == std::string::npos) {
            const std::size_t open = input.size() - at;
            model.LineMet = open > QL_HttpClient::kMaxHeaderLine + 1;
            if (model.LineMet || bytes + open > QL_HttpClient::kMaxHeaderBytes + 1) {
                model.BytesMet = bytes + open > QL_HttpClient::kMaxHeaderBytes;
            } else if (open >= 3) {
                // The close hands the open line over as it came.
                model.BytesMet = bytes + open > QL_HttpClient::kMaxHeaderBytes;
                model.LinesMet = lines >= QL_HttpClient::kMaxHeaderLines;
            }
            if (model.LineMet || model.BytesMet || model.LinesMet)
                model.End = THeaderModel::TooLarge;
            return model;
        }
        const std::size_t length = crlf + 2 - at;
        bytes += length;
        at = crlf + 2;
        if (length < 3) {
            model.End = THeaderModel::Ended;
            model.Body = input.substr(at);
            return model;
        }
        model.LineMet = length > QL_HttpClient::kMaxHeaderLine + 2;
        model.BytesMet = bytes > QL_HttpClient::kMaxHeaderBytes;
        model.LinesMet = lines >= QL_HttpClient::kMaxHeaderLines;
        if (model.LineMet || model.BytesMet || model.LinesMet) {
            model.End = THeaderModel::TooLarge;
            return model;
        }
        ++lines;
    }
}

// Whether the download's failure names a bound the model's header meets
// (or, for other failures, whether the model meets none).
inline bool NamesAMetBound(THttpFileDownload::TFailure failure, const THeaderModel& model) {
    using TFailure = THttpFileDownload::TFailure;
    switch (failure) {
        case TFailure::HeaderLineTooLong:
            return model.LineMet;
        case TFailure::HeaderTooLarge:
            return model.BytesMet;
        case TFailure::HeaderTooManyLines:
            return model.LinesMet;
        default:
            return model.End != THeaderModel::TooLarge;
    }
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The length the kind takes from a 2xx reply's header (0 for none), or false
// when the kind refuses the reply before its body; other replies are refused.
using TAccept = std::function<bool(QL_HttpClient& client, std::int64_t& expected)>;

// Serves `input` once and runs the loop as the windows run it, waiting on
// the socket between steps. Checks the header against the model, that the
// client keeps no more lines than its bound, that the destination holds its
// former bytes unless the whole body replaced it (a chunked one without its
// framing), that no file is left beside it, and that one input takes a
// bounded time.
inline void Run(const std::string& input, const TAccept& accept) {
    static int port = 0;
    static const int listener = fuzzpeer::Listener(port);
    static const std::string folder = [] {
        const auto path = std::filesystem::temp_directory_path() / "quillan-fuzz-download";
        std::filesystem::create_directories(path);
        return path.string();
    }();
    const std::string destination = folder + "/saved.bin";
    const std::string former = "the former file";
    {
        std::ofstream out(destination, std::ios::binary | std::ios::trunc);
        out << former;
    }
    const auto start = std::chrono::steady_clock::now();
    std::thread peer([&] { fuzzpeer::ServeOnce(listener, input); });

    THttpFileDownload::TLimits limits = THttpFileDownload::DefaultLimits();
    limits.HeaderMs = limits.SilenceMs = 3000;
    limits.BodyMs = 5000;
    limits.TickBytes = 64 * 1024;
    THttpFileDownload download;
    download.SetLimits(limits);
    auto waitOnSocket = [&] {
        winsock::WSAPOLLFD link{download.Socket(), POLLIN, 0};
        winsock::WSAPoll(&link, 1, 100);
    };
    const THeaderModel model = ModelHeader(input);
    bool committed = false;
    std::int64_t expected = 0;
    if (download.Start("127.0.0.1:" + std::to_string(port) + "/f") != 0)
        std::abort();
    THttpFileDownload::TStep step;
    while ((step = download.ReadHeader()) == THttpFileDownload::TStep::Waiting)
        waitOnSocket();
    if (download.Client().GetHeaderCount() > QL_HttpClient::kMaxHeaderLines)
        std::abort();
    const bool ended = step == THttpFileDownload::TStep::Done;
    if (ended != (model.End == THeaderModel::Ended))
        std::abort();
    if (!ended && !NamesAMetBound(download.Failure(), model))
        std::abort();
    const int code = ParseStatusCode(download.Client().GetHeader(0));
    // A chunked body is what the framing holds, decoded in one piece here
    // however the loop got it; another coding is refused.
    std::string coding;
    if (const char* line = ended ? download.Client().GetTransferEncodingHeader() : nullptr) {
        coding = std::strchr(line, ':') ? std::strchr(line, ':') + 1 : "";
        coding.erase(0, coding.find_first_not_of(" \t"));
        coding.erase(coding.find_last_not_of(" \t") + 1);
    }
    const bool chunked = strcasecmp(coding.c_str(), "chunked") == 0;
    const bool refusedCoding = !coding.empty() && !chunked && strcasecmp(coding.c_str(), "identity") != 0;
    std::string decoded;
    bool framingEnded = false;
    if (chunked) {
        THttpChunkDecoder decoder;
        std::size_t used = 0;
        framingEnded = decoder.Feed(model.Body.data(), model.Body.size(), decoded, used) ==
                       THttpChunkDecoder::TResult::Done;
    }
    if (ended && code >= 200 && code <= 299 && accept(download.Client(), expected)) {
        const bool opened = download.Open(destination, expected);
        if (refusedCoding && (opened || download.Failure() != THttpFileDownload::TFailure::Coding))
            std::abort();
        if (opened) {
            while ((step = download.ReadBody()) != THttpFileDownload::TStep::Done &&
                   step != THttpFileDownload::TStep::Failed)
                if (step == THttpFileDownload::TStep::Waiting)
                    waitOnSocket();
            committed = step == THttpFileDownload::TStep::Done && download.Commit();
            // Whole means: the framing's end, the announced length, or all
            // the server sent.
            const bool whole = chunked      ? framingEnded
                               : expected > 0 ? model.Body.size() >= std::size_t(expected)
                                              : true;
            if (committed != whole)
                std::abort();
        }
    }
    download.Abort();
    peer.join();
    const std::string saved = ReadAll(destination);
    if (committed) {
        const std::string body = chunked        ? decoded
                                 : expected > 0 ? model.Body.substr(0, std::size_t(expected))
                                                : model.Body;
        if (saved != body)
            std::abort();
    } else if (saved != former) {
        std::abort();
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (files::IsBesideName(entry.path().filename().string(), "saved.bin"))
            std::abort();
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(8))
        std::abort();
}

}  // namespace fuzzdownload
