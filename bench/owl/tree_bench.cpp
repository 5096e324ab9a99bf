// The job tree as the job list fills it: N jobs of three actions
// each (every job node opened, the last one scrolled to), and opening and
// closing every job node of a tree already laid out; the heap each node takes
// with what the view keeps for it.
//   owl_bench --benchmark_filter=Tree
#include "platform/owl/treewind.h"

#include <QApplication>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <malloc.h>

namespace {

using namespace owl;

constexpr int ActionsPerJob = 3;

// Heap in use now, in bytes.
double HeapInUse() {
    return double(mallinfo2().uordblks);
}

// Jobs come in an order other than their names' so that the sort has work.
void Fill(TTreeWindow& tree, int jobs) {
    TTreeNode last;
    for (int j = jobs; j >= 1; --j) {
        last = tree.AddRoot("Job " + std::to_string(j), 4, 5, std::uint32_t(j) << 16);
        for (int a = 1; a <= ActionsPerJob; ++a)
            last.AddChild("Log File Entry: written on every run " + std::to_string(a), 0, 1,
                          (std::uint32_t(j) << 16) | std::uint32_t(a * 0x40));
    }
    tree.SortRoots();
    for (int i = 0; i < tree.GetRootCount(); ++i)
        tree.GetRoot(i).Expand(true);
    // Lays the view out.
    tree.SetFirstVisible(last);
}

void Show(TTreeWindow& tree) {
    tree.GetWidget()->resize(400, 600);
    tree.GetWidget()->show();
}

// A fresh tree each round, so that the heap counted holds what the view
// kept from an earlier round too.
void BM_TreeFill(benchmark::State& state) {
    const int jobs = int(state.range(0));
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<TTreeWindow>();
        Show(*tree);
        const double before = HeapInUse();
        state.ResumeTiming();
        Fill(*tree, jobs);
        state.PauseTiming();
        bytes = HeapInUse() - before;
        tree.reset();
        state.ResumeTiming();
    }
    const double nodes = double(jobs) * (1 + ActionsPerJob);
    state.counters["heap_B_per_node"] = bytes / nodes;
    state.counters["ns_per_node"] = benchmark::Counter(
        nodes * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TreeFill)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Every job node closed, then opened again, one by one, on a tree the view
// has laid out: one layout for the run, not one per node.
void BM_TreeToggleEveryJob(benchmark::State& state) {
    const int jobs = int(state.range(0));
    TTreeWindow tree;
    Show(tree);
    Fill(tree, jobs);
    for (auto _ : state) {
        for (bool open : {false, true}) {
            for (int i = 0; i < tree.GetRootCount(); ++i)
                tree.GetRoot(i).Expand(open);
            tree.SetFirstVisible(tree.GetRoot(0));
        }
    }
}
BENCHMARK(BM_TreeToggleEveryJob)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
