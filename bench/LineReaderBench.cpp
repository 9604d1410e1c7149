// TLineReader against a plain std::getline loop over the same 200 MB UTF-8 file, in one run.
// Prints the lines-per-second ratio of each reader form to the getline baseline (goal: >= 1/3).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "BenchSupport.h"
#include "textio/uLineReaderWriter.h"

using namespace quarnel;

namespace {

constexpr size_t kFileSize = 200u * 1024 * 1024;
std::string GPath;
int64_t GLines = 0;

// Delimited rows of mixed width, about one in eight with non-ASCII text, a few with CR LF.
void MakeFile() {
  GPath = "/tmp/quarnel-linereader-bench-" + std::to_string(::getpid()) + ".csv";
  FILE* F = std::fopen(GPath.c_str(), "wb");
  if (F == nullptr) std::abort();
  static const char* const kNames[] = {"Anna", "Bj\xC3\xB6rn", "Chlo\xC3\xA9", "Dmitri", "\xC5\xBD" "aneta",
                                       "Eve", "Fran\xC3\xA7ois", "Grace"};
  uint32_t X = 12345;
  auto Next = [&] { return X = X * 1664525u + 1013904223u; };
  size_t Written = 0;
  std::string Line;
  while (Written < kFileSize) {
    Line.clear();
    Line += std::to_string(100000 + Next() % 900000);
    Line += ',';
    Line += kNames[(Next() >> 8) % 8];
    Line += ',';
    Line.append(5 + (Next() >> 10) % 40, static_cast<char>('a' + (Next() >> 12) % 26));
    Line += ",2024-05-";
    Line += std::to_string(10 + (Next() >> 7) % 18);
    Line += " 12:34:56,";
    Line += std::to_string(Next() % 100000);
    Line += (Next() >> 9) % 16 == 0 ? "\r\n" : "\n";
    std::fwrite(Line.data(), 1, Line.size(), F);
    Written += Line.size();
    ++GLines;
  }
  std::fclose(F);
}

// Every iteration read N lines: all of them, or the run is void.
void Check(benchmark::State& State, int64_t N) {
  if (N != GLines) State.SkipWithError("wrong line count");
  State.counters["lines/s"] = benchmark::Counter(static_cast<double>(N) * State.iterations(), benchmark::Counter::kIsRate);
}

void BM_StdGetline(benchmark::State& State) {
  int64_t N = 0;
  for (auto _ : State) {
    std::ifstream In(GPath, std::ios::binary);
    std::string Line;
    N = 0;
    while (std::getline(In, Line)) ++N;
    benchmark::DoNotOptimize(Line);
  }
  Check(State, N);
}

void BM_LineReader(benchmark::State& State) {
  const int BlockSize = static_cast<int>(State.range(0));
  int64_t N = 0;
  for (auto _ : State) {
    TLineReader R(Utf8ToUtf16(GPath), BlockSize);
    N = 0;
    while (!R.EndOfLines()) {
      UnicodeString Line = R.ReadLine();
      benchmark::DoNotOptimize(Line);
      ++N;
    }
  }
  Check(State, N);
}

// The same with the line's storage reused, as a hot caller would.
void BM_LineReaderReuse(benchmark::State& State) {
  const int BlockSize = static_cast<int>(State.range(0));
  int64_t N = 0;
  for (auto _ : State) {
    TLineReader R(Utf8ToUtf16(GPath), BlockSize);
    UnicodeString Line;
    N = 0;
    while (R.ReadLine(Line)) ++N;
    benchmark::DoNotOptimize(Line);
  }
  Check(State, N);
}

BENCHMARK(BM_StdGetline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LineReader)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LineReaderReuse)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MakeFile();
  bench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::remove(GPath.c_str());
  if (Reporter.CounterRatio("BM_StdGetline", "BM_StdGetline", "lines/s")) {  // the baseline ran
    std::printf("\n%lld lines, %zu MB. Lines per second relative to std::getline (goal >= 0.33):\n",
                static_cast<long long>(GLines), kFileSize >> 20);
    for (const auto& [Name, Figures] : Reporter.Runs())
      if (Name.rfind("BM_StdGetline", 0) != 0)
        if (const auto R = Reporter.CounterRatio(Name, "BM_StdGetline", "lines/s"))
          std::printf("  %-34s %.2f\n", Name.c_str(), *R);
  }
  benchmark::Shutdown();
}
