// The computed tags: a date or time offset from another column of the row (%%AFTER%%) and
// arithmetic over numeric columns (%%CALC%%). Their arguments are read once, when the column is
// compiled; a row only reads the values of the columns they name, draws (AFTER) and writes.
// Private to src/generator.
#pragma once

#include <cstdint>
#include <vector>

#include "generator/TagRegistry.h"
#include "platform/Random.h"
#include "platform/UnicodeString.h"

namespace quarnel {

struct TComputedTag {
  TTagKind Kind = TTagKind::tkCalc;
  UnicodeString Text;                // as written, for messages
  std::vector<UnicodeString> Names;  // the columns it reads, each once, in the order first named
  // AFTER: the offset drawn from Min to Max units of Unit seconds; the source is Names[0].
  int64_t Min = 0, Max = 0;
  int64_t Unit = 86400;
  // CALC: the expression in postfix order; a number or column step names Numbers[Index] or
  // Names[Index]. Places < 0: the most places of the operands of the row.
  struct TStep {
    enum TOp : uint8_t { opNumber, opColumn, opAdd, opSubtract, opMultiply, opDivide, opNegate } Op;
    uint32_t Index = 0;
  };
  std::vector<TStep> Steps;
  struct TNumber {
    __int128 Digits;
    int Places;
  };
  std::vector<TNumber> Numbers;
  int Places = -1;
};

// The deepest a computed expression may nest.
inline constexpr size_t MaxCalcDepth = 64;

// Reads the argument text of AFTER or CALC; raises EColumnError with what is wrong (the caller
// adds the column and the tag).
TComputedTag ReadComputedTag(TTagKind Kind, UnicodeStringView Text, UnicodeStringView Args);

// Appends the value of Tag for a row whose columns hold Values (NULL where Nulls), Tag.Names[K]
// naming column From[K]; true when it is NULL. AFTER draws its offset from D in every row,
// whatever its source holds; TimeSeparator is the one a time may be written with besides ":".
bool AppendComputedValue(TDraws& D, const TComputedTag& Tag, const int* From, const UnicodeString* Values,
                         const uint8_t* Nulls, char16_t TimeSeparator, UnicodeString& Out);

}  // namespace quarnel
