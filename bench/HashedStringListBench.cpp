// Filling a hashed string list with SetValue and reading every value back with GetValue should
// cost the same per entry at 10,000 and at 100,000 entries: the tables are kept up to date in
// place, so neither call rebuilds or scans. Prints the 100,000 / 10,000 time ratio (ideal: 10).
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchSupport.h"
#include "collections/VHashedStringList.h"

using namespace quarnel;

namespace {

// Names shaped like the settings file's numbered keys.
std::vector<UnicodeString> MakeNames(int N) {
  std::vector<UnicodeString> R;
  R.reserve(static_cast<size_t>(N));
  for (int I = 1; I <= N; ++I) R.push_back(u"StoredColumns1.Column" + IntToStr(I));
  return R;
}

void BM_SetValueGetValue(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  const std::vector<UnicodeString> Names = MakeNames(N);
  const UnicodeString Value = u"[A-Z]{5,10}";
  for (auto _ : State) {
    TVHashedStringList L(256);
    for (const auto& Name : Names) L.SetValue(Name, Value);
    size_t Total = 0;
    for (const auto& Name : Names) Total += L.GetValue(Name).size();
    benchmark::DoNotOptimize(Total);
  }
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_SetValueGetValue)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  bench::PrintScaling(Reporter, "SetValue+GetValue, 100000 vs 10000 entries", "BM_SetValueGetValue/100000",
                      "BM_SetValueGetValue/10000", "linear: 10x");
  benchmark::Shutdown();
  return 0;
}
