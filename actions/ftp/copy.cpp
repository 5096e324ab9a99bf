#include "actions/ftp/copy.h"

#include "actions/ftp/child.h"
#include "actions/ftp/group_window.h"
#include "engine/action.h"
#include "engine/error_text.h"
#include "engine/macro.h"
#include "netclient/local_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

// A download fails when fewer bytes than this arrive within twice the
// group's time-out (one minute unless set), whatever size the server lists:
// single bytes now and then do not keep it alive.
constexpr long long kLeastBytesPerWindow = 1024;
// The slowest average an upload may keep, past twice the silence limit
// (the size is the local file's own).
constexpr long long kSlowestBytesPerSecond = 1024;
// A download reads blocks of this size, up to a pass's share (or 50 ms)
// before the progress line is shown.
constexpr int kBlockBytes = 256 * 1024;
constexpr long long kPassBytes = 16LL * 1024 * 1024;

const char* const TypeTexts[] = {"FTP -- Invalid Type", "FTP -- No Response From Server",
                                 "FTP -- Request Denied By Server"};
const char* const RetrTexts[] = {"FTP -- Data Port Could Not Be Opened",
                                 "FTP -- PORT Command Failed", "FTP -- RETR Command Failed",
                                 "FTP -- Server Failed To Connect On Data Port"};
const char* const StorTexts[] = {"FTP -- Data Port Could Not Be Opened",
                                 "FTP -- PORT Command Failed", StorRefusedText,
                                 "FTP -- Server Failed To Connect On Data Port"};

// Result codes 1..N of a start step pick their text and line.
template <std::size_t N>
int Fail(TJobAction& child, const char* module, const int (&lines)[N],
         const char* const (&texts)[N], int result) {
    const std::size_t at = std::size_t(std::clamp(result, 1, int(N)) - 1);
    child.SetStatus(module, lines[at], texts[at], 1);
    return 2;
}

int Fail(TJobAction& child, const char* module, int line, const std::string& text) {
    child.SetStatus(module, line, text, 1);
    return 2;
}

int FailCode(TJobAction& child, const char* module, int line, int error) {
    child.SetStatusCode(module, line, SystemErrorFromErrno(error), 1);
    return 2;
}

float Percent(long long done, long long expected) {
    return expected > 0 ? std::min(100.0f, float(done) / float(expected) * 100.0f) : 100.0f;
}

// Counts the bytes that moved: a window ends when enough moved, and the
// transfer has stalled when a whole window passes without them.
class TMovingWindow {
public:
    explicit TMovingWindow(std::chrono::milliseconds length)
        : Length(length), Start(std::chrono::steady_clock::now()) {}
    void Moved(long long bytes, std::chrono::steady_clock::time_point now) {
        Bytes += bytes;
        if (Bytes >= kLeastBytesPerWindow) {
            Bytes = 0;
            Start = now;
        }
    }
    bool Stalled(std::chrono::steady_clock::time_point now) const {
        return now - Start > Length;
    }

private:
    std::chrono::milliseconds Length;
    std::chrono::steady_clock::time_point Start;
    long long Bytes = 0;
};

// Why the target could not be opened or written: a text of our own where
// errno says too little.
int FailTarget(TJobAction& child, const char* module, int line, const TDownloadTarget& target) {
    if (!target.ErrorText().empty())
        return Fail(child, module, line, target.ErrorText());
    // A new file's name that cannot be found is its folder.
    child.SetStatusCode(module, line,
                        target.Error() == ENOENT ? 3 : SystemErrorFromErrno(target.Error()), 1);
    return 2;
}

// The source opened, and judged as OpenForSending judges it; its size.
int MeasuredSource(TJobAction& child, const char* module, int line, files::TFd fd,
                   const std::string& why, long long& size, int& error) {
    struct stat status {};
    if (fd && ::fstat(fd.Get(), &status) != 0) {
        error = errno;
        fd.Reset();
    }
    if (!fd) {
        if (!why.empty())
            Fail(child, module, line, why);
        else
            FailCode(child, module, line, error);
        return -1;
    }
    size = status.st_size;
    return fd.Release();
}

}  // namespace

int OpenUploadSource(TJobAction& child, const char* module, int line, const std::string& local,
                     long long& size, int& error) {
    std::string why;
    files::TFd fd(OpenForSending(local, error, why));
    return MeasuredSource(child, module, line, std::move(fd), why, size, error);
}

int OpenUploadSourceIn(TJobAction& child, const char* module, int line, const files::TNode& folder,
                       const std::string& name, const std::string& local, long long& size,
                       int& error) {
    std::string why;
    files::TFd fd(OpenForSendingIn(folder, name, local, error, why));
    return MeasuredSource(child, module, line, std::move(fd), why, size, error);
}

int DownloadOverGroup(TJAFTPSuperActionWnd& group, TJobAction& child,
                      const TDownloadRequest& request) {
    const TDownloadLines& lines = *request.Lines;
    const char* module = request.Module;
    QL_FTPClient& client = group.GetClient();
    if (int rc = client.SetTransferType(1); rc != 0)
        return Fail(child, module, lines.Type, TypeTexts, rc);
    TDownloadTarget target;
    const bool opened = request.Folder ? target.OpenIn(*request.Folder, request.NameInFolder,
                                                       request.Local, request.LeftoversCleared)
                                       : target.Open(request.Local, request.LeftoversCleared);
    if (!opened)
        return FailTarget(child, module, lines.Create, target);
    auto failWith = [&](int line, const std::string& text) {
        client.ReceiveFileEnd();
        target.Abort(request.KeepPartial);
        return Fail(child, module, line, text);
    };
    if (int rc = client.ReceiveFileStart(request.Remote); rc != 0) {
        target.Abort();
        return Fail(child, module, lines.Retr, RetrTexts, rc);
    }

    const long long expected = request.Expected;
    float percent = 0;
    TMovingWindow window{2 * std::chrono::milliseconds(group.GetReceiveTimeOut())};
    std::vector<char> block(kBlockBytes);
    for (bool closed = false;;) {
        if (child.IsCancelRequested()) {
            client.ReceiveFileEnd();
            target.Abort(request.KeepPartial);
            return 2;
        }
        const long long before = target.Written();
        // What the target could not take yet goes first; the socket is read
        // only once it has gone, so a pipe nobody drains holds the server
        // back rather than our memory.
        if (!target.Flush()) {
            client.ReceiveFileEnd();
            target.Abort(request.KeepPartial);
            return FailCode(child, module, lines.Broken, target.Error());
        }
        if (target.Pending() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            // A short wait while nothing has come spares a busy loop; a fast
            // server is read on, up to a share, before the progress line.
            const auto passStart = std::chrono::steady_clock::now();
            for (long long pass = 0; !closed && target.Pending() == 0 && pass < kPassBytes;) {
                const int n =
                    client.ReceiveDataBlock(block.data(), int(block.size()), pass ? 0 : 20);
                if (n == -2)
                    return failWith(lines.Broken,
                                    "FTP -- Connection terminated before completion");
                if (n == -1)
                    break;
                if (n == 0)
                    closed = true;
                if (n > 0 && !target.Put(block.data(), std::size_t(n))) {
                    client.ReceiveFileEnd();
                    target.Abort(request.KeepPartial);
                    return FailCode(child, module, lines.Broken, target.Error());
                }
                pass += n;
                if (std::chrono::steady_clock::now() - passStart > std::chrono::milliseconds(50))
                    break;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        window.Moved(target.Written() - before, now);
        const long long total = target.Written();
        percent = Percent(total, expected);
        group.SetStatusText(
            ExpandMacrosCopy(FormatText("FTP Download [%s] %lld of %lld bytes (%.2f%%)",
                                        request.Remote.c_str(), total, expected, double(percent))));
        group.SetProgress(short(percent));
        if (closed && target.Pending() == 0)
            break;
        if (window.Stalled(now))
            return failWith(lines.Stalled, DataTimedOutText);
    }
    if (client.ReceiveFileEnd() != 0) {
        target.Abort(request.KeepPartial);
        return Fail(child, module, lines.NotCompleted, TransferNotCompletedText);
    }
    if (target.Written() < expected) {
        target.Abort(request.KeepPartial);
        return Fail(child, module, lines.Short, ShorterThanListedText);
    }
    group.SetStatusText(
        ExpandMacrosCopy(FormatText("FTP Download [%s] Completed", request.Remote.c_str())));
    group.SetProgress(short(percent));

    bool timesFailed = false;
    if (!target.Commit(request.Modified, &timesFailed))
        return FailCode(child, module, timesFailed ? lines.Times : lines.Replace, target.Error());
    return 1;
}

TUploadOutcome UploadOverGroup(TJAFTPSuperActionWnd& group, TJobAction& child,
                               const TUploadRequest& request) {
    const TUploadLines& lines = *request.Lines;
    const char* module = request.Module;
    QL_FTPClient& client = group.GetClient();
    const int fd = request.Local;
    if (int rc = client.SetTransferType(1); rc != 0) {
        Fail(child, module, lines.Type, TypeTexts, rc);
        return TUploadOutcome::NotStarted;
    }
    if (int rc = client.SendFileStart(request.Remote); rc != 0) {
        Fail(child, module, lines.Stor, StorTexts, rc);
        // A refused STOR changed nothing; a data connection that never came
        // may have left an empty file.
        return rc == 4 ? TUploadOutcome::Failed : TUploadOutcome::NotStarted;
    }
    if (child.IsCancelRequested()) {
        client.SendFileEnd();
        return TUploadOutcome::Cancelled;
    }
    long sent = 0;
    // The send blocks: between its blocks the gauge moves and the messages
    // run, so Stop and the overall bound reach it.
    const auto stallLimit = std::chrono::milliseconds(group.GetReceiveTimeOut());
    const auto deadline =
        std::chrono::steady_clock::now() + 2 * stallLimit +
        std::chrono::seconds(std::max(request.Expected, 0LL) / kSlowestBytesPerSecond);
    bool timedOut = false;
    const int sendResult = client.SendFileBlock(fd, &sent, [&](long soFar) {
        group.SetProgress(short(Percent(soFar, request.Expected)));
        timedOut = std::chrono::steady_clock::now() > deadline;
        return !timedOut && !child.IsCancelRequested();
    });
    if (child.IsCancelRequested()) {
        client.SendFileEnd();
        return TUploadOutcome::Cancelled;
    }
    const float percent = Percent(sent, request.Expected);
    group.SetStatusText(
        FormatText("%ld of %lld bytes (%.2f%%)", sent, request.Expected, double(percent)));
    group.SetProgress(short(percent));
    const int finalResult = client.SendFileEnd();
    if (timedOut) {
        Fail(child, module, lines.Broken, DataTimedOutText);
        return TUploadOutcome::Failed;
    }
    if (sendResult != 0 || sent < request.Expected) {
        Fail(child, module, lines.Broken, "FTP -- Connection terminated before completion");
        return TUploadOutcome::Failed;
    }
    if (finalResult != 0) {
        Fail(child, module, lines.NotCompleted, TransferNotCompletedText);
        return TUploadOutcome::Failed;
    }
    group.SetStatusText(
        ExpandMacrosCopy(FormatText("FTP Upload [%s] Completed", request.Shown.c_str())));
    group.SetProgress(short(percent));
    return TUploadOutcome::Done;
}
