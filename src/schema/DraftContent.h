// Values that fit what a column holds, by its name and its table's: person names in tables of
// people, a fitting list for the name of a category, a language or a country, places that agree
// within a row, e-mail addresses made of the row's own names, and amounts, ages and dates of birth
// that look like what they are; all within the column's type and length.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/UnicodeString.h"
#include "schema/DraftValues.h"

namespace quarnel {

// The ready lists' entries a draft takes values from: the longest field of each, so that a
// column too short for it gets another pattern.
struct TReadyListField {
  const char16_t* List;
  int Field;
  int Longest;
};
extern const TReadyListField DraftListFields[];
extern const size_t DraftListFieldCount;

// A column of the table the content rules see.
struct TContentColumn {
  UnicodeString Name;
  TColumnType Type;
  TValueLimits Limits;
  bool NotNull = false;
  bool Unique = false;  // a key of its own that no other table refers to
  bool Free = false;    // neither a key that others refer to nor a reference
};

// What the draft writes for a table's content: each free column's pattern (empty: none fits, the
// type's own is taken), the hidden columns and rotate lines the patterns use.
struct TTableContent {
  std::vector<UnicodeString> Patterns;  // by the column's place in the table
  std::vector<UnicodeString> Hidden;    // "@Place=%PLACE%", before the table's columns
  std::vector<UnicodeString> Rotates;   // "%PLACE%=<places>"
};

// Rows: the table's rows (a unique value made of the row number needs room for its digits).
TTableContent DraftContent(UnicodeStringView Table, const std::vector<TContentColumn>& Columns, int64_t Rows);

}  // namespace quarnel
