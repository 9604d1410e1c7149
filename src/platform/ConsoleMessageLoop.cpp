/*
 * Runs posted functions and timer ticks on the thread that calls the processing methods, with one
 * mutex guarding the queue, the timer list and the closed flag. Post and timer changes signal a
 * condition variable; the waiting methods sleep on it through WaitOnce, which looks for work,
 * sleeps at most once and leaves the repeating to its caller. Handlers run after the mutex is
 * released, because they may post, change timers or process messages themselves. Timers enter and
 * leave the list on their own and must be freed on the processing thread.
 */
#include "platform/ConsoleMessageLoop.h"

#include <algorithm>

namespace quarnel {

// The caller of CreateTimer owns the timer while the loop keeps a bare pointer to it, so
// construction and destruction must keep the list in step.
class TConsoleMessageLoop::TSoftTimer : public TTimerControl {
 public:
  explicit TSoftTimer(TConsoleMessageLoop* ALoop) : FLoop(ALoop) {
    std::lock_guard<std::mutex> Lock(FLoop->FMutex);
    FLoop->FTimers.push_back(this);
  }

  ~TSoftTimer() override {
    // A loop that was freed first has cleared FLoop, and then there is no list or mutex left to
    // touch.
    if (!FLoop) return;
    std::lock_guard<std::mutex> Lock(FLoop->FMutex);
    auto& T = FLoop->FTimers;
    T.erase(std::remove(T.begin(), T.end(), this), T.end());
  }

  uint32_t Interval() const override { return FInterval; }
  void SetInterval(uint32_t Value) override { Change([&] { FInterval = Value; }); }
  bool Enabled() const override { return FEnabled; }
  void SetEnabled(bool Value) override { Change([&] { FEnabled = Value; }); }

  // With the loop's lock held.
  bool Active() const { return FEnabled && FInterval > 0; }
  TClock::time_point NextDue() const { return FNextDue; }
  // Counts from Now, not from the missed moment: with an interval of 1000 ms, a tick due at 5000
  // but served at 7300 is next due at 8300.
  void Rearm(TClock::time_point Now) { FNextDue = Now + std::chrono::milliseconds(FInterval); }
  void Detach() { FLoop = nullptr; }

 private:
  TConsoleMessageLoop* FLoop;
  uint32_t FInterval = 1000;
  bool FEnabled = false;
  TClock::time_point FNextDue{};

  // Applies a setting and restarts the count, even when the value is the same. Wake locks the
  // mutex itself, so it must follow the inner block, or this thread would block on its own lock.
  template <typename F>
  void Change(F&& Apply) {
    if (!FLoop) {
      Apply();
      return;
    }
    {
      std::lock_guard<std::mutex> Lock(FLoop->FMutex);
      Apply();
      Rearm(TClock::now());
    }
    FLoop->Wake();  // a waiting loop must sleep until the new due moment, not the old one
  }
};

TConsoleMessageLoop::TConsoleMessageLoop() = default;

TConsoleMessageLoop::~TConsoleMessageLoop() {
  std::lock_guard<std::mutex> Lock(FMutex);
  for (TSoftTimer* T : FTimers) T->Detach();
}

void TConsoleMessageLoop::Post(std::function<void()> AMessage) {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FQueue.push_back(std::move(AMessage));
  }
  FCond.notify_all();
}

// Takes the lock although it changes nothing: a waiter holds it from its last check until it
// sleeps, so the signal cannot fall between the two.
void TConsoleMessageLoop::Wake() {
  std::lock_guard<std::mutex> Lock(FMutex);
  FCond.notify_all();
}

// Gives the first due timer in order of creation, not the one that has been due longest.
TConsoleMessageLoop::TSoftTimer* TConsoleMessageLoop::FindDueTimer(TClock::time_point DueBy) const {
  for (TSoftTimer* T : FTimers)
    if (T->Active() && T->NextDue() <= DueBy) return T;
  return nullptr;
}

bool TConsoleMessageLoop::NextTimerDue(TClock::time_point& Due) const {
  bool Any = false;
  for (const TSoftTimer* T : FTimers) {
    if (!T->Active()) continue;
    if (!Any || T->NextDue() < Due) Due = T->NextDue();
    Any = true;
  }
  return Any;
}

bool TConsoleMessageLoop::MessagePending(TClock::time_point Now) const {
  return !FQueue.empty() || FindDueTimer(Now) != nullptr;
}

bool TConsoleMessageLoop::ProcessOneMessage() {
  std::function<void()> Message;
  TSoftTimer* Due = nullptr;
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (!FQueue.empty()) {
      Message = std::move(FQueue.front());
      FQueue.pop_front();
    } else {
      const auto Now = TClock::now();
      Due = FindDueTimer(Now);
      // Re-armed before the tick, so a handler that processes messages does not find this timer
      // still due.
      if (Due) Due->Rearm(Now);
    }
  }
  // Timers are freed only on this thread, so Due is still alive here.
  if (Message) {
    Message();
    return true;
  }
  if (Due) {
    Due->Tick();
    return true;
  }
  return false;
}

void TConsoleMessageLoop::ProcessMessages() {
  const auto Start = TClock::now();
  size_t Posted;
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    Posted = FQueue.size();
  }
  for (size_t I = 0; I < Posted; ++I) {
    std::function<void()> Message;
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      if (FQueue.empty()) break;  // a nested call took them
      Message = std::move(FQueue.front());
      FQueue.pop_front();
    }
    if (Message) Message();
  }
  // A tick re-arms its timer past Start, so each timer ticks at most once here.
  for (;;) {
    TSoftTimer* Due;
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      const auto Now = TClock::now();
      // Searched afresh after each tick, since a handler may create or free timers and so change
      // the list.
      Due = FindDueTimer(Start);
      if (!Due) break;
      Due->Rearm(Now);
    }
    Due->Tick();
  }
}

TMsgWaitOutcome TConsoleMessageLoop::WaitForEventOrMessage(TEvent& AEvent, uint32_t SliceMs) {
  if (AEvent.TryAcquire()) return mwEvent;
  // Lock order: SetEvent holds the event's lock while the callback takes ours, so the event is
  // only ever looked at here without our lock held.
  bool EventWoke = false;
  // Subscribed before the next TryAcquire, so an event set after the first attempt is not missed.
  // EventWoke is declared earlier and so outlives the subscription that writes to it.
  TEventWakeSubscription Subscription(AEvent, [this, &EventWoke] {
    std::lock_guard<std::mutex> Lock(FMutex);
    EventWoke = true;
    FCond.notify_all();
  });
  const auto Deadline = DeadlineAfter(SliceMs);
  for (;;) {
    if (AEvent.TryAcquire()) return mwEvent;
    std::unique_lock<std::mutex> Lock(FMutex);
    // Until the event's callback wakes us: then the event is looked at again, outside our lock.
    while (!EventWoke)
      if (const auto Outcome = WaitOnce(Lock, Deadline)) return *Outcome;
    EventWoke = false;
  }
}

bool TConsoleMessageLoop::WaitMessage(uint32_t TimeoutMs) {
  const auto Deadline = DeadlineAfter(TimeoutMs);
  std::unique_lock<std::mutex> Lock(FMutex);
  for (;;)
    if (const auto Outcome = WaitOnce(Lock, Deadline)) return *Outcome == mwMessage;
}

std::optional<TConsoleMessageLoop::TClock::time_point> TConsoleMessageLoop::DeadlineAfter(uint32_t Ms) {
  if (Ms == INFINITE) return std::nullopt;
  return TClock::now() + std::chrono::milliseconds(Ms);
}

// Looks for messages before the deadline, so a time-out of 0 still reports one already pending.
// Lock is held on entry and on return, and released during the sleep.
std::optional<TMsgWaitOutcome> TConsoleMessageLoop::WaitOnce(std::unique_lock<std::mutex>& Lock,
                                                             const std::optional<TClock::time_point>& Deadline) {
  const auto Now = TClock::now();
  if (MessagePending(Now)) return mwMessage;
  if (Deadline && Now >= *Deadline) return mwTimeout;
  TClock::time_point WakeAt;
  const bool TimerDue = NextTimerDue(WakeAt);
  // Picks the nearer moment: with a timer due in 300 ms and 50 ms of the slice left, WakeAt
  // becomes the deadline.
  if (Deadline && (!TimerDue || *Deadline < WakeAt)) WakeAt = *Deadline;
  if (Deadline || TimerDue)
    FCond.wait_until(Lock, WakeAt);
  else
    FCond.wait(Lock);
  return std::nullopt;
}

std::unique_ptr<TTimerControl> TConsoleMessageLoop::CreateTimer() { return std::make_unique<TSoftTimer>(this); }

void TConsoleMessageLoop::CloseMainWindow() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FClosed = true;
  }
  // Called without the mutex, because a handler that asks MainWindowClosed would otherwise lock it
  // twice.
  if (OnCloseMainWindow) OnCloseMainWindow(this);
}

bool TConsoleMessageLoop::MainWindowClosed() const {
  std::lock_guard<std::mutex> Lock(FMutex);
  return FClosed;
}

size_t TConsoleMessageLoop::PendingCount() const {
  std::lock_guard<std::mutex> Lock(FMutex);
  return FQueue.size();
}

}  // namespace quarnel
