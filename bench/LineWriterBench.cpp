// TLineWriter writing 10 million short lines to a file, against hand-written buffered fwrite
// loops writing the same bytes, in one run. Prints the throughput ratio (goal: >= 1/2).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "textio/uLineReaderWriter.h"

using namespace quarnel;

namespace {

// Times three ways of writing the same ten million lines to one temporary file. MakeLines has to
// run before the benchmarks: it fills the shared globals with 4096 distinct rows, as UTF-8 for the
// fwrite loops and as UTF-16 for TLineWriter, and works out the expected file size. Each benchmark
// ends in Check, which compares that size and sets the byte count from which main takes its
// throughput ratios.
constexpr int kLines = 10'000'000;
constexpr int kDistinct = 4096;
std::vector<UnicodeString> GLines16;
std::vector<std::string> GLines8;
std::string GPath;
int64_t GBytes = 0;

// Short delimited rows like a run writes them; one in eight carries non-ASCII text.
void MakeLines() {
  static const char* const kNames[] = {"Anna", "Bj\xC3\xB6rn", "Chlo\xC3\xA9", "Dmitri", "Eve", "Grace", "Hal", "Ivo"};
  uint32_t X = 777;
  auto Next = [&] { return X = X * 1664525u + 1013904223u; };
  for (int I = 0; I < kDistinct; ++I) {
    std::string L = std::to_string(100000 + Next() % 900000) + "," + kNames[(Next() >> 8) % 8] + "," +
                    std::to_string(Next() % 1000);
    GLines8.push_back(L);
    GLines16.push_back(Utf8ToUtf16(L));
  }
  // The 2 is the CR LF after each line. 10,000,000 is 2441 * 4096 + 1664, so the first 1664 rows
  // occur once more than the rest and the sum has to follow the same modulo as the writers.
  for (int I = 0; I < kLines; ++I) GBytes += static_cast<int64_t>(GLines8[I % kDistinct].size() + 2);
  GPath = "/tmp/quarnel-linewriter-bench-" + std::to_string(::getpid()) + ".csv";
}

void Check(benchmark::State& State) {
  FILE* F = std::fopen(GPath.c_str(), "rb");
  std::fseek(F, 0, SEEK_END);
  const long Size = std::ftell(F);
  std::fclose(F);
  // Sees the file as the last iteration left it, so a line lost or a different line break there
  // voids the run.
  if (Size != GBytes) State.SkipWithError("wrong file size");
  State.SetBytesProcessed(State.iterations() * GBytes);
}

void BM_LineWriter(benchmark::State& State) {
  for (auto _ : State) {
    TLineWriter W(Utf8ToUtf16(GPath), false, u"");
    for (int I = 0; I < kLines; ++I) W.WriteLine(GLines16[I % kDistinct]);
    // Closing belongs to the timed work, as fclose does in the fwrite loops.
    W.Close();
  }
  Check(State);
}

// stdio's own buffer, one fwrite per line and one per line break.
void BM_FwriteStdio(benchmark::State& State) {
  for (auto _ : State) {
    FILE* F = std::fopen(GPath.c_str(), "wb");
    for (int I = 0; I < kLines; ++I) {
      const std::string& L = GLines8[I % kDistinct];
      std::fwrite(L.data(), 1, L.size(), F);
      std::fwrite("\r\n", 1, 2, F);
    }
    std::fclose(F);
  }
  Check(State);
}

// A hand-made 64 KiB buffer handed to fwrite when full.
void BM_FwriteOwnBuffer(benchmark::State& State) {
  static char Buf[64 * 1024];
  for (auto _ : State) {
    FILE* F = std::fopen(GPath.c_str(), "wb");
    // Turns stdio's buffering off so the bytes are not buffered twice; it must come before the
    // first write to F.
    std::setvbuf(F, nullptr, _IONBF, 0);
    size_t N = 0;
    for (int I = 0; I < kLines; ++I) {
      const std::string& L = GLines8[I % kDistinct];
      // Flushes before a line that would not fit, so no line is split. At N = 65520 a 17-byte line
      // needs 19 bytes with its break, 65539 in all, and the buffer goes out first.
      if (N + L.size() + 2 > sizeof Buf) {
        std::fwrite(Buf, 1, N, F);
        N = 0;
      }
      std::memcpy(Buf + N, L.data(), L.size());
      N += L.size();
      Buf[N++] = '\r';
      Buf[N++] = '\n';
    }
    // The last, partly filled buffer; without this the end of the file would be missing.
    std::fwrite(Buf, 1, N, F);
    std::fclose(F);
  }
  Check(State);
}

BENCHMARK(BM_FwriteStdio)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FwriteOwnBuffer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LineWriter)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MakeLines();
  bench::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  std::remove(GPath.c_str());
  // The registered names end in "/iterations:3", which Find accepts after the bare name. The rate
  // counts CPU time, the library's default, and a ratio above 1 means TLineWriter is faster.
  const auto Stdio = Reporter.CounterRatio("BM_LineWriter", "BM_FwriteStdio", "bytes_per_second");
  const auto Own = Reporter.CounterRatio("BM_LineWriter", "BM_FwriteOwnBuffer", "bytes_per_second");
  if (Stdio && Own && *Stdio > 0 && *Own > 0)
    std::printf("\n%d lines, %.0f MB. TLineWriter throughput relative to fwrite (goal >= 0.5): "
                "stdio %.2f, own buffer %.2f\n",
                kLines, GBytes / 1048576.0, *Stdio, *Own);
  benchmark::Shutdown();
}
