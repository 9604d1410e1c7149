// An event whose wait keeps the waiting (window) thread's messages flowing, so that the window
// repaints and its Break button works while it waits for a worker.
#pragma once

#include <cstdint>

#include "platform/Clock.h"
#include "platform/Controls.h"
#include "platform/SyncObjs.h"

namespace quarnel {

class TMsgEvent : public TEvent {
 public:
  // Manual reset, not set.
  TMsgEvent();
  // Named and access-controlled events have no counterpart here; only these two remain.
  TMsgEvent(bool AManualReset, bool AInitialState);

  // Waits for the event while taking messages of the loop, one per wake-up. Ends with
  // wrSignaled as soon as the event is set, or wrTimeout at the first wake-up (a message or
  // the end of a slice of at most 500 ms) at or after Timeout ms (INFINITE: no time-out);
  // a message that woke that last wake-up stays queued. wrAbandoned and wrError come from the
  // loop (wrError puts errno in LastError).
  TWaitResult MsgWaitFor(uint32_t Timeout);
  // The same slices and rules, waiting on the event alone: no message is taken.
  TWaitResult WaitFor2(uint32_t Timeout);

  uint32_t ReCheckStateMilliseconds() const { return FReCheckStateMilliseconds; }
  void SetReCheckStateMilliseconds(uint32_t Value) { FReCheckStateMilliseconds = Value; }
  const TNotifyEvent& CheckStateEvent() const { return FCheckStateEvent; }
  void SetCheckStateEvent(TNotifyEvent Value) { FCheckStateEvent = std::move(Value); }
  TMoment WaitBeginTime() const { return FWaitBeginTime; }

  // The loop MsgWaitFor uses; nullptr (the default) means Application() at each wait.
  void SetMessageLoop(TMessageLoop* ALoop) { FLoop = ALoop; }
  // Replaces the clock (tests); an empty function restores the monotonic clock.
  void SetClock(TClockFunc AClock);

 private:
  uint32_t FReCheckStateMilliseconds = 0;
  TNotifyEvent FCheckStateEvent;
  TMoment FWaitBeginTime = 0;
  TMessageLoop* FLoop = nullptr;
  TClockFunc FClock;

  void CheckState();
  TWaitResult SlicedWait(uint32_t Timeout, bool AWithMessages);
};

}  // namespace quarnel
