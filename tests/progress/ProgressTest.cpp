/*
 * Drives the progress tracker with fake controls that log their calls, a fake loop and a clock
 * that moves when a test adds to Now. A start resets the counters and shows the controls, timer
 * ticks or direct refreshes update captions and let queued messages through, and an end makes a
 * last refresh and hides things again or arms a restart. Many tests clear the log, perform one
 * action and compare what was written, so the order of calls counts as much as the values. The
 * final two tests add to the counters from real threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

#include "ProgressFakes.h"
#include "progress/uProgress.h"

using namespace quarnel;
using namespace quarnel::test;

namespace {

// Lets the tests trigger refreshes and the showing and hiding of controls directly. The two timers
// are handed out because the fake ones do not fire: a test ticks them by hand.
class TTestProgress : public TProgress {
 public:
  using TProgress::TProgress;
  using TProgress::ShowControls;
  using TProgress::UpdateDisplay;
  TTimerControl& DisplayTimer() { return Timer(); }
  TTimerControl& RestartTimerControl() { return RestartTimer(); }
};

class ProgressTest : public ::testing::Test {
 protected:
  TLog Log;
  // Not 0, because a StartTime or EndTime of 0 means that there is no such moment yet.
  TMoment Now = 1'000'000;
  TFakeLoop Loop{Log, Now};
  TFakeProgressBar Bar{Log, "bar"};
  TFakeLabel Percent{Log, "percent"};
  TFakeLabel Elapsed{Log, "elapsed"};
  TFakeLabel ElapsedTitle{Log, "elapsedTitle"};
  TFakeLabel Processed{Log, "processed"};
  TFakeLabel ProcessedTitle{Log, "processedTitle"};
  TFakeLabel StatusLbl{Log, "status"};
  TFakeButton Break{Log, "break"};
  TFakeButton Start{Log, "start"};
  TFakeButton Close{Log, "close"};
  // Declared last so that it is destroyed first, while the loop, the controls and the log it uses
  // still exist. Freeing its timers still writes to the log.
  std::unique_ptr<TTestProgress> P;

  void SetUp() override {
    P = std::make_unique<TTestProgress>(Loop);
    P->SetClock([this] { return Now; });
  }

  // The main window's binding.
  void BindLikeMainWindow() {
    P->SetProgressBar(&Bar);
    P->SetBreakButton(&Break);
    P->SetElapsedTitleLabel(&ElapsedTitle);
    P->SetElapsedLabel(&Elapsed);
    P->SetProcessedTitleLabel(&ProcessedTitle);
    P->SetProcessedLabel(&Processed);
    // With these flags the bound controls are hidden outside a run. Without flags the tracker
    // leaves visibility alone.
    P->SetFlags({pfPBHidden, pfBBHidden});
    P->SetUpdatePeriod(1000);
  }

  void BindAll() {
    P->SetProgressBar(&Bar);
    P->SetProgressLabel(&Percent);
    P->SetElapsedLabel(&Elapsed);
    P->SetElapsedTitleLabel(&ElapsedTitle);
    P->SetProcessedLabel(&Processed);
    P->SetProcessedTitleLabel(&ProcessedTitle);
    P->SetStatusLabel(&StatusLbl);
    P->SetBreakButton(&Break);
    P->SetStartButton(&Start);
    P->SetCloseButton(&Close);
  }

  void RecordEvents() {
    // Leaves the bool parameter untouched, so the start is allowed; setting it to false refuses
    // the run.
    P->BeforeStart = [this](TObject* S, bool&) {
      EXPECT_EQ(S, P.get());
      Log.push_back("BeforeStart");
    };
    P->OnStart = [this](TObject*) { Log.push_back("OnStart"); };
    P->OnStop = [this](TObject*) { Log.push_back("OnStop"); };
    P->AfterStop = [this](TObject*) { Log.push_back("AfterStop"); };
    P->OnTerminate = [this](TObject*) { Log.push_back("OnTerminate"); };
    P->OnBreakClicked = [this](TObject*) { Log.push_back("OnBreakClicked"); };
    P->OnDisplay = [this](TObject*) { Log.push_back("OnDisplay"); };
  }

  // Only the entries that name an event.
  TLog Events() const {
    // Control entries share the log but begin with lower-case names, so the prefix "On" and two
    // full names are enough to pick out the events.
    TLog E;
    for (const auto& L : Log)
      if (L.rfind("On", 0) == 0 || L == "BeforeStart" || L == "AfterStop") E.push_back(L);
    return E;
  }
};

}  // namespace

TEST_F(ProgressTest, CreatesItsTimersAndFreesRestartTimerFirst) {
  // The display timer is created first and has index 0; the restart timer has index 1 and stays
  // disabled until a restart is pending.
  ASSERT_EQ(Loop.Timers.size(), 2u);
  EXPECT_EQ(Loop.Timers[0]->Interval(), 100u);
  EXPECT_TRUE(Loop.Timers[0]->Enabled());
  EXPECT_FALSE(Loop.Timers[1]->Enabled());
  // A tracker without a run counts as terminated, so a worker that tests the flag stops at once.
  EXPECT_TRUE(P->Terminated());
  EXPECT_EQ(P->UpdatePeriod(), 500);
  EXPECT_EQ(P->Max(), 100);
  EXPECT_EQ(P->GetElapsed(), 0);
  Log.clear();
  P.reset();
  EXPECT_EQ(Log, (TLog{"timer1 freed", "timer0 freed"}));
}

TEST_F(ProgressTest, PercentageIsTruncatedUnclampedAndZeroWithoutSpan) {
  // The text is (Position - Min) * 100 / (Max - Min), cut toward zero: 2 of 3 gives 66 and -2 of 3
  // gives -66. A span of zero or less gives 0. From Lo to Hi the span does not fit into int64_t,
  // yet position 0 must still give 50. With span 1 and position Hi the product is too large, and
  // the result stops at the int64_t maximum.
  constexpr int64_t Lo = std::numeric_limits<int64_t>::min(), Hi = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t Min, Max, Position;
    const char* Text;
  } Cases[] = {
      {0, 0, 0, "0 %"},    {0, 3, 2, "66 %"},     {0, 10, 25, "250 %"}, {10, 20, 15, "50 %"},
      {5, 5, 9, "0 %"},    {10, 0, 5, "0 %"},     {0, 100, -5, "-5 %"}, {0, 3, -2, "-66 %"},
      {Lo, Hi, 0, "50 %"}, {0, 1, Hi, "9223372036854775807 %"},
  };
  P->SetProgressLabel(&Percent);
  P->SetProgressBar(&Bar);
  for (const auto& C : Cases) {
    // Widens the range before the case's own limits are set, so that the previous case has no
    // influence. The position comes last because SetMin and SetMax would pull it into the range,
    // whereas SetPosition takes 25 in a range of 0 to 10 as it is.
    P->SetMax(Hi);
    P->SetMin(Lo);
    P->SetMin(C.Min);
    P->SetMax(C.Max);
    P->SetPosition(C.Position);
    P->UpdateDisplay();
    EXPECT_EQ(Narrow(Percent.Caption()), C.Text) << C.Min << ".." << C.Max << " @" << C.Position;
    // The bar receives the same percentage as the label, not the raw position.
    EXPECT_EQ(std::to_string(Bar.Position()) + " %", C.Text);
  }
}

TEST_F(ProgressTest, SetMinAndSetMaxPullThePositionIn) {
  P->SetPosition(25);
  P->SetMax(10);
  EXPECT_EQ(P->Position(), 10);
  P->SetPosition(2);
  P->SetMin(5);
  EXPECT_EQ(P->Position(), 5);
  P->SetMax(50);
  P->SetMin(0);
  // Widening the range leaves the position where the last narrowing put it.
  EXPECT_EQ(P->Position(), 5);
  EXPECT_EQ(P->Min(), 0);
  EXPECT_EQ(P->Max(), 50);
  // Neither IncProgress nor IncProcessed clamps or refreshes anything.
  Log.clear();
  P->IncProgress(100);
  P->IncProcessed(-3);
  // 5 + 100 gives 105 although Max is 50, and the processed count may go below zero.
  EXPECT_EQ(P->Position(), 105);
  EXPECT_EQ(P->Processed(), -3);
  EXPECT_TRUE(Log.empty());
}

TEST(ProgressElapsedText, HoursAreNotWrapped) {
  struct Case {
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. 90000 seconds give 25 hours instead of
    // starting a new day.
    uint64_t Seconds;
    const char16_t* Text;
  } Cases[] = {{0, u"0:00:00"},      {5, u"0:00:05"},        {59, u"0:00:59"},
               {60, u"0:01:00"},     {3599, u"0:59:59"},     {3725, u"1:02:05"},
               {90000, u"25:00:00"}, {360000, u"100:00:00"}, {360000 + 61, u"100:01:01"}};
  for (const auto& C : Cases) EXPECT_EQ(TProgress::ElapsedTimeText(C.Seconds), C.Text) << C.Seconds;
}

TEST_F(ProgressTest, MainWindowBindingHidesShowsAndHidesAgain) {
  BindLikeMainWindow();
  // Binding sets the bar's range to 100, since it is fed percentages.
  EXPECT_EQ(Bar.Max(), 100);
  EXPECT_FALSE(Break.Enabled());
  EXPECT_TRUE(static_cast<bool>(Break.OnClick));
  for (TControlBase* C : std::initializer_list<TControlBase*>{&Bar, &Break, &Elapsed, &ElapsedTitle, &Processed,
                                                                &ProcessedTitle})
    EXPECT_FALSE(C->Visible());

  Log.clear();
  P->SetMin(0);
  P->SetMax(3);
  P->StartProgress();
  // Compares the first six entries; what follows comes from enabling Break and the first refresh.
  // The copy needs at least six entries in the log.
  const TLog AtStart(Log.begin(), Log.begin() + 6);
  EXPECT_EQ(AtStart, (TLog{"bar shown", "elapsed shown", "elapsedTitle shown", "processed shown",
                           "processedTitle shown", "break shown"}));
  EXPECT_TRUE(Break.Enabled());
  EXPECT_FALSE(P->Terminated());
  EXPECT_EQ(Narrow(Elapsed.Caption()), "0:00:00");

  P->IncProcessed(3);
  P->IncProgress(3);
  Now += 400;  // a run shorter than a second
  Log.clear();
  P->EndProgress();
  // The last refresh comes although just 400 of the 1000 ms update period have passed. Break is
  // disabled before it, and the controls are hidden after the final values have been written.
  EXPECT_EQ(Log, (TLog{"break disabled", "bar=100", "processed=3", "bar hidden", "elapsed hidden",
                       "elapsedTitle hidden", "processed hidden", "processedTitle hidden", "break hidden"}));
  EXPECT_EQ(Narrow(Elapsed.Caption()), "0:00:00");  // the end does not touch it
  EXPECT_EQ(Narrow(Processed.Caption()), "3");
  EXPECT_EQ(P->Position(), 3);
}

TEST_F(ProgressTest, ShowControlsOrderAndOnlyChangesWhatDiffers) {
  BindAll();
  Log.clear();
  P->SetFlags({pfPBHidden, pfBBHidden, pfSBHide});
  // Setting the flags takes effect at once, in the state that fits an idle tracker. Start is
  // already visible and gets no call, which the log would have shown.
  EXPECT_EQ(Log, (TLog{"bar hidden", "percent hidden", "elapsed hidden", "elapsedTitle hidden", "processed hidden",
                       "processedTitle hidden", "status hidden", "break hidden"}));  // Start already shown
  Log.clear();
  P->ShowControls(true);
  // pfSBHide works the other way round from the other two flags: Start is hidden during a run and
  // visible outside it.
  EXPECT_EQ(Log, (TLog{"bar shown", "percent shown", "elapsed shown", "elapsedTitle shown", "processed shown",
                       "processedTitle shown", "status shown", "break shown", "start hidden"}));
  Log.clear();
  P->ShowControls(true);
  // Nothing differs from the wanted state, so no control is called at all.
  EXPECT_TRUE(Log.empty());
  P->ShowControls(false);
  EXPECT_EQ(Log, (TLog{"start shown", "bar hidden", "percent hidden", "elapsed hidden", "elapsedTitle hidden",
                       "processed hidden", "processedTitle hidden", "status hidden", "break hidden"}));
  // Without flags nothing is ever shown or hidden.
  P->SetFlags({});
  Log.clear();
  P->ShowControls(true);
  P->ShowControls(false);
  EXPECT_TRUE(Log.empty());
}

TEST_F(ProgressTest, EventOrderOfANormalAndABrokenRun) {
  BindAll();
  RecordEvents();
  P->StartProgress();
  P->EndProgress();
  // The first refresh precedes OnStart, and the last one lies between OnStop and AfterStop. An
  // AfterStop handler therefore finds the final values displayed.
  EXPECT_EQ(Events(), (TLog{"BeforeStart", "OnDisplay", "OnStart", "OnStop", "OnDisplay", "AfterStop"}));
  EXPECT_TRUE(Start.Enabled());
  EXPECT_TRUE(Close.Enabled());

  Log.clear();
  P->StartProgress();
  EXPECT_FALSE(Start.Enabled());
  EXPECT_FALSE(Close.Enabled());
  Break.Click();
  // Break just raises the flag. The run is over when EndProgress is called, and until then Start
  // and Close stay disabled.
  EXPECT_TRUE(P->Terminated());  // the worker's signal to stop
  EXPECT_FALSE(Break.Enabled());
  EXPECT_FALSE(Start.Enabled());  // Start and Close wait for the end of the run
  EXPECT_FALSE(Close.Enabled());
  Break.Click();  // a second click does nothing, even if it came through
  P->EndProgress();
  // The second click adds one more OnBreakClicked, but OnTerminate is raised once per break and
  // EndProgress does not repeat it.
  EXPECT_EQ(Events(), (TLog{"BeforeStart", "OnDisplay", "OnStart", "OnBreakClicked", "OnTerminate", "OnBreakClicked",
                            "OnStop", "OnDisplay", "AfterStop"}));
  EXPECT_TRUE(Start.Enabled());
  EXPECT_TRUE(Close.Enabled());
  EXPECT_NE(P->EndTime(), 0);
}

TEST_F(ProgressTest, SetTerminatedWhileRunningBreaksWithoutEnding) {
  BindAll();
  RecordEvents();
  P->StartProgress();
  Log.clear();
  P->SetTerminated(true);
  // Setting the flag from code raises OnTerminate like a click does, but not OnBreakClicked.
  EXPECT_EQ(Events(), (TLog{"OnTerminate"}));
  EXPECT_EQ(P->EndTime(), 0);
  EXPECT_FALSE(Start.Enabled());
  Log.clear();
  P->EndProgress();
  EXPECT_EQ(Events(), (TLog{"OnStop", "OnDisplay", "AfterStop"}));  // no second OnTerminate
  EXPECT_TRUE(Start.Enabled());
}

TEST_F(ProgressTest, RefusedStartChangesNothing) {
  BindAll();
  P->SetFlags({pfPBHidden, pfBBHidden, pfSBHide});
  P->SetPosition(7);
  P->SetProcessed(9);
  P->SetStatus(u"idle");
  P->BeforeStart = [](TObject*, bool& Allow) { Allow = false; };
  int Starts = 0;
  P->OnStart = [&](TObject*) { ++Starts; };
  Log.clear();
  P->StartProgress();
  // An empty log shows that a refused start does not touch a control, not even to hide or disable
  // it. The loop count of 0 below shows that no refresh ran.
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(Starts, 0);
  EXPECT_EQ(P->Position(), 7);
  EXPECT_EQ(P->Processed(), 9);
  EXPECT_EQ(P->Status(), u"idle");
  EXPECT_EQ(P->StartTime(), 0);
  EXPECT_TRUE(P->Terminated());
  EXPECT_EQ(Loop.ProcessMessagesCalls, 0);
}

TEST_F(ProgressTest, StartResetsCountersAndStartMoment) {
  BindAll();
  // A run begins at Min, so after the second start the position is 4 and not 0, while the
  // processed count does go back to 0.
  P->SetMin(4);
  P->StartProgress();
  P->IncProgress(10);
  P->IncProcessed(10);
  P->SetStatus(u"busy");
  Now += 5000;
  P->EndProgress();
  EXPECT_EQ(P->GetElapsed(), 5);
  Now += 7000;
  // The end moment is fixed at 5000 ms, so the 7000 ms that follow do not count.
  EXPECT_EQ(P->GetElapsed(), 5);  // measured to the end
  P->StartProgress();
  EXPECT_EQ(P->Position(), 4);
  EXPECT_EQ(P->Processed(), 0);
  EXPECT_EQ(P->Status(), u"");
  EXPECT_EQ(P->StartTime(), Now);
  EXPECT_EQ(P->EndTime(), 0);
  Now += 2500;
  // 2500 ms are cut to 2 whole seconds.
  EXPECT_EQ(P->GetElapsed(), 2);  // measured to now while running
}

TEST_F(ProgressTest, TimerRefreshesAtMostOncePerUpdatePeriod) {
  P->SetProcessedLabel(&Processed);
  P->SetElapsedLabel(&Elapsed);
  int Displays = 0;
  P->OnDisplay = [&](TObject*) { ++Displays; };
  TTimerControl& Timer = P->DisplayTimer();

  P->SetUpdatePeriod(1000);
  Timer.Tick();  // the first tick always refreshes
  EXPECT_EQ(Displays, 1);
  for (int I = 0; I < 9; ++I) {
    Now += 100;
    Timer.Tick();
  }
  // Nine ticks of 100 ms make 900, still short of the period of 1000. The tenth reaches it and
  // refreshes.
  EXPECT_EQ(Displays, 1);
  Now += 100;
  Timer.Tick();
  EXPECT_EQ(Displays, 2);
  EXPECT_EQ(Loop.ProcessMessagesCalls, 2);  // every refresh lets messages through

  P->SetUpdatePeriod(0);
  for (int I = 0; I < 5; ++I) {
    Now += 100;
    Timer.Tick();
  }
  // A period of 0 lets every tick refresh: 2 + 5 = 7.
  EXPECT_EQ(Displays, 7);

  // While a run lasts the elapsed label follows the clock; after it, it stays at the last refresh.
  P->SetUpdatePeriod(1000);
  P->StartProgress();
  Now += 3725 * 1000;
  Timer.Tick();
  EXPECT_EQ(Narrow(Elapsed.Caption()), "1:02:05");
  P->IncProcessed(42);
  Now += 900;
  P->EndProgress();
  // The final refresh writes the processed count but leaves the elapsed label alone, so 1:02:05
  // stays although 900 ms more have passed.
  EXPECT_EQ(Narrow(Elapsed.Caption()), "1:02:05");
  EXPECT_EQ(Narrow(Processed.Caption()), "42");
  Now += 90000 * 1000;
  Timer.Tick();
  // An idle tick may refresh other things, but the elapsed label keeps the value from the run even
  // 25 hours later.
  EXPECT_EQ(Narrow(Elapsed.Caption()), "1:02:05");
}

TEST_F(ProgressTest, BreakClickRunsInsideARefreshFromALongLoop) {
  BindLikeMainWindow();
  RecordEvents();
  P->StartProgress();
  Loop.Post([this] { Break.Click(); });  // the user's click, queued
  // A refresh processes queued messages, so a long loop on the window thread can be broken by a
  // click as long as it keeps refreshing.
  P->UpdateDisplay();
  EXPECT_TRUE(P->Terminated());
  // OnTerminate comes last because the refresh raises OnDisplay before it lets the messages
  // through.
  EXPECT_EQ(Events().back(), "OnTerminate");
}

TEST_F(ProgressTest, RestartAfterDelayAndBreakDuringTheWait) {
  BindAll();
  RecordEvents();
  TTimerControl& Restart = P->RestartTimerControl();
  P->SetRestartSeconds(5);
  P->StartProgress();
  Log.clear();
  P->EndProgress();
  // A pending restart turns the end into a pause: OnTerminate is raised even without a break, and
  // EndTime stays 0.
  EXPECT_EQ(Events(), (TLog{"OnStop", "OnTerminate", "OnDisplay"}));  // no AfterStop: not over for good
  EXPECT_TRUE(P->Terminated());
  EXPECT_EQ(P->EndTime(), 0);
  EXPECT_EQ(P->Status(), u"Waiting for restart...");
  EXPECT_TRUE(Restart.Enabled());
  // RestartSeconds is converted to milliseconds for the timer: 5 becomes 5000.
  EXPECT_EQ(Restart.Interval(), 5000u);
  EXPECT_TRUE(Break.Enabled());  // so that the restart can be cancelled
  EXPECT_FALSE(Start.Enabled());

  Log.clear();
  Now += 5000;
  Restart.Tick();
  // The timer must be switched off by its own tick, or it would start a further run 5 seconds into
  // this one.
  EXPECT_FALSE(Restart.Enabled());
  EXPECT_EQ(Events(), (TLog{"BeforeStart", "OnDisplay", "OnStart"}));
  EXPECT_FALSE(P->Terminated());

  P->EndProgress();
  ASSERT_TRUE(Restart.Enabled());
  Log.clear();
  Break.Click();
  EXPECT_EQ(Events(), (TLog{"OnBreakClicked", "OnTerminate"}));
  EXPECT_FALSE(Restart.Enabled());
  // Cancelling also clears the restart delay, so a later run ends for good unless the delay is set
  // again.
  EXPECT_EQ(P->RestartSeconds(), 0);
  EXPECT_EQ(P->Status(), u"Stopped.");
  EXPECT_FALSE(Break.Enabled());
  EXPECT_TRUE(Start.Enabled());  // nothing else would ever enable it again
  P->UpdateDisplay();
  EXPECT_EQ(Narrow(StatusLbl.Caption()), "Stopped.");
  Log.clear();
  Break.Click();
  // Nothing is running or waiting now, so the click is reported but raises no OnTerminate.
  EXPECT_EQ(Events(), (TLog{"OnBreakClicked"}));
}

TEST_F(ProgressTest, StartAndCloseButtons) {
  BindAll();
  RecordEvents();
  Start.Click();
  EXPECT_FALSE(P->Terminated());
  // The button takes the same path as a direct StartProgress, with the same events in the same
  // order.
  EXPECT_EQ(Events(), (TLog{"BeforeStart", "OnDisplay", "OnStart"}));
  P->EndProgress();
  Log.clear();
  Close.Click();
  // Close asks the loop to close the main window and touches neither the run nor the controls.
  EXPECT_EQ(Log, (TLog{"close main window"}));
}

TEST_F(ProgressTest, WorkerCountsWhileTheWindowThreadRefreshes) {
  BindLikeMainWindow();
  P->SetMax(200000);
  P->StartProgress();
  // The worker adds to the counters and reads the flag, while the controls are updated from the
  // test thread through the ticks below.
  std::thread Worker([this] {
    for (int I = 0; I < 200000 && !P->Terminated(); ++I) {
      P->IncProcessed(1);
      P->IncProgress(1);
    }
  });
  for (int I = 0; I < 50; ++I) {
    Now += 100;
    P->DisplayTimer().Tick();
  }
  // The join must come before EndProgress: ending the run would set Terminated and could stop the
  // worker early, and the last refresh has to see the full count of 200000.
  Worker.join();
  P->EndProgress();
  EXPECT_EQ(P->Position(), 200000);
  EXPECT_EQ(Narrow(Processed.Caption()), "200000");
  EXPECT_EQ(Bar.Position(), 100);
}

// The counters are safe by themselves: workers that write blocks at once lose no count.
TEST(ProgressCounters, AddsFromSeveralThreadsAreAllCounted) {
  TProgress P;
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&P] {
      for (int I = 0; I < 200000; ++I) {
        P.IncProcessed(1);
        P.IncProgress(2);
      }
    });
  for (std::thread& T : Threads) T.join();
  // 4 threads * 200000 rounds * 1 gives 800000, and steps of 2 give 1600000. An addition lost
  // between two threads would make a total smaller.
  EXPECT_EQ(P.Processed(), 800000);
  EXPECT_EQ(P.Position(), 1600000);
}
