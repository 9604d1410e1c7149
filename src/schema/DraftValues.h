// The draft's mapping of a column's type and the values its constraints allow to a pattern: a
// drawn value, or a unique one that follows from the row number for a key.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/UnicodeString.h"
#include "schema/SchemaDraft.h"

namespace quarnel {

enum class TValueKind {
  vkInteger, vkDecimal, vkReal, vkMoney, vkText, vkDate, vkTime, vkDateTime, vkInterval, vkBool, vkUuid,
  vkJson, vkXml, vkInet, vkCidr, vkMacAddr, vkMacAddr8, vkBytes, vkBits, vkTsVector, vkGeometry, vkUnknown
};

struct TColumnType {
  TValueKind Kind = TValueKind::vkText;
  TDraftDialect Dialect = ddPostgres;
  bool Zone = false;     // a time or timestamp with time zone
  bool Varying = false;  // bit varying
  int64_t Length = -1;   // text and bit strings: the most characters; MariaDB's binary strings: bytes
  int Precision = -1, Scale = -1;            // decimals; -1: as many as the value needs
  int64_t Min = INT32_MIN, Max = INT32_MAX;  // integers
  // Moments: the type's own first and last second from 1970, where it has a narrower range than
  // the years 1 to 9999 (MariaDB's TIMESTAMP); none when both are 0.
  int64_t FirstSecond = 0, LastSecond = 0;
  bool Array = false, Range = false;
  bool Set = false;  // a comma list of distinct Labels
  std::vector<UnicodeString> Labels;  // an enum's
  UnicodeString Declared;
};

// The type of a column by the engine's rules (SQLite: its affinity rules, then the declared name
// within them).
TColumnType ColumnTypeOf(const TDraftColumn& Column, TDraftDialect Dialect);

// The values a column may take: those of Check (its CHECK constraints), within the union of
// Partitions (each a list or a range; none: no partitions).
struct TValueLimits {
  TColumnBounds Check;
  std::vector<TColumnBounds> Partitions;
};

// A value of the type within the limits (an array of one to four of them for an array); empty when
// they hold none.
UnicodeString TypedPattern(const TColumnType& T, const TValueLimits& L);

// A number within [Lo, Hi] as far as the type and the limits allow: the kind of values a column's
// name asks for (an amount, an age) where its CHECK sets no bounds of its own.
UnicodeString NumberPattern(const TColumnType& T, const TValueLimits& L, double Lo, double Hi);
// A moment within [Lo, Hi] (dates "yyyy-mm-dd") as far as the limits allow, the same way.
UnicodeString MomentPattern(const TColumnType& T, const TValueLimits& L, UnicodeStringView Lo, UnicodeStringView Hi);

// Unique values that follow from the row number: a %%ROW%% form or a %%UNIQUE%% pattern, and how
// many there are. Pattern is empty when the type has no such form; Values 0 when the limits leave
// no value.
struct TKeyForm {
  UnicodeString Pattern;
  int64_t Values = INT64_MAX;
};
TKeyForm KeyPattern(const TColumnType& T, const TValueLimits& L, int64_t Rows);

// Whether bound A lies above bound B: numbers by value, other constants (dates) by their text.
bool BoundAbove(const UnicodeString& A, const UnicodeString& B);
// Both constraints on one column in Into: the narrower bounds, the choices that both allow.
void NarrowBounds(TColumnBounds& Into, const TColumnBounds& B);

// How many texts a %%UNIQUE%% pattern makes (INT64_MAX when more, or when it cannot be ranked).
int64_t UniqueCount(UnicodeStringView Pattern);

// Text that the pattern language gives as it stands.
UnicodeString Literal(UnicodeStringView S);
UnicodeString Num(int64_t V);
bool IsRowForm(const UnicodeString& Pattern);
bool IsUniqueForm(const UnicodeString& Pattern);

}  // namespace quarnel
