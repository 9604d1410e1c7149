// The worker's per-row cost in the tracker (two additions and a flag read) against the same
// loop over plain counters (the baseline) and over single-writer atomics written inline.
#include <benchmark/benchmark.h>

#include <atomic>

#include "platform/ConsoleMessageLoop.h"
#include "progress/uProgress.h"

using namespace quarnel;

// Times 1,048,576 rows per iteration in three loops that do the same work: test a stop flag, then
// add one to two counters. The loops differ only in where the flag and counters live: local
// variables, atomics or TProgress. Each reports its rows as items, so the items per second compare
// directly.
static constexpr int64_t Rows = 1 << 20;

static void BM_PlainCounters(benchmark::State& State) {
  for (auto _ : State) {
    int64_t Position = 0, Processed = 0;
    bool Terminated = false;
    for (int64_t I = 0; I < Rows; ++I) {
      // Without this the compiler could see that the flag never turns true and drop the test.
      benchmark::DoNotOptimize(Terminated);
      if (Terminated) break;
      ++Processed;
      ++Position;
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(Position + Processed);
  }
  State.SetItemsProcessed(State.iterations() * Rows);
}
BENCHMARK(BM_PlainCounters);

static void BM_SingleWriterAtomics(benchmark::State& State) {
  std::atomic<int64_t> Position{0}, Processed{0};
  std::atomic<bool> Terminated{false};
  for (auto _ : State) {
    for (int64_t I = 0; I < Rows; ++I) {
      if (Terminated.load(std::memory_order_relaxed)) break;
      // A separate load and store loses no count because one thread alone writes; it spares the
      // cost of an atomic read-modify-write such as fetch_add.
      Processed.store(Processed.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      Position.store(Position.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
  }
  benchmark::DoNotOptimize(Position.load() + Processed.load());
  State.SetItemsProcessed(State.iterations() * Rows);
}
BENCHMARK(BM_SingleWriterAtomics);

static void BM_TrackerCounters(benchmark::State& State) {
  // Declared before Progress, so it is destroyed after it.
  TConsoleMessageLoop Loop;
  TProgress Progress(Loop);
  Progress.SetMax(Rows);
  // Started and ended outside the timed loop, so only the per-row calls are measured.
  Progress.StartProgress();
  for (auto _ : State) {
    for (int64_t I = 0; I < Rows; ++I) {
      if (Progress.Terminated()) break;
      Progress.IncProcessed(1);
      Progress.IncProgress(1);
    }
  }
  Progress.EndProgress();
  State.SetItemsProcessed(State.iterations() * Rows);
}
BENCHMARK(BM_TrackerCounters);

BENCHMARK_MAIN();
