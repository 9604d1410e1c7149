// The one row loop of a run: workers that cannot start, memory that stays flat for any number of
// threads, and what each worker is handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "generator/QuarnelUnit.h"
#include "platform/DateUtils.h"
#include "platform/RunContext.h"
#include "platform/Streams.h"
#include "progress/uProgress.h"
#include "run/LineRowEncoder.h"
#include "run/RowBlocks.h"
#include "run/RowMaker.h"
#include "run/TextTarget.h"
#include "textio/uLineReaderWriter.h"

using namespace quarnel;

namespace {

TRunPlan PlanOf(const UnicodeString& Column, int64_t Rows, int Threads) {
  TRunPlan Plan;
  Plan.Columns.Add(Column);
  Plan.Seed = 3;
  Plan.Rows = Rows;
  Plan.LastRow = Rows;
  Plan.Threads = Threads;
  return Plan;
}

// The bytes of Plan's rows as lines.
std::string RunBytes(const TRunPlan& Plan, const TQuarnel& Source, const TRowBlockPlan& Blocks,
                     const TRunContext& Context = TRunContext()) {
  TMemoryStream Stream;
  TLineWriter Writer(&Stream, true, nullptr);
  Writer.SetLineBreak(u"\n");
  TLineWriterRowTarget Target(Writer);
  TProgress Progress;
  Progress.StartProgress();
  GenerateRowBlocks(Plan, Source, Context, Progress.Counters(), [&] { return std::make_unique<TLineRowEncoder>(Plan, u"\n"); }, Target,
                    Blocks);
  Progress.EndProgress();
  Writer.Close();
  return std::string(Stream.Data().begin(), Stream.Data().end());
}

}  // namespace

TEST(RowBlocks, WorkersThatCannotStartLeaveTheRunToThoseThatDid) {
  TQuarnel Source;
  const TRunPlan Plan = PlanOf(u"A=%%ROW%%-[a-z]{4}", RowBlockRows * 3 + 5, 4);
  const std::string Expected = RunBytes(Plan, Source, PlanRowBlocks(Plan, Source));
  for (const int CanStart : {1, 0}) {
    TRowBlockPlan Blocks = PlanRowBlocks(Plan, Source);
    ASSERT_EQ(Blocks.Threads, 4);
    int Started = 0;
    Blocks.StartThread = [&](std::function<void()> Work) {
      if (Started >= CanStart) throw std::system_error(EAGAIN, std::generic_category(), "no thread to spare");
      ++Started;
      return std::thread(std::move(Work));
    };
    EXPECT_EQ(RunBytes(Plan, Source, Blocks), Expected) << CanStart << " helpers";
  }
}

// However many threads make blocks, the made blocks waiting to be written stay within a bound of
// bytes: a slow target does not let the workers run ahead with the whole run in memory.
TEST(RowBlocks, BlocksInFlightAreBoundedByBytesForAnyNumberOfThreads) {
  constexpr int RowChars = 1000;
  const TRunPlan Plan = PlanOf(u"A=" + UnicodeString(RowChars, u'x'), RowBlockRows * 12, 64);
  TQuarnel Source;
  std::atomic<int64_t> Encoded{0};
  class TCountingEncoder : public TRowEncoder {
   public:
    TCountingEncoder(const TRunPlan& Plan, std::atomic<int64_t>& ACount) : FInner(Plan, u"\n"), FCount(ACount) {}
    void EncodeRow(int64_t Row, std::span<const UnicodeString* const> Values, TByteBuffer& Out) override {
      FInner.EncodeRow(Row, Values, Out);
      ++FCount;
    }

   private:
    TLineRowEncoder FInner;
    std::atomic<int64_t>& FCount;
  };
  class TSlowTarget : public TRowTarget {
   public:
    explicit TSlowTarget(std::atomic<int64_t>& AEncoded) : FEncoded(AEncoded) {}
    void Write(const TRowBlock& Block) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the workers may run ahead meanwhile
      MaxInFlight = std::max(MaxInFlight, FEncoded.load() - FWritten);
      FWritten += Block.RowCount();
    }
    int64_t RowsDelivered() const override { return FWritten; }
    void Close() override {}
    int64_t MaxInFlight = 0;

   private:
    std::atomic<int64_t>& FEncoded;
    int64_t FWritten = 0;
  } Target(Encoded);
  TProgress Progress;
  Progress.StartProgress();
  GenerateRowBlocks(Plan, Source, TRunContext(), Progress.Counters(), [&] { return std::make_unique<TCountingEncoder>(Plan, Encoded); }, Target,
                    PlanRowBlocks(Plan, Source));
  Progress.EndProgress();
  EXPECT_EQ(Target.RowsDelivered(), Plan.Rows);
  const int64_t RowBytes = RowChars + 1;
  EXPECT_LE(Target.MaxInFlight * RowBytes, static_cast<int64_t>(BlocksInFlightBytes) + RowBlockRows * RowBytes)
      << Target.MaxInFlight << " rows in flight";
}

// Each worker formats with the conventions of the context the run hands it, not with the process's.
TEST(RowBlocks, WorkersTakeTheConventionsTheyAreHanded) {
  TQuarnel Source;
  TRunContext Handed;
  TFormatSettings Dots = Handed.FixedFormats();
  Dots.TimeSeparator = u'.';
  Handed.SetFixedFormats(Dots);
  const TRunPlan Plan = PlanOf(u"T=%%TIME:08:00:00%%", RowBlockRows + 1, 2);
  const std::string Out = RunBytes(Plan, Source, PlanRowBlocks(Plan, Source), Handed);
  EXPECT_EQ(Out.substr(0, 9), "08.00.00\n");
  EXPECT_EQ(Out.substr(Out.size() - 9), "08.00.00\n");
}

// Any row of a run is made again on its own from the run's seed and its number: the row of the
// whole run, made by several workers, is the row made alone, after other rows or none.
TEST(RowBlocks, AnyRowIsMadeAgainFromTheSeedAndItsNumberAlone) {
  TRunPlan Plan = PlanOf(u"A=%%ROW%% [A-Z]{2,9} %%INT:-99,99%% %%NORMAL:0,1,3%% (x|yy|%%UUID%%)", RowBlockRows * 2 + 7, 3);
  for (const char16_t* Column : {u"B=%%NULL:30%%%%DATE:2000-01-01,2030-12-31%%", u"C=%%UNIQUE%%[a-z]{4}[0-9]{2}",
                                 u"D=%%WEIGHTED:a=1,b=2%%%%=A%%%%LUHN%%", u"E=%%FORMATDT:dddd hh:nn,2024-01-01,2024-12-31%%"})
    Plan.Columns.Add(Column);
  TQuarnel Source;
  Source.SetRunSeed(Plan.Seed);
  const std::string Whole = RunBytes(Plan, Source, PlanRowBlocks(Plan, Source));
  std::vector<std::string> Lines;
  for (size_t At = 0; At < Whole.size();) {
    const size_t End = Whole.find('\n', At) + 1;
    Lines.push_back(Whole.substr(At, End - At));
    At = End;
  }
  ASSERT_EQ(static_cast<int64_t>(Lines.size()), Plan.Rows);

  TQuarnel Alone;
  Alone.SetRunSeed(Plan.Seed);
  TRunContext Context;
  Context.Draws.Enter(Plan.Seed, 0);
  TLineRowEncoder Encoder(Plan, u"\n");
  TRowMaker Maker(Plan, Alone, Context, Encoder);
  TRowBlock Block;
  for (const int64_t Row : {Plan.Rows, int64_t(1), RowBlockRows + 1, int64_t(2), RowBlockRows, int64_t(77)}) {
    Block.Reset(Row);
    Maker.Encode(Row, Row, TCancelToken(), Block);
    EXPECT_EQ(std::string(Block.Row(0)), Lines[static_cast<size_t>(Row - 1)]) << "row " << Row;
  }
}
