// The random draws of the pattern engine and the value generator. Every draw is made from a
// TDraws that the caller holds (a run context's, for the rows of a run): there is no process or
// thread generator, so a draw without one does not compile.
//
// A seed has a stream for every 64-bit number, each entered on its own without stepping through
// the others: a run's row r draws from stream r, so that any row of any table is made again from
// (its table's seed, r) alone. A stream is wyrand (a 64-bit Weyl sequence through a
// multiply-and-fold mix, one multiplication a draw) started at a state that SplitMix64's mix makes
// of the seed and the stream's number. The draws of a seed are part of the program's promise
// (same seed, same bytes on every build and machine): nothing here may change them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace quarnel {

// Answers the draws instead of the generator (tests): Source(n) returns 0..n-1.
using TDrawScript = std::function<int64_t(int64_t n)>;

class TDraws {
 public:
  TDraws() = default;
  // The draws of stream Stream of seed Seed.
  TDraws(uint64_t Seed, uint64_t Stream) { Enter(Seed, Stream); }

  // Goes on from the start of stream Stream of seed Seed; a script is kept.
  void Enter(uint64_t Seed, uint64_t Stream) {
    FKey = Mix(Seed ^ SeedSalt);
    EnterStream(Stream);
  }
  // Goes on from the start of stream Stream of the seed entered last.
  void EnterStream(uint64_t Stream) { FState = Mix(FKey + Stream * Golden); }

  // 64 random bits: one step of the stream.
  uint64_t Next() {
    FState += WyP0;
    const __uint128_t M = static_cast<__uint128_t>(FState) * (FState ^ WyP1);
    return static_cast<uint64_t>(M >> 64) ^ static_cast<uint64_t>(M);
  }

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
  // Out[0..N) = First + Random(n), in that order: the same draws and values as N calls of Random,
  // with the stream kept in a register.
  template <typename TChar>
  void Fill(TChar* Out, size_t N, uint32_t First, int32_t n) {
    if (n <= 1 || FScript) [[unlikely]] {
      for (size_t I = 0; I < N; ++I) Out[I] = static_cast<TChar>(First + static_cast<uint32_t>(Random(n)));
      return;
    }
    const uint64_t Range = static_cast<uint64_t>(n);
    uint64_t S = FState;
    for (size_t I = 0; I < N; ++I) {
      S += WyP0;
      const __uint128_t M = static_cast<__uint128_t>(S) * (S ^ WyP1);
      const __uint128_t B = static_cast<__uint128_t>(static_cast<uint64_t>(M >> 64) ^ static_cast<uint64_t>(M)) * Range;
      if (static_cast<uint64_t>(B) < Range) [[unlikely]] {
        FState = S;
        Out[I] = static_cast<TChar>(First + static_cast<uint32_t>(Retry(Range, B)));
        S = FState;
        continue;
      }
      Out[I] = static_cast<TChar>(First + static_cast<uint32_t>(B >> 64));
    }
    FState = S;
  }

  // Every later draw answered by Source (shared by the copies of these draws) until called with an
  // empty function.
  void SetScript(TDrawScript Source) {
    FScript = Source ? std::make_shared<TDrawScript>(std::move(Source)) : nullptr;
  }
  bool Scripted() const { return FScript != nullptr; }

 private:
  static constexpr uint64_t WyP0 = 0xa0761d6478bd642full, WyP1 = 0xe7037ed1a0b428dbull;
  static constexpr uint64_t Golden = 0x9e3779b97f4a7c15ull, SeedSalt = 0x5851f42d4c957f2dull;

  uint64_t FKey = 0;
  uint64_t FState = 0;
  std::shared_ptr<TDrawScript> FScript;

  // SplitMix64's output mix: a bijection in which every input bit moves every output bit.
  static uint64_t Mix(uint64_t Z) {
    Z = (Z ^ (Z >> 30)) * 0xbf58476d1ce4e5b9ull;
    Z = (Z ^ (Z >> 27)) * 0x94d049bb133111ebull;
    return Z ^ (Z >> 31);
  }
  int64_t Special(int64_t n) const {
    if (n < 1) return 0;
    return FScript ? (*FScript)(n) : 0;
  }
  // Lemire's nearly-divisionless bounded draw: the common path is one step and one multiplication.
  uint64_t Bounded(uint64_t Range) {
    const __uint128_t M = static_cast<__uint128_t>(Next()) * Range;
    if (static_cast<uint64_t>(M) < Range) [[unlikely]]
      return Retry(Range, M);
    return static_cast<uint64_t>(M >> 64);
  }
  uint64_t Retry(uint64_t Range, __uint128_t M);
};

// The draws that shuffle a run's rotate lists: the same for every slice of the run, and a stream
// that no row takes.
TDraws ShuffleDraws(uint64_t Seed);

// A seed from the system's entropy source (not the clock alone: processes started in the same
// instant get different seeds).
uint64_t EntropySeed();

}  // namespace quarnel
