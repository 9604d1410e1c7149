// What the fuzz targets share: reading their input, a recorded random source with a budget, and
// reporting a finding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Random.h"
#include "platform/UnicodeString.h"

namespace quarnel::fuzz {

// A finding: what broke, then abort, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* What) {
  std::fprintf(stderr, "FINDING: %s\n", What);
  std::abort();
}

inline void Check(bool Ok, const char* What) {
  if (!Ok) Fail(What);
}

// Raised by TBoundedDraws when a generation has used its budget of draws. A pattern may ask for
// billions of draws that add nothing to the text («(.{0}){2000000000}»): that costs time, it is
// no fault, and the budget ends it the same way on every path compared.
struct EDrawBudget {};

// While it lives, every draw of Draws comes from a generator seeded with Seed and is recorded
// (range and value); draw number Budget + 1 raises EDrawBudget.
class TBoundedDraws {
 public:
  struct TDraw {
    int64_t Range;
    int64_t Value;
    bool operator==(const TDraw&) const = default;
  };

  TBoundedDraws(TDraws& ADraws, uint64_t Seed, size_t Budget) : FDrawsOf(ADraws), FEngine(Seed), FBudget(Budget) {
    FDrawsOf.SetScript([this](int64_t N) {
      if (Draws.size() >= FBudget) throw EDrawBudget();
      const int64_t V = static_cast<int64_t>(FEngine() % static_cast<uint64_t>(N));
      Draws.push_back({N, V});
      return V;
    });
  }
  ~TBoundedDraws() { FDrawsOf.SetScript({}); }
  TBoundedDraws(const TBoundedDraws&) = delete;
  TBoundedDraws& operator=(const TBoundedDraws&) = delete;

  std::vector<TDraw> Draws;

 private:
  TDraws& FDrawsOf;
  std::mt19937_64 FEngine;
  size_t FBudget;
};

// The input read from its front: fixed fields first, then the rest. Fields beyond the end read 0.
class TInput {
 public:
  TInput(const uint8_t* AData, size_t ASize) : FData(reinterpret_cast<const char*>(AData), ASize) {}
  template <typename T>
  T Take() {
    T V = 0;
    for (size_t I = 0; I < sizeof(T) && !FData.empty(); ++I, FData.remove_prefix(1))
      V = static_cast<T>(V | (static_cast<T>(static_cast<uint8_t>(FData[0])) << (8 * I)));
    return V;
  }
  std::string_view Bytes(size_t Count) {
    const std::string_view B = FData.substr(0, Count);
    FData.remove_prefix(B.size());
    return B;
  }
  std::string_view Rest() { return Bytes(FData.size()); }

 private:
  std::string_view FData;
};

// Code units from raw bytes, two to a unit (little-endian), so that every unit can occur: lone
// surrogates, pairs, NUL. An odd last byte is dropped.
inline UnicodeString Utf16Units(std::string_view Bytes) {
  UnicodeString S;
  S.reserve(Bytes.size() / 2);
  for (size_t I = 0; I + 1 < Bytes.size(); I += 2)
    S.push_back(static_cast<char16_t>(static_cast<uint8_t>(Bytes[I]) | (static_cast<uint8_t>(Bytes[I + 1]) << 8)));
  return S;
}

// Splits Text at every Separator.
inline std::vector<UnicodeString> Split(UnicodeStringView Text, char16_t Separator) {
  std::vector<UnicodeString> Parts;
  size_t Start = 0;
  for (size_t I = 0; I <= Text.size(); ++I) {
    if (I == Text.size() || Text[I] == Separator) {
      Parts.emplace_back(Text.substr(Start, I - Start));
      Start = I + 1;
    }
  }
  return Parts;
}

}  // namespace quarnel::fuzz
