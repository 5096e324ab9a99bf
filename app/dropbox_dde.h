#pragma once

#include "platform/owl/thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class TQuillanDlgClient;

// The DDE side of the Drop-Box: the browser's hand-over of a URL, the trace
// of transactions that are not served, and the thread that registers the
// program with the browser.

inline constexpr const char* DdeServiceName = "VRN9Quillan";
inline constexpr const char* DdeOpenUrlTopic = "WWW_OpenURL";
inline constexpr const char* DdeRegisterTopic = "WWW_RegisterProtocol";

// A URL the browser hands over: the item is its argument list, which begins
// with the URL in double quotes.
struct TOpenUrl {
    std::string Protocol;
    std::string Host;
    std::string Path;  // from the separator after the host, which it keeps
};
// False when the item is refused: no scheme, a directory, no host, no path,
// or a file whose extension is not exe, zip or arc (in any case).
bool ParseOpenUrlItem(std::string_view item, TOpenUrl& url);

// "XTYP_POKE [] WWW_OpenURL::x": the transaction class, its first flag and
// the two strings; cut to 2047 bytes.
std::string FormatDdeTrace(unsigned type, const std::string& text1, const std::string& text2);

// A worker that waits for kicks: Kick wakes it at once, Stop asks it to end
// and wakes it, and releases what it waits for on the UI thread.
class TKickedThread : public owl::TThread {
public:
    void Kick();
    void Stop();

protected:
    // Waits for a kick or the end; true when kicked (the request stays set
    // until Done).
    bool WaitForKick();
    bool Requested();
    void Done();

    std::mutex Lock;
    bool Request = false;
    std::atomic<bool> Ending{false};
    std::atomic<std::thread::id> Worker{};
};

// Registers the program with the browser as the handler of ftp and http
// URLs whenever it is kicked, after a first pause.
class TDDEThread : public TKickedThread {
public:
    explicit TDDEThread(TQuillanDlgClient* owner);
    ~TDDEThread() override;

    std::string GetRegisteredBrowserName();
    // A registration has been asked of it and not yet ended.
    bool IsBusy();
    // Test seam: the thread's pause (10 s before the first look at the
    // request) asks it how long to wait, given the length it would wait;
    // unset, it waits as given. Returns the hook it replaces.
    using TPauseHook = std::function<int(int milliseconds)>;
    static TPauseHook SetPauseHook(TPauseHook hook);
    static constexpr int FirstPauseMs = 10000;

protected:
    int Run() override;

private:
    void Register();

    TQuillanDlgClient* Owner;
    std::string RegisteredBrowserName;
    std::atomic<bool> Registering{false};
};
