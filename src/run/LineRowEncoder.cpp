#include "run/LineRowEncoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "generator/PatternEngine.h"
#include "platform/Encoding.h"

namespace quarnel {

namespace {

// Copies N code units from S to D as bytes when every one is ASCII and none is Stop; false
// otherwise (what was written to D then means nothing). Neither side is touched outside its N.
inline bool NarrowAscii(const char16_t* S, size_t N, char* D, char16_t Stop) {
#ifdef __SSE2__
  if (N >= 8) {
    const __m128i High = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i SS = _mm_set1_epi16(static_cast<short>(Stop));
    __m128i Bad = _mm_setzero_si128();
    const auto Step = [&](size_t At) {
      const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + At));
      Bad = _mm_or_si128(Bad, _mm_or_si128(_mm_and_si128(V, High), _mm_cmpeq_epi16(V, SS)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(D + At), _mm_packus_epi16(V, V));
    };
    size_t I = 0;
    for (; I + 8 <= N; I += 8) Step(I);
    if (I < N) Step(N - 8);  // the last units again, overlapping
    return _mm_movemask_epi8(_mm_cmpeq_epi16(Bad, _mm_setzero_si128())) == 0xFFFF;
  }
#endif
  if (N >= 4) {
    // The first and the last four units, overlapping.
#ifdef __SSE2__
    const __m128i V = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(S)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(S + N - 4)));
    const __m128i Bad = _mm_or_si128(_mm_and_si128(V, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                     _mm_cmpeq_epi16(V, _mm_set1_epi16(static_cast<short>(Stop))));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(Bad, _mm_setzero_si128())) != 0xFFFF) return false;
    const uint64_t Packed = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(V, V)));
    const uint32_t PA = static_cast<uint32_t>(Packed), PB = static_cast<uint32_t>(Packed >> 32);
#else
    uint64_t A, B;
    std::memcpy(&A, S, 8);
    std::memcpy(&B, S + N - 4, 8);
    if (((A | B) & 0xFF80FF80FF80FF80u) != 0 || HasUnit(A, Stop) || HasUnit(B, Stop)) return false;
    const auto Pack = [](uint64_t W) {
      return static_cast<uint32_t>((W & 0xFF) | ((W >> 8) & 0xFF00) | ((W >> 16) & 0xFF0000) | ((W >> 24) & 0xFF000000));
    };
    const uint32_t PA = Pack(A), PB = Pack(B);
#endif
    std::memcpy(D, &PA, 4);
    std::memcpy(D + N - 4, &PB, 4);
    return true;
  }
  for (size_t I = 0; I < N; ++I) {
    if (S[I] >= 0x80 || S[I] == Stop) return false;
    D[I] = static_cast<char>(S[I]);
  }
  return true;
}

// Copies the N bytes of one value, short as a rule, with a few overlapping stores instead of a call.
inline void CopyValue(char* D, const char* S, size_t N) {
  // The first and the last word of the text, overlapping.
  const auto Ends = [&](auto Word) {
    decltype(Word) A, B;
    std::memcpy(&A, S, sizeof A);
    std::memcpy(&B, S + N - sizeof B, sizeof B);
    std::memcpy(D, &A, sizeof A);
    std::memcpy(D + N - sizeof B, &B, sizeof B);
  };
  if (N > 16) {
    std::memcpy(D, S, N);
  } else if (N >= 8) {
    Ends(uint64_t());
  } else if (N >= 4) {
    Ends(uint32_t());
  } else if (N > 0) {
    D[0] = S[0];
    D[N / 2] = S[N / 2];
    D[N - 1] = S[N - 1];
  }
}

// A short fixed text (a delimiter, a line break) written as one 8-byte store when it fits, instead
// of a call to copy a byte or two; longer texts are copied as usual. What lies beyond the piece is
// overwritten by what comes next.
class TPiece {
 public:
  TPiece() = default;
  explicit TPiece(std::string_view S) : FText(S), FSize(S.size()) {
    if (FSize <= sizeof FWord) std::memcpy(&FWord, S.data(), FSize);
  }
  size_t size() const { return FSize; }
  // Writes the piece at P, with room for size() + 8 bytes there, and steps P past it.
  void Put(char*& P) const {
    if (FSize <= sizeof FWord)
      std::memcpy(P, &FWord, sizeof FWord);
    else
      std::memcpy(P, FText.data(), FSize);
    P += FSize;
  }

 private:
  std::string FText;
  uint64_t FWord = 0;
  size_t FSize = 0;
};

}  // namespace

UnicodeString BuildHeaderLine(const TRunPlan& Plan) {
  UnicodeString Header;
  const TValueQuoter Quoter = ValueQuoterOf(Plan);
  bool First = true;
  for (const UnicodeString& Name : VisibleColumnNames(Plan)) {
    if (!First) Header.append(Plan.Delimiter);
    First = false;
    Quoter.Append(Name, Header);
  }
  return Header;
}

UnicodeString BuildSQLPrefix(const TRunPlan& Plan) {
  const std::vector<UnicodeString> Names = VisibleColumnNames(Plan);
  if (Names.empty()) return UnicodeString();
  UnicodeString Prefix = u"INSERT INTO " + QuoteSQLTableName(Plan.Table, Plan.NameQuotes) + u" (";
  for (size_t I = 0; I < Names.size(); ++I) {
    if (I > 0) Prefix.push_back(u',');
    Prefix += QuoteSQLIdentifier(Names[I], Plan.NameQuotes);
  }
  return Prefix + u") VALUES (";
}

void AppendQuotedValue(const TRunPlan& Plan, UnicodeStringView Value, UnicodeString& Out) {
  ValueQuoterOf(Plan).Append(Value, Out);
}

struct TLineRowEncoder::TState {
  explicit TState(const TRunPlan& Plan)
      : SQL(Plan.Output == okSQLText),
        Prefix(SQL ? BuildSQLPrefix(Plan) : UnicodeString()),
        Quoter(ValueQuoterOf(Plan)),
        // SQL joins values with a comma, whatever the delimiter of lines.
        Delimiter(SQL ? UnicodeString(u",") : Plan.Delimiter),
        RowsPerInsert(std::max<int32_t>(Plan.SQLRowsPerInsert, 1)),
        FirstRow(Plan.FirstRow),
        LastRow(Plan.LastRow),
        NullText(SQL ? UnicodeString(u"NULL") : Plan.NullText) {}

  const bool SQL;
  const UnicodeString Prefix;
  const TValueQuoter Quoter;
  const UnicodeString Delimiter;
  const int64_t RowsPerInsert;
  // The slice's rows: its statements are counted from its first row, and its last row ends the
  // last statement (a slice that follows its parent's need not start on a whole statement).
  const int64_t FirstRow;
  const int64_t LastRow;
  const UnicodeString NullText;
  std::string Break;
  TLineBuffer Line;  // reused: after the first rows no row allocates for its line

  // Rows whose values are all ASCII without the quote go straight to bytes, when the quoting is
  // a single character (or none) and no fixed piece could pair a surrogate with a neighbour.
  bool Direct = false;
  char16_t Quote = 0;  // the quote character; 0 without quoting
  std::string PrefixBytes;
  TPiece DelimiterPiece, BreakPiece, EndPiece, MorePiece, OpenPiece, PrefixPiece;
  // The room of a row's pieces but its delimiters, with the slack of their 8-byte stores.
  size_t PieceRoom = 0;
  // The longest row of the ASCII columns taken, with the slack of the pieces' stores; the room
  // their hidden columns are made in.
  size_t AsciiRowMax = 0;
  std::unique_ptr<char[]> Dropped;
  UnicodeString Wide;  // a value given as bytes, for the general path

  bool EncodeDirect(int64_t Row, bool Statement, bool Opens, std::span<const UnicodeString* const> Values,
                    std::span<const std::string_view> Bytes, TByteBuffer& Out) const {
    // Room for the whole row at once, every value quoted.
    size_t Room = PieceRoom;
    for (size_t K = 0; K < Values.size(); ++K) {
      const bool AsBytes = !Bytes.empty() && Bytes[K].data();
      if (!AsBytes && !Values[K]) return false;  // NULL: the general path
      Room += (AsBytes ? Bytes[K].size() : Values[K]->size()) + 2 + DelimiterPiece.size();
    }
    char* const Start = Out.Reserve(Room);
    char* P = Start;
    for (size_t K = 0; K < Values.size(); ++K) {
      (K > 0 ? DelimiterPiece : Opens ? PrefixPiece : OpenPiece).Put(P);
      if (Quote != 0) *P++ = static_cast<char>(Quote);
      if (!Bytes.empty() && Bytes[K].data()) {
        // ASCII without the quote (TakesAsciiRows)
        CopyValue(P, Bytes[K].data(), Bytes[K].size());
        P += Bytes[K].size();
      } else {
        if (!NarrowAscii(Values[K]->data(), Values[K]->size(), P, Quote != 0 ? Quote : char16_t(0x80))) return false;
        P += Values[K]->size();
      }
      if (Quote != 0) *P++ = static_cast<char>(Quote);
    }
    if (Statement) (EndsStatement(Row) ? EndPiece : MorePiece).Put(P);
    BreakPiece.Put(P);
    Out.Commit(static_cast<size_t>(P - Start));
    return true;
  }

  void EncodeAscii(int64_t Row, bool Statement, bool Opens, std::span<const TAsciiColumn> Columns, TDraws& Draws,
                   TByteBuffer& Out) const {
    char* const Start = Out.Reserve(AsciiRowMax);
    char* P = Start;
    bool Taken = false;
    for (const TAsciiColumn& Column : Columns) {
      if (!Column.Shown) {
        Column.Program->GenerateAscii(Draws, Dropped.get());
        continue;
      }
      (Taken ? DelimiterPiece : Opens ? PrefixPiece : OpenPiece).Put(P);
      Taken = true;
      if (Quote == 0) {
        P = Column.Program->GenerateAscii(Draws, P);
      } else {
        *P++ = static_cast<char>(Quote);
        P = Column.Program->GenerateAscii(Draws, P);
        *P++ = static_cast<char>(Quote);
      }
    }
    if (Statement) (EndsStatement(Row) ? EndPiece : MorePiece).Put(P);
    BreakPiece.Put(P);
    Out.Commit(static_cast<size_t>(P - Start));
  }

  // Whether Row is the last of its statement: its group is full, or the run's rows end.
  bool EndsStatement(int64_t Row) const { return (Row - FirstRow) % RowsPerInsert == RowsPerInsert - 1 || Row >= LastRow; }
  bool OpensStatement(int64_t Row) const { return (Row - FirstRow) % RowsPerInsert == 0; }
};

TLineRowEncoder::TLineRowEncoder(const TRunPlan& Plan, UnicodeStringView LineBreak)
    : FState(std::make_unique<TState>(Plan)) {
  TState& S = *FState;
  AppendUtf16ToUtf8(LineBreak, S.Break);
  const auto NoSurrogate = [](UnicodeStringView T) {
    return std::none_of(T.begin(), T.end(), [](char16_t C) { return C >= 0xD800 && C <= 0xDFFF; });
  };
  const bool Quoted = Plan.QuoteValues && !Plan.Quote.empty();
  const bool SingleAsciiQuote = Plan.Quote.size() == 1 && Plan.Quote[0] < 0x80 && !IsAsciiLetter(Plan.Quote[0]);
  S.Direct = (!Quoted || SingleAsciiQuote) && NoSurrogate(S.Prefix) && NoSurrogate(S.Delimiter) && NoSurrogate(LineBreak);
  S.Quote = Quoted ? Plan.Quote[0] : 0;
  AppendUtf16ToUtf8(S.Prefix, S.PrefixBytes);
  std::string Delimiter;
  AppendUtf16ToUtf8(S.Delimiter, Delimiter);
  S.DelimiterPiece = TPiece(Delimiter);
  S.BreakPiece = TPiece(S.Break);
  S.EndPiece = TPiece(");");
  S.MorePiece = TPiece("),");
  S.OpenPiece = TPiece("(");
  S.PrefixPiece = TPiece(S.PrefixBytes);
  S.PieceRoom = std::max(S.PrefixPiece.size(), S.OpenPiece.size()) +
                std::max(S.EndPiece.size(), S.MorePiece.size()) + S.BreakPiece.size() + 8;
}

bool TLineRowEncoder::TakesAsciiRows(std::span<const TAsciiColumn> Columns) {
  TState& S = *FState;
  if (!S.Direct) return false;
  size_t Max = S.PieceRoom;
  size_t Hidden = 0;
  for (const TAsciiColumn& Column : Columns) {
    if (!Column.Program) continue;  // given as a value
    const size_t Most = Column.Program->AsciiMax();
    if (Most == TCompiledPattern::NoAscii || (S.Quote != 0 && Column.Program->CanProduce(S.Quote))) return false;
    if (Column.Shown)
      Max += S.DelimiterPiece.size() + 2 + Most;
    else
      Hidden = std::max(Hidden, Most);
  }
  S.AsciiRowMax = Max;
  S.Dropped = std::make_unique<char[]>(Hidden + 1);
  return true;
}

void TLineRowEncoder::EncodeAsciiRow(int64_t Row, std::span<const TAsciiColumn> Columns, TDraws& Draws,
                                     TByteBuffer& Out) {
  const TState& S = *FState;
  const bool Statement = S.SQL && !S.Prefix.empty();
  S.EncodeAscii(Row, Statement, !Statement || S.OpensStatement(Row), Columns, Draws, Out);
}

TLineRowEncoder::~TLineRowEncoder() = default;

void TLineRowEncoder::EncodeRow(int64_t Row, std::span<const UnicodeString* const> Values, TByteBuffer& Out) {
  EncodeByteRow(Row, Values, {}, Out);
}

void TLineRowEncoder::EncodeByteRow(int64_t Row, std::span<const UnicodeString* const> Values,
                                    std::span<const std::string_view> Bytes, TByteBuffer& Out) {
  TState& S = *FState;
  TLineBuffer& Line = S.Line;
  Line.clear();
  const bool Statement = S.SQL && !S.Prefix.empty();
  // The rows of a statement of several rows follow its first, one per line.
  const bool Opens = !Statement || S.OpensStatement(Row);
  if (S.Direct) {
    const size_t Mark = Out.size();
    if (S.EncodeDirect(Row, Statement, Opens, Values, Bytes, Out)) return;
    Out.Truncate(Mark);
  }
  bool Taken = false;
  for (size_t K = 0; K < Values.size(); ++K) {
    const UnicodeString* Value = Values[K];
    Line.append(Taken ? UnicodeStringView(S.Delimiter) : Opens ? UnicodeStringView(S.Prefix) : UnicodeStringView(u"("));
    Taken = true;
    if (!Bytes.empty() && Bytes[K].data()) {
      S.Wide.assign(Bytes[K].begin(), Bytes[K].end());
      S.Quoter.Append(S.Wide, Line);
    } else if (Value)
      S.Quoter.Append(*Value, Line);
    else
      Line.append(S.NullText);
  }
  if (Statement) Line.append(S.EndsStatement(Row) ? u");" : u"),");
  const size_t N = TUTF8Encoding::EncodeUnchecked(Line.View(), reinterpret_cast<uint8_t*>(Out.Reserve(Line.View().size() * 3)));
  Out.Commit(N);
  Out.Append(S.Break);
}

void TLineRowEncoder::EncodeStop(int64_t LastRow, TByteBuffer& Out) {
  const TState& S = *FState;
  // The last row, still at the end of Out, closes its statement instead of announcing another.
  if (S.SQL && !S.Prefix.empty() && !S.EndsStatement(LastRow) && Out.size() > S.Break.size())
    Out.data()[Out.size() - S.Break.size() - 1] = ';';
}

}  // namespace quarnel
