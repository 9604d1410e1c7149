// The pseudo-random generator of the pattern engine and the value generator. Every thread draws
// from its current generator: the process-wide one, unless the thread has chosen another (a
// run's worker takes the generator of the row block it is making), so threads never share one.
#pragma once

#include <cstdint>
#include <functional>

#include <pcg_random.hpp>

namespace quarnel {

using TRandomEngine = pcg64;

// Seeds the process-wide generator from the clock.
void Randomize();
// A reproducible sequence from the process-wide generator.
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

// Makes Engine the calling thread's generator (borrowed; it must outlive its use); nullptr goes
// back to the process-wide one.
void SetThreadGenerator(TRandomEngine* Engine);
// The generator of stream Stream of a run with seed Seed: pcg64 seeded through std::seed_seq with
// the four 32-bit halves of Seed and Stream, so that neighbouring streams share nothing visible.
TRandomEngine StreamGenerator(uint64_t Seed, uint64_t Stream);
// A seed from the system's entropy source (not the clock alone: processes started in the same
// instant get different seeds).
uint64_t EntropySeed();

}  // namespace quarnel
