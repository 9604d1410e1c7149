// What the row loop adds to a row, and what the list preview pass costs per line.
//
// - BM_GenerateValues: the values of the default columns alone (the work the row loop cannot
//   avoid); BM_RowLoop: the same rows through the run's one loop on one thread, quoted, joined
//   and written through a line writer into a stream that discards the bytes. Their ratio is the
//   loop's overhead per row.
// - BM_ListRunStreamed: the Generate command's list run with its lines streamed away (as
//   quarnel-cli runs it); BM_ListRunWithPreview: the same run kept for the window in its rows
//   file. Their ratio is what keeping the rows costs a list run.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchSupport.h"
#include "run/RowFile.h"
#include "generator/QuarnelUnit.h"
#include "platform/Random.h"
#include "platform/RunContext.h"
#include "platform/Streams.h"
#include "progress/uProgress.h"
#include "run/GenerateCommand.h"
#include "run/LineRowEncoder.h"
#include "run/RowBlocks.h"
#include "run/TextTarget.h"
#include "settings/uMainSettings.h"
#include "textio/uLineReaderWriter.h"

using namespace quarnel;

namespace {

// The context of every draw of these benchmarks.
TRunContext& BenchContext() {
  static TRunContext Context;
  return Context;
}


constexpr int BatchRows = 10000;

void DefaultColumns(TStringList& L) {
  L.Clear();
  L.Add(u"Column1=[0-9]{6}");
  L.Add(u"Column2=[A-Z]{5,10}");
}

class TNullStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t Count) override {
    FPosition += Count;
    return Count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return FPosition; }
  void SetSize(int64_t) override {}

 private:
  int64_t FPosition = 0;
};

void BM_GenerateValues(benchmark::State& State) {
  BenchContext().Draws.Enter(1, 0);
  TQuarnel Q;
  TStringList Columns, Values;
  DefaultColumns(Columns);
  int64_t Row = 0;
  for (auto _ : State) {
    for (int I = 0; I < BatchRows; ++I) Q.GenerateValues(BenchContext(), ++Row, Columns, Values, false);
    benchmark::DoNotOptimize(Values[0].data());
  }
  State.SetItemsProcessed(State.iterations() * BatchRows);
}
BENCHMARK(BM_GenerateValues);

void BM_RowLoop(benchmark::State& State) {
  TQuarnel Q;
  TProgress Progress;
  TNullStream Stream;
  TLineWriter Writer(&Stream, true, nullptr);
  TRunPlan Plan;
  Plan.Output = okDelimitedFile;
  DefaultColumns(Plan.Columns);
  Plan.Seed = 1;
  Plan.Rows = BatchRows;
  Plan.LastRow = BatchRows;
  Plan.Delimiter = u",";
  Plan.QuoteValues = true;
  Plan.Quote = u"\"";
  Plan.DoubledQuote = u"\"\"";
  TLineWriterRowTarget Target(Writer);
  const TRowBlockPlan Blocks = PlanRowBlocks(Plan, Q);
  const auto NewEncoder = [&] { return std::make_unique<TLineRowEncoder>(Plan, Writer.LineBreak()); };
  Progress.StartProgress();
  for (auto _ : State) GenerateRowBlocks(Plan, Q, BenchContext(), Progress.Counters(), NewEncoder, Target, Blocks);
  Progress.EndProgress();
  State.SetItemsProcessed(State.iterations() * BatchRows);
}
BENCHMARK(BM_RowLoop);

// A host that shows nothing; list runs with or without the preview lines.
class TBenchHost : public IGenerateHost {
 public:
  TMainSettings In;
  TNullStream Null;
  bool Stream = false;
  void SaveSettings() override {}
  TRunSpec RunSpec() override { return RunSpecFromSettings(In); }
  TStream* StreamOutput(TGenerateMode) override { return Stream ? &Null : nullptr; }
  void PrepareDisplay(TGenerateMode) override {}
  void ProcessMessages() override {}
  void SetGenerateEnabled(bool) override {}
  void Warning(const UnicodeString&, const UnicodeString&) override {}
  void ShowError(const UnicodeString&) override {}
  void HideWaitLabel(TGenerateMode) override {}
  void ShowFileResult(const UnicodeString&) override {}
  void ShowListResult(int64_t, const UnicodeString&) override {}
  void ShowSQLResult(const TRowFile*, const UnicodeString&) override {}
};

void ListRun(benchmark::State& State, bool Preview) {
  TBenchHost Host;
  Host.Stream = !Preview;
  Host.In.Rows = IntToStr(BatchRows);
  TGenerateCommand Command(Host);
  Command.SetRandomSeed(1);
  for (auto _ : State) Command.Execute();
  State.SetItemsProcessed(State.iterations() * BatchRows);
}
void BM_ListRunStreamed(benchmark::State& State) { ListRun(State, false); }
void BM_ListRunWithPreview(benchmark::State& State) { ListRun(State, true); }
BENCHMARK(BM_ListRunStreamed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListRunWithPreview)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  if (const auto R = Reporter.RealTimeRatio("BM_RowLoop", "BM_GenerateValues"))
    std::printf("row loop / GenerateValues per row: %.2f\n", *R);
  if (const auto R = Reporter.RealTimeRatio("BM_ListRunWithPreview", "BM_ListRunStreamed"))
    std::printf("list run with preview / streamed list run: %.2f\n", *R);
  benchmark::Shutdown();
  return 0;
}
