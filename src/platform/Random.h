// The process-wide pseudo-random generator shared by the pattern engine and the value generator.
// Used by one thread at a time (the window thread between runs, the worker during one).
#pragma once

#include <cstdint>
#include <functional>

namespace quarnel {

// Seeds from the clock.
void Randomize();
// A reproducible sequence.
void RandSeed(uint64_t seed);
// Uniform 0..n-1, without modulo bias; n < 1 gives 0 without a draw. A scripted source sees
// every draw with n >= 1, so scripted sequences line up with the algorithms' draw order.
int32_t Random(int32_t n);
// The same for spans beyond 32 bits.
int64_t Random64(int64_t n);
// Replaces every draw by source(n), which returns 0..n-1, until called with an empty function.
void SetRandomSource(std::function<int64_t(int64_t n)> source);

}  // namespace quarnel
