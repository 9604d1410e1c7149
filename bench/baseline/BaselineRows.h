// The rows of the two whole-process jobs written by hand, drawing through Random(n) (0..n-1) in the
// order quarnel-cli draws for them: the headline job of bench/compare (the default columns
// "[0-9]{6}" and "[A-Z]{5,10}", quoted with ", CR LF) and the order lines of bench/wide (sixteen
// columns, "|"-delimited, unquoted, LF). The same-draws baselines and the fastest-generator loops
// differ only in how they draw.
#pragma once

#include <cstddef>
#include <cstring>

// The columns of the wide job (bench/wide passes the same lines to quarnel-cli):
#define WIDE_COLUMNS(X)                                                                  \
  X("Line=%%ROW%%")                                                                      \
  X("OrderKey=[0-9]{7}")                                                                 \
  X("PartKey=[0-9]{6}")                                                                  \
  X("Quantity=[1-9][0-9]?")                                                              \
  X("Price=[1-9][0-9]{3,4}\\.[0-9]{2}")                                                  \
  X("Discount=0\\.[0-9]{2}")                                                             \
  X("Tax=0\\.0[0-8]")                                                                    \
  X("ReturnFlag=(A|N|R)")                                                                \
  X("Status=(O|F)")                                                                      \
  X("ShipDate=%%DATE:2020-01-01,2024-12-31%%")                                           \
  X("CommitDate=%%DATE:2020-01-15,2025-01-31%%")                                         \
  X("ReceiptDate=%%DATE:2020-02-01,2025-03-31%%")                                        \
  X("ShipInstruct=(DELIVER IN PERSON|COLLECT COD|NONE|TAKE BACK RETURN)")                \
  X("ShipMode=(AIR|MAIL|SHIP|TRUCK|RAIL|REG AIR|FOB)")                                   \
  X("Comment=[a-z]{3,7}( [a-z]{3,7}){1,3}")                                              \
  X("Priority=[1-5]")

namespace baseline {

// A new settings file's design: quoted with ", a header, LF line ends (on Linux).
inline constexpr char HeadlineHeader[] = "\"Column1\",\"Column2\"\n";

// One row of the headline job at P; returns its end.
template <typename TRandom>
char* HeadlineRow(char* P, TRandom&& Random) {
  *P++ = '"';
  for (int I = 0; I < 6; ++I) *P++ = static_cast<char>('0' + Random(10));
  *P++ = '"';
  *P++ = ',';
  *P++ = '"';
  const int Length = 5 + Random(6);
  for (int I = 0; I < Length; ++I) *P++ = static_cast<char>('A' + Random(26));
  *P++ = '"';
  *P++ = '\n';
  return P;
}

template <typename TRandom>
char* Digits(char* P, int Count, TRandom&& Random) {
  for (int I = 0; I < Count; ++I) *P++ = static_cast<char>('0' + Random(10));
  return P;
}

template <typename TRandom>
char* Letters(char* P, TRandom&& Random) {
  const int Count = 3 + Random(5);
  for (int I = 0; I < Count; ++I) *P++ = static_cast<char>('a' + Random(26));
  return P;
}

inline char* Text(char* P, const char* S) {
  const size_t N = std::strlen(S);
  std::memcpy(P, S, N);
  return P + N;
}

// A group of literal alternatives: every alternative is expanded, then one is chosen; draw r picks
// the alternative counted from the end, the last draw value the first alternative.
template <size_t N, typename TRandom>
char* Choice(char* P, const char* const (&Texts)[N], TRandom&& Random) {
  const int R = Random(static_cast<int>(N));
  return Text(P, Texts[R == static_cast<int>(N) - 1 ? 0 : N - 1 - static_cast<size_t>(R)]);
}

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian).
inline long DaysFromCivil(long Y, long M, long D) {
  Y -= M <= 2;
  const long Era = Y / 400;
  const long Yoe = Y - Era * 400;
  const long Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  return Era * 146097 + Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy - 719468;
}

inline char* Date(char* P, long Day) {
  Day += 719468;
  const long Era = Day / 146097;
  const long Doe = Day - Era * 146097;
  const long Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const long Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const long Mp = (5 * Doy + 2) / 153;
  const long D = Doy - (153 * Mp + 2) / 5 + 1;
  const long M = Mp < 10 ? Mp + 3 : Mp - 9;
  const long Y = Yoe + Era * 400 + (M <= 2);
  P[0] = static_cast<char>('0' + Y / 1000);
  P[1] = static_cast<char>('0' + Y / 100 % 10);
  P[2] = static_cast<char>('0' + Y / 10 % 10);
  P[3] = static_cast<char>('0' + Y % 10);
  P[4] = '-';
  P[5] = static_cast<char>('0' + M / 10);
  P[6] = static_cast<char>('0' + M % 10);
  P[7] = '-';
  P[8] = static_cast<char>('0' + D / 10);
  P[9] = static_cast<char>('0' + D % 10);
  return P + 10;
}

inline char* Number(char* P, unsigned long long V) {
  char Buf[24];
  int N = 0;
  do {
    Buf[N++] = static_cast<char>('0' + V % 10);
    V /= 10;
  } while (V);
  while (N) *P++ = Buf[--N];
  return P;
}

// One row of the wide job at P (row numbers from 1); returns its end.
template <typename TRandom>
char* WideRow(char* P, unsigned long long Row, TRandom&& Random) {
  static const char* const Flags[] = {"A", "N", "R"};
  static const char* const Statuses[] = {"O", "F"};
  static const char* const Instructions[] = {"DELIVER IN PERSON", "COLLECT COD", "NONE", "TAKE BACK RETURN"};
  static const char* const Modes[] = {"AIR", "MAIL", "SHIP", "TRUCK", "RAIL", "REG AIR", "FOB"};
  struct TRange {
    long First, Span;
  };
  static const TRange Dates[3] = {
      {DaysFromCivil(2020, 1, 1), DaysFromCivil(2024, 12, 31) - DaysFromCivil(2020, 1, 1)},
      {DaysFromCivil(2020, 1, 15), DaysFromCivil(2025, 1, 31) - DaysFromCivil(2020, 1, 15)},
      {DaysFromCivil(2020, 2, 1), DaysFromCivil(2025, 3, 31) - DaysFromCivil(2020, 2, 1)}};
  P = Number(P, Row);
  *P++ = '|';
  P = Digits(P, 7, Random);
  *P++ = '|';
  P = Digits(P, 6, Random);
  *P++ = '|';
  *P++ = static_cast<char>('1' + Random(9));
  if (Random(2)) P = Digits(P, 1, Random);
  *P++ = '|';
  *P++ = static_cast<char>('1' + Random(9));
  P = Digits(P, 3 + Random(2), Random);
  *P++ = '.';
  P = Digits(P, 2, Random);
  *P++ = '|';
  P = Text(P, "0.");
  P = Digits(P, 2, Random);
  *P++ = '|';
  P = Text(P, "0.0");
  *P++ = static_cast<char>('0' + Random(9));
  *P++ = '|';
  P = Choice(P, Flags, Random);
  *P++ = '|';
  P = Choice(P, Statuses, Random);
  *P++ = '|';
  // The dates are filled in after every column's pattern: their places are kept, drawn last.
  char* DatePlace[3];
  for (char*& Place : DatePlace) {
    Place = P;
    P += 11;
  }
  P = Choice(P, Instructions, Random);
  *P++ = '|';
  P = Choice(P, Modes, Random);
  *P++ = '|';
  P = Letters(P, Random);
  for (int Words = 1 + Random(3); Words > 0; --Words) {
    *P++ = ' ';
    P = Letters(P, Random);
  }
  *P++ = '|';
  *P++ = static_cast<char>('1' + Random(5));
  *P++ = '\n';
  for (int I = 0; I < 3; ++I) {
    Date(DatePlace[I], Dates[I].First + Random(static_cast<int>(Dates[I].Span) + 1));
    DatePlace[I][10] = '|';
  }
  return P;
}

}  // namespace baseline
