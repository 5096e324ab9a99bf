// FTP and HTTP transfers over loopback, the project's clients beside curl and
// lftp against the same servers in the same run, compared like for like:
// - every run of every tool connects and logs in inside its timing (curl and
//   lftp are a process per run; the project's client logs in per run too);
// - lftp runs with xfer:make-backup off (else it writes a fresh file each time);
// - the transfer itself goes to /dev/null; a file target (in a private folder
//   of TMPDIR, removed afterwards) is reported apart;
// - the project's client receives block by block, as the FTP actions do;
// - the tools take turns within each round, and the medians of the rounds are
//   reported with min and max (wall and CPU seconds per transfer, CPU of the
//   tools' processes counted through their wait, and each tool's wall time
//   over curl's).
// QUILLAN_BENCH_ROUNDS (default 10) and QUILLAN_BENCH_MIB (default 1024) set
// the rounds and the file size.
#include "netclient/ftp_client.h"
#include "netclient/http_client.h"
#include "tests/netclient/test_servers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int64_t fileSize = 1024LL * 1024 * 1024;
int rounds = 10;

std::unique_ptr<nettest::VsftpdServer> ftpServer;
std::unique_ptr<nettest::LighttpdServer> httpServer;
std::string workDir;      // private, removed at the end
std::string localSource;  // the upload's source

using Clock = std::chrono::steady_clock;

struct TUse {
    double Wall = 0;
    double Cpu = 0;  // of this process and of the children it waited for
};

double CpuNow() {
    timespec self{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &self);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return double(self.tv_sec) + double(self.tv_nsec) / 1e9 + seconds(children.ru_utime) +
           seconds(children.ru_stime);
}

// One transfer of a tool; false when it failed.
using TRun = std::function<bool()>;

struct TTool {
    std::string Name;
    TRun Run;
    std::vector<TUse> Uses;
};

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool HasSize(const std::string& path) {
    if (path == "/dev/null")
        return true;
    std::error_code ec;
    return std::filesystem::file_size(path, ec) == uint64_t(fileSize);
}

// Runs the tools in turn, rounds times, and reports the medians; the first
// tool is the reference of the ratios.
void Compare(benchmark::State& state, std::vector<TTool> tools, const std::string& check) {
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (TTool& tool : tools) {
                const double cpu = CpuNow();
                const auto start = Clock::now();
                const bool ok = tool.Run() && HasSize(check);
                const double wall = std::chrono::duration<double>(Clock::now() - start).count();
                if (!ok) {
                    state.SkipWithError((tool.Name + " failed").c_str());
                    return;
                }
                tool.Uses.push_back({wall, CpuNow() - cpu});
            }
        }
    }
    double reference = 0;
    for (const TTool& tool : tools) {
        std::vector<double> walls, cpus;
        for (const TUse& use : tool.Uses) {
            walls.push_back(use.Wall);
            cpus.push_back(use.Cpu);
        }
        const double wall = Median(walls);
        if (reference == 0)
            reference = wall;
        state.counters[tool.Name + "_wall_s"] = wall;
        state.counters[tool.Name + "_wall_min_s"] = *std::min_element(walls.begin(), walls.end());
        state.counters[tool.Name + "_wall_max_s"] = *std::max_element(walls.begin(), walls.end());
        state.counters[tool.Name + "_cpu_s"] = Median(cpus);
        state.counters[tool.Name + "_vs_" + tools.front().Name] = wall / reference;
    }
    state.counters["rounds"] = rounds;
    state.counters["MiB"] = double(fileSize) / (1024.0 * 1024.0);
}

std::string FtpUrl(const std::string& name) {
    return "ftp://" + std::string(nettest::VsftpdServer::kUser) + ":" +
           nettest::VsftpdServer::kPassword + "@127.0.0.1:" + std::to_string(ftpServer->Port()) +
           "/" + name;
}

std::string HttpUrl() {
    return "http://127.0.0.1:" + std::to_string(httpServer->Port()) + "/big.bin";
}

// Log in, transfer, log out: what one run of curl or lftp does too.
template <typename Transfer>
bool FtpSession(Transfer transfer, bool passive) {
    QL_FTPClient client;
    client.SetControlPort(ftpServer->Port());
    client.SetPassiveMode(passive ? 1 : 0);
    if (client.Connect("127.0.0.1", nettest::VsftpdServer::kUser,
                       nettest::VsftpdServer::kPassword) != 0 ||
        client.SetTransferType(1) != 0)
        return false;
    const bool ok = transfer(client);
    client.Close();
    return ok;
}

// Block by block, as the download and sync actions receive a file.
bool QuillanFtpGet(const std::string& target, bool passive) {
    return FtpSession(
        [&](QL_FTPClient& c) {
            if (c.ReceiveFileStart("big.bin") != 0)
                return false;
            long calls = 0;
            int rc;
            do {
                long count = calls++ ? 1 : 0;
                rc = c.ReceiveFileBlock(target, &count);
            } while (rc == 3);
            return c.ReceiveFileEnd() == 0 && rc == 0;
        },
        passive);
}

bool CurlFtpGet(const std::string& target, bool passive) {
    return Shell(std::string("curl -s") + (passive ? "" : " -P 127.0.0.1") + " -o " + target +
                 " '" + FtpUrl("big.bin") + "'");
}

bool LftpGet(const std::string& target) {
    return Shell("lftp -u " + std::string(nettest::VsftpdServer::kUser) + "," +
                 nettest::VsftpdServer::kPassword + " -p " + std::to_string(ftpServer->Port()) +
                 " -e 'set xfer:make-backup off; set xfer:clobber on; set ftp:passive-mode on; "
                 "get big.bin -o " +
                 target + "; quit' 127.0.0.1");
}

// A step-wise GET as the download windows drive it. waitMs 0 answers -1 at
// once while nothing has come, so the loop polls as every caller did before
// the reads could wait.
bool QuillanHttpGet(const std::string& target, int waitMs) {
    static std::vector<char> buffer(1024 * 1024);
    QL_HttpClient client;
    if (client.StartGET(HttpUrl()) != 0)
        return false;
    int line;
    while ((line = client.ReceiveHeaderLine(waitMs)) >= 3 || line == -1) {
    }
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (!out)
        return false;
    int64_t total = 0;
    while (total < fileSize) {
        int n = client.ReceiveBodyBlock(buffer.data(), int(buffer.size()), waitMs);
        if (n == -1)
            continue;
        if (n <= 0)
            break;
        std::fwrite(buffer.data(), 1, size_t(n), out);
        total += n;
    }
    std::fclose(out);
    client.CloseGET();
    return total == fileSize;
}

bool CurlHttpGet(const std::string& target) {
    return Shell("curl -s -o " + target + " " + HttpUrl());
}

std::string Target(bool toFile) {
    return toFile ? workDir + "/out.bin" : "/dev/null";
}

void FtpDownload(benchmark::State& state) {
    const bool toFile = state.range(0) != 0;
    const std::string out = Target(toFile);
    Compare(state,
            {{"curl", [&] { return CurlFtpGet(out, true); }, {}},
             {"quillan", [&] { return QuillanFtpGet(out, true); }, {}},
             {"lftp", [&] { return LftpGet(out); }, {}}},
            out);
    state.SetLabel(toFile ? "passive, to a file" : "passive, to /dev/null");
}

// The project's client connects actively by default: the same against curl -P.
void FtpDownloadActive(benchmark::State& state) {
    const std::string out = Target(false);
    Compare(state,
            {{"curl", [&] { return CurlFtpGet(out, false); }, {}},
             {"quillan", [&] { return QuillanFtpGet(out, false); }, {}}},
            out);
    state.SetLabel("active, to /dev/null");
}

void FtpUpload(benchmark::State& state) {
    const std::string uploaded = ftpServer->Root() + "/upload.bin";
    Compare(state,
            {{"curl",
              [&] { return Shell("curl -s -T " + localSource + " '" + FtpUrl("upload.bin") + "'"); },
              {}},
             {"quillan",
              [&] {
                  return FtpSession(
                      [&](QL_FTPClient& c) { return c.SendFile(localSource, "upload.bin") == 0; },
                      true);
              },
              {}}},
            uploaded);
    state.SetLabel("passive, from a file");
}

void HttpDownload(benchmark::State& state) {
    const bool toFile = state.range(0) != 0;
    const std::string out = Target(toFile);
    Compare(state,
            {{"curl", [&] { return CurlHttpGet(out); }, {}},
             {"quillan", [&] { return QuillanHttpGet(out, 1000); }, {}},
             {"quillan_nowait", [&] { return QuillanHttpGet(out, 0); }, {}}},
            out);
    state.SetLabel(toFile ? "to a file" : "to /dev/null");
}

}  // namespace

// Peak resident memory since the last reset of the peak, in KiB.
long PeakResidentKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    if (status)
        std::fclose(status);
    return kib;
}

// Memory a listing of a million entries takes in the client: a scripted
// server sends the lines (about 56 MiB); the peak resident growth is measured.
void ListingOfAMillionEntries(benchmark::State& state) {
    constexpr int kEntries = 1000000;
    int dataPort = 0;
    nettest::ScriptedServer peer([&](int fd, int) {
        nettest::SendAll(fd, "220 ready\r\n");
        for (;;) {
            const std::string line = nettest::ReadLine(fd);
            if (line.empty() || line.rfind("Quit", 0) == 0)
                return;
            if (line.rfind("PORT", 0) == 0) {
                int h[6] = {};
                std::sscanf(line.c_str() + 5, "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3],
                            &h[4], &h[5]);
                dataPort = h[4] * 256 + h[5];
                nettest::SendAll(fd, "200 ok\r\n");
            } else if (line.rfind("LIST", 0) == 0) {
                nettest::SendAll(fd, "150 here\r\n");
                const int data = nettest::ConnectTo(dataPort);
                std::string chunk;
                for (int i = 0; i < kEntries; ++i) {
                    chunk += "-rw-r--r--   1 ftp ftp    4096 Mar 04  2021 file" +
                             std::to_string(i) + ".bin\r\n";
                    if (chunk.size() > (1 << 20) || i + 1 == kEntries) {
                        nettest::SendAll(data, chunk);
                        chunk.clear();
                    }
                }
                ::close(data);
                nettest::SendAll(fd, "226 done\r\n");
            } else if (line.rfind("USER", 0) == 0) {
                nettest::SendAll(fd, "230 in\r\n");
            } else {
                nettest::SendAll(fd, "200 ok\r\n");
            }
        }
    });
    for (auto _ : state) {
        QL_FTPClient client;
        client.SetControlPort(peer.Port());
        if (client.Connect("127.0.0.1", "user", "secret") != 0) {
            state.SkipWithError("no login");
            return;
        }
        if (std::FILE* reset = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", reset);
            std::fclose(reset);
        }
        const long before = PeakResidentKiB();
        const int listed = client.GetDirInfo();
        const long after = PeakResidentKiB();
        if (listed != 0 || client.GetDirInfoCount() != kEntries) {
            state.SkipWithError("the listing failed");
            return;
        }
        state.counters["entries"] = kEntries;
        state.counters["peak_MB"] = double(after - before) / 1024.0;
        state.counters["bytes_per_entry"] = double(after - before) * 1024.0 / kEntries;
        client.Close();
    }
}

BENCHMARK(ListingOfAMillionEntries)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(FtpDownload)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(FtpDownloadActive)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(FtpUpload)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(HttpDownload)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (const char* text = std::getenv("QUILLAN_BENCH_ROUNDS"))
        rounds = std::max(1, std::atoi(text));
    if (const char* text = std::getenv("QUILLAN_BENCH_MIB"))
        fileSize = std::max<int64_t>(1, std::atoll(text)) * 1024 * 1024;
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillan-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    workDir = tmpl;
    // The servers run as their own users and must reach their folders.
    ::chmod(workDir.c_str(), 0755);
    // The servers' folders live in the private folder too.
    setenv("QUILLAN_SERVER_DIR", workDir.c_str(), 1);
    ftpServer = std::make_unique<nettest::VsftpdServer>();
    httpServer = std::make_unique<nettest::LighttpdServer>();
    std::string why = ftpServer->Start();
    if (!why.empty())
        std::fprintf(stderr, "FTP server: %s\n", why.c_str());
    std::string whyHttp = httpServer->Start();
    if (!whyHttp.empty())
        std::fprintf(stderr, "HTTP server: %s\n", whyHttp.c_str());
    int rc = 1;
    if (why.empty() && whyHttp.empty()) {
        std::string ftpFile = ftpServer->Root() + "/big.bin";
        nettest::MakeFile(ftpFile, uint64_t(fileSize), 3);
        ::chmod(ftpFile.c_str(), 0644);
        std::filesystem::copy_file(ftpFile, httpServer->Root() + "/big.bin");
        localSource = workDir + "/source.bin";
        std::filesystem::copy_file(ftpFile, localSource);
        benchmark::RunSpecifiedBenchmarks();
        rc = 0;
    }
    ftpServer.reset();
    httpServer.reset();
    std::error_code ec;
    std::filesystem::remove_all(workDir, ec);
    benchmark::Shutdown();
    return rc;
}
