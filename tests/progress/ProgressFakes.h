// Fake controls and a fake message loop that write what is done to them into one log.
#pragma once

#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Controls.h"

namespace quarnel::test {

using TLog = std::vector<std::string>;

// Turns UTF-16 captions into UTF-8 so that they fit the log and can be compared with plain
// literals.
inline std::string Narrow(const UnicodeString& S) { return Utf16ToUtf8(S); }

// Writes an entry for a call even if the value does not change, then passes it on to the real
// control. A redundant call thus shows up in the log. The log is held by reference and must
// outlive the control.
template <typename TBase>
class TLogged : public TBase {
 public:
  TLogged(TLog& ALog, std::string AName) : FLog(ALog), FName(std::move(AName)) {}
  void SetVisible(bool Value) override {
    FLog.push_back(FName + (Value ? " shown" : " hidden"));
    TBase::SetVisible(Value);
  }
  void SetEnabled(bool Value) override {
    FLog.push_back(FName + (Value ? " enabled" : " disabled"));
    TBase::SetEnabled(Value);
  }

 protected:
  TLog& FLog;
  std::string FName;
};

class TFakeLabel : public TLogged<TPlainLabel> {
 public:
  using TLogged::TLogged;
  void SetCaption(const UnicodeString& Value) override {
    FLog.push_back(FName + "=" + Narrow(Value));
    TPlainLabel::SetCaption(Value);
  }
};

class TFakeButton : public TLogged<TPlainButton> {
 public:
  using TLogged::TLogged;
};

class TFakeProgressBar : public TLogged<TPlainProgressBar> {
 public:
  using TLogged::TLogged;
  void SetPosition(int64_t Value) override {
    FLog.push_back(FName + "=" + std::to_string(Value));
    TPlainProgressBar::SetPosition(Value);
  }
};

// Stores its settings but does not run by itself, so a test has to call Tick to make time-driven
// work happen.
class TFakeTimer : public TTimerControl {
 public:
  TFakeTimer(TLog& ALog, int AIndex) : FLog(ALog), FIndex(AIndex) {}
  // The entry shows in which order timers are freed, so the log must still exist at that point.
  ~TFakeTimer() override { FLog.push_back("timer" + std::to_string(FIndex) + " freed"); }
  uint32_t Interval() const override { return FInterval; }
  void SetInterval(uint32_t Value) override { FInterval = Value; }
  bool Enabled() const override { return FEnabled; }
  void SetEnabled(bool Value) override { FEnabled = Value; }

 private:
  TLog& FLog;
  int FIndex;
  uint32_t FInterval = 1000;
  bool FEnabled = false;
};

// A loop whose waits take no real time: each wait answers the next scripted step and moves
// the fake clock on by the step's span.
class TFakeLoop : public TMessageLoop {
 public:
  struct TStep {
    TMsgWaitOutcome Outcome;
    int64_t Ms;                     // how long the wait "took"
    std::function<void()> Action;  // runs during the wait (sets the event, ...)
  };

  TFakeLoop(TLog& ALog, TMoment& ANow) : FLog(ALog), FNow(ANow) {}

  void Post(std::function<void()> AMessage) override { Queue.push_back(std::move(AMessage)); }
  // Goes on until the queue is empty, including messages posted meanwhile, so a message that keeps
  // reposting itself would not let it return.
  void ProcessMessages() override {
    ++ProcessMessagesCalls;
    while (!Queue.empty()) ProcessOneMessage();
  }
  bool ProcessOneMessage() override {
    // Counts calls that find the queue empty as well.
    ++OneMessageCalls;
    if (Queue.empty()) return false;
    // Taken off the queue before it runs, so the message may post or process others itself.
    auto M = std::move(Queue.front());
    Queue.pop_front();
    M();
    return true;
  }
  TMsgWaitOutcome WaitForEventOrMessage(TEvent& AEvent, uint32_t SliceMs) override {
    Slices.push_back(SliceMs);
    // An event that is already set uses up no scripted step and no time, though the slice has been
    // recorded.
    if (AEvent.TryAcquire()) return mwEvent;
    if (Script.empty()) {  // nothing scripted: the slice passes
      FNow += SliceMs;
      return mwTimeout;
    }
    TStep S = std::move(Script.front());
    Script.pop_front();
    // The clock moves first, so the action sees the moment at which the step ends.
    FNow += S.Ms;
    if (S.Action) S.Action();
    if (S.Outcome == mwFailed) errno = EINTR;
    // An event set by the action ends a mwTimeout step as mwEvent. A mwMessage step keeps its
    // outcome, and the event is found at the next wait.
    if (S.Outcome == mwTimeout && AEvent.TryAcquire()) return mwEvent;
    return S.Outcome;
  }
  std::unique_ptr<TTimerControl> CreateTimer() override {
    auto T = std::make_unique<TFakeTimer>(FLog, static_cast<int>(Timers.size()));
    // The caller owns the timer. This pointer is for the tests and is not valid once the timer has
    // been freed.
    Timers.push_back(T.get());
    return T;
  }
  void CloseMainWindow() override { FLog.push_back("close main window"); }

  std::vector<TFakeTimer*> Timers;
  std::deque<std::function<void()>> Queue;
  std::deque<TStep> Script;
  std::vector<uint32_t> Slices;
  int ProcessMessagesCalls = 0;
  int OneMessageCalls = 0;

 private:
  TLog& FLog;
  TMoment& FNow;
};

}  // namespace quarnel::test
