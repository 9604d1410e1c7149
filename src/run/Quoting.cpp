/*
 * Quotes SQL names and values for the outputs. Both name quoters work through AppendIdentifier,
 * which doubles the closing delimiter; a table name is first cut at its full stops. The style
 * without delimiters changes nothing, so CheckSQLNames refuses names that are not plain for that
 * style alone. For values, the TValueQuoter constructor settles which search will do; both Append
 * overloads first try the one-character quote that the value does not hold, and leave the rest to
 * AppendEscaped, which finds each occurrence through Find.
 */
#include "run/Quoting.h"

#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "run/RowOutput.h"

namespace quarnel {

namespace {

// The two delimiters of a style; qNone has none.
struct TDelimiters {
  char16_t Open, Close;
};

TDelimiters DelimitersOf(TSQLNameQuotes Quotes) {
  switch (Quotes) {
    case qDoubleQuotes: return {u'"', u'"'};
    case qBackticks: return {u'`', u'`'};
    case qSquareBrackets: return {u'[', u']'};
    case qNone: break;
  }
  // A zero Open tells AppendIdentifier to write the name unchanged.
  return {0, 0};
}

void AppendIdentifier(UnicodeStringView Name, TSQLNameQuotes Quotes, UnicodeString& Out) {
  const TDelimiters D = DelimitersOf(Quotes);
  if (D.Open == 0) {
    Out.append(Name);
    return;
  }
  Out.push_back(D.Open);
  for (const char16_t C : Name) {
    // Only the closing character is doubled: in square brackets, a[b]c becomes [a[b]]c].
    if (C == D.Close) Out.push_back(C);
    Out.push_back(C);
  }
  Out.push_back(D.Close);
}

// Copies N code units from S to D (which do not overlap) and tells whether Q is among them, in
// blocks: a value is copied and searched in a few wide steps instead of one unit at a time.
// Neither side is read or written outside its N units.
inline bool CopyAndFind(char16_t* D, const char16_t* S, size_t N, char16_t Q) {
#ifdef __SSE2__
  // The last step reads back from the end, at S + N - 8, which would lie before the value if N
  // were below 8. With N = 11 the loop copies units 0 to 7 and the last step units 3 to 10.
  if (N >= 8) {
    const __m128i QQ = _mm_set1_epi16(static_cast<short>(Q));
    __m128i Hits = _mm_setzero_si128();
    size_t I = 0;
    for (; I + 8 <= N; I += 8) {
      const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + I));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(D + I), V);
      // Hits gathers the matches of all blocks and is tested once at the end, since the copy has
      // to run to the end anyway.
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

}  // namespace

bool IsPlainSQLIdentifier(UnicodeStringView Name) {
  // This also makes CheckSQLNames refuse a table name with an empty part, such as "a..b" or "a.".
  if (Name.empty()) return false;
  for (size_t I = 0; I < Name.size(); ++I) {
    const char16_t C = Name[I];
    // The test goes unit by unit: both halves of a surrogate pair are above 0x80, so such a
    // character passes.
    const bool Ok = IsAsciiLetter(C) || C == u'_' || C >= 0x80 || (I > 0 && C >= u'0' && C <= u'9');
    if (!Ok) return false;
  }
  return true;
}

UnicodeString QuoteSQLIdentifier(UnicodeStringView Name, TSQLNameQuotes Quotes) {
  UnicodeString Out;
  AppendIdentifier(Name, Quotes, Out);
  return Out;
}

UnicodeString QuoteSQLTableName(UnicodeStringView Name, TSQLNameQuotes Quotes) {
  UnicodeString Out;
  size_t From = 0;
  for (;;) {
    const size_t Dot = Name.find(u'.', From);
    // For "schema.table", Dot is 6 and the first part is units 0 to 5; From then becomes 7, no
    // further full stop is found, and the rest is the last part.
    AppendIdentifier(Name.substr(From, Dot == UnicodeStringView::npos ? UnicodeStringView::npos : Dot - From), Quotes,
                     Out);
    if (Dot == UnicodeStringView::npos) break;
    Out.push_back(u'.');
    From = Dot + 1;
  }
  return Out;
}

void CheckSQLNames(UnicodeStringView Table, const std::vector<UnicodeString>& Columns, TSQLNameQuotes Quotes) {
  if (Quotes != qNone) return;
  const auto Refuse = [](UnicodeStringView Name) {
    throw ESQLNameError(Format(SNameNeedsQuotes, {UnicodeString(Name)}));
  };
  size_t From = 0;
  for (;;) {
    const size_t Dot = Table.find(u'.', From);
    if (!IsPlainSQLIdentifier(Table.substr(From, Dot == UnicodeStringView::npos ? UnicodeStringView::npos : Dot - From)))
      Refuse(Table);
    if (Dot == UnicodeStringView::npos) break;
    From = Dot + 1;
  }
  // Column names are not cut at full stops, so a column "a.b" is refused here.
  for (const UnicodeString& Column : Columns)
    if (!IsPlainSQLIdentifier(Column)) Refuse(Column);
}

// ---- values

TValueQuoter::TValueQuoter(bool AOn, UnicodeStringView AQuote, UnicodeStringView ADoubledQuote)
    : FOn(AOn && !AQuote.empty()), FQuote(AQuote), FDoubledQuote(ADoubledQuote), FUpperQuote(AnsiUpperCase(FQuote)) {
  // Only a..z/A..Z and non-ASCII code units take part in case mapping: no other code unit
  // upper-cases to an ASCII character that is not a letter.
  for (char16_t C : FQuote)
    if (C >= 0x80 || IsAsciiLetter(C)) FCaseless = false;
  FSingle = FCaseless && FQuote.size() == 1;
}

void TValueQuoter::Append(UnicodeStringView Value, UnicodeString& Out) const {
  // The constructor also clears FOn for an empty quote: AppendEscaped would find one at the same
  // place again and again without moving on.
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

void TValueQuoter::Append(UnicodeStringView Value, TLineBuffer& Out) const {
  const size_t N = Value.size();
  if (!FOn) {
    Out.append(Value);
    return;
  }
  if (FSingle) {
    const char16_t Q = FQuote[0];
    // Room for the value and its two quotes. If the quote turns up inside, Commit is not reached
    // and AppendEscaped writes the value anew from its start.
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

template <typename TOut>
[[gnu::noinline]] void TValueQuoter::AppendEscaped(UnicodeStringView Value, TOut& Out) const {
  Out.append(FQuote);
  size_t From = 0;
  for (;;) {
    const size_t At = Find(Value, From);
    if (At == UnicodeStringView::npos) break;
    Out.append(Value.substr(From, At - From));
    // The match itself is not copied, so its letter case is lost: with quote q and doubled quote
    // qq, aQb becomes qaqqbq.
    Out.append(FDoubledQuote);
    // Goes on after the whole match, so occurrences never overlap: a two-character quote '' is
    // found once in ''', and the third character is copied as it is.
    From = At + FQuote.size();
  }
  Out.append(Value.substr(From));
  Out.append(FQuote);
}

size_t TValueQuoter::Find(UnicodeStringView Value, size_t From) const {
  // FCaseless means that the quote has no letter case to ignore, so an exact search is enough.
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

}  // namespace quarnel
