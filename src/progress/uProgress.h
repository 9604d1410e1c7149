// Counts and times one long run and shows it in controls that a window lends: the host's side of
// the run's counters and cancel token (RunCounters.h), which are all a worker sees. Everything
// that touches controls runs on the window thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include "platform/Classes.h"
#include "platform/Clock.h"
#include "platform/Controls.h"
#include "progress/RunCounters.h"

namespace quarnel {

enum TProgressFlag : uint8_t {
  pfPBHidden,  // progress bar and labels shown only during a run
  pfBBHidden,  // Break button shown only during a run
  pfSBHide,    // Start button hidden during a run
};

// A set of TProgressFlag.
class TProgressFlags {
 public:
  constexpr TProgressFlags() = default;
  constexpr TProgressFlags(std::initializer_list<TProgressFlag> AFlags) {
    for (TProgressFlag F : AFlags) FBits |= Bit(F);
  }
  constexpr bool Contains(TProgressFlag F) const { return (FBits & Bit(F)) != 0; }
  constexpr bool operator==(const TProgressFlags&) const = default;

 private:
  uint8_t FBits = 0;
  static constexpr uint8_t Bit(TProgressFlag F) { return static_cast<uint8_t>(1u << F); }
};

using TBeforeStartEvent = std::function<void(TObject* Sender, bool& Allow)>;

inline constexpr char16_t SWaitingForRestart[] = u"Waiting for restart...";
inline constexpr char16_t SStopped[] = u"Stopped.";

class TProgress : public TObject {
 public:
  // Timers come from ALoop, which also processes messages during refreshes and closes the
  // main window; it must outlive the tracker.
  explicit TProgress(TMessageLoop& ALoop = Application());
  // Frees the restart timer, then the display timer. Bound controls are the window's.
  ~TProgress() override;
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  void StartProgress();
  void EndProgress();
  // Shows the counters now instead of at the next refresh (the end of a run: the final count).
  void Refresh();
  // What the workers get: the counters and the cancel token, nothing of the display.
  TRunCounters& Counters() { return FCounters; }
  // No clamping, no display: the counters' adds.
  void IncProgress(int64_t AInc) { FCounters.AddPosition(AInc); }
  void IncProcessed(int64_t AInc) { FCounters.AddProcessed(AInc); }

  TMoment StartTime() const { return FStartTime; }
  TMoment EndTime() const { return FEndTime; }
  // Whole seconds from StartTime to EndTime, or to now while EndTime is 0; 0 if never started.
  int64_t GetElapsed() const;
  int64_t Elapsed() const { return GetElapsed(); }

  int64_t UpdatePeriod() const { return FUpdatePeriod; }
  void SetUpdatePeriod(int64_t Value) { FUpdatePeriod = Value; }
  int32_t RestartSeconds() const { return FRestartSeconds; }
  void SetRestartSeconds(int32_t Value) { FRestartSeconds = Value; }
  int64_t Min() const { return FMin; }
  void SetMin(int64_t Value);
  int64_t Max() const { return FMax; }
  void SetMax(int64_t Value);
  int64_t Position() const { return FCounters.Position(); }
  void SetPosition(int64_t Value) { FCounters.SetPosition(Value); }
  int64_t Processed() const { return FCounters.Processed(); }
  void SetProcessed(int64_t Value) { FCounters.SetProcessed(Value); }
  const UnicodeString& GetStatus() const { return FStatus; }
  const UnicodeString& Status() const { return FStatus; }
  void SetStatus(const UnicodeString& Value) { FStatus = Value; }
  bool Terminated() const { return FCounters.Cancelled(); }
  void SetTerminated(bool Value);
  TProgressFlags Flags() const { return FFlags; }
  void SetFlags(TProgressFlags Value);

  TProgressBarControl* ProgressBar() const { return FProgressBar; }
  void SetProgressBar(TProgressBarControl* Value);
  TLabelControl* ProgressLabel() const { return FProgressLabel; }
  void SetProgressLabel(TLabelControl* Value);
  TLabelControl* ElapsedLabel() const { return FElapsedLabel; }
  void SetElapsedLabel(TLabelControl* Value);
  TLabelControl* ElapsedTitleLabel() const { return FElapsedTitleLabel; }
  void SetElapsedTitleLabel(TLabelControl* Value);
  TLabelControl* ProcessedLabel() const { return FProcessedLabel; }
  void SetProcessedLabel(TLabelControl* Value);
  TLabelControl* ProcessedTitleLabel() const { return FProcessedTitleLabel; }
  void SetProcessedTitleLabel(TLabelControl* Value);
  TLabelControl* StatusLabel() const { return FStatusLabel; }
  void SetStatusLabel(TLabelControl* Value);
  TButtonControl* BreakButton() const { return FBreakButton; }
  void SetBreakButton(TButtonControl* Value);
  TButtonControl* StartButton() const { return FStartButton; }
  void SetStartButton(TButtonControl* Value);
  TButtonControl* CloseButton() const { return FCloseButton; }
  void SetCloseButton(TButtonControl* Value);

  TBeforeStartEvent BeforeStart;
  TNotifyEvent AfterStop;
  TNotifyEvent OnStart;
  TNotifyEvent OnStop;
  TNotifyEvent OnTerminate;
  TNotifyEvent OnBreakClicked;
  TNotifyEvent OnDisplay;

  // Replaces the clock (tests); an empty function restores the monotonic clock.
  void SetClock(TClockFunc AClock);

  // H:MM:SS, hours not wrapped at 24.
  static UnicodeString ElapsedTimeText(uint64_t Seconds);

 protected:
  virtual void TimerTick(TObject* Sender);
  virtual void RestartTimerTick(TObject* Sender);
  virtual void BreakClick(TObject* Sender);
  virtual void StartClick(TObject* Sender);
  virtual void CloseClick(TObject* Sender);
  virtual void DoBeforeStart(bool& Allow);
  virtual void DoStart();
  virtual void DoStop();
  virtual void DoAfterStop();
  virtual void DoTerminate();
  virtual void DoBreakClicked();
  virtual void UpdateDisplay();
  virtual void ShowControls(bool AShow);

  TTimerControl& Timer() { return *FTimer; }
  TTimerControl& RestartTimer() { return *FRestartTimer; }

 private:
  TMessageLoop& FLoop;
  TClockFunc FClock;
  // Declared in this order so that the restart timer is freed first.
  std::unique_ptr<TTimerControl> FTimer;
  std::unique_ptr<TTimerControl> FRestartTimer;
  TProgressBarControl* FProgressBar = nullptr;
  TLabelControl* FProgressLabel = nullptr;
  TLabelControl* FElapsedLabel = nullptr;
  TLabelControl* FElapsedTitleLabel = nullptr;
  TLabelControl* FProcessedLabel = nullptr;
  TLabelControl* FProcessedTitleLabel = nullptr;
  TLabelControl* FStatusLabel = nullptr;
  TButtonControl* FBreakButton = nullptr;
  TButtonControl* FStartButton = nullptr;
  TButtonControl* FCloseButton = nullptr;
  TProgressFlags FFlags;
  bool FPBHidden = false;
  bool FBBHidden = false;
  bool FSBHide = false;
  TMoment FStartTime = 0;
  TMoment FEndTime = 0;
  int64_t FUpdatePeriod = 500;
  TMoment FUpTime = 0;
  int64_t FMin = 0;
  int64_t FMax = 100;
  UnicodeString FStatus;
  // Cancelled while no run lasts.
  TRunCounters FCounters;
  int32_t FRestartSeconds = 0;

  TMoment Now() const { return FClock(); }
  int64_t GetPercent() const;
  UnicodeString PercentText() const;
};

}  // namespace quarnel
