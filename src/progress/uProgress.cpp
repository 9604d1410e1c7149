/*
 * Runs the life of a progress display: start, refresh, break, end and an optional timed restart.
 * The cancel token in FCounters doubles as the run state: it is set while idle, cleared by
 * StartProgress, and set again by Break or EndProgress. FStartTime of 0 means nothing has started,
 * and FEndTime of 0 after a start means the run or the wait for a restart still lasts. A 100 ms
 * timer redraws the controls through UpdateDisplay, and the host's work hangs on the On, Before
 * and After handlers.
 */
#include "progress/uProgress.h"

#include <limits>

namespace quarnel {

namespace {

// Accepts a null control, so callers need not check which ones are assigned, and leaves a control
// alone when it is already as wanted.
void ShowIfNeeded(TControlBase* AControl, bool AVisible) {
  if (AControl && AControl->Visible() != AVisible) AControl->SetVisible(AVisible);
}

UnicodeString TwoDigits(uint64_t V) {
  UnicodeString S = IntToStr(static_cast<int64_t>(V));
  return V < 10 ? u"0" + S : S;
}

}  // namespace

TProgress::TProgress(TMessageLoop& ALoop) : FLoop(ALoop), FClock(MonotonicNow) {
  // Begins as terminated, so the first SetTerminated(false) counts as a change and enables Break.
  FCounters.Cancel().Cancel();
  FTimer = FLoop.CreateTimer();
  FTimer->OnTimer = [this](TObject* Sender) { TimerTick(Sender); };
  FTimer->SetInterval(100);
  FTimer->SetEnabled(true);
  FRestartTimer = FLoop.CreateTimer();
  FRestartTimer->SetEnabled(false);
  FRestartTimer->OnTimer = [this](TObject* Sender) { RestartTimerTick(Sender); };
}

TProgress::~TProgress() = default;

void TProgress::SetClock(TClockFunc AClock) { FClock = AClock ? std::move(AClock) : TClockFunc(MonotonicNow); }

// Hours are neither padded nor wrapped: 3725 seconds give "1:02:05", and 360000 give "100:00:00".
UnicodeString TProgress::ElapsedTimeText(uint64_t Seconds) {
  return IntToStr(static_cast<int64_t>(Seconds / 3600)) + u":" + TwoDigits(Seconds / 60 % 60) + u":" +
         TwoDigits(Seconds % 60);
}

int64_t TProgress::GetElapsed() const {
  if (FStartTime == 0) return 0;
  const TMoment To = FEndTime != 0 ? FEndTime : Now();
  return static_cast<int64_t>(SpanMilliseconds(FStartTime, To) / 1000);
}

int64_t TProgress::GetPercent() const {
  // 128-bit so that neither the span nor the product can overflow at the ends of the range.
  const __int128 Span = static_cast<__int128>(FMax) - FMin;
  // An empty or reversed range gives 0 and avoids dividing by zero.
  if (Span <= 0) return 0;
  // Not limited to 0..100: with Min 100 and Max 300, position 150 gives 25 and position 400 gives
  // 150.
  const __int128 P = (static_cast<__int128>(Position()) - FMin) * 100 / Span;
  if (P > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (P < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(P);
}

UnicodeString TProgress::PercentText() const { return IntToStr(GetPercent()) + u" %"; }

void TProgress::SetMin(int64_t Value) {
  // Moves a position that would fall below the new minimum up to it.
  if (Position() < Value) SetPosition(Value);
  FMin = Value;
}

void TProgress::SetMax(int64_t Value) {
  if (Position() > Value) SetPosition(Value);
  FMax = Value;
}

void TProgress::SetFlags(TProgressFlags Value) {
  FFlags = Value;
  FPBHidden = Value.Contains(pfPBHidden);
  FBBHidden = Value.Contains(pfBBHidden);
  FSBHide = Value.Contains(pfSBHide);
  ShowControls(false);
}

void TProgress::SetProgressBar(TProgressBarControl* Value) {
  FProgressBar = Value;
  if (Value) {
    // The bar works in percent, whatever FMin and FMax are, because UpdateDisplay hands it the
    // result of GetPercent.
    Value->SetMin(0);
    Value->SetPosition(0);
    Value->SetMax(100);
  }
  ShowControls(false);
}

void TProgress::SetProgressLabel(TLabelControl* Value) {
  FProgressLabel = Value;
  if (Value) Value->SetCaption(PercentText());
  ShowControls(false);
}

void TProgress::SetElapsedLabel(TLabelControl* Value) {
  FElapsedLabel = Value;
  ShowControls(false);
}

void TProgress::SetElapsedTitleLabel(TLabelControl* Value) {
  FElapsedTitleLabel = Value;
  ShowControls(false);
}

void TProgress::SetProcessedLabel(TLabelControl* Value) {
  FProcessedLabel = Value;
  ShowControls(false);
}

void TProgress::SetProcessedTitleLabel(TLabelControl* Value) {
  FProcessedTitleLabel = Value;
  ShowControls(false);
}

void TProgress::SetStatusLabel(TLabelControl* Value) {
  FStatusLabel = Value;
  if (Value) Value->SetCaption(FStatus);
  ShowControls(false);
}

void TProgress::SetBreakButton(TButtonControl* Value) {
  FBreakButton = Value;
  if (Value) {
    Value->OnClick = [this](TObject* Sender) { BreakClick(Sender); };
    Value->SetEnabled(false);
  }
  ShowControls(false);
}

void TProgress::SetStartButton(TButtonControl* Value) {
  FStartButton = Value;
  if (Value) Value->OnClick = [this](TObject* Sender) { StartClick(Sender); };
  ShowControls(false);
}

void TProgress::SetCloseButton(TButtonControl* Value) {
  FCloseButton = Value;
  if (Value) Value->OnClick = [this](TObject* Sender) { CloseClick(Sender); };
  ShowControls(false);
}

void TProgress::SetTerminated(bool Value) {
  // After a Break the token is already set, so the call from EndProgress skips this block and goes
  // straight to the Start and Close buttons.
  if (Value != Terminated()) {
    if (Value)
      FCounters.Cancel().Cancel();
    else
      FCounters.Cancel().Reset();
    if (FBreakButton) {
      // With a restart coming, Break stays usable so that the restart can be cancelled.
      if (!Value)
        FBreakButton->SetEnabled(true);
      else if (FRestartSeconds <= 0)
        FBreakButton->SetEnabled(false);
    }
    if (Value && FEndTime == 0) {
      // Broken, not ended: Start and Close keep their state until EndProgress.
      DoTerminate();
      return;
    }
  }
  // Start stays disabled while a restart is due; Close simply follows Value.
  if (FStartButton) {
    if (!Value)
      FStartButton->SetEnabled(false);
    else if (FRestartSeconds <= 0)
      FStartButton->SetEnabled(true);
  }
  if (FCloseButton) FCloseButton->SetEnabled(Value);
}

void TProgress::StartProgress() {
  bool Allow = true;
  // The handler can refuse the start by clearing Allow, and nothing has been changed by then.
  DoBeforeStart(Allow);
  if (!Allow) return;
  // A start supersedes a pending restart, which would otherwise start a second run on top.
  FRestartTimer->SetEnabled(false);
  ShowControls(true);
  FStartTime = Now();
  FEndTime = 0;
  SetPosition(FMin);
  FStatus.clear();
  SetProcessed(0);
  // The token must be cleared before OnStart: workers started there would otherwise see a
  // cancelled run at once.
  SetTerminated(false);
  UpdateDisplay();
  DoStart();
}

void TProgress::EndProgress() {
  DoStop();
  // With a restart due, FEndTime stays 0 so that the elapsed label goes on counting through the
  // wait.
  if (FRestartSeconds <= 0) FEndTime = Now();
  SetTerminated(true);
  UpdateDisplay();
  ShowControls(false);
  if (FRestartSeconds <= 0) {
    DoAfterStop();
  } else {
    // Counts the elapsed time anew, now for the wait.
    FStartTime = Now();
    FStatus = SWaitingForRestart;
    // Widened before multiplying, as a long wait exceeds 32 bits: 5,000,000 seconds are
    // 5,000,000,000 ms, which is then capped below INFINITE.
    const uint64_t Ms = static_cast<uint64_t>(FRestartSeconds) * 1000;
    FRestartTimer->SetInterval(Ms < INFINITE ? static_cast<uint32_t>(Ms) : INFINITE - 1);
    FRestartTimer->SetEnabled(true);
  }
}

void TProgress::Refresh() {
  UpdateDisplay();
  // Stamping the time here makes the timer count its next update period from this redraw.
  FUpTime = Now();
}

void TProgress::TimerTick(TObject*) {
  // An FUpTime of 0 means nothing was drawn yet, so the first tick draws. Ticks come every 100 ms,
  // so a period of 250 means a redraw at about every third one.
  if (FUpTime != 0 && FUpdatePeriod > 0 && SpanMilliseconds(FUpTime, Now()) < static_cast<uint64_t>(FUpdatePeriod))
    return;
  UpdateDisplay();
  FUpTime = Now();
}

void TProgress::RestartTimerTick(TObject*) {
  // Switched off first, so that each wait fires once; EndProgress arms it again.
  FRestartTimer->SetEnabled(false);
  if (FRestartSeconds > 0) StartProgress();
}

void TProgress::BreakClick(TObject*) {
  // Cleared before anything else, so that no later EndProgress or restart tick starts another run;
  // it stays 0 until it is set again.
  FRestartSeconds = 0;
  DoBreakClicked();
  const bool RestartWasPending = FRestartTimer->Enabled();
  if (RestartWasPending) {
    FRestartTimer->SetEnabled(false);
    FEndTime = 0;
    FStatus = SStopped;
  } else if (Terminated()) {
    // Already cancelled and no restart to call off, so there is nothing left to stop.
    return;
  }
  // Sets the token directly and leaves Start and Close alone; for a live run they change when
  // EndProgress is called.
  FCounters.Cancel().Cancel();
  if (FBreakButton) FBreakButton->SetEnabled(false);
  if (FEndTime == 0) DoTerminate();
  if (RestartWasPending) {
    // No worker and no EndProgress will follow: end here, so that the elapsed time stops
    // and Start works again.
    FEndTime = Now();
    if (FStartButton) FStartButton->SetEnabled(true);
  }
}

void TProgress::StartClick(TObject*) { StartProgress(); }

void TProgress::CloseClick(TObject*) { FLoop.CloseMainWindow(); }

void TProgress::DoBeforeStart(bool& Allow) {
  if (BeforeStart) BeforeStart(this, Allow);
}

void TProgress::DoStart() {
  if (OnStart) OnStart(this);
}

void TProgress::DoStop() {
  if (OnStop) OnStop(this);
}

void TProgress::DoAfterStop() {
  if (AfterStop) AfterStop(this);
}

void TProgress::DoTerminate() {
  if (OnTerminate) OnTerminate(this);
}

void TProgress::DoBreakClicked() {
  if (OnBreakClicked) OnBreakClicked(this);
}

// Pumps messages before it returns, so a button click or timer tick may be handled inside this
// call. Callers must not assume that the run state is the same afterwards.
void TProgress::UpdateDisplay() {
  // Read once, so that the bar and the label agree even while workers add rows.
  const int64_t P = GetPercent();
  if (FProgressBar) FProgressBar->SetPosition(P);
  if (FStatusLabel) FStatusLabel->SetCaption(FStatus);
  if (FProgressLabel) FProgressLabel->SetCaption(IntToStr(P) + u" %");
  if (FProcessedLabel) FProcessedLabel->SetCaption(IntToStr(Processed()));
  // Only while a run (or a wait for restart) lasts: the end leaves the last value shown.
  if (FStartTime != 0 && FEndTime == 0 && FElapsedLabel)
    FElapsedLabel->SetCaption(ElapsedTimeText(SpanMilliseconds(FStartTime, Now()) / 1000));
  // Comes after the captions are set, so a handler can replace them with its own.
  if (OnDisplay) OnDisplay(this);
  // Lets a Break click through even when the refresh comes from a long loop of this thread.
  FLoop.ProcessMessages();
}

// AShow is true for a run and false for the idle state. Only controls whose flag is set are
// touched, and Start goes the opposite way to the others: hidden during a run, shown when idle.
void TProgress::ShowControls(bool AShow) {
  TControlBase* const Panel[] = {FProgressBar,         FProgressLabel,  FElapsedLabel, FElapsedTitleLabel,
                                 FProcessedLabel,      FProcessedTitleLabel, FStatusLabel};
  if (AShow) {
    if (FPBHidden)
      for (TControlBase* C : Panel) ShowIfNeeded(C, true);
    if (FBBHidden) ShowIfNeeded(FBreakButton, true);
    if (FSBHide) ShowIfNeeded(FStartButton, false);
  } else {
    if (FSBHide) ShowIfNeeded(FStartButton, true);
    if (FPBHidden)
      for (TControlBase* C : Panel) ShowIfNeeded(C, false);
    if (FBBHidden) ShowIfNeeded(FBreakButton, false);
  }
}

}  // namespace quarnel
