// The viewer reads only up to its row limit: opening a 1 GB file costs what a 10 MB one does.
// Both files hold the same kind of rows; the baseline reads the same first lines with plain
// std::getline (no decoding, splitting or measuring). Prints the ratios (of CPU time) at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/UnicodeString.h"
#include "ui/ViewCSVFileUnit.h"

using namespace quarnel;

namespace {

std::filesystem::path GDir;
std::string GSmall, GLarge;
quarnel::TViewCSVFileForm* GForm = nullptr;

// Rows like a generated file: a number, a code, a name, a date and an amount.
void WriteCsv(const std::string& Path, int64_t Bytes) {
  std::ofstream Out(Path, std::ios::binary);
  Out << "ID,Code,Name,Date,Amount\n";
  std::string Block;
  int64_t Row = 0, Written = 0;
  while (Written < Bytes) {
    Block.clear();
    while (Block.size() < (1 << 20)) {
      ++Row;
      Block += std::to_string(Row) + ",QX" + std::to_string(Row * 7919 % 1000003) + ",\"Name " +
               std::to_string(Row % 977) + ", Jr.\",2024-" + std::to_string(1 + Row % 12) + "-" +
               std::to_string(1 + Row % 28) + "," + std::to_string(Row % 100000) + ".25\n";
    }
    Out << Block;
    Written += static_cast<int64_t>(Block.size());
  }
}

void BM_LoadPreview(benchmark::State& State, const std::string* Path) {
  const UnicodeString Name = Utf8ToUtf16(*Path);
  for (auto _ : State) benchmark::DoNotOptimize(GForm->LoadPreview(Name, false));
  State.counters["rows"] = static_cast<double>(GForm->PreviewRowCount());
}

void BM_ShowPreview(benchmark::State& State, const std::string* Path) {
  const UnicodeString Name = Utf8ToUtf16(*Path);
  for (auto _ : State) GForm->ShowPreview(Name, false);
}

// The speed of light: the same 1001 lines, read and thrown away.
void BM_GetlineBaseline(benchmark::State& State, const std::string* Path) {
  std::string Line;
  for (auto _ : State) {
    std::ifstream In(*Path, std::ios::binary);
    for (int I = 0; I <= 1000 && std::getline(In, Line); ++I) benchmark::DoNotOptimize(Line.data());
  }
}

// The rows are found on a thread of the viewer's own: the process's CPU time counts it.
BENCHMARK_CAPTURE(BM_GetlineBaseline, 10MB, &GSmall)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_LoadPreview, 10MB, &GSmall)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_LoadPreview, 1GB, &GLarge)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ShowPreview, 10MB, &GSmall)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ShowPreview, 1GB, &GLarge)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Times;  // CPU time per iteration: steadier than wall time on a shared machine
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs) Times[R.benchmark_name()] = R.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(Runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);

  GDir = std::filesystem::temp_directory_path() / ("quarnel-viewer-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(GDir);
  GSmall = (GDir / "10mb.csv").string();
  GLarge = (GDir / "1gb.csv").string();
  WriteCsv(GSmall, int64_t(10) << 20);
  WriteCsv(GLarge, int64_t(1) << 30);

  int Result = 0;
  {
    quarnel::TViewCSVFileForm Form;
    GForm = &Form;
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    GForm = nullptr;
    auto T = [&](const char* Name) {
      // Named with a suffix such as "/process_time".
      const auto It = Reporter.Times.lower_bound(Name);
      return It == Reporter.Times.end() || It->first.rfind(Name, 0) != 0 ? 0.0 : It->second;
    };
    const double Base = T("BM_GetlineBaseline/10MB");
    const double Small = T("BM_LoadPreview/10MB"), Large = T("BM_LoadPreview/1GB");
    const double ShowSmall = T("BM_ShowPreview/10MB"), ShowLarge = T("BM_ShowPreview/1GB");
    if (Base > 0 && Small > 0 && Large > 0) {
      std::printf("\nLoadPreview 1 GB / 10 MB: %.2f\n", Large / Small);
      std::printf("LoadPreview 10 MB / getline baseline: %.1f\n", Small / Base);
    }
    if (ShowSmall > 0 && ShowLarge > 0) std::printf("ShowPreview 1 GB / 10 MB: %.2f\n", ShowLarge / ShowSmall);
  }
  std::error_code Ignored;
  std::filesystem::remove_all(GDir, Ignored);
  benchmark::Shutdown();
  return Result;
}
