// The rows of bench/compare's headline job and of bench/wide's order lines (BaselineRows.h), made
// by hand on one thread with the fastest small generator there is: wyrand, one 64-bit draw per
// value needed, bounded by one multiplication (no rejection), one sequence for the whole run.
// Not the same bytes as quarnel-cli (other draws), the same work: the figure a way of drawing is
// measured against.
//
// Usage: fastest_baseline headline|wide ROWS SEED OUTPUT_FILE
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BaselineOutput.h"
#include "BaselineRows.h"

namespace {

uint64_t State;

inline uint64_t WyRand() {
  State += 0xa0761d6478bd642full;
  const __uint128_t M = static_cast<__uint128_t>(State) * (State ^ 0xe7037ed1a0b428dbull);
  return static_cast<uint64_t>(M >> 64) ^ static_cast<uint64_t>(M);
}

}  // namespace

int main(int argc, char** argv) {
  const bool Wide = argc == 5 && std::strcmp(argv[1], "wide") == 0;
  if (argc != 5 || (!Wide && std::strcmp(argv[1], "headline") != 0)) {
    std::fprintf(stderr, "usage: fastest_baseline headline|wide ROWS SEED OUTPUT_FILE\n");
    return 2;
  }
  const long long Rows = std::atoll(argv[2]);
  State = std::strtoull(argv[3], nullptr, 10);
  baseline::Fd = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (baseline::Fd < 0) {
    std::perror(argv[4]);
    return 1;
  }
  const auto Random = [](int N) {
    return static_cast<int>((static_cast<__uint128_t>(WyRand()) * static_cast<uint64_t>(N)) >> 64);
  };
  char Line[512];
  if (!Wide) baseline::Put(baseline::HeadlineHeader, sizeof(baseline::HeadlineHeader) - 1);
  for (long long R = 1; R <= Rows; ++R) {
    const char* End = Wide ? baseline::WideRow(Line, static_cast<unsigned long long>(R), Random)
                           : baseline::HeadlineRow(Line, Random);
    baseline::Put(Line, static_cast<size_t>(End - Line));
  }
  baseline::Flush();
  if (::close(baseline::Fd) != 0) {
    std::perror("close");
    return 1;
  }
  return 0;
}
