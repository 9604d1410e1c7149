/*
 * Waits for an event in short slices, so that messages, the time-out and a periodic callback get
 * their turn in between. Both public waits run through SlicedWait and differ only in whether a
 * slice also wakes for messages.
 */
#include "progress/uMsgEvent.h"

#include <cerrno>

namespace quarnel {

namespace {
constexpr uint32_t MaxSlice = 500;
}

TMsgEvent::TMsgEvent() : TMsgEvent(true, false) {}

TMsgEvent::TMsgEvent(bool AManualReset, bool AInitialState)
    : TEvent(AManualReset, AInitialState), FClock(MonotonicNow) {}

void TMsgEvent::SetClock(TClockFunc AClock) { FClock = AClock ? std::move(AClock) : TClockFunc(MonotonicNow); }

void TMsgEvent::CheckState() {
  if (FCheckStateEvent) FCheckStateEvent(this);
}

TWaitResult TMsgEvent::MsgWaitFor(uint32_t Timeout) { return SlicedWait(Timeout, true); }

TWaitResult TMsgEvent::WaitFor2(uint32_t Timeout) { return SlicedWait(Timeout, false); }

TWaitResult TMsgEvent::SlicedWait(uint32_t Timeout, bool AWithMessages) {
  const uint32_t R = FReCheckStateMilliseconds;
  // A re-check period of 200 gives slices of 200 ms; 0 or 2000 gives 500, and for 2000 the
  // callback waits until enough slices have passed.
  const uint32_t Slice = R > 0 && R < MaxSlice ? R : MaxSlice;
  const TMoment Begin = FClock();
  FWaitBeginTime = Begin;
  TMoment LastCheck = Begin;
  TMessageLoop& Loop = FLoop ? *FLoop : Application();
  for (;;) {
    TMsgWaitOutcome Outcome;
    if (AWithMessages) {
      // Cleared so that a failed wait cannot report an errno left by an earlier call.
      errno = 0;
      Outcome = Loop.WaitForEventOrMessage(*this, Slice);
    } else {
      Outcome = TEvent::WaitFor(Slice) == wrSignaled ? mwEvent : mwTimeout;
    }
    switch (Outcome) {
      case mwEvent:
        return wrSignaled;
      case mwMessage:
      case mwTimeout: {
        // Time-out and callback are looked at only when the wait wakes up.
        const TMoment Now = FClock();
        if (Timeout != INFINITE && SpanMilliseconds(Begin, Now) >= Timeout) return wrTimeout;
        if (R > 0 && SpanMilliseconds(LastCheck, Now) >= R) {
          CheckState();
          // Read again after the callback, so its own running time does not count towards the next
          // period.
          LastCheck = FClock();
        }
        if (Outcome == mwMessage) Loop.ProcessOneMessage();
        break;
      }
      case mwAbandoned:
        return wrAbandoned;
      case mwFailed:
        SetLastError(errno);
        return wrError;
      default:
        return wrError;
    }
  }
}

}  // namespace quarnel
