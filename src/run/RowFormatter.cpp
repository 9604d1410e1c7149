#include "run/RowFormatter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "generator/QuarnelUnit.h"
#include "platform/SysUtils.h"
#include "progress/uProgress.h"
#include "textio/uLineReaderWriter.h"

namespace quarnel {

namespace {

void ReplaceAll(UnicodeString& S, UnicodeStringView From, UnicodeStringView To) {
  size_t At = S.find(From);
  while (At != UnicodeString::npos) {
    S.replace(At, From.size(), To);
    At = S.find(From, At + To.size());
  }
}

// Name between Open and Close, each dotted part on its own; with DoubleClose a Close inside the
// name is doubled first.
UnicodeString QuoteDottedName(const UnicodeString& Name, char16_t Open, char16_t Close, bool DoubleClose) {
  UnicodeString R = Name;
  const char16_t CloseText[] = {Close, 0}, Doubled[] = {Close, Close, 0}, Between[] = {Close, u'.', Open, 0};
  if (DoubleClose) ReplaceAll(R, CloseText, Doubled);
  R.insert(R.begin(), Open);
  R.push_back(Close);
  ReplaceAll(R, u".", Between);
  return R;
}

// Whether a 64-bit word of four code units holds Q. Exact as a yes or no: the borrow trick can
// only misplace a hit above a real one.
inline bool HasUnit(uint64_t Word, char16_t Q) {
  const uint64_t X = Word ^ (uint64_t(Q) * 0x0001000100010001u);
  return ((X - 0x0001000100010001u) & ~X & 0x8000800080008000u) != 0;
}

// Copies N code units from S to D (which do not overlap) and tells whether Q is among them, in
// blocks: a value is copied and searched in a few wide steps instead of one unit at a time.
// Neither side is read or written outside its N units.
inline bool CopyAndFind(char16_t* D, const char16_t* S, size_t N, char16_t Q) {
#ifdef __SSE2__
  if (N >= 8) {
    const __m128i QQ = _mm_set1_epi16(static_cast<short>(Q));
    __m128i Hits = _mm_setzero_si128();
    size_t I = 0;
    for (; I + 8 <= N; I += 8) {
      const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + I));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(D + I), V);
      Hits = _mm_or_si128(Hits, _mm_cmpeq_epi16(V, QQ));
    }
    if (I < N) {  // the last units again, overlapping what is done
      const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + N - 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(D + N - 8), V);
      Hits = _mm_or_si128(Hits, _mm_cmpeq_epi16(V, QQ));
    }
    return _mm_movemask_epi8(Hits) != 0;
  }
#endif
  if (N >= 4) {
    uint64_t A, B;
    std::memcpy(&A, S, 8);
    std::memcpy(&B, S + N - 4, 8);
    std::memcpy(D, &A, 8);
    std::memcpy(D + N - 4, &B, 8);
    return HasUnit(A, Q) || HasUnit(B, Q);
  }
  bool Found = false;
  for (size_t I = 0; I < N; ++I) {
    D[I] = S[I];
    Found |= S[I] == Q;
  }
  return Found;
}

// The line of one row, built in place: a buffer that only grows, so that after the first rows
// nothing is allocated, and whose parts are written without going through the string's growth
// checks one call at a time.
class TLineBuffer {
 public:
  void clear() { FLength = 0; }
  UnicodeStringView View() const { return UnicodeStringView(FBuffer.data(), FLength); }
  bool empty() const { return FLength == 0; }

  // Room for N more code units; Commit says how many were written.
  char16_t* Reserve(size_t N) {
    if (FBuffer.size() - FLength < N) FBuffer.resize(std::max(FBuffer.size() * 2, FLength + N));
    return FBuffer.data() + FLength;
  }
  void Commit(size_t N) { FLength += N; }

  void append(UnicodeStringView S) {
    const size_t N = S.size();
    char16_t* D = Reserve(N);
    if (N <= 2) {  // delimiters: no call for a unit or two
      if (N > 0) D[0] = S[0];
      if (N > 1) D[1] = S[1];
    } else {
      std::memcpy(D, S.data(), N * sizeof(char16_t));
    }
    FLength += N;
  }
  void push_back(char16_t C) {
    *Reserve(1) = C;
    ++FLength;
  }

 private:
  UnicodeString FBuffer;
  size_t FLength = 0;
};

// Quotes values for one run: the upper-cased quote is computed once, and a quote made only of
// characters that have no other letter case (the usual " or ') is found with a plain search.
class TValueQuoter {
 public:
  explicit TValueQuoter(const TGenerateRowsSettings& GRS)
      : FOn(GRS.bQuote && !GRS.sQuote.empty()),
        FQuote(GRS.sQuote),
        FDoubleQuote(GRS.sDoubleQuote),
        FUpperQuote(AnsiUpperCase(GRS.sQuote)) {
    // Only a..z/A..Z and non-ASCII code units take part in case mapping: no other code unit
    // upper-cases to an ASCII character that is not a letter.
    for (char16_t C : FQuote)
      if (C >= 0x80 || (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z')) FCaseless = false;
    FSingle = FCaseless && FQuote.size() == 1;
  }

  void Append(UnicodeStringView Value, UnicodeString& Out) const {
    if (!FOn) {
      Out.append(Value);
    } else if (FSingle && std::char_traits<char16_t>::find(Value.data(), Value.size(), FQuote[0]) == nullptr) {
      Out.push_back(FQuote[0]);
      Out.append(Value);
      Out.push_back(FQuote[0]);
    } else {
      AppendEscaped(Value, Out);
    }
  }

  // The same into a line buffer; the usual case (a one-character quote that the value does not
  // hold) copies and searches in one pass.
  void Append(UnicodeStringView Value, TLineBuffer& Out) const {
    const size_t N = Value.size();
    if (!FOn) {
      Out.append(Value);
      return;
    }
    if (FSingle) {
      const char16_t Q = FQuote[0];
      char16_t* D = Out.Reserve(N + 2);
      D[0] = Q;
      D[N + 1] = Q;
      if (!CopyAndFind(D + 1, Value.data(), N, Q)) {
        Out.Commit(N + 2);
        return;
      }
    }
    AppendEscaped(Value, Out);
  }

 private:
  bool FOn;
  bool FCaseless = true;
  bool FSingle = false;
  UnicodeStringView FQuote;
  UnicodeStringView FDoubleQuote;
  UnicodeString FUpperQuote;

  template <typename TOut>
  [[gnu::noinline]] void AppendEscaped(UnicodeStringView Value, TOut& Out) const {
    Out.append(FQuote);
    size_t From = 0;
    for (;;) {
      const size_t At = Find(Value, From);
      if (At == UnicodeStringView::npos) break;
      Out.append(Value.substr(From, At - From));
      Out.append(FDoubleQuote);
      From = At + FQuote.size();
    }
    Out.append(Value.substr(From));
    Out.append(FQuote);
  }

  size_t Find(UnicodeStringView Value, size_t From) const {
    if (FCaseless) return Value.find(FQuote, From);
    const size_t N = FUpperQuote.size();
    if (Value.size() < N) return UnicodeStringView::npos;
    for (size_t I = From; I + N <= Value.size(); ++I) {
      size_t K = 0;
      while (K < N && AnsiUpperChar(Value[I + K]) == FUpperQuote[K]) ++K;
      if (K == N) return I;
    }
    return UnicodeStringView::npos;
  }
};

// Which values of a row are output, by index, fixed for the run.
std::vector<uint8_t> VisibleColumns(const TGenerateRowsSettings& GRS) {
  std::vector<uint8_t> Visible;
  if (!GRS.lstColumns) return Visible;
  Visible.reserve(static_cast<size_t>(GRS.lstColumns->Count()));
  for (int I = 0; I < GRS.lstColumns->Count(); ++I) {
    const UnicodeString& Line = GRS.lstColumns->Strings(I);
    const size_t Eq = Line.find(u'=');
    const UnicodeStringView Name = Eq == UnicodeString::npos ? UnicodeStringView() : UnicodeStringView(Line).substr(0, Eq);
    Visible.push_back(!IsHiddenColumn(GRS, Name));
  }
  return Visible;
}

}  // namespace

UnicodeString QuoteSQLName(const UnicodeString& Name, TSQLNameQuotes Quotes) {
  switch (Quotes) {
    case qNone: return Name;
    case qDoubleQuotes: return QuoteDottedName(Name, u'"', u'"', true);
    case qBackticks: return QuoteDottedName(Name, u'`', u'`', true);
    case qSquareBrackets: return QuoteDottedName(Name, u'[', u']', false);
  }
  return Name;
}

bool IsHiddenColumn(const TGenerateRowsSettings& GRS, UnicodeStringView Name) {
  if (!GRS.bAliasSymbol || GRS.sAliasSymbol.empty()) return false;
  return Name.substr(0, GRS.sAliasSymbol.size()) == GRS.sAliasSymbol;
}

void AppendQuotedValue(const TGenerateRowsSettings& GRS, UnicodeStringView Value, UnicodeString& Out) {
  TValueQuoter(GRS).Append(Value, Out);
}

UnicodeString BuildHeaderLine(const TGenerateRowsSettings& GRS) {
  UnicodeString Header;
  if (!GRS.lstColumns) return Header;
  const TValueQuoter Quoter(GRS);
  bool First = true;
  for (int I = 0; I < GRS.lstColumns->Count(); ++I) {
    const UnicodeString Name = GRS.lstColumns->Names(I);
    if (IsHiddenColumn(GRS, Name)) continue;
    if (!First) Header.append(GRS.sDelimiter);
    First = false;
    Quoter.Append(Name, Header);
  }
  return Header;
}

UnicodeString BuildSQLPrefix(const TGenerateRowsSettings& GRS) {
  UnicodeString Prefix;
  if (!GRS.lstColumns) return Prefix;
  bool First = true;
  for (int I = 0; I < GRS.lstColumns->Count(); ++I) {
    const UnicodeString Name = GRS.lstColumns->Names(I);
    if (IsHiddenColumn(GRS, Name)) continue;
    if (First) {
      Prefix = u"INSERT INTO " + QuoteSQLName(GRS.sSQLTableName, GRS.qSQLNameQuotes) + u" (";
      First = false;
    } else {
      Prefix.append(u",");
    }
    Prefix.append(QuoteSQLName(Name, GRS.qSQLNameQuotes));
  }
  if (!First) Prefix.append(u") VALUES (");
  return Prefix;
}

void GenerateRows(const TGenerateRowsSettings& GRS, TQuarnel& Quarnel, TProgress& Progress) {
  const bool SQL = GRS.mode == gmSQL;
  const UnicodeString Prefix = SQL ? BuildSQLPrefix(GRS) : UnicodeString();
  const std::vector<uint8_t> Visible = VisibleColumns(GRS);
  const TValueQuoter Quoter(GRS);
  const UnicodeStringView Delimiter = GRS.sDelimiter;
  TStrings& Columns = *GRS.lstColumns;
  TStrings& Values = *GRS.lstValues;
  TLineWriter& Out = *GRS.outLines;

  TLineBuffer Line;  // reused: after the first rows no row allocates for its line
  for (int32_t Row = 1; Row <= GRS.nRows; ++Row) {
    Quarnel.GenerateValues(Row, Columns, Values, GRS.bProcessMacroses);
    Line.clear();
    bool Taken = false;
    const int Count = Values.Count();
    for (int I = 0; I < Count; ++I) {
      const size_t Index = static_cast<size_t>(I);
      // With hiding on, a value beyond the column definitions has no name and counts as hidden.
      if (GRS.bAliasSymbol && (Index >= Visible.size() || !Visible[Index])) continue;
      Line.append(Taken ? UnicodeStringView(Delimiter) : UnicodeStringView(Prefix));
      Taken = true;
      Quoter.Append(Values.Strings(I), Line);
    }
    if (SQL && !Line.empty()) Line.append(u");");
    Out.WriteLine(Line.View());
    Progress.IncProcessed(1);
    Progress.IncProgress(1);
    if (Progress.Terminated()) break;
  }
}

}  // namespace quarnel
