// A message loop without a window toolkit: a queue of posted messages and software timers,
// serviced on the thread that processes messages. The command-line program and the tests use
// it; it is also the application's loop until one is named with SetApplication.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Controls.h"

namespace quarnel {

class TConsoleMessageLoop : public TMessageLoop {
 public:
  TConsoleMessageLoop();
  // Timers still alive stop ticking; they may be freed afterwards.
  ~TConsoleMessageLoop() override;
  TConsoleMessageLoop(const TConsoleMessageLoop&) = delete;
  TConsoleMessageLoop& operator=(const TConsoleMessageLoop&) = delete;

  // Thread-safe (not async-signal-safe: it locks and allocates).
  void Post(std::function<void()> AMessage) override;
  // Runs the messages posted before the call, then the timers that were due when it began,
  // each at most once, so that a message that posts itself again cannot keep it going.
  void ProcessMessages() override;
  // A posted message first; without one, a due timer's tick.
  bool ProcessOneMessage() override;
  // A due timer counts as a pending message. Sleeps on a condition variable that Post, the
  // event and the next timer's due moment wake.
  TMsgWaitOutcome WaitForEventOrMessage(TEvent& AEvent, uint32_t SliceMs) override;
  std::unique_ptr<TTimerControl> CreateTimer() override;
  // Marks the main window closed and runs OnCloseMainWindow, if assigned.
  void CloseMainWindow() override;

  // Sleeps until a message is pending or TimeoutMs passed; false on the time-out.
  bool WaitMessage(uint32_t TimeoutMs = INFINITE);
  bool MainWindowClosed() const;
  // Posted messages not yet run (timers not counted).
  size_t PendingCount() const;

  TNotifyEvent OnCloseMainWindow;

 private:
  class TSoftTimer;
  using TClock = std::chrono::steady_clock;

  mutable std::mutex FMutex;
  std::condition_variable FCond;
  std::deque<std::function<void()>> FQueue;
  std::vector<TSoftTimer*> FTimers;  // borrowed; each timer removes itself when freed
  bool FClosed = false;

  // With FMutex held.
  TSoftTimer* FindDueTimer(TClock::time_point DueBy) const;
  bool NextTimerDue(TClock::time_point& Due) const;
  bool MessagePending(TClock::time_point Now) const;
  void Wake();
  // mwMessage when one is pending, mwTimeout once Deadline passed; otherwise sleeps until a
  // wake-up, the next timer's due moment or Deadline and returns nothing: look again.
  std::optional<TMsgWaitOutcome> WaitOnce(std::unique_lock<std::mutex>& Lock,
                                          const std::optional<TClock::time_point>& Deadline);
  // Nothing for INFINITE: no limit.
  static std::optional<TClock::time_point> DeadlineAfter(uint32_t Ms);
};

}  // namespace quarnel
