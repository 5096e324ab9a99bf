// Messages posted from another thread and handled on the UI thread, and a
// window timer's regularity while the UI thread is kept busy with them.
#include "platform/owl/window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

using namespace owl;
using namespace win32;

// A window whose handlers update the counters the benches read after pumping events: each WM_USER
// + 1 adds one to Handled and its LPARAM to Sum, timer 1 adds a tick, and any other timer id sets
// Finished.
class TCounter : public TWindow {
public:
    TCounter() : TWindow(nullptr) {
        OnMessage(WM_USER + 1, [this](WPARAM, LPARAM l) {
            Handled += 1;
            Sum += l;
            return LRESULT(0);
        });
        OnMessage(WM_TIMER, [this](WPARAM id, LPARAM) {
            if (id == 1)
                ++Ticks;
            else
                Finished = true;
            return LRESULT(0);
        });
    }
    std::atomic<long> Handled{0};
    long Sum = 0;
    int Ticks = 0;
    bool Finished = false;
};

// Pumps the UI thread's queue, each pass waiting up to 5 ms for events, and checks the condition
// between passes; the handlers only run inside this loop.
void RunUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

void BM_PostFromWorkerThread(benchmark::State& state) {
    TCounter window;
    window.Create();
    const long batch = state.range(0);
    for (auto _ : state) {
        // The window lives across iterations, so Handled keeps growing; with a batch of 100000,
        // the third iteration starts at 200000 and waits for 300000.
        long start = window.Handled;
        std::thread worker([&] {
            for (long i = 0; i < batch; ++i) {
                // A refused post is retried rather than dropped, since the wait below needs every
                // one of the batch to arrive.
                while (!PostMessage(window.GetHandle(), WM_USER + 1, 0, LPARAM(i)))
                    std::this_thread::yield();  // the queue is full
            }
        });
        RunUntil([&] { return window.Handled - start >= batch; });
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostFromWorkerThread)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SendFromWorkerThread(benchmark::State& state) {
    TCounter window;
    window.Create();
    const long batch = state.range(0);
    for (auto _ : state) {
        // The worker's own flag ends the pump, so the UI thread keeps handling until the last
        // SendMessage call has returned.
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            for (long i = 0; i < batch; ++i)
                SendMessage(window.GetHandle(), WM_USER + 1, 0, LPARAM(i));
            finished = true;
        });
        RunUntil([&] { return finished.load(); });
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_SendFromWorkerThread)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 100 ms timer over 10 s while a worker floods the UI thread with posted
// messages: the tick count should stay at 100 (drift at most one tick).
void BM_TimerWhileBusy(benchmark::State& state) {
    TCounter window;
    window.Create();
    const int seconds = int(state.range(0));
    for (auto _ : state) {
        // Ticks and Finished are reset by hand because the same window serves every iteration.
        window.Ticks = 0;
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            while (!stop) {
                if (!PostMessage(window.GetHandle(), WM_USER + 1, 0, 1))
                    std::this_thread::yield();  // the queue is full
            }
        });
        long handledBefore = window.Handled;
        window.Finished = false;
        QElapsedTimer clock;
        clock.start();
        // Timer 1 ticks every 100 ms; timer 2 fires once after the whole span and sets Finished.
        // With Arg 10 that span is 10000 ms and 100 ticks are expected.
        window.SetTimer(1, 100);
        window.SetTimer(2, UINT(seconds * 1000));
        RunUntil([&] { return window.Finished; });
        window.KillTimer(1);
        window.KillTimer(2);
        state.counters["elapsed_ms"] = double(clock.elapsed());
        // The flood stops only after the timers are killed and the clock read, so the UI thread
        // stays busy for the whole measured span.
        stop = true;
        flood.join();
        state.counters["ticks"] = window.Ticks;
        state.counters["expected"] = seconds * 10;
        // Positive when ticks were lost: 97 ticks over 10 seconds gives a drift of 3.
        state.counters["drift"] = seconds * 10 - window.Ticks;
        state.counters["posts_handled"] = double(window.Handled - handledBefore);
    }
}
BENCHMARK(BM_TimerWhileBusy)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
