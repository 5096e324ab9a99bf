#include "platform/win32/window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimerEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <strings.h>

namespace win32 {
namespace {

constexpr const char* kHandleProperty = "win32_hwnd";

// A quit handled by a nested loop before the main loop runs would be lost.
std::atomic<bool> quitHandled{false};
std::atomic<int> quitCode{0};

// Completion of a message or call that another thread waits for.
struct Completion {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    LRESULT result = 0;

    void Complete(LRESULT value) {
        {
            std::lock_guard lock(mutex);
            done = true;
            result = value;
        }
        doneChanged.notify_all();
    }
    LRESULT Wait() {
        std::unique_lock lock(mutex);
        doneChanged.wait(lock, [this] { return done; });
        return result;
    }
};

enum class EntryKind { Post, Send, Call, PostCall, Quit };

struct QueueEntry {
    EntryKind kind = EntryKind::Post;
    HWND hwnd = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // Send and Call: the waiting thread owns these and waits for Complete.
    Completion* completion = nullptr;
    const std::function<void()>* call = nullptr;
    // PostCall: the queue owns the function; nobody waits for it.
    std::shared_ptr<const std::function<void()>> posted;
    std::thread::id from;
};

struct HandleEntry {
    WindowTarget* target = nullptr;
    bool closing = false;
};

// The one Qt timer behind every window timer: a bare timer event, without
// the signal a QTimer sends, as it comes ten times a second. It repeats, so
// that a tick which sets the next one for the same time finds it set.
class WakeTimer : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    explicit WakeTimer(std::function<void()> fire) : fire_(std::move(fire)) {}
    void Start(int ms) {
        Stop();
        id_ = startTimer(ms, Qt::PreciseTimer);
        interval_ = std::chrono::milliseconds(ms);
        // Qt reads its clock after this one: it comes no earlier.
        next_ = Clock::now() + interval_;
    }
    void Stop() {
        if (id_)
            killTimer(id_);
        id_ = 0;
    }
    bool IsActive() const { return id_ != 0; }
    // When it comes next, at the earliest.
    Clock::time_point Next() const { return next_; }

protected:
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != id_)
            return;
        // As Qt counts the next time: one interval on, or from now if that
        // has passed already.
        next_ += interval_;
        const auto now = Clock::now();
        if (next_ < now)
            next_ = now + interval_;
        fire_();
    }

private:
    std::function<void()> fire_;
    int id_ = 0;
    std::chrono::milliseconds interval_{0};
    Clock::time_point next_;
};

// One message queue for the UI thread. Other threads append under the lock;
// the UI thread moves what arrived into `ready` and dispatches from its
// front, so nested loops keep the order. One wake-up event at a time is
// outstanding, so posting costs a lock and a push.
class Messenger;
Messenger& Queue();

class Messenger {
public:
    // Like the original's per-queue quota: a flooding thread gets FALSE from
    // PostMessage instead of growing the queue without bound.
    static constexpr size_t kMaxQueuedPosts = 10000;

    // --- queue (any thread) ---
    // Appends unless the program is shutting down or the entry's window is
    // invalid (or closing, for sends). Returns false when not queued.
    bool Enqueue(const QueueEntry& entry) {
        {
            // Holding the handles shared while pushing: whoever marks a window
            // closing (exclusively) then finds every earlier send queued.
            std::shared_lock handlesLock(handlesMutex_);
            if (shuttingDown_ && entry.kind != EntryKind::Post && entry.kind != EntryKind::Quit &&
                entry.kind != EntryKind::PostCall)
                return false;
            if (entry.kind == EntryKind::Post || entry.kind == EntryKind::Send) {
                auto it = handles_.find(entry.hwnd);
                if (it == handles_.end())
                    return false;
                if (entry.kind == EntryKind::Send && it->second.closing)
                    return false;
            }
            std::lock_guard lock(mutex_);
            if ((entry.kind == EntryKind::Post || entry.kind == EntryKind::PostCall) &&
                incoming_.size() >= kMaxQueuedPosts)
                return false;
            incoming_.push_back(entry);
        }
        Wake();
        return true;
    }

    // The wake-up is a queued call on the application object, which lives on
    // the UI thread whoever posts first.
    void Wake() {
        if (!wakePosted_.exchange(true)) {
            if (QCoreApplication* app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    app,
                    [this] {
                        wakePosted_ = false;
                        Dispatch(std::chrono::milliseconds(20));
                    },
                    Qt::QueuedConnection);
            }
        }
    }

    // --- dispatch (UI thread) ---
    int Dispatch(std::chrono::milliseconds budget) {
        const auto deadline = std::chrono::steady_clock::now() + budget;
        int handled = 0;
        for (;;) {
            if (ready_.empty()) {
                std::lock_guard lock(mutex_);
                if (incoming_.empty())
                    break;
                ready_.swap(incoming_);
            }
            QueueEntry entry = ready_.front();
            ready_.pop_front();
            Deliver(entry);
            ++handled;
            if ((handled & 63) == 0)
                FireDueTimers();
            // Leave room for timers and input when a flood keeps coming.
            if ((handled & 255) == 0 && std::chrono::steady_clock::now() > deadline) {
                if (!ready_.empty() || HasIncoming()) {
                    wakePosted_ = false;
                    Wake();
                }
                break;
            }
        }
        return handled;
    }

    void Deliver(const QueueEntry& entry) {
        ++delivered_;
        switch (entry.kind) {
            case EntryKind::Post:
                if (WindowTarget* target = Find(entry.hwnd))
                    target->ReceiveMessage(entry.msg, entry.wParam, entry.lParam);
                break;
            case EntryKind::Send: {
                WindowTarget* target = nullptr;
                {
                    std::shared_lock lock(handlesMutex_);
                    auto it = handles_.find(entry.hwnd);
                    if (it != handles_.end() && !it->second.closing)
                        target = it->second.target;
                }
                if (!target) {
                    entry.completion->Complete(0);
                    break;
                }
                LRESULT result = 0;
                try {
                    result = target->ReceiveMessage(entry.msg, entry.wParam, entry.lParam);
                } catch (...) {
                    entry.completion->Complete(0);
                    throw;
                }
                entry.completion->Complete(result);
                break;
            }
            case EntryKind::Call:
                try {
                    (*entry.call)();
                } catch (...) {
                    entry.completion->Complete(0);
                    throw;
                }
                entry.completion->Complete(1);
                break;
            case EntryKind::PostCall:
                (*entry.posted)();
                break;
            case EntryKind::Quit:
                quitCode = int(entry.wParam);
                quitHandled = true;
                QCoreApplication::exit(int(entry.wParam));
                break;
        }
    }

    std::uint64_t Delivered() const { return delivered_; }

    bool HasIncoming() {
        std::lock_guard lock(mutex_);
        return !incoming_.empty();
    }

    // Releases waiting senders (and callers when all is true) that match.
    template <class Pred>
    void ReleaseWaiting(Pred matches) {
        auto sweep = [&](std::deque<QueueEntry>& queue) {
            for (auto it = queue.begin(); it != queue.end();) {
                if (it->completion && matches(*it)) {
                    it->completion->Complete(0);
                    it = queue.erase(it);
                } else {
                    ++it;
                }
            }
        };
        {
            std::lock_guard lock(mutex_);
            sweep(incoming_);
        }
        // What the UI thread has taken is its own; it delivers it soon.
        if (IsUiThread())
            sweep(ready_);
    }

    // --- handles ---
    HWND Register(WindowTarget& target) {
        std::unique_lock lock(handlesMutex_);
        HWND hwnd = nextHandle_++;
        handles_[hwnd] = HandleEntry{&target, false};
        return hwnd;
    }

    void Release(HWND hwnd) {
        {
            std::unique_lock lock(handlesMutex_);
            handles_.erase(hwnd);
        }
        KillTimers(hwnd);
        ReleaseWaiting(
            [hwnd](const QueueEntry& e) { return e.kind == EntryKind::Send && e.hwnd == hwnd; });
    }

    void MarkClosing(HWND hwnd) {
        {
            std::unique_lock lock(handlesMutex_);
            auto it = handles_.find(hwnd);
            if (it == handles_.end())
                return;
            it->second.closing = true;
        }
        ReleaseWaiting(
            [hwnd](const QueueEntry& e) { return e.kind == EntryKind::Send && e.hwnd == hwnd; });
    }

    WindowTarget* Find(HWND hwnd) {
        std::shared_lock lock(handlesMutex_);
        auto it = handles_.find(hwnd);
        return it == handles_.end() ? nullptr : it->second.target;
    }

    bool IsValid(HWND hwnd) {
        std::shared_lock lock(handlesMutex_);
        return handles_.count(hwnd) != 0;
    }

    bool IsClosing(HWND hwnd) {
        std::shared_lock lock(handlesMutex_);
        auto it = handles_.find(hwnd);
        return it == handles_.end() || it->second.closing;
    }

    void Shutdown() {
        {
            std::unique_lock lock(handlesMutex_);
            shuttingDown_ = true;
        }
        ReleaseWaiting([](const QueueEntry&) { return true; });
    }

    bool ShuttingDown() {
        std::shared_lock lock(handlesMutex_);
        return shuttingDown_;
    }

    // --- timers (UI thread) ---
    // Window timers keep their own schedule: each tick is due one interval
    // after the previous one was due, so ticks do not drift. Due timers are
    // fired from the message dispatch as well as from one Qt timer set to
    // the earliest due time, so a stream of posted messages cannot starve
    // them.
    UINT_PTR StartTimer(HWND hwnd, UINT_PTR id, UINT elapseMs) {
        if (!IsValid(hwnd))
            return 0;
        auto interval = std::chrono::milliseconds(std::max<UINT>(elapseMs, 1));
        const auto key = std::make_pair(hwnd, id);
        WindowTimer& timer = TimerAt(key);
        timer.interval = interval;
        timer.due = Clock::now() + interval;
        resetInTick_ = key == firingKey_;
        ArmWakeTimer();
        resetInTick_ = false;
        return id == 0 ? 1 : id;
    }

    bool StopTimer(HWND hwnd, UINT_PTR id) {
        auto it = FindTimer(std::make_pair(hwnd, id));
        if (it == timers_.end())
            return false;
        timers_.erase(it);
        return true;
    }

    // A window-less timer: it may come up to one interval late, so that it
    // shares a wake-up with a window timer instead of taking its own.
    UINT_PTR StartSystemTimer(UINT elapseMs, std::function<void()> callback) {
        auto interval = std::chrono::milliseconds(std::max<UINT>(elapseMs, 1));
        const UINT_PTR id = ++lastSystemTimer_;
        WindowTimer& timer = TimerAt(std::make_pair(HWND(0), id));
        timer.interval = interval;
        timer.due = Clock::now() + interval;
        timer.callback = std::make_shared<std::function<void()>>(std::move(callback));
        ArmWakeTimer();
        return id;
    }

    void KillTimers(HWND hwnd) {
        auto first = LowerBound(std::make_pair(hwnd, UINT_PTR(0)));
        auto last = first;
        while (last != timers_.end() && last->first.first == hwnd)
            ++last;
        timers_.erase(first, last);
    }

    void FireDueTimers() {
        if (timers_.empty())
            return;
        const auto now = Clock::now();
        // Kept between calls: an idle tick allocates nothing.
        std::vector<std::pair<HWND, UINT_PTR>> due;
        due.swap(dueKeys_);
        due.clear();
        for (auto& [key, timer] : timers_) {
            if (timer.due <= now && !timer.firing)
                due.push_back(key);
        }
        struct KeepKeys {
            std::vector<std::pair<HWND, UINT_PTR>>& keys;
            std::vector<std::pair<HWND, UINT_PTR>>& spare;
            ~KeepKeys() {
                if (spare.capacity() < keys.capacity())
                    spare.swap(keys);
            }
        } keep{due, dueKeys_};
        for (const auto& key : due) {
            auto it = FindTimer(key);
            if (it == timers_.end() || it->second.due > now || it->second.firing)
                continue;
            WindowTimer& timer = it->second;
            timer.due += timer.interval;
            // Ticks missed while the thread was held up are not made up; a
            // window-less timer counts from now, so that it stays in step
            // with the window timer whose wake-up it shared.
            if (timer.due <= now || timer.callback)
                timer.due = now + timer.interval;
            // Held here: the callback may stop its own timer.
            const std::shared_ptr<std::function<void()>> callback = timer.callback;
            WindowTarget* target = callback ? nullptr : Find(key.first);
            if (!callback && !target) {
                timers_.erase(it);
                continue;
            }
            timer.firing = true;
            struct Done {
                Messenger* self;
                std::pair<HWND, UINT_PTR> key;
                ~Done() {
                    auto found = self->FindTimer(key);
                    if (found != self->timers_.end())
                        found->second.firing = false;
                }
            } done{this, key};
            if (callback) {
                (*callback)();
            } else {
                struct Firing {
                    std::pair<HWND, UINT_PTR>& key;
                    std::pair<HWND, UINT_PTR> outer;
                    ~Firing() { key = outer; }
                } firing{firingKey_, firingKey_};
                firingKey_ = key;
                target->ReceiveMessage(WM_TIMER, key.second, 0);
            }
        }
        ArmWakeTimer();
    }

    void ArmWakeTimer() {
        if (!wakeTimer_) {
            wakeTimer_ = std::make_unique<WakeTimer>([this] { FireDueTimers(); });
        }
        if (timers_.empty()) {
            wakeTimer_->Stop();
            return;
        }
        // Window timers come on time; a window-less one waits for a window
        // timer that is due within its slack, else comes on its own.
        auto strict = Clock::time_point::max();
        auto lenient = Clock::time_point::max();
        auto lenientLatest = Clock::time_point::max();
        for (const auto& [key, timer] : timers_) {
            if (!timer.callback) {
                strict = std::min(strict, timer.due);
            } else if (timer.due < lenient) {
                lenient = timer.due;
                lenientLatest = timer.due + timer.interval;
            }
        }
        const auto wake = strict <= lenientLatest ? strict : lenient;
        // The running Qt timer serves if it comes at the wake-up or a
        // little after; setting it again would cost as much as the tick.
        if (wakeTimer_->IsActive() && wakeTimer_->Next() >= wake &&
            wakeTimer_->Next() - wake <= kWakeSlack)
            return;
        // Rounded up: a wake-up a little before the due time would find
        // nothing due and come again at once. A timer set again in its own
        // tick (the scheduler's) asks for its interval from a little after
        // the Qt timer came (Qt wakes up to a millisecond late): two more
        // milliseconds let the repeating Qt timer meet it at the next tick.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
        if (resetInTick_)
            wait += kResetSlack;
        wakeTimer_->Start(int(std::max<long long>(wait.count(), 0)));
    }

private:
    // The queue's lock, held briefly by posting threads and by the UI thread
    // when it takes what arrived.
    std::mutex mutex_;
    // The handles' lock; taken exclusively only when windows come, close or
    // go, so posting threads and the dispatch do not contend.
    std::shared_mutex handlesMutex_;
    std::deque<QueueEntry> incoming_;
    std::deque<QueueEntry> ready_;
    std::atomic<bool> wakePosted_{false};
    // Read and written on the UI thread only.
    std::uint64_t delivered_ = 0;
    bool shuttingDown_ = false;
    std::unordered_map<HWND, HandleEntry> handles_;
    HWND nextHandle_ = 1;
    using Clock = std::chrono::steady_clock;
    struct WindowTimer {
        std::chrono::milliseconds interval{1};
        Clock::time_point due;
        bool firing = false;
        // Set for a window-less timer.
        std::shared_ptr<std::function<void()>> callback;
    };
    using TimerKey = std::pair<HWND, UINT_PTR>;
    // A handful of timers, kept in key order: a tick that sets its timer
    // again moves a few entries instead of freeing and allocating a node.
    using Timers = std::vector<std::pair<TimerKey, WindowTimer>>;
    Timers timers_;
    Timers::iterator LowerBound(const TimerKey& key) {
        return std::lower_bound(timers_.begin(), timers_.end(), key,
                                [](const auto& entry, const TimerKey& k) { return entry.first < k; });
    }
    Timers::iterator FindTimer(const TimerKey& key) {
        auto it = LowerBound(key);
        return it != timers_.end() && it->first == key ? it : timers_.end();
    }
    WindowTimer& TimerAt(const TimerKey& key) {
        auto it = LowerBound(key);
        if (it == timers_.end() || it->first != key)
            it = timers_.insert(it, {key, WindowTimer{}});
        return it->second;
    }
    std::unique_ptr<WakeTimer> wakeTimer_;
    static constexpr std::chrono::milliseconds kResetSlack{2};
    static constexpr std::chrono::microseconds kWakeSlack{2500};
    // The window timer whose tick is being delivered, and whether it is
    // being set again from within it.
    std::pair<HWND, UINT_PTR> firingKey_{0, 0};
    bool resetInTick_ = false;
    std::vector<std::pair<HWND, UINT_PTR>> dueKeys_;
    UINT_PTR lastSystemTimer_ = 0;
};

Messenger& Queue() {
    // Never destroyed: worker threads may still post while the process ends.
    static Messenger* messenger = new Messenger;
    return *messenger;
}

int CopyOut(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    int n = std::min<int>(int(text.size()), size - 1);
    std::memcpy(buffer, text.data(), size_t(n));
    buffer[n] = '\0';
    return n;
}

// Runs fn on the UI thread (at once when already there).
template <class Fn>
bool OnUi(Fn&& fn) {
    if (IsUiThread()) {
        fn();
        return true;
    }
    return RunOnUiThread(std::function<void()>(std::forward<Fn>(fn)));
}

}  // namespace

HWND RegisterWindowTarget(WindowTarget& target) {
    HWND hwnd = Queue().Register(target);
    if (QWidget* widget = target.TargetWidget())
        widget->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(hwnd));
    return hwnd;
}

void ReleaseWindowHandle(HWND hwnd) {
    if (WindowTarget* target = Queue().Find(hwnd)) {
        if (QWidget* widget = target->TargetWidget())
            widget->setProperty(kHandleProperty, QVariant());
    }
    Queue().Release(hwnd);
}

void MarkWindowClosing(HWND hwnd) {
    Queue().MarkClosing(hwnd);
}

WindowTarget* WindowFromHandle(HWND hwnd) {
    return hwnd ? Queue().Find(hwnd) : nullptr;
}

HWND HandleFromWidget(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant value = w->property(kHandleProperty);
        if (value.isValid())
            return HWND(value.toULongLong());
    }
    return 0;
}

BOOL IsWindow(HWND hwnd) {
    return hwnd && Queue().IsValid(hwnd) ? TRUE : FALSE;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    QueueEntry entry;
    entry.kind = EntryKind::Post;
    entry.hwnd = hwnd;
    entry.msg = msg;
    entry.wParam = wParam;
    entry.lParam = lParam;
    return Queue().Enqueue(entry) ? TRUE : FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (IsUiThread()) {
        WindowTarget* target = Queue().Find(hwnd);
        return target ? target->ReceiveMessage(msg, wParam, lParam) : 0;
    }
    Completion completion;
    QueueEntry entry;
    entry.kind = EntryKind::Send;
    entry.from = std::this_thread::get_id();
    entry.hwnd = hwnd;
    entry.msg = msg;
    entry.wParam = wParam;
    entry.lParam = lParam;
    entry.completion = &completion;
    if (!Queue().Enqueue(entry))
        return 0;
    return completion.Wait();
}

bool TakeQuitMessage(int* exitCode) {
    if (!quitHandled.exchange(false))
        return false;
    if (exitCode)
        *exitCode = quitCode;
    return true;
}

void PostQuitMessage(int exitCode) {
    QueueEntry entry;
    entry.kind = EntryKind::Quit;
    entry.wParam = WPARAM(exitCode);
    Queue().Enqueue(entry);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs) {
    UINT_PTR result = 0;
    OnUi([&] { result = Queue().StartTimer(hwnd, id, elapseMs); });
    return result;
}

UINT_PTR SetSystemTimer(UINT elapseMs, std::function<void()> callback) {
    UINT_PTR result = 0;
    OnUi([&] { result = Queue().StartSystemTimer(elapseMs, std::move(callback)); });
    return result;
}

BOOL KillSystemTimer(UINT_PTR id) {
    return KillTimer(0, id);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    bool result = false;
    OnUi([&] { result = Queue().StopTimer(hwnd, id); });
    return result ? TRUE : FALSE;
}

std::uint64_t MessagesDelivered() {
    return Queue().Delivered();
}

bool IsUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    // Every timer call asks, ten times a second: a yes is kept per thread and
    // application, as Qt's look-up of the current thread costs more than the
    // rest of the call. An application lives on the thread that made it.
    thread_local const QCoreApplication* uiOf = nullptr;
    if (uiOf == app)
        return true;
    if (QThread::currentThread() != app->thread())
        return false;
    uiOf = app;
    return true;
}

bool RunOnUiThread(const std::function<void()>& fn) {
    if (IsUiThread()) {
        fn();
        return true;
    }
    if (!QCoreApplication::instance())
        return false;
    Completion completion;
    QueueEntry entry;
    entry.kind = EntryKind::Call;
    entry.from = std::this_thread::get_id();
    entry.call = &fn;
    entry.completion = &completion;
    if (!Queue().Enqueue(entry))
        return false;
    return completion.Wait() != 0;
}

bool PostToUiThread(std::function<void()> fn) {
    if (!QCoreApplication::instance())
        return false;
    QueueEntry entry;
    entry.kind = EntryKind::PostCall;
    entry.posted = std::make_shared<const std::function<void()>>(std::move(fn));
    return Queue().Enqueue(entry);
}

void ReleaseCallsFromThread(std::thread::id thread) {
    Queue().ReleaseWaiting([thread](const QueueEntry& e) { return e.from == thread; });
}

void ShutdownMessaging() {
    Queue().Shutdown();
}

bool IsShuttingDown() {
    return Queue().ShuttingDown();
}

int DispatchQueuedMessages() {
    if (!IsUiThread())
        return 0;
    return Queue().Dispatch(std::chrono::milliseconds(20));
}

BOOL DestroyWindow(HWND hwnd) {
    bool ok = false;
    OnUi([&] {
        if (WindowTarget* target = WindowFromHandle(hwnd)) {
            target->DestroyTarget();
            ok = true;
        }
    });
    return ok ? TRUE : FALSE;
}

BOOL SetWindowText(HWND hwnd, const std::string& text) {
    bool ok = false;
    OnUi([&] {
        if (WindowTarget* target = WindowFromHandle(hwnd)) {
            target->SetTargetText(text);
            ok = true;
        }
    });
    return ok ? TRUE : FALSE;
}

std::string GetWindowText(HWND hwnd) {
    std::string text;
    OnUi([&] {
        if (WindowTarget* target = WindowFromHandle(hwnd))
            text = target->TargetText();
    });
    return text;
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
    return CopyOut(GetWindowText(hwnd), buffer, size);
}

int GetWindowTextLength(HWND hwnd) {
    return int(GetWindowText(hwnd).size());
}

std::string GetClassName(HWND hwnd) {
    std::string name;
    OnUi([&] {
        if (WindowTarget* target = WindowFromHandle(hwnd))
            name = target->TargetClassName();
    });
    return name;
}

int GetClassName(HWND hwnd, char* buffer, int size) {
    return CopyOut(GetClassName(hwnd), buffer, size);
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled = false;
    OnUi([&] {
        WindowTarget* target = WindowFromHandle(hwnd);
        QWidget* widget = target ? target->TargetWidget() : nullptr;
        if (!widget)
            return;
        wasDisabled = !widget->isEnabled();
        widget->setEnabled(enable != FALSE);
    });
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    bool enabled = false;
    OnUi([&] {
        WindowTarget* target = WindowFromHandle(hwnd);
        QWidget* widget = target ? target->TargetWidget() : nullptr;
        enabled = widget && widget->isEnabled();
    });
    return enabled ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int cmdShow) {
    bool wasVisible = false;
    OnUi([&] {
        WindowTarget* target = WindowFromHandle(hwnd);
        QWidget* widget = target ? target->TargetWidget() : nullptr;
        if (!widget)
            return;
        wasVisible = widget->isVisible();
        switch (cmdShow) {
            case SW_HIDE:
                widget->hide();
                break;
            case SW_SHOWMINIMIZED:
            case SW_MINIMIZE:
            case SW_SHOWMINNOACTIVE:
                // A visible window only changes state, so that what its
                // handler does on minimising (hiding it, say) stands.
                if (wasVisible)
                    widget->setWindowState(widget->windowState() | Qt::WindowMinimized);
                else
                    widget->showMinimized();
                break;
            case SW_SHOWMAXIMIZED:
                widget->showMaximized();
                break;
            case SW_SHOWNORMAL:
            case SW_RESTORE:
                // Out of the task bar or the tray as it was before.
                widget->showNormal();
                break;
            default:
                widget->show();
                break;
        }
    });
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    bool visible = false;
    OnUi([&] {
        WindowTarget* target = WindowFromHandle(hwnd);
        QWidget* widget = target ? target->TargetWidget() : nullptr;
        visible = widget && widget->isVisible();
    });
    return visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    bool iconic = false;
    OnUi([&] {
        WindowTarget* target = WindowFromHandle(hwnd);
        QWidget* widget = target ? target->TargetWidget() : nullptr;
        iconic = widget && widget->window()->isMinimized();
    });
    return iconic ? TRUE : FALSE;
}

HWND SetFocus(HWND hwnd) {
    HWND previous = 0;
    OnUi([&] {
        previous = GetFocus();
        WindowTarget* target = WindowFromHandle(hwnd);
        if (QWidget* widget = target ? target->TargetWidget() : nullptr)
            widget->setFocus(Qt::OtherFocusReason);
    });
    return previous;
}

HWND GetFocus() {
    HWND focus = 0;
    OnUi([&] {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            focus = HandleFromWidget(QApplication::focusWidget());
    });
    return focus;
}

BOOL SetForegroundWindow(HWND hwnd) {
    bool ok = false;
    OnUi([&] {
        WindowTarget* target = WindowFromHandle(hwnd);
        if (QWidget* widget = target ? target->TargetWidget() : nullptr) {
            QWidget* window = widget->window();
            window->raise();
            window->activateWindow();
            ok = true;
        }
    });
    return ok ? TRUE : FALSE;
}

HWND GetForegroundWindow() {
    HWND active = 0;
    OnUi([&] {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            active = HandleFromWidget(QApplication::activeWindow());
    });
    return active;
}

HWND GetParent(HWND hwnd) {
    HWND parent = 0;
    OnUi([&] {
        if (WindowTarget* target = WindowFromHandle(hwnd))
            parent = target->TargetParent();
    });
    return parent;
}

HWND GetDlgItem(HWND dialog, int id) {
    HWND item = 0;
    OnUi([&] {
        if (WindowTarget* target = WindowFromHandle(dialog))
            item = target->TargetChild(id);
    });
    return item;
}

int GetDlgCtrlID(HWND hwnd) {
    int id = 0;
    OnUi([&] {
        if (WindowTarget* target = WindowFromHandle(hwnd))
            id = target->TargetId();
    });
    return id;
}

BOOL SetDlgItemText(HWND dialog, int id, const std::string& text) {
    return SetWindowText(GetDlgItem(dialog, id), text);
}

UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    return UINT(GetWindowText(GetDlgItem(dialog, id), buffer, size));
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    UINT state = BST_UNCHECKED;
    OnUi([&] {
        if (WindowTarget* target = WindowFromHandle(GetDlgItem(dialog, id)))
            state = target->TargetCheck();
    });
    return state;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    bool ok = false;
    OnUi([&] {
        if (WindowTarget* target = WindowFromHandle(GetDlgItem(dialog, id))) {
            target->SetTargetCheck(check);
            ok = true;
        }
    });
    return ok ? TRUE : FALSE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    bool ok = false;
    OnUi([&] {
        WindowTarget* target = WindowFromHandle(hwnd);
        if (QWidget* widget = target ? target->TargetWidget() : nullptr) {
            widget->setGeometry(x, y, width, height);
            ok = true;
        }
    });
    return ok ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    bool ok = false;
    OnUi([&] {
        WindowTarget* target = WindowFromHandle(hwnd);
        if (QWidget* widget = target ? target->TargetWidget() : nullptr) {
            QRect r = widget->frameGeometry();
            if (widget->parentWidget())
                r.moveTopLeft(widget->parentWidget()->mapToGlobal(r.topLeft()));
            *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
            ok = true;
        }
    });
    return ok ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    bool ok = false;
    OnUi([&] {
        WindowTarget* target = WindowFromHandle(hwnd);
        if (QWidget* widget = target ? target->TargetWidget() : nullptr) {
            *rect = RECT{0, 0, widget->width(), widget->height()};
            ok = true;
        }
    });
    return ok ? TRUE : FALSE;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    bool ok = false;
    OnUi([&] {
        WindowTarget* target = WindowFromHandle(hwnd);
        if (QWidget* widget = target ? target->TargetWidget() : nullptr) {
            widget->update();
            ok = true;
        }
    });
    return ok ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    bool ok = false;
    OnUi([&] {
        WindowTarget* target = WindowFromHandle(hwnd);
        if (QWidget* widget = target ? target->TargetWidget() : nullptr) {
            widget->repaint();
            ok = true;
        }
    });
    return ok ? TRUE : FALSE;
}

HWND FindOwnTopLevelWindow(const std::string& className) {
    if (QApplication::instance() == nullptr)
        return 0;
    HWND result = 0;
    // Widgets belong to the UI thread.
    RunOnUiThread([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            const HWND hwnd = HandleFromWidget(widget);
            if (hwnd == 0 || GetParent(hwnd) != 0)
                continue;
            if (strcasecmp(GetClassName(hwnd).c_str(), className.c_str()) == 0) {
                result = hwnd;
                return;
            }
        }
    });
    return result;
}

}  // namespace win32
