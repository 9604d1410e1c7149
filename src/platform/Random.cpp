#include "platform/Random.h"

#include <random>

namespace quarnel {

// The rare end of Lemire's method: the first product fell into the low zone, so draws below the
// threshold are rejected and redrawn.
[[gnu::noinline]] uint64_t TDraws::Retry(uint64_t Range, __uint128_t M) {
  const uint64_t Threshold = (0 - Range) % Range;
  while (static_cast<uint64_t>(M) < Threshold) M = static_cast<__uint128_t>(Next()) * Range;
  return static_cast<uint64_t>(M >> 64);
}

// Rows are streams 1 to 2^63 - 1; the last stream is no row's.
TDraws ShuffleDraws(uint64_t Seed) { return TDraws(Seed, ~uint64_t(0)); }

uint64_t EntropySeed() {
  std::random_device Device;
  const uint64_t High = Device(), Low = Device();
  return High << 32 ^ Low;
}

}  // namespace quarnel
