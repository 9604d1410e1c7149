// The pattern engine's cost: linear in the pattern (doubling a long pattern doubles the time),
// flat in nesting depth, and per row for the default column patterns, replayed from a compiled
// pattern against parsing on every call and against a hand-written loop making the same draws.
// Prints the ratios at the end (of CPU time: the build machine is shared).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "generator/PatternEngine.h"
#include "platform/Random.h"
#include "platform/RunContext.h"

using namespace quarnel;

namespace {

// The context of every draw of these benchmarks.
TRunContext& BenchContext() {
  static TRunContext Context;
  return Context;
}


UnicodeString LongPattern(size_t Length) {
  UnicodeString P;
  while (P.size() < Length) P += u"[a-z]{2}\\.(ab|c(d|e))?x{1,3}|";
  P.resize(Length);
  return P;
}

UnicodeString NestedPattern(size_t Depth) {
  UnicodeString P;
  for (size_t K = 0; K < Depth; ++K) P += u"(x|";
  P += u"y";
  for (size_t K = 0; K < Depth; ++K) P += u"){1}";
  return P;
}

void BM_LongPattern(benchmark::State& State) {
  const UnicodeString P = LongPattern(static_cast<size_t>(State.range(0)));
  BenchContext().Draws.Enter(1, 0);
  for (auto _ : State) benchmark::DoNotOptimize(GeneratePattern(BenchContext(), P));
}
BENCHMARK(BM_LongPattern)->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_NestedGroups(benchmark::State& State) {
  const UnicodeString P = NestedPattern(static_cast<size_t>(State.range(0)));
  BenchContext().Draws.Enter(1, 0);
  for (auto _ : State) benchmark::DoNotOptimize(GeneratePattern(BenchContext(), P));
}
BENCHMARK(BM_NestedGroups)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void Compiled(benchmark::State& State, const UnicodeString& P) {
  const TCompiledPattern C(P);
  UnicodeString Out;
  BenchContext().Draws.Enter(1, 0);
  for (auto _ : State) {
    Out.clear();
    C.Generate(BenchContext(), Out);
    benchmark::DoNotOptimize(Out.data());
  }
}

// Parsing on every call, as a caller without TCompiledPattern or the engine's cache would.
void ParseEach(benchmark::State& State, const UnicodeString& P) {
  UnicodeString Out;
  BenchContext().Draws.Enter(1, 0);
  for (auto _ : State) {
    Out.clear();
    const TCompiledPattern C(P);
    C.Generate(BenchContext(), Out);
    benchmark::DoNotOptimize(Out.data());
  }
}

// GeneratePattern: served from its per-thread cache after the first call.
void Uncompiled(benchmark::State& State, const UnicodeString& P) {
  BenchContext().Draws.Enter(1, 0);
  for (auto _ : State) benchmark::DoNotOptimize(GeneratePattern(BenchContext(), P));
}

// The same draws written out by hand: the least any engine could cost.
void BaselineDigits(benchmark::State& State) {
  UnicodeString Out;
  BenchContext().Draws.Enter(1, 0);
  for (auto _ : State) {
    Out.clear();
    for (int K = 0; K < 6; ++K) Out.push_back(static_cast<char16_t>(u'0' + BenchContext().Draws.Random(10)));
    benchmark::DoNotOptimize(Out.data());
  }
}

void BaselineLetters(benchmark::State& State) {
  UnicodeString Out;
  BenchContext().Draws.Enter(1, 0);
  for (auto _ : State) {
    Out.clear();
    const int N = 5 + BenchContext().Draws.Random(6);
    for (int K = 0; K < N; ++K) Out.push_back(static_cast<char16_t>(u'A' + BenchContext().Draws.Random(26)));
    benchmark::DoNotOptimize(Out.data());
  }
}

void PrintRatio(const bench::TRatioReporter& R, const char* What, const std::string& A, const std::string& B,
                const char* Ideal) {
  if (const auto Ratio = R.CpuTimeRatio(A, B)) std::printf("%-48s %6.2fx  (%s)\n", What, *Ratio, Ideal);
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* P : {"[0-9]{6}", "[A-Z]{5,10}"}) {
    const UnicodeString Pattern(P, P + std::char_traits<char>::length(P));
    benchmark::RegisterBenchmark((std::string("Compiled/") + P).c_str(), Compiled, Pattern);
    benchmark::RegisterBenchmark((std::string("Uncompiled/") + P).c_str(), Uncompiled, Pattern);
    benchmark::RegisterBenchmark((std::string("ParseEach/") + P).c_str(), ParseEach, Pattern);
  }
  benchmark::RegisterBenchmark("Baseline/[0-9]{6}", BaselineDigits);
  benchmark::RegisterBenchmark("Baseline/[A-Z]{5,10}", BaselineLetters);

  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::printf("\n");
  PrintRatio(Reporter, "pattern 200000 vs 100000 characters", "BM_LongPattern/200000", "BM_LongPattern/100000",
             "linear: 2x");
  PrintRatio(Reporter, "pattern 400000 vs 200000 characters", "BM_LongPattern/400000", "BM_LongPattern/200000",
             "linear: 2x");
  PrintRatio(Reporter, "20000 vs 10000 nested groups", "BM_NestedGroups/20000", "BM_NestedGroups/10000",
             "linear: 2x");
  for (const char* P : {"[0-9]{6}", "[A-Z]{5,10}"}) {
    const std::string S(P);
    PrintRatio(Reporter, ("parse every call vs compiled, " + S).c_str(), "ParseEach/" + S, "Compiled/" + S,
               "parsing per call");
    PrintRatio(Reporter, ("GeneratePattern (cached) vs compiled, " + S).c_str(), "Uncompiled/" + S,
               "Compiled/" + S, "cache lookup per call");
    PrintRatio(Reporter, ("compiled vs hand-written baseline, " + S).c_str(), "Compiled/" + S, "Baseline/" + S,
               "ideal: 1x");
  }
  benchmark::Shutdown();
  return 0;
}
