// Event objects: one thread sets, another waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Classes.h"

namespace quarnel {

// Outcome of a wait. Our events are never abandoned (that needs a mutex-like object whose
// owner died), but the value exists so that callers handle every outcome the same way.
enum TWaitResult : int { wrSignaled, wrTimeout, wrAbandoned, wrError };

// A time-out with all 32 bits set: wait without a time-out.
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// A manual- or auto-reset event. SetEvent and ResetEvent may be called from any thread.
// A wait that sees the event set synchronises with the SetEvent that set it, so whatever the
// setter wrote before SetEvent is visible to the waiter afterwards.
class TEvent : public TObject {
 public:
  explicit TEvent(bool AManualReset = true, bool AInitialState = false);
  ~TEvent() override;
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Waits until the event is set (an auto-reset event is reset again by the successful wait).
  // Timeout in milliseconds, INFINITE for none. Returns wrSignaled or wrTimeout.
  TWaitResult WaitFor(uint32_t Timeout = INFINITE);

  bool ManualReset() const { return FManualReset; }
  // Looks at the state without consuming it.
  bool IsSet() const { return FSignaled.load(std::memory_order_acquire); }
  // What a successful wait does, without waiting: true when the event was set; an auto-reset
  // event is reset by it. Message loops use it to end a wait they run themselves; it takes the
  // event's lock briefly, so never call it while holding a lock that a wake callback takes.
  bool TryAcquire();

  // The system error code of the last failed wait (errno values), 0 when none failed.
  int LastError() const { return FLastError; }

 protected:
  void SetLastError(int AError) { FLastError = AError; }

 private:
  bool Consume();

  friend class TEventWakeSubscription;

  mutable std::mutex FMutex;
  std::condition_variable FCond;
  std::atomic<bool> FSignaled;
  const bool FManualReset;
  int FLastError = 0;
  std::vector<std::pair<uint64_t, std::function<void()>>> FWakers;
  uint64_t FNextWakerId = 1;
};

// While it lives, AWake runs on the setting thread each time the event is set. It runs with the
// event's internal lock held: keep it short (notify a condition variable, wake an event
// dispatcher) and do not call back into the event. Once the destructor has returned, AWake is
// not running and will not run again. This is how a message loop waits for "an event or a
// message" without polling.
class TEventWakeSubscription {
 public:
  TEventWakeSubscription(TEvent& AEvent, std::function<void()> AWake);
  ~TEventWakeSubscription();
  TEventWakeSubscription(const TEventWakeSubscription&) = delete;
  TEventWakeSubscription& operator=(const TEventWakeSubscription&) = delete;

 private:
  TEvent& FEvent;
  uint64_t FId;
};

}  // namespace quarnel
