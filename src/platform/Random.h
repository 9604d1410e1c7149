// The pseudo-random generator of the pattern engine and the value generator. Every thread draws
// from the engine it has installed, and only from it: a run's worker installs the engine of the
// row block it is making, a single-threaded caller (a test, a tool) the process's seeded one with
// RandSeed. A draw on a thread that has installed none raises ENoRandomEngine instead of quietly
// sharing another thread's engine.
#pragma once

#include <cstdint>
#include <functional>

#include <pcg_random.hpp>

#include "platform/SysUtils.h"

namespace quarnel {

using TRandomEngine = pcg64;

QUARNEL_EXCEPTION(ENoRandomEngine, Exception);
inline constexpr char16_t SNoRandomEngine[] = u"A random draw was made on a thread that has no random engine.";

// Seeds the process's own generator from the clock and installs it for the calling thread.
void Randomize();
// A reproducible sequence from the process's own generator, installed for the calling thread.
void RandSeed(uint64_t seed);
// Uniform 0..n-1, without modulo bias; n < 1 gives 0 without a draw. A scripted source sees
// every draw with n >= 1, so scripted sequences line up with the algorithms' draw order.
int32_t Random(int32_t n);
// The same for spans beyond 32 bits.
int64_t Random64(int64_t n);
// Replaces every draw of every thread by source(n), which returns 0..n-1, until called with an
// empty function. For single-threaded callers and tests.
void SetRandomSource(std::function<int64_t(int64_t n)> source);
// Whether a scripted source is set (its draws are one sequence: runs make their rows on one thread).
bool RandomScripted();

// Makes Engine the calling thread's generator (borrowed; it must outlive its use); nullptr leaves
// the thread without one. Returns the one it had.
TRandomEngine* SetThreadGenerator(TRandomEngine* Engine);
// Engine is the calling thread's generator while this lives; then the one before it again.
class TRandomEngineScope {
 public:
  explicit TRandomEngineScope(TRandomEngine& Engine) : FBefore(SetThreadGenerator(&Engine)) {}
  ~TRandomEngineScope() { SetThreadGenerator(FBefore); }
  TRandomEngineScope(const TRandomEngineScope&) = delete;
  TRandomEngineScope& operator=(const TRandomEngineScope&) = delete;

 private:
  TRandomEngine* FBefore;
};
// The generator of stream Stream of a run with seed Seed: pcg64 seeded as through std::seed_seq
// with the four 32-bit halves of Seed and Stream, so that neighbouring streams share nothing
// visible; nothing is allocated.
TRandomEngine StreamGenerator(uint64_t Seed, uint64_t Stream);
// A seed from the system's entropy source (not the clock alone: processes started in the same
// instant get different seeds).
uint64_t EntropySeed();

}  // namespace quarnel
