#include "platform/Random.h"

#include <pcg_random.hpp>

#include <chrono>

namespace quarnel {

namespace {

pcg64 Generator(0xC0FFEEu);
std::function<int64_t(int64_t)> Source;

// Lemire's nearly-divisionless bounded draw: uniform without modulo bias.
uint64_t Bounded(uint64_t Range) {
  __uint128_t M = static_cast<__uint128_t>(Generator()) * Range;
  uint64_t Low = static_cast<uint64_t>(M);
  if (Low < Range) {
    const uint64_t Threshold = (0 - Range) % Range;
    while (Low < Threshold) {
      M = static_cast<__uint128_t>(Generator()) * Range;
      Low = static_cast<uint64_t>(M);
    }
  }
  return static_cast<uint64_t>(M >> 64);
}

}  // namespace

void Randomize() {
  const auto Now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  RandSeed(static_cast<uint64_t>(Now) ^ (static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) << 1));
}

void RandSeed(uint64_t seed) { Generator.seed(seed); }

int32_t Random(int32_t n) {
  if (n < 1) return 0;
  if (Source) return static_cast<int32_t>(Source(n));
  if (n == 1) return 0;
  return static_cast<int32_t>(Bounded(static_cast<uint64_t>(n)));
}

int64_t Random64(int64_t n) {
  if (n < 1) return 0;
  if (Source) return Source(n);
  if (n == 1) return 0;
  return static_cast<int64_t>(Bounded(static_cast<uint64_t>(n)));
}

void SetRandomSource(std::function<int64_t(int64_t n)> source) { Source = std::move(source); }

}  // namespace quarnel
