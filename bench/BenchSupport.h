// What the benchmark programs share: a console reporter that keeps every run's figures, so that
// a program can print its ratios (against a baseline, or between two sizes) once all ran.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::bench {

// Per iteration, in the run's display unit; counters as the console table shows them (rates
// already divided by the time).
struct TRunFigures {
  double RealTime = 0;
  double CpuTime = 0;
  std::map<std::string, double> Counters;
};

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& R : Runs) {
      if (R.run_type != Run::RT_Iteration) continue;  // means and medians of repetitions
      TRunFigures F;
      F.RealTime = R.GetAdjustedRealTime();
      F.CpuTime = R.GetAdjustedCPUTime();
      for (const auto& [Name, Counter] : R.counters) F.Counters[Name] = Counter.value;
      Store(R.benchmark_name(), std::move(F));
    }
  }

  // Every run in the order it ran; a repeated name keeps its latest figures.
  const std::vector<std::pair<std::string, TRunFigures>>& Runs() const { return FRuns; }

  // The run called Name, or else the first whose name goes on with "/" after it (arguments,
  // "iterations:3"); nullptr when no such run was reported (filtered out, say).
  const TRunFigures* Find(std::string_view Name) const {
    for (const auto& [N, F] : FRuns)
      if (N == Name) return &F;
    for (const auto& [N, F] : FRuns)
      if (N.size() > Name.size() && N.compare(0, Name.size(), Name) == 0 && N[Name.size()] == '/') return &F;
    return nullptr;
  }

  // A's figure over B's; nothing when either run is missing or B's figure is not positive.
  std::optional<double> RealTimeRatio(std::string_view A, std::string_view B) const {
    return Ratio(A, B, [](const TRunFigures& F) { return F.RealTime; });
  }
  std::optional<double> CpuTimeRatio(std::string_view A, std::string_view B) const {
    return Ratio(A, B, [](const TRunFigures& F) { return F.CpuTime; });
  }
  std::optional<double> CounterRatio(std::string_view A, std::string_view B, const std::string& Counter) const {
    return Ratio(A, B, [&Counter](const TRunFigures& F) {
      const auto It = F.Counters.find(Counter);
      return It == F.Counters.end() ? 0.0 : It->second;
    });
  }

 private:
  std::vector<std::pair<std::string, TRunFigures>> FRuns;

  void Store(std::string Name, TRunFigures F) {
    for (auto& [N, Old] : FRuns)
      if (N == Name) {
        Old = std::move(F);
        return;
      }
    FRuns.emplace_back(std::move(Name), std::move(F));
  }

  template <typename TFigure>
  std::optional<double> Ratio(std::string_view A, std::string_view B, TFigure Figure) const {
    const TRunFigures* FA = Find(A);
    const TRunFigures* FB = Find(B);
    if (FA == nullptr || FB == nullptr || Figure(*FB) <= 0) return std::nullopt;
    return Figure(*FA) / Figure(*FB);
  }
};

// How the time of run Large compares with run Small, in wall-clock and in CPU time:
// "<What>: 9.8x the time, 10.1x the CPU time (<Expected>)". Prints nothing when either is missing.
inline void PrintScaling(const TRatioReporter& Reporter, const char* What, std::string_view Large,
                         std::string_view Small, const char* Expected) {
  const auto Time = Reporter.RealTimeRatio(Large, Small);
  const auto Cpu = Reporter.CpuTimeRatio(Large, Small);
  if (Time && Cpu) std::printf("%s: %.1fx the time, %.1fx the CPU time (%s)\n", What, *Time, *Cpu, Expected);
}

}  // namespace quarnel::bench
