#include "platform/Random.h"

#include <chrono>
#include <random>

namespace quarnel {

namespace {

TRandomEngine Global(0xC0FFEEu);
// The generator this thread draws from: a constant initial value, so no thread pays for a guard.
thread_local TRandomEngine* Current = &Global;
std::function<int64_t(int64_t)> Source;
// Whether Source is set: a flag test on the hot path instead of asking the function object.
bool Scripted = false;

// The rare end of Lemire's method: the first product fell into the low zone, so draws below
// the threshold are rejected and redrawn.
[[gnu::noinline]] uint64_t BoundedRetry(TRandomEngine& G, uint64_t Range, __uint128_t M) {
  const uint64_t Threshold = (0 - Range) % Range;
  while (static_cast<uint64_t>(M) < Threshold) M = static_cast<__uint128_t>(G()) * Range;
  return static_cast<uint64_t>(M >> 64);
}

// Lemire's nearly-divisionless bounded draw: uniform without modulo bias. The common path is one
// generator step and one multiplication.
inline uint64_t Bounded(uint64_t Range) {
  TRandomEngine& G = *Current;
  const __uint128_t M = static_cast<__uint128_t>(G()) * Range;
  if (static_cast<uint64_t>(M) < Range) [[unlikely]]
    return BoundedRetry(G, Range, M);
  return static_cast<uint64_t>(M >> 64);
}

// Everything but a real draw: n < 1, a scripted source, n == 1.
[[gnu::noinline]] int64_t SpecialDraw(int64_t n) {
  if (n < 1) return 0;
  if (Scripted) return Source(n);
  return 0;
}

}  // namespace

void Randomize() {
  const auto Now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  RandSeed(static_cast<uint64_t>(Now) ^ (static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) << 1));
}

void RandSeed(uint64_t seed) { Global.seed(seed); }

int32_t Random(int32_t n) {
  if (n <= 1 || Scripted) [[unlikely]]
    return static_cast<int32_t>(SpecialDraw(n));
  return static_cast<int32_t>(Bounded(static_cast<uint32_t>(n)));
}

int64_t Random64(int64_t n) {
  if (n <= 1 || Scripted) [[unlikely]]
    return SpecialDraw(n);
  return static_cast<int64_t>(Bounded(static_cast<uint64_t>(n)));
}

void SetRandomSource(std::function<int64_t(int64_t n)> source) {
  Source = std::move(source);
  Scripted = static_cast<bool>(Source);
}

bool RandomScripted() { return Scripted; }

void SetThreadGenerator(TRandomEngine* Engine) { Current = Engine ? Engine : &Global; }

TRandomEngine StreamGenerator(uint64_t Seed, uint64_t Stream) {
  std::seed_seq Seq{static_cast<uint32_t>(Seed), static_cast<uint32_t>(Seed >> 32), static_cast<uint32_t>(Stream),
                    static_cast<uint32_t>(Stream >> 32)};
  return TRandomEngine(Seq);
}

uint64_t EntropySeed() {
  std::random_device Device;
  const uint64_t High = Device(), Low = Device();
  return High << 32 ^ Low;
}

}  // namespace quarnel
