// GenerateValues on the default columns "Column1=[0-9]{6}" and "Column2=[A-Z]{5,10}" against a
// hand-written loop that makes the same Random calls and builds the same two texts in reused
// buffers: the speed of light for one row. Prints the time ratio per row (goal: at most 4).
// A second case times a row of predefined tags (row number, date range, formatted date-time,
// column reference).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "BenchSupport.h"
#include "generator/QuarnelUnit.h"
#include "platform/Random.h"
#include "platform/RunContext.h"

using namespace quarnel;

namespace {

// The context of every draw of these benchmarks.
TRunContext& BenchContext() {
  static TRunContext Context;
  return Context;
}


const TStringList& DefaultColumns() {
  static const TStringList Columns = [] {
    TStringList L;
    L.Add(u"Column1=[0-9]{6}");
    L.Add(u"Column2=[A-Z]{5,10}");
    return L;
  }();
  return Columns;
}

// The two values by hand: the draws the engine makes, in its order.
void BaselineRow(UnicodeString& A, UnicodeString& B) {
  static constexpr char16_t Digits[] = u"0123456789";
  static constexpr char16_t Letters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  A.clear();
  for (int I = 0; I < 6; ++I) A += Digits[BenchContext().Draws.Random(10)];
  B.clear();
  const int N = 5 + BenchContext().Draws.Random(6);
  for (int I = 0; I < N; ++I) B += Letters[BenchContext().Draws.Random(26)];
}

void BM_Baseline(benchmark::State& State) {
  BenchContext().Draws.Enter(1, 0);
  UnicodeString A, B;
  for (auto _ : State) {
    BaselineRow(A, B);
    benchmark::DoNotOptimize(A.data());
    benchmark::DoNotOptimize(B.data());
  }
}
BENCHMARK(BM_Baseline);

void BM_GenerateValues(benchmark::State& State) {
  BenchContext().Draws.Enter(1, 0);
  TQuarnel Q;
  TStringList Values;
  int64_t Row = 0;
  for (auto _ : State) {
    Q.GenerateValues(BenchContext(), ++Row, DefaultColumns(), Values, false);
    benchmark::DoNotOptimize(Values[0].data());
  }
}
BENCHMARK(BM_GenerateValues);

void BM_GenerateValuesPredefined(benchmark::State& State) {
  BenchContext().Draws.Enter(1, 0);
  TQuarnel Q;
  TStringList Columns;
  Columns.Add(u"Id=%%ROW:1000,5%%");
  Columns.Add(u"Day=%%DATE:2020-01-01,2020-12-31%%");
  Columns.Add(u"Stamp=%%FORMATDT:dd/mm/yyyy hh:nn:ss,2020-01-01 00:00:00,31535999%%");
  Columns.Add(u"Ref=%%=Id%%-[0-9]{4}");
  TStringList Values;
  int64_t Row = 0;
  for (auto _ : State) {
    Q.GenerateValues(BenchContext(), ++Row, Columns, Values, false);
    benchmark::DoNotOptimize(Values[0].data());
  }
}
BENCHMARK(BM_GenerateValuesPredefined);

// The comparison is only fair if both sides make the same texts.
bool SameTexts() {
  TQuarnel Q;
  TStringList Values;
  UnicodeString A, B;
  for (int I = 0; I < 1000; ++I) {
    BenchContext().Draws.Enter(1000 + I, 0);
    BaselineRow(A, B);
    BenchContext().Draws.Enter(1000 + I, 0);
    Q.GenerateValues(BenchContext(), I + 1, DefaultColumns(), Values, false);
    if (Values.Count() != 2 || Values[0] != A || Values[1] != B) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!SameTexts()) {
    std::fprintf(stderr, "baseline and GenerateValues disagree: the ratio would mean nothing\n");
    return EXIT_FAILURE;
  }
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  if (const auto R = Reporter.RealTimeRatio("BM_GenerateValues", "BM_Baseline"))
    std::printf("GenerateValues / baseline per row: %.2f (goal: at most 4)\n", *R);
  if (const auto R = Reporter.RealTimeRatio("BM_GenerateValuesPredefined", "BM_Baseline"))
    std::printf("predefined-tag row / baseline row: %.2f\n", *R);
  benchmark::Shutdown();
  return 0;
}
