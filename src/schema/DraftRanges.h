// Patterns of ranges: every tuple of fixed-width numbers from one tuple to another (the moments
// between two moments, the decimals between two decimals) and the whole numbers of a span, each
// text once, for the unique values of keys.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/UnicodeString.h"

namespace quarnel {

// One number of a tuple, written with Width digits, and the text after it.
struct TField {
  int64_t Min, Max;
  int Width;
  UnicodeString After;
};

// Every tuple from Lo to Hi (inclusive, the fields compared in their order) as a pattern.
UnicodeString TupleRange(const std::vector<TField>& F, const std::vector<int64_t>& Lo, const std::vector<int64_t>& Hi);

// The values of a grid of Places decimals from A to B units (0 <= A <= B), each written with the
// same number of digits, so that no two texts are one number.
UnicodeString GridRange(int64_t A, int64_t B, int Places);

// The whole numbers from A to B as they are written (no leading zero, no "-0"), as alternatives
// appended to Alts.
void IntegerRange(int64_t A, int64_t B, std::vector<UnicodeString>& Alts);

// Alts as one alternation (the one alternative as it is).
UnicodeString Alternatives(const std::vector<UnicodeString>& Alts);

}  // namespace quarnel
