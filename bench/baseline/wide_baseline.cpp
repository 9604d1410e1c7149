// The speed of light for the wide job of bench/wide: sixteen order-line columns written by hand on
// one thread, making exactly the draws quarnel-cli makes for them, in the same order, from the
// same generators (a stream of the seed per row block), "|"-delimited, unquoted, LF, no header.
// With the same seed its output is byte for byte quarnel-cli's, which bench/wide checks.
//
// The columns (bench/wide passes the same lines to quarnel-cli):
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
//
// Usage: wide_baseline ROWS SEED OUTPUT_FILE   (wide_baseline --columns prints the column lines)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BaselineOutput.h"
#include "platform/Random.h"
#include "run/RowBlocks.h"

namespace {

using baseline::Fd;
using baseline::Flush;
using baseline::Put;

quarnel::TDraws Draws;

int Random(int N) { return Draws.Random(N); }

char* Digits(char* P, int Count) {
  for (int I = 0; I < Count; ++I) *P++ = static_cast<char>('0' + Random(10));
  return P;
}

char* Letters(char* P) {
  const int Count = 3 + Random(5);
  for (int I = 0; I < Count; ++I) *P++ = static_cast<char>('a' + Random(26));
  return P;
}

char* Text(char* P, const char* S) {
  const size_t N = std::strlen(S);
  std::memcpy(P, S, N);
  return P + N;
}

// A group of literal alternatives: every alternative is expanded, then one is chosen; draw r picks
// the alternative counted from the end, the last draw value the first alternative.
template <size_t N>
char* Choice(char* P, const char* const (&Texts)[N]) {
  const int R = Random(static_cast<int>(N));
  return Text(P, Texts[R == static_cast<int>(N) - 1 ? 0 : N - 1 - static_cast<size_t>(R)]);
}

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian).
long DaysFromCivil(long Y, long M, long D) {
  Y -= M <= 2;
  const long Era = Y / 400;
  const long Yoe = Y - Era * 400;
  const long Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  return Era * 146097 + Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy - 719468;
}

char* Date(char* P, long Day) {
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

char* Number(char* P, unsigned long long V) {
  char Buf[24];
  int N = 0;
  do {
    Buf[N++] = static_cast<char>('0' + V % 10);
    V /= 10;
  } while (V);
  while (N) *P++ = Buf[--N];
  return P;
}

struct TRange {
  long First, Span;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--columns") == 0) {
#define PRINT_COLUMN(Line) std::puts(Line);
    WIDE_COLUMNS(PRINT_COLUMN)
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: wide_baseline ROWS SEED OUTPUT_FILE\n");
    return 2;
  }
  const long long Rows = std::atoll(argv[1]);
  const uint64_t Seed = std::strtoull(argv[2], nullptr, 10);
  Fd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (Fd < 0) {
    std::perror(argv[3]);
    return 1;
  }
  static const char* const Flags[] = {"A", "N", "R"};
  static const char* const Statuses[] = {"O", "F"};
  static const char* const Instructions[] = {"DELIVER IN PERSON", "COLLECT COD", "NONE", "TAKE BACK RETURN"};
  static const char* const Modes[] = {"AIR", "MAIL", "SHIP", "TRUCK", "RAIL", "REG AIR", "FOB"};
  const TRange Dates[3] = {{DaysFromCivil(2020, 1, 1), DaysFromCivil(2024, 12, 31) - DaysFromCivil(2020, 1, 1)},
                           {DaysFromCivil(2020, 1, 15), DaysFromCivil(2025, 1, 31) - DaysFromCivil(2020, 1, 15)},
                           {DaysFromCivil(2020, 2, 1), DaysFromCivil(2025, 3, 31) - DaysFromCivil(2020, 2, 1)}};
  char Line[512];
  for (long long R = 0; R < Rows; ++R) {
    if (R % quarnel::RowBlockRows == 0) {
      Draws.Enter(Seed, static_cast<uint64_t>(R / quarnel::RowBlockRows));
    }
    char* P = Line;
    P = Number(P, static_cast<unsigned long long>(R + 1));
    *P++ = '|';
    P = Digits(P, 7);
    *P++ = '|';
    P = Digits(P, 6);
    *P++ = '|';
    *P++ = static_cast<char>('1' + Random(9));
    if (Random(2)) P = Digits(P, 1);
    *P++ = '|';
    *P++ = static_cast<char>('1' + Random(9));
    P = Digits(P, 3 + Random(2));
    *P++ = '.';
    P = Digits(P, 2);
    *P++ = '|';
    P = Text(P, "0.");
    P = Digits(P, 2);
    *P++ = '|';
    P = Text(P, "0.0");
    *P++ = static_cast<char>('0' + Random(9));
    *P++ = '|';
    P = Choice(P, Flags);
    *P++ = '|';
    P = Choice(P, Statuses);
    *P++ = '|';
    // The dates are filled in after every column's pattern: their places are kept, drawn last.
    char* DatePlace[3];
    for (char*& Place : DatePlace) {
      Place = P;
      P += 11;
    }
    P = Choice(P, Instructions);
    *P++ = '|';
    P = Choice(P, Modes);
    *P++ = '|';
    P = Letters(P);
    for (int Words = 1 + Random(3); Words > 0; --Words) {
      *P++ = ' ';
      P = Letters(P);
    }
    *P++ = '|';
    *P++ = static_cast<char>('1' + Random(5));
    *P++ = '\n';
    for (int I = 0; I < 3; ++I) {
      Date(DatePlace[I], Dates[I].First + Random(static_cast<int>(Dates[I].Span) + 1));
      DatePlace[I][10] = '|';
    }
    const size_t N = static_cast<size_t>(P - Line);
    Put(Line, N);
  }
  Flush();
  if (::close(Fd) != 0) {
    std::perror("close");
    return 1;
  }
  return 0;
}
