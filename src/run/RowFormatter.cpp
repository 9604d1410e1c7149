#include "run/RowFormatter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "generator/QuarnelUnit.h"
#include "platform/Encoding.h"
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

// A short fixed text (a delimiter, a line break) appended as one 8-byte store when it fits, instead
// of a call to copy a byte or two; longer texts are copied as usual.
class TPiece {
 public:
  TPiece() = default;
  explicit TPiece(std::string_view S) : FText(S), FSize(S.size()) {
    if (FSize <= sizeof FWord) std::memcpy(&FWord, S.data(), FSize);
  }
  void AppendTo(TByteBuffer& Out) const {
    if (FSize <= sizeof FWord) {
      // What lies beyond the piece is overwritten by what comes next.
      std::memcpy(Out.Reserve(sizeof FWord), &FWord, sizeof FWord);
      Out.Commit(FSize);
    } else {
      Out.Append(FText);
    }
  }

 private:
  std::string FText;
  uint64_t FWord = 0;
  size_t FSize = 0;
};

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

bool IsAsciiLetter(char16_t C) { return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z'); }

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

struct TLineRowEncoder::TState {
  explicit TState(const TGenerateRowsSettings& GRS)
      : SQL(GRS.mode == gmSQL),
        Prefix(SQL ? BuildSQLPrefix(GRS) : UnicodeString()),
        Quoter(GRS),
        Delimiter(GRS.sDelimiter),
        RowsPerInsert(std::max<int32_t>(GRS.nSQLRowsPerInsert, 1)),
        Rows(GRS.nRows),
        NullText(SQL ? UnicodeString(u"NULL") : GRS.sNullText) {}

  const bool SQL;
  const UnicodeString Prefix;
  const TValueQuoter Quoter;
  const UnicodeString Delimiter;
  const int64_t RowsPerInsert;
  const int64_t Rows;
  const UnicodeString NullText;
  std::string Break;
  TLineBuffer Line;  // reused: after the first rows no row allocates for its line

  // Rows whose values are all ASCII without the quote go straight to bytes, when the quoting is
  // a single character (or none) and no fixed piece could pair a surrogate with a neighbour.
  bool Direct = false;
  char16_t Quote = 0;  // the quote character; 0 without quoting
  std::string PrefixBytes;
  TPiece DelimiterPiece, BreakPiece, EndPiece, MorePiece, OpenPiece;

  bool EncodeDirect(int64_t Row, bool Statement, bool Opens, std::span<const UnicodeString* const> Values,
                    TByteBuffer& Out) const {
    bool Taken = false;
    for (const UnicodeString* Value : Values) {
      if (!Value) return false;  // NULL: the general path
      if (Taken)
        DelimiterPiece.AppendTo(Out);
      else if (Opens)
        Out.Append(PrefixBytes);
      else
        OpenPiece.AppendTo(Out);
      Taken = true;
      const size_t N = Value->size();
      char* D = Out.Reserve(N + 2);
      if (Quote == 0) {
        if (!NarrowAscii(Value->data(), N, D, 0x80)) return false;
        Out.Commit(N);
      } else {
        if (!NarrowAscii(Value->data(), N, D + 1, Quote)) return false;
        D[0] = D[N + 1] = static_cast<char>(Quote);
        Out.Commit(N + 2);
      }
    }
    if (Statement) (EndsStatement(Row) ? EndPiece : MorePiece).AppendTo(Out);
    BreakPiece.AppendTo(Out);
    return true;
  }

  // Whether Row is the last of its statement: its group is full, or the run's rows end.
  bool EndsStatement(int64_t Row) const { return (Row - 1) % RowsPerInsert == RowsPerInsert - 1 || Row >= Rows; }
};

TLineRowEncoder::TLineRowEncoder(const TGenerateRowsSettings& GRS, UnicodeStringView LineBreak)
    : FState(std::make_unique<TState>(GRS)) {
  TState& S = *FState;
  AppendUtf16ToUtf8(LineBreak, S.Break);
  const auto NoSurrogate = [](UnicodeStringView T) {
    return std::none_of(T.begin(), T.end(), [](char16_t C) { return C >= 0xD800 && C <= 0xDFFF; });
  };
  const bool Quoted = GRS.bQuote && !GRS.sQuote.empty();
  const bool SingleAsciiQuote = GRS.sQuote.size() == 1 && GRS.sQuote[0] < 0x80 && !IsAsciiLetter(GRS.sQuote[0]);
  S.Direct = (!Quoted || SingleAsciiQuote) && NoSurrogate(S.Prefix) && NoSurrogate(S.Delimiter) && NoSurrogate(LineBreak);
  S.Quote = Quoted ? GRS.sQuote[0] : 0;
  AppendUtf16ToUtf8(S.Prefix, S.PrefixBytes);
  std::string Delimiter;
  AppendUtf16ToUtf8(S.Delimiter, Delimiter);
  S.DelimiterPiece = TPiece(Delimiter);
  S.BreakPiece = TPiece(S.Break);
  S.EndPiece = TPiece(");");
  S.MorePiece = TPiece("),");
  S.OpenPiece = TPiece("(");
}

TLineRowEncoder::~TLineRowEncoder() = default;

void TLineRowEncoder::EncodeRow(int64_t Row, std::span<const UnicodeString* const> Values, TByteBuffer& Out) {
  TState& S = *FState;
  TLineBuffer& Line = S.Line;
  Line.clear();
  const bool Statement = S.SQL && !S.Prefix.empty();
  // The rows of a statement of several rows follow its first, one per line.
  const bool Opens = !Statement || (Row - 1) % S.RowsPerInsert == 0;
  if (S.Direct) {
    const size_t Mark = Out.size();
    if (S.EncodeDirect(Row, Statement, Opens, Values, Out)) return;
    Out.Truncate(Mark);
  }
  bool Taken = false;
  for (const UnicodeString* Value : Values) {
    Line.append(Taken ? UnicodeStringView(S.Delimiter) : Opens ? UnicodeStringView(S.Prefix) : UnicodeStringView(u"("));
    Taken = true;
    if (Value)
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

TLineWriterRowTarget::TLineWriterRowTarget(TLineWriter& AWriter) : FWriter(AWriter), FBase(AWriter.LineIndex()) {}

void TLineWriterRowTarget::Write(const TRowBlock& Block) { FWriter.WriteEncoded(Block.Bytes(), Block.RowEnds()); }

int64_t TLineWriterRowTarget::RowsDelivered() const { return FWriter.LinesWritten() - FBase; }

void TLineWriterRowTarget::Close() { FWriter.Close(); }

TRowMaker::TRowMaker(const TGenerateRowsSettings& GRS, TQuarnel& AQuarnel, TRowEncoder& AEncoder)
    : FColumns(*GRS.lstColumns),
      FProcessMacroses(GRS.bProcessMacroses),
      FQuarnel(AQuarnel),
      FEncoder(AEncoder),
      FNullable(AQuarnel.PredefinedMacroses()) {
  const std::vector<uint8_t> Visible = VisibleColumns(GRS);
  for (size_t I = 0; I < Visible.size(); ++I)
    if (Visible[I]) FShown.push_back(I);
  FValues.resize(FShown.size());
}

int64_t TRowMaker::Encode(int64_t From, int64_t To, size_t Limit, const TProgress& Progress, TRowBlock& Block) {
  int64_t Row = From;
  for (;; ++Row) {
    const std::span<const UnicodeString> All = FQuarnel.GenerateRow(Row, FColumns, FProcessMacroses);
    if (FNullable) {
      const std::span<const uint8_t> Nulls = FQuarnel.RowNulls();
      for (size_t K = 0; K < FShown.size(); ++K) FValues[K] = Nulls[FShown[K]] ? nullptr : &All[FShown[K]];
    } else {
      for (size_t K = 0; K < FShown.size(); ++K) FValues[K] = &All[FShown[K]];
    }
    FEncoder.EncodeRow(Row, FValues, Block.Buffer());
    Block.EndRow();
    if (Row >= To || Block.Bytes().size() >= Limit || Progress.Terminated()) return Row;
  }
}

void TRowMaker::Skip(int64_t From, int64_t To) {
  for (int64_t Row = From; Row <= To; ++Row) FQuarnel.GenerateRow(Row, FColumns, FProcessMacroses);
}

void GenerateRows(const TGenerateRowsSettings& GRS, TQuarnel& Quarnel, TProgress& Progress, TRowEncoder& Encoder,
                  TRowTarget& Target) {
  TRowMaker Maker(GRS, Quarnel, Encoder);
  const int64_t Last = LastRowOf(GRS);
  TRowBlock Block;
  for (int64_t Row = GRS.firstRow; Row <= Last;) {
    Block.Reset(Row);
    const int64_t Made = Maker.Encode(Row, Last, ChunkBytes, Progress, Block);
    const bool Stop = Made < Last && Progress.Terminated();
    if (Stop) Encoder.EncodeStop(Made, Block.Buffer());
    Target.Write(Block);
    Progress.IncProcessed(Block.RowCount());
    Progress.IncProgress(Block.RowCount());
    if (Stop) break;
    Row = Made + 1;
  }
}

void GenerateRows(const TGenerateRowsSettings& GRS, TQuarnel& Quarnel, TProgress& Progress) {
  TLineWriter& Out = *GRS.outLines;
  TLineRowEncoder Encoder(GRS, Out.WritesBytes() ? UnicodeStringView(Out.LineBreak()) : UnicodeStringView());
  TLineWriterRowTarget Target(Out);
  GenerateRows(GRS, Quarnel, Progress, Encoder, Target);
}

}  // namespace quarnel
