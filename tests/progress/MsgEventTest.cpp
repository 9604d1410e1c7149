/*
 * Tests a wait that goes on handling window messages until its event is set or its time runs out.
 * The rule tests use a scripted loop: a wait takes the next step, moves the fake clock by that
 * step's span and may set the event or queue messages, so slices and check moments can be compared
 * exactly. The later tests repeat the main cases on the console loop with real threads, where just
 * coarse time limits can hold. Before waiting, the tests hand their loop to the event.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ProgressFakes.h"
#include "platform/ConsoleMessageLoop.h"
#include "progress/uMsgEvent.h"
#include "progress/uProgress.h"

using namespace quarnel;
using namespace quarnel::test;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

int64_t MsSince(SteadyClock::time_point T) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - T).count();
}

// The waiting rules, on a scripted loop and a fake clock: exact and instant.
class MsgWaitRules : public ::testing::Test {
 protected:
  TLog Log;
  TMoment Now = 5'000'000;
  // The loop keeps references to Log and Now, so both are declared before it and outlive it.
  TFakeLoop Loop{Log, Now};
  TMsgEvent E;
  std::vector<TMoment> Checks;

  void SetUp() override {
    E.SetMessageLoop(&Loop);
    // Reads the same Now that the fake loop advances. With another clock the waits would not see
    // the scripted time pass.
    E.SetClock([this] { return Now; });
    E.SetCheckStateEvent([this](TObject* Sender) {
      EXPECT_EQ(Sender, &E);
      // Stored relative to the start of the wait, so an entry of 200 means a check 200 ms into it.
      Checks.push_back(Now - E.WaitBeginTime());
    });
  }
  void QueueMessage(int& Runs) {
    // The message refers to the caller's counter, which must therefore still exist when the
    // message runs.
    Loop.Queue.push_back([&Runs] { ++Runs; });
  }
};

}  // namespace

TEST_F(MsgWaitRules, SetBeforeTheCallIsSignaledWithoutTakingAMessage) {
  int Runs = 0;
  QueueMessage(Runs);
  E.SetEvent();
  EXPECT_EQ(E.MsgWaitFor(1000), wrSignaled);
  EXPECT_EQ(Runs, 0);
  EXPECT_EQ(Loop.OneMessageCalls, 0);
  EXPECT_EQ(E.MsgWaitFor(0), wrSignaled);  // manual reset: still set
  // The start moment is noted even when the wait returns at once.
  EXPECT_EQ(E.WaitBeginTime(), Now);
}

TEST_F(MsgWaitRules, TimeOutComesAtASliceBoundary) {
  // A slice is 500 ms, or the re-check period if that is shorter and not 0. The time-out is
  // noticed at the end of a slice, so 1001 ms needs three slices and really lasts 1500, 1000 ms
  // with a period of 200 takes five, and a time-out of 0 still asks the loop once.
  struct Case {
    uint32_t Timeout, ReCheck;
    size_t Slices;
    uint32_t Slice;
  } Cases[] = {{1000, 0, 2, 500}, {1001, 0, 3, 500}, {0, 0, 1, 500},
               {1000, 200, 5, 200}, {1000, 2000, 2, 500}, {300, 500, 1, 500}};
  for (const auto& C : Cases) {
    Loop.Slices.clear();
    E.SetReCheckStateMilliseconds(C.ReCheck);
    EXPECT_EQ(E.MsgWaitFor(C.Timeout), wrTimeout);
    EXPECT_EQ(Loop.Slices, std::vector<uint32_t>(C.Slices, C.Slice)) << C.Timeout << "/" << C.ReCheck;
  }
}

TEST_F(MsgWaitRules, CheckStateCadence) {
  E.SetReCheckStateMilliseconds(200);
  EXPECT_EQ(E.MsgWaitFor(1000), wrTimeout);
  EXPECT_EQ(Checks, (std::vector<TMoment>{200, 400, 600, 800}));  // the time-out is tested first

  Checks.clear();
  E.SetReCheckStateMilliseconds(2000);
  EXPECT_EQ(E.MsgWaitFor(5000), wrTimeout);
  // The slices stay at 500 ms, so a check falls on the end of the fourth and the eighth. The next
  // would be due at 6000, after the time-out.
  EXPECT_EQ(Checks, (std::vector<TMoment>{2000, 4000}));

  Checks.clear();
  E.SetReCheckStateMilliseconds(0);
  EXPECT_EQ(E.MsgWaitFor(3000), wrTimeout);
  // A period of 0 switches the checks off.
  EXPECT_TRUE(Checks.empty());

  // Counted from the last check, also at wake-ups for messages.
  Checks.clear();
  int Runs = 0;
  E.SetReCheckStateMilliseconds(300);
  // The steps end at 250, 350, 650 and 750 ms. At 250 the period of 300 is not over; at 350 it is,
  // so the first check comes late and the next is due at 650. The last step sets the event 100 ms
  // later, before another check.
  Loop.Script = {{mwMessage, 250, [&] { QueueMessage(Runs); }},
                 {mwMessage, 100, [&] { QueueMessage(Runs); }},
                 {mwTimeout, 300, nullptr},
                 {mwTimeout, 100, [&] { E.SetEvent(); }}};
  EXPECT_EQ(E.MsgWaitFor(INFINITE), wrSignaled);
  EXPECT_EQ(Checks, (std::vector<TMoment>{350, 650}));
  EXPECT_EQ(Runs, 2);
}

TEST_F(MsgWaitRules, OneMessagePerWakeUpAndTheLateOneStaysQueued) {
  int Runs = 0;
  // The wake-ups at 10 and 20 ms run one of the two queued messages apiece. The slice ending at
  // 520 brings nothing, and the last step ends at 1120, past the limit of 1000, so its message is
  // not run.
  Loop.Script = {{mwMessage, 10, [&] { QueueMessage(Runs), QueueMessage(Runs); }},
                 {mwMessage, 10, nullptr},
                 {mwTimeout, 500, nullptr},
                 {mwMessage, 600, [&] { QueueMessage(Runs); }}};
  EXPECT_EQ(E.MsgWaitFor(1000), wrTimeout);
  EXPECT_EQ(Runs, 2);
  EXPECT_EQ(Loop.Queue.size(), 1u);  // arrived after the time-out: left for the caller
  EXPECT_EQ(Loop.OneMessageCalls, 2);
}

TEST_F(MsgWaitRules, InfiniteWaitsOnlyForTheEvent) {
  Loop.Script.assign(40, {mwTimeout, 500, nullptr});  // twenty seconds without anything
  Loop.Script.push_back({mwTimeout, 100, [&] { E.SetEvent(); }});
  EXPECT_EQ(E.MsgWaitFor(INFINITE), wrSignaled);
  // Forty empty slices and the one during which the event is set.
  EXPECT_EQ(Loop.Slices.size(), 41u);
}

TEST_F(MsgWaitRules, AbandonedAndFailedWaits) {
  Loop.Script = {{mwAbandoned, 1, nullptr}};
  EXPECT_EQ(E.MsgWaitFor(INFINITE), wrAbandoned);
  Loop.Script = {{mwFailed, 1, nullptr}};
  EXPECT_EQ(E.MsgWaitFor(INFINITE), wrError);
  // The fake loop sets errno to EINTR for a failed step, and the event must keep that code for the
  // caller.
  EXPECT_EQ(E.LastError(), EINTR);
}

TEST_F(MsgWaitRules, TheGenerateCommandsLoopWithTheTracker) {
  // The worker of this run counts three rows per slice; the user clicks Break after the
  // second slice; the worker sees it and sets the event.
  TProgress Progress(Loop);
  Progress.SetClock([this] { return Now; });
  TFakeButton Break{Log, "break"};
  Progress.SetBreakButton(&Break);
  Progress.SetMax(1000);
  Progress.StartProgress();
  // Plays the worker from inside the scripted waits, so the whole run stays on one thread and in a
  // fixed order.
  auto WorkerSlice = [&] {
    if (Progress.Terminated()) return E.SetEvent();
    Progress.IncProcessed(3);
    Progress.IncProgress(3);
  };
  Loop.Script.assign(6, {mwTimeout, 500, WorkerSlice});
  Loop.Script[1].Action = [&] {
    WorkerSlice();
    // Posted instead of clicked directly, so the click takes effect when the caller handles
    // messages between two waits.
    Loop.Post([&] { Break.Click(); });
  };
  int Rounds = 0;
  TWaitResult R;
  for (;;) {
    ++Rounds;
    R = E.MsgWaitFor(1000);
    if (R != wrTimeout) break;
    // The scripted steps answer mwTimeout, so the wait itself does not run the queued click.
    // Without this call Terminated would stay false and the loop would not end.
    Loop.ProcessMessages();
  }
  Progress.EndProgress();
  EXPECT_EQ(R, wrSignaled);
  // Round one covers two slices of 500 ms and counts 3 + 3 = 6 rows. In round two the first slice
  // finds Terminated set and sets the event without counting.
  EXPECT_EQ(Rounds, 2);
  EXPECT_EQ(Progress.Position(), 6);
}

// The same on the real loop and clock. Margins are generous: only "at once" against
// "at the end of a slice" is told apart.
TEST(MsgWaitReal, EventSetBeforeOrDuringTheWait) {
  TConsoleMessageLoop Loop;
  TMsgEvent E;
  E.SetMessageLoop(&Loop);
  Loop.Post([] {});
  E.SetEvent();
  EXPECT_EQ(E.MsgWaitFor(1000), wrSignaled);
  EXPECT_EQ(Loop.PendingCount(), 1u);
  Loop.ProcessMessages();
  // The event is still set from the first part and would satisfy the next wait at once.
  E.ResetEvent();

  std::atomic<int64_t> SetAt{0};
  const auto T0 = SteadyClock::now();
  std::thread Setter([&] {
    std::this_thread::sleep_for(30ms);
    SetAt = MsSince(T0);
    E.SetEvent();
  });
  EXPECT_EQ(E.MsgWaitFor(INFINITE), wrSignaled);
  // Taken before the join, so the time needed to end the helper thread is not counted as wake-up
  // delay.
  const int64_t Woke = MsSince(T0);
  Setter.join();
  EXPECT_LT(Woke - SetAt, 400);  // the slice is 500 ms
}

TEST(MsgWaitReal, TimeOutWithoutMessagesAndMessagesRunOnTheWaitingThread) {
  TConsoleMessageLoop Loop;
  TMsgEvent E;
  E.SetMessageLoop(&Loop);
  const auto T0 = SteadyClock::now();
  EXPECT_EQ(E.MsgWaitFor(1000), wrTimeout);
  const int64_t Took = MsSince(T0);
  EXPECT_GE(Took, 990);
  EXPECT_LT(Took, 4000);

  const auto Waiter = std::this_thread::get_id();
  std::atomic<bool> Ran{false};
  std::thread Worker([&] {
    // The worker sets the event after this message has run, and the message can run just while the
    // main thread waits. A wait that took no messages would therefore hang here.
    Loop.Post([&] {
      EXPECT_EQ(std::this_thread::get_id(), Waiter);
      Ran = true;
    });
    while (!Ran) std::this_thread::sleep_for(1ms);
    E.SetEvent();
  });
  EXPECT_EQ(E.MsgWaitFor(INFINITE), wrSignaled);
  Worker.join();
  EXPECT_TRUE(Ran);
}

TEST(MsgWaitReal, AMessageAtTheTimeOutStaysQueued) {
  TConsoleMessageLoop Loop;
  TMsgEvent E;
  E.SetMessageLoop(&Loop);
  Loop.Post([] {});
  // With a time-out of 0 the time is up before the message gets its turn, so it is left for the
  // caller.
  EXPECT_EQ(E.MsgWaitFor(0), wrTimeout);
  EXPECT_EQ(Loop.PendingCount(), 1u);
}

TEST(MsgWaitReal, WaitFor2TakesNoMessagesAndStillChecksState) {
  TConsoleMessageLoop Loop;
  TMsgEvent E;
  E.SetMessageLoop(&Loop);
  int Checks = 0;
  E.SetReCheckStateMilliseconds(50);
  E.SetCheckStateEvent([&](TObject*) { ++Checks; });
  Loop.Post([] {});
  EXPECT_EQ(E.WaitFor2(260), wrTimeout);
  EXPECT_EQ(Loop.PendingCount(), 1u);
  // Checks are due about every 50 ms, so 260 ms give roughly five. The wide bounds allow for
  // slices that end late on a busy machine.
  EXPECT_GE(Checks, 2);
  EXPECT_LE(Checks, 6);

  std::thread Setter([&] {
    std::this_thread::sleep_for(20ms);
    E.SetEvent();
  });
  const auto T0 = SteadyClock::now();
  EXPECT_EQ(E.WaitFor2(INFINITE), wrSignaled);
  EXPECT_LT(MsSince(T0), 2000);
  Setter.join();
}

TEST(MsgWaitReal, AutoResetEventIsConsumedByTheWait) {
  TConsoleMessageLoop Loop;
  TMsgEvent E(false, true);
  E.SetMessageLoop(&Loop);
  EXPECT_EQ(E.MsgWaitFor(INFINITE), wrSignaled);
  EXPECT_FALSE(E.IsSet());
  // The first wait took the signal, so this one finds nothing and runs out.
  EXPECT_EQ(E.WaitFor2(10), wrTimeout);
}
