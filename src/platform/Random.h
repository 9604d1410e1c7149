// The random draws of the pattern engine and the value generator. Every draw is made from a
// TDraws that the caller holds (a run context's, for the rows of a run): there is no process or
// thread generator, so a draw without one does not compile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <pcg_random.hpp>

namespace quarnel {

using TRandomEngine = pcg64;

// The generator of stream Stream of a run with seed Seed: pcg64 seeded as through std::seed_seq
// with the four 32-bit halves of Seed and Stream, so that neighbouring streams share nothing
// visible; nothing is allocated.
TRandomEngine StreamGenerator(uint64_t Seed, uint64_t Stream);

// Answers the draws instead of the generator (tests): Source(n) returns 0..n-1.
using TDrawScript = std::function<int64_t(int64_t n)>;

class TDraws {
 public:
  TDraws() = default;
  // The draws of stream Stream of seed Seed.
  TDraws(uint64_t Seed, uint64_t Stream) : FEngine(StreamGenerator(Seed, Stream)) {}

  // Goes on from the start of stream Stream of seed Seed; a script is kept.
  void Enter(uint64_t Seed, uint64_t Stream) { FEngine = StreamGenerator(Seed, Stream); }

  // Uniform 0..n-1, without modulo bias; n < 1 gives 0 without a draw, and so does n == 1 unless
  // the draws are scripted: a script sees every draw with n >= 1, so that scripted sequences line
  // up with the algorithms' draw order.
  int32_t Random(int32_t n) {
    if (n <= 1 || FScript) [[unlikely]]
      return static_cast<int32_t>(Special(n));
    return static_cast<int32_t>(Bounded(static_cast<uint32_t>(n)));
  }
  // The same for spans beyond 32 bits.
  int64_t Random64(int64_t n) {
    if (n <= 1 || FScript) [[unlikely]]
      return Special(n);
    return static_cast<int64_t>(Bounded(static_cast<uint64_t>(n)));
  }

  // Every later draw answered by Source (shared by the copies of these draws) until called with an
  // empty function.
  void SetScript(TDrawScript Source) {
    FScript = Source ? std::make_shared<TDrawScript>(std::move(Source)) : nullptr;
  }
  bool Scripted() const { return FScript != nullptr; }

 private:
  TRandomEngine FEngine;
  std::shared_ptr<TDrawScript> FScript;

  int64_t Special(int64_t n) const {
    if (n < 1) return 0;
    return FScript ? (*FScript)(n) : 0;
  }
  // Lemire's nearly-divisionless bounded draw: the common path is one generator step and one
  // multiplication.
  uint64_t Bounded(uint64_t Range) {
    const __uint128_t M = static_cast<__uint128_t>(FEngine()) * Range;
    if (static_cast<uint64_t>(M) < Range) [[unlikely]]
      return Retry(Range, M);
    return static_cast<uint64_t>(M >> 64);
  }
  uint64_t Retry(uint64_t Range, __uint128_t M);
};

// The draws that shuffle a run's rotate lists: the same for every slice of the run.
TDraws ShuffleDraws(uint64_t Seed);

// A seed from the system's entropy source (not the clock alone: processes started in the same
// instant get different seeds).
uint64_t EntropySeed();

}  // namespace quarnel
