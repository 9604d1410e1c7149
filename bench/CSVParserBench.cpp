// TCSVParser::ParseLine on 10-column lines: nanoseconds per line, and heap allocations per line
// once the buffer has grown (counted by replacing the global operator new; goal: 0).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/support/CountingNew.h"
#include "textio/uCSVParser.h"

using namespace quarnel;

namespace {

// Builds 1024 ten-column lines from a fixed seed and times one parser going round them, once with
// plain fields and once with some quoted. ParseLines serves both benchmarks. It reads the
// allocation counter after its warm-up pass and again after the timed loop, then divides the
// difference by the iterations.
std::vector<UnicodeString> MakeLines(bool Quoted) {
  std::vector<UnicodeString> Lines;
  uint32_t X = 4242;
  auto Next = [&] { return X = X * 1664525u + 1013904223u; };
  for (int I = 0; I < 1024; ++I) {
    UnicodeString L;
    for (int C = 0; C < 10; ++C) {
      if (C) L += u',';
      UnicodeString V = IntToStr(Next() % 100000) + u"abc" + UnicodeString(Next() % 8, u'z');
      // Columns 0, 3, 6 and 9 get a comma and doubled quotes inside their quotes: 42abcz becomes
      // "42abcz, ""x""", still one column.
      if (Quoted && C % 3 == 0) V = u"\"" + V + u", \"\"x\"\"\"";
      L += V;
    }
    Lines.push_back(L);
  }
  return Lines;
}

void ParseLines(benchmark::State& State, bool Quoted) {
  const std::vector<UnicodeString> Lines = MakeLines(Quoted);
  TCSVParser P(500);
  for (const auto& L : Lines) P.ParseLine(L, true);  // grow the buffer to the longest line
  const long Before = testing::AllocationCount();
  size_t I = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(P.ParseLine(Lines[I++ & 1023], false));
    benchmark::DoNotOptimize(P.ColumnView(9).size());
  }
  const long Allocations = testing::AllocationCount() - Before;
  State.counters["allocs/line"] =
      benchmark::Counter(static_cast<double>(Allocations) / static_cast<double>(State.iterations()));
  // Looks at the last parsed line only; a quoted comma taken as a separator would give more than
  // 10.
  if (P.ColumnCount() != 10) State.SkipWithError("wrong column count");
}

void BM_ParseLine10Columns(benchmark::State& State) { ParseLines(State, false); }
void BM_ParseLine10ColumnsQuoted(benchmark::State& State) { ParseLines(State, true); }

BENCHMARK(BM_ParseLine10Columns);
BENCHMARK(BM_ParseLine10ColumnsQuoted);

}  // namespace

BENCHMARK_MAIN();
