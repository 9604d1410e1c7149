// What the workers of a run share with the host that shows it: counters that the workers add to
// and a cancel token that the host sets. Nothing else of the host reaches a worker; the window's
// tracker and the command line's signal watcher each adapt these to their own controls.
#pragma once

#include <atomic>
#include <cstdint>

namespace quarnel {

// Set once by the host (Break, Ctrl+C) and read by the workers after each row; the run ends after
// whole rows. Safe from any thread.
class TCancelToken {
 public:
  bool Cancelled() const { return FCancelled.load(std::memory_order_relaxed); }
  void Cancel() { FCancelled.store(true, std::memory_order_relaxed); }
  void Reset() { FCancelled.store(false, std::memory_order_relaxed); }

 private:
  std::atomic<bool> FCancelled{false};
};

// The counts of a run: Position moves the bar (it may be set back by the host), Processed is the
// count shown; a run adds its written rows to both, a block at a time. Atomic adds, safe from any
// number of threads; relaxed, as each is read on its own.
class TRunCounters {
 public:
  void AddRows(int64_t Rows) {
    FPosition.fetch_add(Rows, std::memory_order_relaxed);
    FProcessed.fetch_add(Rows, std::memory_order_relaxed);
  }
  void AddPosition(int64_t Value) { FPosition.fetch_add(Value, std::memory_order_relaxed); }
  void AddProcessed(int64_t Value) { FProcessed.fetch_add(Value, std::memory_order_relaxed); }
  int64_t Position() const { return FPosition.load(std::memory_order_relaxed); }
  void SetPosition(int64_t Value) { FPosition.store(Value, std::memory_order_relaxed); }
  int64_t Processed() const { return FProcessed.load(std::memory_order_relaxed); }
  void SetProcessed(int64_t Value) { FProcessed.store(Value, std::memory_order_relaxed); }

  TCancelToken& Cancel() { return FCancel; }
  const TCancelToken& Cancel() const { return FCancel; }
  bool Cancelled() const { return FCancel.Cancelled(); }

 private:
  std::atomic<int64_t> FPosition{0};
  std::atomic<int64_t> FProcessed{0};
  TCancelToken FCancel;
};

}  // namespace quarnel
