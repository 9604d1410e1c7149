/*
 * Runs the blocking primitives against real threads and the real clock: an event, a console
 * message loop with its timers, and thread objects that free themselves or are owned by the
 * caller. A helper thread usually sleeps 20 to 30 ms and then sets the event or posts a message
 * while the test thread waits with a far longer limit. Success is read from the wait's result and,
 * where promptness matters, from an elapsed time well below that limit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ConsoleMessageLoop.h"
#include "platform/SyncObjs.h"
#include "platform/Threads.h"

using namespace quarnel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
int64_t MsSince(Clock::time_point T) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - T).count();
}
}  // namespace

TEST(Event, ManualResetStaysSetAutoResetIsConsumed) {
  TEvent Manual(true, true);
  EXPECT_EQ(Manual.WaitFor(0), wrSignaled);
  EXPECT_EQ(Manual.WaitFor(0), wrSignaled);
  Manual.ResetEvent();
  EXPECT_EQ(Manual.WaitFor(10), wrTimeout);

  // With false as first argument the first successful wait takes the signal, so the next wait of
  // 10 ms runs out.
  TEvent Auto(false, true);
  EXPECT_EQ(Auto.WaitFor(0), wrSignaled);
  EXPECT_EQ(Auto.WaitFor(10), wrTimeout);
  Auto.SetEvent();
  // TryAcquire takes the signal just as a wait does, which is why IsSet is false right after it.
  EXPECT_TRUE(Auto.TryAcquire());
  EXPECT_FALSE(Auto.IsSet());
}

TEST(Event, SetFromAnotherThreadEndsAnInfiniteWait) {
  TEvent E;
  std::thread Setter([&] {
    std::this_thread::sleep_for(20ms);
    E.SetEvent();
  });
  EXPECT_EQ(E.WaitFor(INFINITE), wrSignaled);
  // The helper captures E by reference, so it must be joined before E goes out of scope;
  // destroying a joinable std::thread would also end the process.
  Setter.join();
}

TEST(ConsoleLoop, WaitEndsAtOnceForEventOrPostFromAnotherThread) {
  TConsoleMessageLoop Loop;
  TEvent E;
  {
    const auto T0 = Clock::now();
    std::thread Setter([&] {
      std::this_thread::sleep_for(30ms);
      E.SetEvent();
    });
    EXPECT_EQ(Loop.WaitForEventOrMessage(E, 5000), mwEvent);
    // The event is set after about 30 ms. A loop that noticed it just at the end of its 5000 ms
    // limit would fail this bound.
    EXPECT_LT(MsSince(T0), 2500);
    Setter.join();
  }
  // An event that is still set wins over messages, so without the reset the next wait would answer
  // mwEvent instead of mwMessage.
  E.ResetEvent();
  {
    const auto T0 = Clock::now();
    std::thread Poster([&] {
      std::this_thread::sleep_for(30ms);
      Loop.Post([] {});
    });
    EXPECT_EQ(Loop.WaitForEventOrMessage(E, 5000), mwMessage);
    EXPECT_LT(MsSince(T0), 2500);
    Poster.join();
    EXPECT_EQ(Loop.PendingCount(), 1u);  // only looked at, not taken
    EXPECT_TRUE(Loop.ProcessOneMessage());
    EXPECT_FALSE(Loop.ProcessOneMessage());
  }
  EXPECT_EQ(Loop.WaitForEventOrMessage(E, 30), mwTimeout);
}

TEST(ConsoleLoop, EventWinsOverPendingMessagesAndAutoResetIsConsumed) {
  TConsoleMessageLoop Loop;
  TEvent E(false, true);
  Loop.Post([] {});
  EXPECT_EQ(Loop.WaitForEventOrMessage(E, 1000), mwEvent);
  EXPECT_FALSE(E.IsSet());
  // The message was pending during the first wait too. It is reported now because that wait
  // consumed the auto-reset signal.
  EXPECT_EQ(Loop.WaitForEventOrMessage(E, 1000), mwMessage);
}

TEST(ConsoleLoop, TimerTicksAreMessagesAndWakeTheWait) {
  TConsoleMessageLoop Loop;
  TEvent E;
  auto Timer = Loop.CreateTimer();
  int Ticks = 0;
  Timer->OnTimer = [&](TObject* Sender) {
    EXPECT_EQ(Sender, Timer.get());
    ++Ticks;
  };
  // Long enough that a busy machine cannot make the re-armed timer due again between two calls.
  Timer->SetInterval(200);
  EXPECT_EQ(Loop.WaitForEventOrMessage(E, 60), mwTimeout);  // disabled: no tick
  Timer->SetEnabled(true);
  const auto T0 = Clock::now();
  EXPECT_EQ(Loop.WaitForEventOrMessage(E, 5000), mwMessage);
  EXPECT_LT(MsSince(T0), 2500);
  EXPECT_TRUE(Loop.ProcessOneMessage());
  EXPECT_EQ(Ticks, 1);
  EXPECT_FALSE(Loop.ProcessOneMessage());  // re-armed, not due again yet
  Timer->SetInterval(0);
  // An interval of 0 must not mean "due at once": the timer is still enabled here, and a tick
  // would turn this time-out into mwMessage.
  EXPECT_EQ(Loop.WaitForEventOrMessage(E, 60), mwTimeout);
  EXPECT_EQ(Ticks, 1);
}

TEST(ConsoleLoop, ProcessMessagesEndsEvenWhenAMessageRepostsItself) {
  TConsoleMessageLoop Loop;
  int Runs = 0;
  // A named std::function is needed so that the lambda can capture itself by reference and post
  // itself again.
  std::function<void()> Again = [&] {
    ++Runs;
    Loop.Post(Again);
  };
  Loop.Post(Again);
  Loop.Post([&] { ++Runs; });
  Loop.ProcessMessages();
  // The first message makes Runs 1 and reposts itself, the second makes it 2. The repost came
  // after the call began, so it stays queued and PendingCount is 1.
  EXPECT_EQ(Runs, 2);
  EXPECT_EQ(Loop.PendingCount(), 1u);
}

TEST(ConsoleLoop, TimerFreedInsideItsOwnTickAndTimersOutlivingTheLoop) {
  auto Loop = std::make_unique<TConsoleMessageLoop>();
  auto Timer = Loop->CreateTimer();
  // The handler destroys the timer whose tick is being delivered, so the loop must not rely on the
  // timer object once the handler has returned.
  Timer->OnTimer = [&](TObject*) { Timer.reset(); };
  Timer->SetInterval(1);
  Timer->SetEnabled(true);
  // Five milliseconds let the 1 ms timer become due before the loop looks at it.
  std::this_thread::sleep_for(5ms);
  Loop->ProcessMessages();
  EXPECT_EQ(Timer, nullptr);

  auto Late = Loop->CreateTimer();
  Loop.reset();
  Late->SetEnabled(true);  // harmless after the loop is gone
}

TEST(ConsoleLoop, CloseMainWindowAndApplicationAccessor) {
  TConsoleMessageLoop Loop;
  int Closed = 0;
  Loop.OnCloseMainWindow = [&](TObject*) { ++Closed; };
  SetApplication(&Loop);
  Application().CloseMainWindow();
  // Loop is a local object, so the global accessor must let go of it before the test returns.
  // Application() must still give a usable reference afterwards, as the last check calls it.
  SetApplication(nullptr);
  EXPECT_EQ(Closed, 1);
  EXPECT_TRUE(Loop.MainWindowClosed());
  EXPECT_NE(&Application(), &Loop);
}

namespace {
// Reports through pointers to objects owned by the test, because a self-freeing thread cannot be
// asked anything once it is done. Mode 1 throws an exception with a text, mode 2 throws a plain
// int, and mode 0 returns normally.
struct TRecordingThread : TThread {
  TRecordingThread(TEvent* ADone, std::atomic<bool>* AFreed, UnicodeString* AMessage, int AMode)
      : FDone(ADone), FFreed(AFreed), FMessage(AMessage), FMode(AMode) {}
  ~TRecordingThread() override { FFreed->store(true); }
  void Execute() override {
    if (FMode == 1) throw EListError(u"List index out of bounds (7)");
    if (FMode == 2) throw 42;
  }
  void DoTerminate() override {
    *FMessage = FatalExceptionMessage();
    TThread::DoTerminate();
    // Set last, so that a test woken by it finds the message written and the base class's
    // termination work done.
    FDone->SetEvent();
  }
  TEvent* FDone;
  std::atomic<bool>* FFreed;
  UnicodeString* FMessage;
  int FMode;
};
}  // namespace

TEST(Thread, SelfFreeingThreadReportsWhatEscapedExecute) {
  struct Case {
    int Mode;
    UnicodeString Message;
  } Cases[] = {{0, u""}, {1, u"List index out of bounds (7)"}, {2, u"Unknown exception"}};
  for (const auto& C : Cases) {
    TEvent Done;
    std::atomic<bool> Freed{false};
    // Starts with a text that no case expects, so the empty message of mode 0 proves that
    // DoTerminate wrote it.
    UnicodeString Message = u"unset";
    TThread::StartNew<TRecordingThread>(&Done, &Freed, &Message, C.Mode);
    ASSERT_EQ(Done.WaitFor(10000), wrSignaled);
    EXPECT_EQ(Message, C.Message) << C.Mode;
    // The destructor runs after DoTerminate has set Done, so the flag may lag behind the event.
    // Polling for 1000 rounds of at least 1 ms also keeps the locals alive while the thread still
    // points at them.
    for (int I = 0; I < 1000 && !Freed.load(); ++I) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(Freed.load());
  }
}

TEST(Thread, OwnedThreadIsWaitedForAndKeepsItsResult) {
  TEvent Done;
  std::atomic<bool> Freed{false};
  UnicodeString Message;
  {
    // This thread lives on the stack and is not freed by itself, so its state can still be read
    // after WaitFor. The inner block ends its life before Freed is tested.
    TRecordingThread T(&Done, &Freed, &Message, 1);
    int OnTerminateCalls = 0;
    T.OnTerminate = [&](TObject* Sender) {
      EXPECT_EQ(Sender, &T);
      ++OnTerminateCalls;
    };
    T.Start();
    T.WaitFor();
    EXPECT_TRUE(T.Finished());
    EXPECT_EQ(OnTerminateCalls, 1);
    EXPECT_TRUE(T.FatalException() != nullptr);
    EXPECT_EQ(T.FatalExceptionMessage(), u"List index out of bounds (7)");
  }
  EXPECT_TRUE(Freed.load());
}
