// Filling a hashed string list with SetValue and reading every value back with GetValue should
// cost the same per entry at 10,000 and at 100,000 entries: the tables are kept up to date in
// place, so neither call rebuilds or scans. Prints the 100,000 / 10,000 time ratio (ideal: 10).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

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

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const auto& R : Runs)
      if (R.run_type == Run::RT_Iteration) {
        Times[R.benchmark_name()] = R.GetAdjustedRealTime();
        CpuTimes[R.benchmark_name()] = R.GetAdjustedCPUTime();
      }
  }
  std::map<std::string, double> Times, CpuTimes;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const auto Small = Reporter.Times.find("BM_SetValueGetValue/10000");
  const auto Large = Reporter.Times.find("BM_SetValueGetValue/100000");
  if (Small != Reporter.Times.end() && Large != Reporter.Times.end() && Small->second > 0)
    std::printf("SetValue+GetValue, 100000 vs 10000 entries: %.1fx the time, %.1fx the CPU time (linear: 10x)\n",
                Large->second / Small->second, Reporter.CpuTimes[Large->first] / Reporter.CpuTimes[Small->first]);
  benchmark::Shutdown();
  return 0;
}
