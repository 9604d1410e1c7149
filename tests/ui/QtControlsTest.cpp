/*
 * Checks the Qt versions of the message loop and the controls that the rest of the program uses
 * through its own interfaces. The loop tests wait on the window thread while a second thread sets
 * an event or posts a closure, and tell the wait's outcomes apart: event, message or timeout. The
 * control tests wrap real widgets, act on one side and read the other. The last test joins both,
 * with a progress tracker running on the loop and the wrapped widgets.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <thread>

#include "progress/uMsgEvent.h"
#include "progress/uProgress.h"
#include "ui/QtControls.h"

using namespace quarnel;

namespace {

// Waits until the outcome is something other than a message that happened to arrive.
TMsgWaitOutcome WaitPastMessages(TQtMessageLoop& Loop, TEvent& Event, uint32_t SliceMs) {
  // Each retry starts a new slice, so messages that keep coming can stretch the total wait beyond
  // SliceMs.
  TMsgWaitOutcome R;
  while ((R = Loop.WaitForEventOrMessage(Event, SliceMs)) == mwMessage) {
  }
  return R;
}

}  // namespace

TEST(QtMessageLoop, SettingTheEventFromAnotherThreadWakesAnEndlessWait) {
  TQtMessageLoop Loop;
  TEvent Event;
  QApplication::processEvents();
  std::thread Worker([&] {
    // The pause gives the window thread time to be inside its wait, so that the wake is tested and
    // not an event that was already set.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Event.SetEvent();
  });
  // Without the wake this would sleep for ever: there is no slice.
  EXPECT_EQ(WaitPastMessages(Loop, Event, INFINITE), mwEvent);
  // The first wait leaves the event set: nobody sets it again, yet the second endless wait has to
  // return.
  Worker.join();
  EXPECT_EQ(Loop.WaitForEventOrMessage(Event, INFINITE), mwEvent);  // already set: at once
}

TEST(QtMessageLoop, ASliceEndsInATimeOut) {
  TQtMessageLoop Loop;
  TEvent Event;
  EXPECT_EQ(WaitPastMessages(Loop, Event, 20), mwTimeout);
}

TEST(QtMessageLoop, PostedMessagesRunOnTheWindowThreadAndWakeTheWait) {
  TQtMessageLoop Loop;
  // Stays unset, so with no time limit a message is the only valid outcome; any other ends the
  // test.
  TEvent Never;
  std::thread::id RanOn;
  std::atomic<bool> Ran{false};
  std::thread Poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Loop.Post([&] {
      RanOn = std::this_thread::get_id();
      Ran = true;
    });
  });
  while (!Ran) ASSERT_EQ(Loop.WaitForEventOrMessage(Never, INFINITE), mwMessage);
  Poster.join();
  EXPECT_EQ(RanOn, std::this_thread::get_id());
}

TEST(QtMessageLoop, MsgWaitForRunsUnchangedOverTheQtLoop) {
  TQtMessageLoop Loop;
  TMsgEvent Event;
  Event.SetMessageLoop(&Loop);
  // A plain int is enough: the worker only posts the closures, and they run on the window thread.
  int Handled = 0;
  std::thread Worker([&] {
    for (int I = 0; I < 5; ++I) Loop.Post([&] { ++Handled; });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Event.SetEvent();
  });
  TWaitResult R;
  while ((R = Event.MsgWaitFor(1000)) == wrTimeout) Loop.ProcessMessages();
  Worker.join();
  EXPECT_EQ(R, wrSignaled);
  // The wait may report the event while posted closures are still queued, so they are run before
  // counting.
  Loop.ProcessMessages();
  EXPECT_EQ(Handled, 5);

  Event.ResetEvent();
  EXPECT_EQ(Event.MsgWaitFor(100), wrTimeout);
}

TEST(QtControls, TimerTicksOnlyWithAnInterval) {
  TQtMessageLoop Loop;
  std::unique_ptr<TTimerControl> Timer = Loop.CreateTimer();
  EXPECT_FALSE(Timer->Enabled());
  EXPECT_EQ(Timer->Interval(), 1000u);
  int Ticks = 0;
  Timer->OnTimer = [&](TObject*) { ++Ticks; };
  Timer->SetInterval(0);
  Timer->SetEnabled(true);
  QTest::qWait(50);
  EXPECT_EQ(Ticks, 0);
  // The timer is already enabled; giving it an interval is enough to start the ticks.
  Timer->SetInterval(5);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Ticks >= 3; }, 5000));
  Timer->SetEnabled(false);
  const int Stopped = Ticks;
  QTest::qWait(30);
  EXPECT_EQ(Ticks, Stopped);
}

TEST(QtControls, LabelsButtonsAndTheBar) {
  QWidget Window;
  auto* LabelWidget = new QLabel(&Window);
  auto* ButtonWidget = new QPushButton(&Window);
  auto* BarWidget = new QProgressBar(&Window);
  TQtLabel Label(LabelWidget);
  TQtButton Button(ButtonWidget);
  TQtProgressBar Bar(BarWidget);

  Label.SetCaption(u"0:00:00");
  EXPECT_EQ(LabelWidget->text(), "0:00:00");
  Label.SetVisible(false);
  EXPECT_FALSE(Label.Visible());
  Label.SetVisible(true);
  EXPECT_TRUE(Label.Visible());  // its own flag, though its window is hidden

  int Clicks = 0;
  Button.OnClick = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &Button);
    ++Clicks;
  };
  ButtonWidget->click();
  EXPECT_EQ(Clicks, 1);
  Button.SetEnabled(false);
  ButtonWidget->click();  // a disabled widget takes no click
  EXPECT_EQ(Clicks, 1);
  EXPECT_FALSE(Button.Enabled());

  // The widget shows ten-thousandths of the range, rounded down: 2 of 3 is 6666. Positions outside
  // are clamped, an empty range shows 0, and the full int64 range, whose width doesn't fit in an
  // int64, still puts 0 at 5000.
  struct Case {
    int64_t Min, Max, Position;
    int Shown;
  } Cases[] = {
      {0, 3, 2, 6666},  {0, 100, 150, 10000}, {0, 100, -5, 0}, {0, 0, 0, 0},
      {INT64_MIN, INT64_MAX, 0, 5000},
  };
  for (const Case& C : Cases) {
    Bar.SetMin(C.Min);
    Bar.SetMax(C.Max);
    Bar.SetPosition(C.Position);
    EXPECT_EQ(BarWidget->value(), C.Shown) << C.Min << " " << C.Max << " " << C.Position;
    // Only the display is clamped: the control gives back 150 or -5 as set.
    EXPECT_EQ(Bar.Position(), C.Position);
  }

  delete LabelWidget;  // a control whose widget went is inert
  Label.SetCaption(u"x");
  EXPECT_EQ(Label.Caption(), u"");
}

TEST(QtControls, TheProgressTrackerDrivesQtWidgets) {
  TQtMessageLoop Loop;
  QWidget Window;
  auto* BarWidget = new QProgressBar(&Window);
  auto* BreakWidget = new QPushButton(QStringLiteral("Break"), &Window);
  auto* ElapsedWidget = new QLabel(QStringLiteral("0:00:00"), &Window);
  auto* ProcessedWidget = new QLabel(QStringLiteral("0"), &Window);
  TQtProgressBar Bar(BarWidget);
  TQtButton Break(BreakWidget);
  TQtLabel Elapsed(ElapsedWidget), Processed(ProcessedWidget);
  {
    // The inner scope ends the tracker before the loop and the controls it points to.
    TProgress Progress(Loop);
    Progress.SetProgressBar(&Bar);
    Progress.SetBreakButton(&Break);
    Progress.SetElapsedLabel(&Elapsed);
    Progress.SetProcessedLabel(&Processed);
    // These flags hide the bar and the button outside a run: at once here, shown by StartProgress,
    // and the bar hidden again by EndProgress.
    Progress.SetFlags({pfPBHidden, pfBBHidden});
    EXPECT_TRUE(BarWidget->isHidden());
    EXPECT_TRUE(BreakWidget->isHidden());
    Progress.SetMax(10);
    Progress.StartProgress();
    EXPECT_FALSE(BarWidget->isHidden());
    EXPECT_FALSE(BreakWidget->isHidden());
    Progress.IncProcessed(7);
    Progress.IncProgress(7);
    BreakWidget->click();  // the user breaks the run
    EXPECT_TRUE(Progress.Terminated());
    Progress.EndProgress();
    // Read only after EndProgress; the test doesn't require the label to be current during the
    // run.
    EXPECT_EQ(ProcessedWidget->text(), "7");
    EXPECT_TRUE(BarWidget->isHidden());
  }
}
