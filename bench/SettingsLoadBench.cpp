// Loading a settings file whose columns memo holds many lines should cost the same per line at
// 10,000 and 100,000 lines: numbered entries standing in order are found by looking at the next
// line first. Prints the 100,000 / 10,000 time ratio (linear: 10).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "BenchSupport.h"
#include "settings/uMainSettings.h"
#include "settings/uStoredSettings.h"

using namespace quarnel;

namespace {

std::string FileWithColumns(int N) {
  const std::string Path = (std::filesystem::temp_directory_path() /
                            ("quarnel_settings_bench_" + std::to_string(::getpid()) + "_" + std::to_string(N) + ".ini"))
                               .string();
  if (!std::filesystem::exists(Path)) {
    TMainSettings S;
    S.Columns.Clear();
    for (int I = 1; I <= N; ++I) S.Columns.Add(u"Column" + IntToStr(I) + u"=[A-Z]{5,10}");
    SaveSettings(Utf8ToUtf16(Path), S, TStoredSettingsList());
  }
  return Path;
}

void BM_LoadSettings(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  const UnicodeString File = Utf8ToUtf16(FileWithColumns(N));
  for (auto _ : State) {
    TMainSettings S;
    TStoredSettingsList Sets;
    LoadSettings(File, S, Sets);
    if (S.Columns.Count() != N) State.SkipWithError("lines lost");
  }
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_LoadSettings)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  bench::PrintScaling(Reporter, "LoadSettings, 100000 vs 10000 column lines", "BM_LoadSettings/100000",
                      "BM_LoadSettings/10000", "linear: 10x");
  for (int N : {10000, 100000}) std::filesystem::remove(FileWithColumns(N));  // made by the runs above
  benchmark::Shutdown();
  return 0;
}
