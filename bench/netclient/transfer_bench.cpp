// FTP and HTTP transfers of 1 GiB over loopback into /dev/shm, the project's
// clients beside curl and lftp against the same servers in the same run.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "netclient/ftpclient.h"
#include "netclient/httpclient.h"
#include "tests/netclient/test_servers.h"

namespace {

constexpr int64_t kSize = 1024LL * 1024 * 1024;
const char* const kOut = "/dev/shm/quillan-bench-out";

std::unique_ptr<nettest::VsftpdServer> ftpServer;
std::unique_ptr<nettest::LighttpdServer> httpServer;
std::string localSource;

std::string FtpUrl(const std::string& name) {
    return "ftp://" + std::string(nettest::VsftpdServer::kUser) + ":" +
           nettest::VsftpdServer::kPassword + "@127.0.0.1:" + std::to_string(ftpServer->Port()) +
           "/" + name;
}

void Run(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void Check(benchmark::State& state, const std::string& path) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) != uint64_t(kSize))
        state.SkipWithError(("wrong size: " + path).c_str());
}

// The test user's binary session on the server; a skip when it fails.
bool LogIn(QL_FTPClient& client, benchmark::State& state) {
    client.SetControlPort(ftpServer->Port());
    if (client.Connect("127.0.0.1", nettest::VsftpdServer::kUser,
                       nettest::VsftpdServer::kPassword) != 0 ||
        client.SetTransferType(1) != 0) {
        state.SkipWithError("login failed");
        return false;
    }
    return true;
}

void FtpDownload_Quillan(benchmark::State& state) {
    QL_FTPClient client;
    if (!LogIn(client, state))
        return;
    for (auto _ : state) {
        if (client.ReceiveFile("big.bin", kOut) != 0) {
            state.SkipWithError("transfer failed");
            return;
        }
    }
    Check(state, kOut);
    state.SetBytesProcessed(state.iterations() * kSize);
}

void FtpDownloadStepwise_Quillan(benchmark::State& state) {
    QL_FTPClient client;
    if (!LogIn(client, state))
        return;
    for (auto _ : state) {
        if (client.ReceiveFileStart("big.bin") != 0) {
            state.SkipWithError("start failed");
            return;
        }
        long count = 0;
        int rc, blocks = 0;
        do {
            count = blocks++ == 0 ? 0 : 1;
            rc = client.ReceiveFileBlock(kOut, &count);
        } while (rc == 3);
        if (rc != 0 || client.ReceiveFileEnd() != 0) {
            state.SkipWithError("transfer failed");
            return;
        }
    }
    Check(state, kOut);
    state.SetBytesProcessed(state.iterations() * kSize);
}

void FtpDownload_Curl(benchmark::State& state) {
    Run(state, "curl -s -o " + std::string(kOut) + " '" + FtpUrl("big.bin") + "'");
    Check(state, kOut);
}

void FtpDownloadActive_Curl(benchmark::State& state) {
    Run(state, "curl -s -P 127.0.0.1 -o " + std::string(kOut) + " '" + FtpUrl("big.bin") + "'");
    Check(state, kOut);
}

void FtpDownload_Lftp(benchmark::State& state) {
    Run(state, "lftp -u " + std::string(nettest::VsftpdServer::kUser) + "," +
                   nettest::VsftpdServer::kPassword + " -p " + std::to_string(ftpServer->Port()) +
                   " -e 'set xfer:clobber on; get big.bin -o " + kOut + "; quit' 127.0.0.1");
    Check(state, kOut);
}

void FtpUpload_Quillan(benchmark::State& state) {
    QL_FTPClient client;
    if (!LogIn(client, state))
        return;
    for (auto _ : state) {
        if (client.SendFile(localSource, "upload.bin") != 0) {
            state.SkipWithError("transfer failed");
            return;
        }
    }
    Check(state, ftpServer->Root() + "/upload.bin");
    state.SetBytesProcessed(state.iterations() * kSize);
}

void FtpUpload_Curl(benchmark::State& state) {
    Run(state, "curl -s -T " + localSource + " '" + FtpUrl("upload.bin") + "'");
    Check(state, ftpServer->Root() + "/upload.bin");
}

void HttpDownload_Quillan(benchmark::State& state) {
    std::vector<char> buffer(size_t(state.range(0)));
    std::string url = "http://127.0.0.1:" + std::to_string(httpServer->Port()) + "/big.bin";
    for (auto _ : state) {
        QL_HttpClient client;
        if (client.StartGET(url) != 0) {
            state.SkipWithError("connect failed");
            return;
        }
        int line;
        while ((line = client.ReceiveHeaderLine()) >= 3 || line == -1) {
        }
        std::FILE* out = std::fopen(kOut, "wb");
        int64_t total = 0;
        while (total < kSize) {
            int n = client.ReceiveBodyBlock(buffer.data(), int(buffer.size()));
            if (n == -1)
                continue;
            if (n <= 0)
                break;
            std::fwrite(buffer.data(), 1, size_t(n), out);
            total += n;
        }
        std::fclose(out);
        client.CloseGET();
        if (total != kSize) {
            state.SkipWithError("short body");
            return;
        }
    }
    Check(state, kOut);
    state.SetBytesProcessed(state.iterations() * kSize);
}

void HttpDownload_Curl(benchmark::State& state) {
    Run(state, "curl -s -o " + std::string(kOut) +
                   " http://127.0.0.1:" + std::to_string(httpServer->Port()) + "/big.bin");
    Check(state, kOut);
}

}  // namespace

BENCHMARK(FtpDownload_Quillan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(FtpDownloadStepwise_Quillan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(FtpDownload_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(FtpDownloadActive_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(FtpDownload_Lftp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(FtpUpload_Quillan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(FtpUpload_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(HttpDownload_Quillan)
    ->Arg(64 * 1024)
    ->Arg(1024 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(HttpDownload_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Servers and files live in memory, so the disk does not set the pace.
    setenv("QUILLAN_SERVER_DIR", "/dev/shm", 1);
    ftpServer = std::make_unique<nettest::VsftpdServer>();
    httpServer = std::make_unique<nettest::LighttpdServer>();
    std::string why = ftpServer->Start();
    if (!why.empty())
        std::fprintf(stderr, "FTP server: %s\n", why.c_str());
    std::string whyHttp = httpServer->Start();
    if (!whyHttp.empty())
        std::fprintf(stderr, "HTTP server: %s\n", whyHttp.c_str());
    int rc = 0;
    if (why.empty() && whyHttp.empty()) {
        std::string ftpFile = ftpServer->Root() + "/big.bin";
        nettest::MakeFile(ftpFile, uint64_t(kSize), 3);
        ::chmod(ftpFile.c_str(), 0644);
        std::filesystem::copy_file(ftpFile, httpServer->Root() + "/big.bin");
        localSource = "/dev/shm/quillan-bench-source";
        std::filesystem::copy_file(ftpFile, localSource,
                                   std::filesystem::copy_options::overwrite_existing);
        benchmark::RunSpecifiedBenchmarks();
    } else {
        rc = 1;
    }
    std::error_code ec;
    std::filesystem::remove(kOut, ec);
    std::filesystem::remove(localSource, ec);
    ftpServer.reset();
    httpServer.reset();
    benchmark::Shutdown();
    return rc;
}
