#include "actions/ftp/copy.h"

#include "actions/ftp/child.h"
#include "actions/ftp/group_window.h"
#include "engine/action.h"
#include "engine/error_text.h"
#include "engine/macro.h"
#include "netclient/file_beside.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The slowest average a transfer may keep, past twice the silence limit.
constexpr long long kSlowestBytesPerSecond = 1024;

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

// A listing that names no moment leaves the file its own time.
bool SetModified(const std::string& path, std::time_t when, int& error) {
    if (when == std::time_t(-1))
        return true;
    std::error_code failed;
    fs::last_write_time(
        path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)),
        failed);
    if (failed) {
        error = failed.value();
        return false;
    }
    return true;
}

// Removes the partial file, or leaves it under the target's name when asked
// and no file stood there.
void DropPartial(const std::string& temporary, const std::string& target, bool keep) {
    std::error_code ignored;
    if (keep && !fs::exists(target, ignored)) {
        fs::rename(temporary, target, ignored);
        if (!ignored)
            return;
    }
    fs::remove(temporary, ignored);
}

// Where the bytes go. A link is followed, so that it keeps pointing where it
// did and the file it names gets them; a device or pipe is written in place,
// as replacing it would destroy it.
struct TTarget {
    std::string Path;
    bool InPlace = false;
};

TTarget ResolveTarget(const std::string& local) {
    std::error_code failed;
    fs::path path = local;
    fs::file_status status = fs::symlink_status(path, failed);
    for (int hops = 0; hops < 40 && !failed && fs::is_symlink(status); ++hops) {
        const fs::path to = fs::read_symlink(path, failed);
        if (failed)
            break;
        path = to.is_absolute() ? to : path.parent_path() / to;
        status = fs::symlink_status(path, failed);
    }
    TTarget target{path.string(), false};
    target.InPlace = !failed && fs::exists(status) && !fs::is_regular_file(status) &&
                     !fs::is_directory(status) && !fs::is_symlink(status);
    return target;
}

}  // namespace

int DownloadOverGroup(TJAFTPSuperActionWnd& group, TJobAction& child,
                      const TDownloadRequest& request) {
    const TDownloadLines& lines = *request.Lines;
    const char* module = request.Module;
    QL_FTPClient& client = group.GetClient();
    if (int rc = client.SetTransferType(1); rc != 0)
        return Fail(child, module, lines.Type, TypeTexts, rc);
    const TTarget target = ResolveTarget(request.Local);
    std::string temporary = target.Path;
    int createError = 0;
    if (!target.InPlace && !CreateFileBeside(target.Path, temporary, createError)) {
        // The file itself is new: a name that cannot be found is its folder.
        child.SetStatusCode(module, lines.Create,
                            createError == ENOENT ? 3 : SystemErrorFromErrno(createError), 1);
        return 2;
    }
    // Held open for the whole transfer, so that the reader of a pipe sees one
    // stream rather than an end after each block.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> keepOpen(
        target.InPlace ? std::fopen(target.Path.c_str(), "r+b") : nullptr, &std::fclose);
    auto dropPartial = [&] {
        if (!target.InPlace)
            DropPartial(temporary, target.Path, request.KeepPartial);
    };
    auto failWith = [&](int line, const std::string& text) {
        client.ReceiveFileEnd();
        dropPartial();
        return Fail(child, module, line, text);
    };
    if (int rc = client.ReceiveFileStart(request.Remote); rc != 0) {
        std::error_code ignored;
        if (!target.InPlace)
            fs::remove(temporary, ignored);
        return Fail(child, module, lines.Retr, RetrTexts, rc);
    }

    const long long expected = request.Expected;
    long long total = 0;
    long calls = 0;
    float percent = 0;
    auto lastData = std::chrono::steady_clock::now();
    const auto stallLimit = std::chrono::milliseconds(group.GetReceiveTimeOut());
    // Besides silence, a bound on the whole: a server that trickles a byte
    // now and then must not hold the job for ever.
    const auto deadline = lastData + 2 * stallLimit +
                          std::chrono::seconds(std::max(expected, 0LL) / kSlowestBytesPerSecond);
    for (;;) {
        if (child.IsCancelRequested()) {
            client.ReceiveFileEnd();
            dropPartial();
            return 2;
        }
        // The first call creates the file, every later one appends, also
        // after a poll that found nothing. The file beside was made empty
        // just now: appending from the start spares truncating it, after
        // which the file system writes it out at once when it is closed.
        long count = calls++ || !target.InPlace ? 1 : 0;
        const int rc = client.ReceiveFileBlock(temporary, &count);
        if (rc == 5) {
            // A full disk is named as such, not as a broken connection.
            if (const int error = client.GetLocalFileError(); error != 0) {
                client.ReceiveFileEnd();
                dropPartial();
                return FailCode(child, module, lines.Broken, error);
            }
            return failWith(lines.Broken, "FTP -- Connection terminated before completion");
        }
        total += count;
        const auto now = std::chrono::steady_clock::now();
        if (count > 0)
            lastData = now;
        percent = Percent(total, expected);
        group.SetStatusText(
            ExpandMacrosCopy(FormatText("FTP Download [%s] %lld of %lld bytes (%.2f%%)",
                                        request.Remote.c_str(), total, expected, double(percent))));
        group.SetProgress(short(percent));
        if (rc != 3)
            break;
        if (now - lastData > stallLimit || now > deadline)
            return failWith(lines.Stalled, DataTimedOutText);
    }
    if (client.ReceiveFileEnd() != 0) {
        dropPartial();
        return Fail(child, module, lines.NotCompleted, TransferNotCompletedText);
    }
    if (total < expected) {
        dropPartial();
        return Fail(child, module, lines.Short, ShorterThanListedText);
    }
    group.SetStatusText(
        ExpandMacrosCopy(FormatText("FTP Download [%s] Completed", request.Remote.c_str())));
    group.SetProgress(short(percent));

    if (target.InPlace)
        return 1;
    std::error_code ignored;
    int error = 0;
    if (!SetModified(temporary, request.Modified, error)) {
        fs::remove(temporary, ignored);
        return FailCode(child, module, lines.Times, error);
    }
    std::error_code renamed;
    fs::rename(temporary, target.Path, renamed);
    if (renamed) {
        fs::remove(temporary, ignored);
        return FailCode(child, module, lines.Replace, renamed.value());
    }
    return 1;
}

TUploadOutcome UploadOverGroup(TJAFTPSuperActionWnd& group, TJobAction& child,
                               const TUploadRequest& request) {
    const TUploadLines& lines = *request.Lines;
    const char* module = request.Module;
    QL_FTPClient& client = group.GetClient();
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
    const int sendResult = client.SendFileBlock(request.Local, &sent, [&](long soFar) {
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
