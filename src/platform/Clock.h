// Moments for measuring spans: milliseconds of a monotonic clock, so that changing the wall
// clock during a run cannot make its elapsed time jump or go negative.
#pragma once

#include <cstdint>
#include <functional>

namespace quarnel {

// Never 0, so that 0 can stand for "not set".
using TMoment = int64_t;
// A replaceable source of moments (tests pass a fake one).
using TClockFunc = std::function<TMoment()>;

TMoment MonotonicNow();

// Whole milliseconds between two moments, without sign.
inline uint64_t SpanMilliseconds(TMoment A, TMoment B) {
  return A >= B ? static_cast<uint64_t>(A - B) : static_cast<uint64_t>(B - A);
}

}  // namespace quarnel
