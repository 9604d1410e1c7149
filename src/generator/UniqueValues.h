// Unique values: the distinct texts of a pattern, ranked, and a keyed permutation of the ranks,
// so that row r of a run gets text number P(r) and no two rows share a text. Nothing is stored
// per row: a row's value is computed from its number, the run's seed and the column's identity.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/UnicodeString.h"

namespace quarnel {

// A non-negative whole number of any size (little-endian 32-bit limbs, no leading zero limbs).
class TBigCount {
 public:
  TBigCount() = default;
  explicit TBigCount(uint64_t V);
  bool IsZero() const { return FLimbs.empty(); }
  bool FitsUInt64() const { return FLimbs.size() <= 2; }
  uint64_t ToUInt64() const;  // the low 64 bits
  UnicodeString ToText() const;
  void Add(const TBigCount& B);
  void Subtract(const TBigCount& B);  // B <= this
  void MultiplySmall(uint32_t M);
  void MultiplyUInt64(uint64_t M);
  void ShiftRightLimbs(size_t N);  // divides by 2^(32 N)
  int Compare(const TBigCount& B) const;
  bool operator<(const TBigCount& B) const { return Compare(B) < 0; }

 private:
  std::vector<uint32_t> FLimbs;
  void Normalise();
};

// The distinct texts of one pattern, in a fixed order, through a deterministic automaton built
// from it (so a text that the pattern can make in two ways counts once).
class TUniqueSpace {
 public:
  // Raises EColumnError (without the column's name) when the pattern cannot be ranked, or its
  // automaton would need more than MaxStates states.
  explicit TUniqueSpace(const UnicodeString& Pattern, size_t MaxStates = size_t(1) << 18);
  ~TUniqueSpace();
  TUniqueSpace(const TUniqueSpace&) = delete;
  TUniqueSpace& operator=(const TUniqueSpace&) = delete;

  const TBigCount& Count() const { return FCount; }
  // Whether the count is below N.
  bool FewerThan(uint64_t N) const;
  // Appends the text of rank R (0 <= R < Count()) when the count fits 64 bits.
  void AppendText(uint64_t R, UnicodeString& Out) const;
  // The same for any count.
  void AppendText(TBigCount R, UnicodeString& Out) const;

 private:
  struct TState;
  std::vector<TState> FStates;
  TBigCount FCount;
  bool FSmall = false;  // every count fits 64 bits: the fast walk
};

// The permutation key of a unique column: from the run's seed and the column's identity (its
// name; a table's name may be put before it), so that the same seed gives the same values on
// any machine and any slice of the run.
uint64_t UniqueColumnKey(uint64_t Seed, UnicodeStringView Identity);

// One unique column of a run: the value of each row, a pure function of the row's number.
class TUniqueColumn {
 public:
  TUniqueColumn(std::shared_ptr<const TUniqueSpace> ASpace, uint64_t AKey);
  const TUniqueSpace& Space() const { return *FSpace; }
  // Appends the value of the row with index Index (row number - 1). Distinct indexes below the
  // space's count give distinct texts; an index beyond it wraps round.
  void AppendValueAt(uint64_t Index, UnicodeString& Out) const;

 private:
  std::shared_ptr<const TUniqueSpace> FSpace;
  uint64_t FRoundKeys[4];
  uint64_t FCount64 = 0;  // the count when it fits 64 bits (below 2^64), else 0
  int FHighBits = 0;      // the permutation works on FHighBits + FLowBits bits, split so
  int FLowBits = 0;
  uint64_t Permute(uint64_t X) const;
};

}  // namespace quarnel
