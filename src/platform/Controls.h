// Small abstract controls and the application's message loop. The progress tracker and the
// wait event drive these; the window program implements them over its toolkit's widgets, the
// command-line program over the terminal (see ConsoleMessageLoop.h for a toolkit-free loop).
//
// Threads: every call here is made on the loop's own thread (the window thread), except
// TMessageLoop::Post, which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Classes.h"
#include "platform/SyncObjs.h"

namespace quarnel {

// Visibility and enabled state of a control.
class TControlBase : public TObject {
 public:
  virtual bool Visible() const = 0;
  virtual void SetVisible(bool Value) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool Value) = 0;
};

class TLabelControl : public TControlBase {
 public:
  virtual UnicodeString Caption() const = 0;
  virtual void SetCaption(const UnicodeString& Value) = 0;
};

// OnClick is plain data that the code using the button assigns (the tracker puts its own
// handler there). An implementation calls Click() when the user clicks the button.
class TButtonControl : public TControlBase {
 public:
  virtual UnicodeString Caption() const = 0;
  virtual void SetCaption(const UnicodeString& Value) = 0;

  // Runs OnClick with this button as the sender, if assigned. Does not look at Enabled: the
  // toolkit delivers no user click to a disabled button, and code may click on purpose.
  virtual void Click() {
    if (OnClick) {
      const TNotifyEvent Handler = OnClick;  // the handler may reassign OnClick
      Handler(this);
    }
  }

  TNotifyEvent OnClick;
};

// Positions are not clamped by the caller: an implementation shows a position outside
// Min..Max as the nearest end.
class TProgressBarControl : public TControlBase {
 public:
  virtual int64_t Min() const = 0;
  virtual void SetMin(int64_t Value) = 0;
  virtual int64_t Max() const = 0;
  virtual void SetMax(int64_t Value) = 0;
  virtual int64_t Position() const = 0;
  virtual void SetPosition(int64_t Value) = 0;
};

// A timer of the loop's thread: while Enabled and Interval > 0, OnTimer runs on that thread
// about every Interval milliseconds, whenever the loop processes messages (a tick is a
// message like any other; ticks do not pile up). Setting Interval or enabling it again
// restarts the count. Interval 0 never ticks. Made by TMessageLoop::CreateTimer.
class TTimerControl : public TObject {
 public:
  virtual uint32_t Interval() const = 0;
  virtual void SetInterval(uint32_t Value) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool Value) = 0;

  // Runs OnTimer with this timer as the sender, if assigned; an implementation calls it at
  // each tick.
  void Tick() {
    if (OnTimer) {
      const TNotifyEvent Handler = OnTimer;  // the handler may free the timer
      Handler(this);
    }
  }

  TNotifyEvent OnTimer;
};

// How TMessageLoop::WaitForEventOrMessage ended.
enum TMsgWaitOutcome : int {
  mwEvent,      // the event is set (an auto-reset event was reset by the wait)
  mwMessage,    // a message is pending (or was dispatched, see below)
  mwTimeout,    // the slice ran out with neither
  mwAbandoned,  // the wait was abandoned
  mwFailed,     // the wait failed; errno holds the system error code
};

// The application object: the message queue of the window thread and the main window.
class TMessageLoop : public TObject {
 public:
  // Queues AMessage to run on the loop's thread. Thread-safe; wakes a waiting loop.
  virtual void Post(std::function<void()> AMessage) = 0;

  // Processes every message pending now (timer ticks, posted messages, input, repaints) and
  // returns; it does not wait for more. May be called from inside a message handler.
  virtual void ProcessMessages() = 0;

  // Takes and dispatches at most one pending message; false when there was none.
  virtual bool ProcessOneMessage() = 0;

  // Sleeps until AEvent is set, a message is pending, or SliceMs milliseconds have passed
  // (SliceMs INFINITE: no limit), whichever comes first, and says which. An event that is
  // already set gives mwEvent at once, before any message is looked at; setting AEvent from
  // any thread ends the sleep at once (see TEventWakeSubscription). Without a
  // message, an event or the end of the slice it never returns early: no polling.
  // Normally this only looks: the messages stay queued for ProcessOneMessage. A toolkit
  // that cannot look at its queue without dispatching may dispatch the arrived messages here
  // and still answer mwMessage; its ProcessOneMessage then finds nothing, which is allowed.
  virtual TMsgWaitOutcome WaitForEventOrMessage(TEvent& AEvent, uint32_t SliceMs) = 0;

  // A new timer of this loop, disabled, Interval 1000 ms. The loop must outlive it.
  virtual std::unique_ptr<TTimerControl> CreateTimer() = 0;

  // Asks the main window, if there is one, to close (as if the user closed it).
  virtual void CloseMainWindow() = 0;
};

// The application's loop, borrowed. Until SetApplication names one, a process-wide
// TConsoleMessageLoop created on first use. SetApplication(nullptr) goes back to that one.
TMessageLoop& Application();
void SetApplication(TMessageLoop* ALoop);

// Plain controls that only hold their state, for programs without a toolkit and for tests.
// Override the setters to show the state somewhere (a terminal, a log).
template <typename TBase>
class TPlainControl : public TBase {
 public:
  bool Visible() const override { return FVisible; }
  void SetVisible(bool Value) override { FVisible = Value; }
  bool Enabled() const override { return FEnabled; }
  void SetEnabled(bool Value) override { FEnabled = Value; }

 private:
  bool FVisible = true;
  bool FEnabled = true;
};

// A label or a button: the caption is all they hold beyond the common state.
template <typename TBase>
class TPlainCaptionControl : public TPlainControl<TBase> {
 public:
  UnicodeString Caption() const override { return FCaption; }
  void SetCaption(const UnicodeString& Value) override { FCaption = Value; }

 private:
  UnicodeString FCaption;
};

class TPlainLabel : public TPlainCaptionControl<TLabelControl> {};

class TPlainButton : public TPlainCaptionControl<TButtonControl> {};

class TPlainProgressBar : public TPlainControl<TProgressBarControl> {
 public:
  int64_t Min() const override { return FMin; }
  void SetMin(int64_t Value) override { FMin = Value; }
  int64_t Max() const override { return FMax; }
  void SetMax(int64_t Value) override { FMax = Value; }
  int64_t Position() const override { return FPosition; }
  void SetPosition(int64_t Value) override { FPosition = Value; }

 private:
  int64_t FMin = 0;
  int64_t FMax = 100;
  int64_t FPosition = 0;
};

}  // namespace quarnel
