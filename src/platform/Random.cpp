#include "platform/Random.h"

#include <algorithm>
#include <random>

namespace quarnel {

// The rare end of Lemire's method: the first product fell into the low zone, so draws below the
// threshold are rejected and redrawn.
[[gnu::noinline]] uint64_t TDraws::Retry(uint64_t Range, __uint128_t M) {
  const uint64_t Threshold = (0 - Range) % Range;
  while (static_cast<uint64_t>(M) < Threshold) M = static_cast<__uint128_t>(FEngine()) * Range;
  return static_cast<uint64_t>(M >> 64);
}

TDraws ShuffleDraws(uint64_t Seed) { return TDraws(Seed, ~uint64_t(0)); }

namespace {

// std::seed_seq's generate over four words, without the vector that std::seed_seq allocates: a
// run makes a generator for each block, and its row path allocates nothing once it runs.
class TFourWordSeedSeq {
 public:
  using result_type = uint32_t;
  explicit TFourWordSeedSeq(const uint32_t (&AWords)[4]) : FWords{AWords[0], AWords[1], AWords[2], AWords[3]} {}

  void generate(uint32_t* Begin, uint32_t* End) const {
    if (Begin == End) return;
    const size_t N = static_cast<size_t>(End - Begin), S = 4;
    std::fill(Begin, End, 0x8b8b8b8bu);
    const size_t T = N >= 623 ? 11 : N >= 68 ? 7 : N >= 39 ? 5 : N >= 7 ? 3 : (N - 1) / 2;
    const size_t P = (N - T) / 2, Q = P + T, M = std::max(S + 1, N);
    const auto Mix = [](uint32_t X) { return X ^ (X >> 27); };
    for (size_t K = 0; K < M; ++K) {
      const uint32_t R1 = 1664525u * Mix(Begin[K % N] ^ Begin[(K + P) % N] ^ Begin[(K + N - 1) % N]);
      const uint32_t R2 = R1 + static_cast<uint32_t>(K == 0 ? S : K <= S ? K % N + FWords[K - 1] : K % N);
      Begin[(K + P) % N] += R1;
      Begin[(K + Q) % N] += R2;
      Begin[K % N] = R2;
    }
    for (size_t K = M; K < M + N; ++K) {
      const uint32_t R3 = 1566083941u * Mix(Begin[K % N] + Begin[(K + P) % N] + Begin[(K + N - 1) % N]);
      const uint32_t R4 = R3 - static_cast<uint32_t>(K % N);
      Begin[(K + P) % N] ^= R3;
      Begin[(K + Q) % N] ^= R4;
      Begin[K % N] = R4;
    }
  }

 private:
  uint32_t FWords[4];
};

}  // namespace

TRandomEngine StreamGenerator(uint64_t Seed, uint64_t Stream) {
  const uint32_t Words[4] = {static_cast<uint32_t>(Seed), static_cast<uint32_t>(Seed >> 32),
                             static_cast<uint32_t>(Stream), static_cast<uint32_t>(Stream >> 32)};
  TFourWordSeedSeq Seq(Words);
  return TRandomEngine(Seq);
}

uint64_t EntropySeed() {
  std::random_device Device;
  const uint64_t High = Device(), Low = Device();
  return High << 32 ^ Low;
}

}  // namespace quarnel
