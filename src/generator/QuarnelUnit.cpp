#include "generator/QuarnelUnit.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#include "generator/ReadyLists.h"
#include "generator/UniqueValues.h"
#include "generator/uStrUtils.h"
#include "platform/Random.h"
#include "platform/SysUtils.h"

namespace quarnel {

namespace {

constexpr size_t npos = UnicodeString::npos;

// Name and value of a line Name=value; a line without "=" has no name and no value.
UnicodeStringView LineName(const UnicodeString& Line) {
  const size_t Eq = Line.find(u'=');
  return Eq == npos ? UnicodeStringView() : UnicodeStringView(Line).substr(0, Eq);
}

UnicodeStringView LineValue(const UnicodeString& Line) {
  const size_t Eq = Line.find(u'=');
  return Eq == npos ? UnicodeStringView() : UnicodeStringView(Line).substr(Eq + 1);
}

// Replaces every place of Tag in S, left to right, by what Append adds to the output; the search
// goes on after the replaced text, so replacements are never searched again for this tag.
// Append(Out) returns nothing; Buf is scratch space that ends up holding S's old buffer.
template <typename F>
void ReplaceTag(UnicodeString& S, UnicodeStringView Tag, UnicodeString& Buf, F&& Append) {
  size_t Pos = PosText(Tag, S, 0);
  if (Pos == npos) return;
  Buf.clear();
  size_t From = 0;
  while (Pos != npos) {
    Buf.append(S, From, Pos - From);
    Append(Buf);
    From = Pos + Tag.size();
    Pos = PosText(Tag, S, From);
  }
  Buf.append(S, From, npos);
  S.swap(Buf);
}

// A uniform draw from 0..Span. Spans that fit the 32-bit draw use it; larger ones the 64-bit
// draw, so that no span is cut short.
int64_t DrawOffset(int64_t Span) {
  if (Span <= 0) return 0;
  if (Span < std::numeric_limits<int32_t>::max()) return Random(static_cast<int32_t>(Span + 1));
  if (Span == std::numeric_limits<int64_t>::max()) --Span;
  return Random64(Span + 1);
}

// Splits at the first ",": Head before it, Tail after it; false when there is none.
bool SplitComma(UnicodeStringView S, UnicodeStringView& Head, UnicodeStringView& Tail) {
  const size_t P = S.find(u',');
  if (P == npos) {
    Head = S;
    Tail = {};
    return false;
  }
  Head = S.substr(0, P);
  Tail = S.substr(P + 1);
  return true;
}

int64_t ReadInt64(UnicodeStringView S, int64_t Default) {
  int64_t V;
  return TryStrToInt64(S, V) ? V : Default;
}

enum class TReadKind { rkDate, rkTime, rkDateTime };

bool ReadMoment(TReadKind Kind, UnicodeStringView S, const TFormatSettings& Settings, TDateTime& V) {
  switch (Kind) {
    case TReadKind::rkDate: return TryStrToDate(S, V, Settings);
    case TReadKind::rkTime: return TryStrToTime(S, V, Settings);
    default: return TryStrToDateTime(S, V, Settings);
  }
}

// Start read as a moment (0 when unreadable) and the span to End: whole days for dates, whole
// seconds otherwise; -1 when End is unreadable; 0 without End. End is read as a moment first and
// only otherwise as a number of days or seconds, so a bare number that reads as an hour ("…,20")
// is that hour, as the tag's help text promises.
void ReadRange(TReadKind Kind, UnicodeStringView StartText, bool HasEnd, UnicodeStringView EndText,
               const TFormatSettings& Settings, TDateTime& Start, int64_t& Span) {
  if (!ReadMoment(Kind, StartText, Settings, Start)) Start = 0;
  Span = 0;
  if (!HasEnd) return;
  TDateTime End;
  if (ReadMoment(Kind, EndText, Settings, End))
    Span = Kind == TReadKind::rkDate ? DaysBetween(Start, End) : SecondsBetween(Start, End);
  else
    Span = ReadInt64(EndText, -1);
}

TReadKind RangeKind(TPMacrosIndex Index) {
  return Index == pmiDateRange ? TReadKind::rkDate : Index == pmiTimeRange ? TReadKind::rkTime : TReadKind::rkDateTime;
}

// The arguments of a range tag: Start, and the span to End (ReadRange).
void ReadRangeArgs(TPMacrosIndex Index, UnicodeStringView Args, const TFormatSettings& Settings, TDateTime& Start,
                   int64_t& Span) {
  UnicodeStringView Head, Tail;
  const bool HasEnd = SplitComma(Args, Head, Tail);
  ReadRange(RangeKind(Index), Head, HasEnd, Tail, Settings, Start, Span);
}

constexpr std::array<TPMacroTag, PMacrosIndexCount> PMacroTags = [] {
  std::array<TPMacroTag, PMacrosIndexCount> T{};
  for (int I = 0; I < PMacrosIndexCount; ++I) T[I] = PredefinedMacroTag(static_cast<TPMacrosIndex>(I));
  return T;
}();

// Every predefined tag starts with "%%" and the character after it tells its family; a value is
// only searched for the families whose "%%x" it holds.
uint32_t PMacroFamilyBit(char16_t C) {
  switch (UpCaseTable[C]) {
    case u'=': return 1;
    case u'R': return 2;
    case u'D': return 4;
    case u'T': return 8;
    case u'F': return 16;  // FORMATDT, FIELD
    case u'L': return 32;  // LUHN, LOWER
    case u'E': return 64;  // EAN
    case u'I': return 128;  // ISBN10, IBAN
    case u'U': return 256;  // UPPER
    case u'A': return 512;  // ASCII
    default: return 0;
  }
}

uint32_t PMacroFamilies(UnicodeStringView S) {
  // One pass over the short values of a row: cheaper than searching for "%%" again and again.
  uint32_t Mask = 0;
  for (size_t I = 0; I + 2 < S.size(); ++I)
    if (S[I] == u'%' && S[I + 1] == u'%') Mask |= PMacroFamilyBit(S[I + 2]);
  return Mask;
}

// FIELD, filled like the column references it comes with.
constexpr TPMacroTag FieldTag{u"%%FIELD:", true};
constexpr uint32_t TransformFamilies = 32 | 256 | 512;  // LOWER, UPPER, ASCII

// The value tags filled where their own text stands in a value, after the ten.
constexpr std::array<TTagKind, 4> CheckTagKinds = {TTagKind::tkLuhn, TTagKind::tkEan, TTagKind::tkIsbn10, TTagKind::tkIban};

// The character codes that stand for a column's drawn tags in its pattern: Count codes from the
// first candidate range that the rest of the pattern cannot make (noncharacters first, then the
// private use area). 0 when there are none.
char16_t PlaceholderBase(const TCompiledPattern& Probe, size_t Count) {
  const std::pair<char16_t, char16_t> Ranges[] = {{0xFDD0, 0xFDEF}, {0xE000, 0xF8FF}};
  for (const auto& [First, Last] : Ranges) {
    size_t Free = 0;
    for (uint32_t C = First; C <= Last; ++C) {
      Free = Probe.CanProduce(static_cast<char16_t>(C)) ? 0 : Free + 1;
      if (Free == Count) return static_cast<char16_t>(C + 1 - Count);
    }
  }
  return 0;
}

}  // namespace

// The value tags of one column's pattern, read.
struct TScannedTags {
  std::vector<TTagArgs> Draws;  // the drawn tags' arguments, in the order they stand
  // The pattern in pieces: its own text, text the engine is to copy as written (the check tags
  // and the text tags), and the drawn tags (Draw: which).
  struct TPiece {
    enum TKind : uint8_t { pkPattern, pkLiteral, pkDraw } Kind;
    UnicodeStringView Text;
    size_t Draw = 0;
  };
  std::vector<TPiece> Pieces;
  bool Unique = false;
  bool Ascii = false;  // a transform to ASCII
  std::vector<UnicodeString> Fields;  // the columns that FIELD tags name
  UnicodeString Probe;  // the pattern with "a" for each drawn tag
  UnicodeString Rest;   // the pattern without the unique tags
  UnicodeString Other;  // the first tag other than a unique one
};

namespace {

// The pattern of the pieces, Mark(I) standing for drawn tag I; with Literal, that character
// stands for each piece of text as written.
template <typename F>
UnicodeString AssemblePattern(const TScannedTags& S, F&& Mark, char16_t Literal = 0) {
  UnicodeString P;
  for (const TScannedTags::TPiece& Piece : S.Pieces) {
    if (Piece.Kind == TScannedTags::TPiece::pkDraw) {
      P += Mark(Piece.Draw);
    } else if (Piece.Kind == TScannedTags::TPiece::pkPattern) {
      P += Piece.Text;
    } else if (Literal) {
      P += Literal;
    } else {
      // Escaped, so that the engine makes exactly this text.
      for (const char16_t C : Piece.Text) {
        if (UnicodeStringView(u"\\.()[]{}?|").find(C) != npos) P += u'\\';
        P += C;
      }
    }
  }
  return P;
}

// Reads one drawn tag standing at Text into S.
void AddDrawnTag(const TTagDef& Def, UnicodeStringView Text, UnicodeStringView Args, TScannedTags& S,
                 const TKeySources* Keys) {
  try {
    S.Draws.push_back(ReadTagArgs(Def, Args, Keys));
  } catch (const EColumnError& E) {
    throw EColumnError(UnicodeString(Text) + u": " + E.Message());
  }
  S.Pieces.push_back({TScannedTags::TPiece::pkDraw, Text, S.Draws.size() - 1});
}

void AddField(UnicodeStringView Text, UnicodeStringView Args, TScannedTags& S) {
  try {
    S.Fields.push_back(ReadTagArgs(TagDef(TTagKind::tkField), Args).Texts[0]);
  } catch (const EColumnError& E) {
    throw EColumnError(UnicodeString(Text) + u": " + E.Message());
  }
}

// A text tag: its text goes into the value as written, but for the drawn tags in a transform's
// argument, which are drawn where they stand as anywhere else.
void ScanTextTag(UnicodeStringView Pattern, const TFoundTag& Tag, TScannedTags& S, const TKeySources* Keys) {
  const UnicodeStringView Text = Pattern.substr(Tag.Begin, Tag.End - Tag.Begin);
  if (Tag.Def->Kind == TTagKind::tkField) {
    AddField(Text, Tag.Args, S);
    S.Pieces.push_back({TScannedTags::TPiece::pkLiteral, Text});
    return;
  }
  S.Ascii = S.Ascii || Tag.Def->Kind == TTagKind::tkAscii;
  const size_t ArgsEnd = Tag.End - 2;
  size_t Literal = Tag.Begin;
  size_t Depth = 1;
  for (size_t I = Pattern.find(u'%', Tag.Args.data() - Pattern.data()); I < ArgsEnd; I = Pattern.find(u'%', I)) {
    const TPercentToken T = NextPercentToken(Pattern, I, Depth);
    if (T.Kind == TPercentToken::ptOpen) {
      ++Depth;
      S.Ascii = S.Ascii || T.Def->Kind == TTagKind::tkAscii;
    } else if (T.Kind == TPercentToken::ptClose) {
      --Depth;
    } else if (T.Kind == TPercentToken::ptTag && T.Def) {
      const UnicodeStringView Inner = Pattern.substr(I, T.End - I);
      if (T.Def->Stage == TTagStage::tsDraw) {
        S.Pieces.push_back({TScannedTags::TPiece::pkLiteral, Pattern.substr(Literal, I - Literal)});
        AddDrawnTag(*T.Def, Inner, T.Args, S, Keys);
        Literal = T.End;
      } else if (T.Def->Stage == TTagStage::tsColumn) {
        S.Unique = true;
      } else if (T.Def->Kind == TTagKind::tkField) {
        AddField(Inner, T.Args, S);
      }
    }
    I = T.End;
  }
  S.Pieces.push_back({TScannedTags::TPiece::pkLiteral, Pattern.substr(Literal, Tag.End - Literal)});
}

// Reads the value tags of Pattern; false when it has none. Raises EColumnError naming the tag.
bool ScanValueTags(const UnicodeString& Pattern, TScannedTags& S, const TKeySources* Keys = nullptr) {
  TFoundTag Tag;
  size_t From = 0;
  if (!FindValueTag(Pattern, 0, Tag)) return false;
  do {
    const TTagDef& Def = *Tag.Def;
    const UnicodeStringView Text = UnicodeStringView(Pattern).substr(Tag.Begin, Tag.End - Tag.Begin);
    S.Pieces.push_back({TScannedTags::TPiece::pkPattern, UnicodeStringView(Pattern).substr(From, Tag.Begin - From)});
    S.Rest.append(Pattern, From, Tag.Begin - From);
    if (Def.Stage == TTagStage::tsColumn) {
      S.Unique = true;
    } else {
      if (S.Other.empty()) S.Other = UnicodeString(Text);
      S.Rest += Text;
      if (Def.Stage == TTagStage::tsDraw)
        AddDrawnTag(Def, Text, Tag.Args, S, Keys);
      else if (Def.Stage == TTagStage::tsText)
        ScanTextTag(Pattern, Tag, S, Keys);
      else
        S.Pieces.push_back({TScannedTags::TPiece::pkLiteral, Text});
    }
    From = Tag.End;
  } while (FindValueTag(Pattern, From, Tag));
  S.Pieces.push_back({TScannedTags::TPiece::pkPattern, UnicodeStringView(Pattern).substr(From)});
  S.Rest.append(Pattern, From, npos);
  S.Probe = AssemblePattern(S, [](size_t) { return u'a'; });
  return true;
}

// Marks a column's tags that hold references, and references that take another column's row.
template <typename T>
void MarkRefs(T& Tags) {
  for (const TTagArgs& A : Tags.Draws)
    if (A.Kind == TTagKind::tkRef) {
      Tags.Refs = true;
      Tags.With = Tags.With || !A.With.empty();
    }
}

[[noreturn]] void RaiseColumnTooLong(const TStrings& AColumns, int Index, int64_t Row) {
  throw EValueTooLong(Format(SColumnValueTooLong, {UnicodeString(LineName(AColumns[Index])), Row,
                                                   int64_t(MaxGeneratedLength())}));
}

// Marks the places of P[Begin, End) where a character stands for itself once, as an item of its
// own: no escape, class, ".", count or "|" between alternatives. A text made only of such places
// comes out of the engine as written, each time its group is made, and one character standing in
// its place comes out where it would.
void MarkPlainPlaces(UnicodeStringView P, size_t Begin, size_t End, std::vector<uint8_t>& Plain) {
  const auto Width = [&](size_t I) {
    return P[I] >= 0xD800 && P[I] <= 0xDBFF && I + 1 < End && P[I + 1] >= 0xDC00 && P[I + 1] <= 0xDFFF ? size_t(2)
                                                                                                       : size_t(1);
  };
  size_t I = Begin;
  while (I < End) {
    const size_t Atom = I;
    bool Char = false;
    const char16_t C = P[I];
    if (C == u'\\') {
      I += I + 1 < End ? 1 + Width(I + 1) : 1;
    } else if (C == u'(') {
      size_t J = I + 1;
      for (int Depth = 1; J < End; ++J) {
        if (P[J] == u'(') ++Depth;
        if (P[J] == u')' && --Depth == 0) break;
      }
      if (J >= End) return;  // the rest is lost
      if (J > I + 1) MarkPlainPlaces(P, I + 1, J, Plain);
      I = J + 1;
    } else if (C == u'[') {
      const size_t J = P.substr(0, End).find(u']', I + 1);
      if (J == npos) return;
      I = J + 1;
    } else if (C == u'.') {
      I += 1;
    } else {
      Char = Width(I) == 1;
      I += Width(I);
    }
    if (I < End && P[I] == u'?') {
      Char = false;
      I += 1;
    } else if (I < End && P[I] == u'{') {
      const size_t J = P.substr(0, End).find(u'}', I + 1);
      if (J == npos) return;
      Char = false;
      I = J + 1;
    }
    if (Char) Plain[Atom] = 1;
    if (I < End && P[I] == u'|') I += 1;
  }
}

// The codes that stand for a column's drawn tags, and then for its predefined tags, while the
// places of the predefined tags are found: surrogates, so a pattern holding none can take them.
constexpr char16_t DrawnMark = 0xD800;
constexpr char16_t PresetMark = 0xDC00;
constexpr size_t MarkCount = 0x400;

bool IsMark(char16_t C) { return C >= DrawnMark && C < PresetMark + MarkCount; }

}  // namespace

// One of the ten predefined tags that stands as written in a column's pattern, its arguments read
// when the column is compiled.
struct TPresetTag {
  enum TMode : uint8_t { pmNothing, pmRow, pmRowRange, pmIso, pmFormat, pmGeneral };
  TPMacrosIndex Index = pmiRow;
  TMode Mode = pmGeneral;
  UnicodeString Text;  // as written, for a column that copies the value before the tag is filled
  UnicodeString Args;
  int64_t First = 0, Increment = 1;  // ROW:First,Increment
  // A range: its Start and the span drawn over, in days (dates) or seconds.
  TDateTime Start = 0;
  int64_t StartMs = 0, Span = 0, Unit = 1000;
  bool WithDate = false, WithTime = false;
  // A date range short enough to keep its days written out, ten code units each.
  std::shared_ptr<const UnicodeString> Days;
  // FORMATDT: its format and the date separator that the format asks for.
  UnicodeString Format;
  char16_t DateSeparator = u'-';
};

namespace {

// The longest date range whose days are kept written out: 400 KB a column.
constexpr int64_t DaysKept = 20000;

TPresetTag ReadPresetTag(TPMacrosIndex Index, UnicodeStringView Text, UnicodeStringView Args,
                         const TFormatSettings& Settings) {
  TPresetTag T;
  T.Index = Index;
  T.Text = UnicodeString(Text);
  T.Args = UnicodeString(Args);
  UnicodeStringView Head, Tail;
  switch (Index) {
    case pmiRow: T.Mode = TPresetTag::pmRow; break;
    case pmiRowRange:
      T.Mode = TPresetTag::pmRowRange;
      ReadRowRange(Args, T.First, T.Increment);
      break;
    case pmiDateRange:
    case pmiTimeRange:
    case pmiDateTimeRange: {
      const TReadKind Kind = RangeKind(Index);
      ReadRangeArgs(Index, Args, Settings, T.Start, T.Span);
      if (T.Start == 0 || T.Span < 0) {
        T.Mode = TPresetTag::pmNothing;
        break;
      }
      T.Unit = Kind == TReadKind::rkDate ? MSecsPerDay : 1000;
      T.StartMs = DateTimeToLinearMs(T.Start);
      T.WithDate = Kind != TReadKind::rkTime;
      T.WithTime = Kind != TReadKind::rkDate;
      // The whole range within the years that arithmetic writes; else the general formatting.
      const int64_t Far = int64_t(4000000) * MSecsPerDay;
      if (IsoMomentInRange(T.StartMs) && T.Span <= Far / T.Unit && IsoMomentInRange(T.StartMs + T.Span * T.Unit))
        T.Mode = TPresetTag::pmIso;
      if (T.Mode == TPresetTag::pmIso && Kind == TReadKind::rkDate && T.Span < DaysKept) {
        auto Days = std::make_shared<UnicodeString>();
        Days->reserve(static_cast<size_t>(T.Span + 1) * 10);
        for (int64_t D = 0; D <= T.Span; ++D) AppendIsoMoment(*Days, T.StartMs + D * T.Unit, true, false, 0);
        T.Days = std::move(Days);
      }
      break;
    }
    case pmiFormatDT: {
      UnicodeStringView Format, Rest;
      if (!SplitComma(Args, Format, Rest)) break;  // now: the general path
      const bool HasEnd = SplitComma(Rest, Head, Tail);
      ReadRange(TReadKind::rkDateTime, Head, HasEnd, Tail, Settings, T.Start, T.Span);
      T.Mode = T.Start == 0 || T.Span < 0 ? TPresetTag::pmNothing : TPresetTag::pmFormat;
      T.Format = UnicodeString(Format);
      T.DateSeparator = Format.find(u'/') != npos ? u'/' : u'-';
      break;
    }
    default: break;
  }
  return T;
}

}  // namespace

std::vector<UnicodeStringView> AllPredefinedTagTexts() {
  std::vector<UnicodeStringView> Texts(PredefinedMacroTexts.begin(), PredefinedMacroTexts.end());
  for (const TTagDef& Def : ValueTagDefs)
    if (Def.Kind != TTagKind::tkRef) Texts.push_back(Def.Text);  // a schema's, never one table's
  return Texts;
}

struct TQuarnel::TColumnTags {
  std::vector<TTagArgs> Draws;  // the drawn tags, by the code that stands for them
  char16_t Base = 0;            // the code of the first
  bool Single = false;          // the pattern is one drawn tag and nothing else
  bool Refs = false;            // a drawn tag is a reference
  bool With = false;            // a reference takes the row of another column's
  std::optional<TUniqueColumn> Unique;
  // The predefined tags that stand as written, by the code that stands for them (from
  // Base + Draws.size() on); empty when the value is searched for them instead.
  std::vector<TPresetTag> Presets;
  // Their kinds in the order in which they are filled.
  std::vector<TPMacrosIndex> PresetKinds;
  // The pattern is one such tag and nothing else: its value is written straight in.
  bool PresetSingle = false;
};

// ---- TRotateList ----

TRotateList::TRotateList(UnicodeString AName) : FName(std::move(AName)), FList(std::make_shared<TStringList>()) {}

void TRotateList::LoadFromFile(const UnicodeString& FileName) {
  FList = std::make_shared<TStringList>();
  FCurrent = 0;
  TStringList Lines;
  Lines.LoadFromFile(FileName);
  LoadFromStrings(Lines);
}

void TRotateList::LoadFromStrings(const TStringList& Lines) {
  auto List = std::make_shared<TStringList>();
  FList = List;
  FCurrent = 0;
  const int32_t N = Lines.Count();
  std::vector<int32_t> Index(static_cast<size_t>(N));
  std::iota(Index.begin(), Index.end(), 0);
  for (int32_t J = 0; J < N; ++J) {
    const int32_t R = J + Random(N - J);
    List->Add(Lines[Index[static_cast<size_t>(R)]]);
    Index[static_cast<size_t>(R)] = Index[static_cast<size_t>(J)];
  }
}

void TRotateList::SetUsed(int64_t Used) {
  const int32_t N = FList->Count();
  FCurrent = N > 0 ? static_cast<int32_t>(Used % N) : 0;
}

const UnicodeString& TRotateList::NextLine() {
  static const UnicodeString Empty;
  if (FCurrent >= FList->Count()) FCurrent = 0;
  if (FCurrent < FList->Count()) return (*FList)[FCurrent++];
  return Empty;
}

// ---- TQuarnel ----

TFormatSettings GeneratorFormatSettings(TFormatSettings Base) {
  Base.DateSeparator = u'-';
  Base.ShortDateFormat = u"yyyy-mm-dd";
  Base.LongDateFormat = u"yyyy-mm-dd";
  Base.TimeSeparator = u':';
  Base.ShortTimeFormat = u"hh:nn";
  Base.LongTimeFormat = u"hh:nn:ss";
  return Base;
}

TQuarnel::TQuarnel()
    : FSysFmtStngs(FormatSettings()),
      FMacroses(std::make_unique<TStringList>()),
      FGroupValues(std::make_unique<TStringList>()) {
  SetFmtStngs(GeneratorFormatSettings(TFormatSettings::Create()));
}

TQuarnel::TQuarnel(TBare) : FMacroses(std::make_unique<TStringList>()), FGroupValues(std::make_unique<TStringList>()) {}

TQuarnel::~TQuarnel() = default;

void TQuarnel::ResetColumnCache() {
  FColumnCache.clear();
  FColumnsStamp = 0;
}

void TQuarnel::SetRunSeed(uint64_t Value) {
  if (Value != FRunSeed) ResetColumnCache();
  FRunSeed = Value;
}

void TQuarnel::SetKeySources(std::shared_ptr<const TKeySources> Value) {
  if (Value != FKeySources) ResetColumnCache();
  FKeySources = std::move(Value);
}

void TQuarnel::SetPredefinedMacroses(bool Value) {
  // The value tags are read when a column is compiled, only with the predefined tags on.
  SetForColumns(FPredefinedMacroses, Value);
}

void TQuarnel::CompileColumn(UnicodeStringView Name, const UnicodeString& Pattern, TColumnCache& Cache) {
  Cache.Tags.reset();
  Cache.Unique = false;
  Cache.Compiled.reset();
  TScannedTags Scan;
  static const TKeySources NoKeys;
  const bool ValueTags = FPredefinedMacroses && ScanValueTags(Pattern, Scan, FKeySources ? FKeySources.get() : &NoKeys);
  if (FPredefinedMacroses && !Scan.Unique && CompilePresets(Pattern, Scan, Cache)) return;
  if (!ValueTags) {
    Cache.Compiled.emplace(Pattern);
    Cache.MayHavePercent = Cache.Compiled->CanProduce(u'%');
    return;
  }
  // The drawn tags are cut out of the pattern, a placeholder code in the place of each; the
  // check tags stay in it as text, the text tags as escaped text; a unique tag marks the column.
  if (Scan.Ascii) {
    UnicodeString Why;
    if (!TAsciiTransliterator::Available(Why)) throw EColumnError(u"%%ASCII:…%%: " + Why);
  }
  auto Tags = std::make_shared<TColumnTags>();
  Tags->Draws = std::move(Scan.Draws);
  const size_t DrawCount = Tags->Draws.size();
  UnicodeString& Rest = Scan.Rest;
  UnicodeString& Other = Scan.Other;

  if (Scan.Unique) {
    if (Other.empty()) {
      // Any of the ten predefined tags.
      for (const TPMacroTag& T : PMacroTags)
        if (PosText(T.Tag, Rest) != npos) {
          const size_t At = PosText(T.Tag, Rest);
          const size_t Close = T.HasArgs ? Rest.find(u"%%", At + T.Tag.size()) : npos;
          Other = Rest.substr(At, Close == npos ? T.Tag.size() : Close + 2 - At);
          break;
        }
    }
    if (!Other.empty()) throw EColumnError(u"%%UNIQUE%% takes no other tag: " + Other);
    // A pattern that changes from row to row (rotate lines put in) must not fill memory.
    if (FUniqueSpaces.size() >= 64 && !FUniqueSpaces.count(Rest)) FUniqueSpaces.clear();
    std::shared_ptr<const TUniqueSpace>& Space = FUniqueSpaces[Rest];
    if (!Space) {
      try {
        Space = std::make_shared<const TUniqueSpace>(Rest);
      } catch (const EColumnError&) {
        FUniqueSpaces.erase(Rest);
        throw;
      }
    }
    Tags->Unique.emplace(Space, UniqueColumnKey(FRunSeed, Name));
    Cache.Compiled.emplace(UnicodeString());
    Cache.MayHavePercent = false;
    Cache.Unique = true;
    Cache.Tags = std::move(Tags);
    return;
  }

  if (DrawCount > 0) {
    const TCompiledPattern ProbeProgram(Scan.Probe);
    Tags->Base = PlaceholderBase(ProbeProgram, DrawCount);
    if (Tags->Base == 0) throw EColumnError(u"holds too many tags");
  }
  const char16_t Base = Tags->Base;
  const UnicodeString Marked = AssemblePattern(Scan, [Base](size_t I) { return static_cast<char16_t>(Base + I); });
  Tags->Single = DrawCount == 1 && Marked.size() == 1 && Tags->Draws[0].Kind != TTagKind::tkNull;
  MarkRefs(*Tags);
  Cache.Compiled.emplace(Marked);
  Cache.MayHavePercent = Cache.Compiled->CanProduce(u'%');
  if (DrawCount > 0) Cache.Tags = std::move(Tags);
}

bool TQuarnel::CompilePresets(const UnicodeString& Pattern, TScannedTags& Scan, TColumnCache& Cache) {
  // Rotate lines put into values may bring tags of their own; a value with a column copied in
  // needs that column's value as it stands; the time separator must not make tags.
  if (!FFastTagPaths || (!FRotateRegExp && !FRotates.empty()) || FSysFmtStngs.TimeSeparator == u'%') return false;
  if (Pattern.find(u"%%") == npos) return false;
  for (char16_t C : Pattern)
    if (C >= 0xD800 && C <= 0xDFFF) return false;
  // Check tags and text tags (copied fields, transforms) are the general path's.
  for (const TScannedTags::TPiece& Piece : Scan.Pieces)
    if (Piece.Kind == TScannedTags::TPiece::pkLiteral) return false;
  const size_t DrawCount = Scan.Draws.size();
  if (DrawCount >= MarkCount) return false;
  for (const TTagArgs& A : Scan.Draws)
    if (TagCanProduce(A, u'%')) return false;
  // The pattern with a mark for each drawn tag, as the value holds the drawn text when the
  // predefined tags are looked for.
  UnicodeString S = Scan.Pieces.empty()
                        ? Pattern
                        : AssemblePattern(Scan, [](size_t I) { return static_cast<char16_t>(DrawnMark + I); });
  std::vector<uint8_t> Plain(S.size(), 0);
  MarkPlainPlaces(S, 0, S.size(), Plain);
  // The tags found as the value is searched for them, kind by kind, each replaced by a mark: the
  // text filled in for one never holds a "%", so it can neither make nor hide a later one.
  std::vector<TPresetTag> Presets;
  for (int K = 0; K < PMacrosIndexCount; ++K) {
    const auto Index = static_cast<TPMacrosIndex>(K);
    if (!FAllowedPMacroses.Contains(Index)) continue;
    const TPMacroTag& Tag = PMacroTags[static_cast<size_t>(K)];
    for (size_t Pos = PosText(Tag.Tag, S, 0); Pos != npos; Pos = PosText(Tag.Tag, S, Pos + 1)) {
      size_t End = Pos + Tag.Tag.size();
      UnicodeStringView Args;
      if (Tag.HasArgs) {
        const size_t Close = S.find(u"%%", End);
        if (Close == npos) return false;
        Args = UnicodeStringView(S).substr(End, Close - End);
        End = Close + 2;
      }
      if (Index == pmiColumn || Presets.size() >= MarkCount) return false;
      if (std::find(Plain.begin() + Pos, Plain.begin() + End, 0) != Plain.begin() + End) return false;
      for (char16_t C : Args)
        if (IsMark(C) || C == u'%') return false;
      Presets.push_back(ReadPresetTag(Index, UnicodeStringView(S).substr(Pos, End - Pos), Args, FFmtStngs));
      S.replace(Pos, End - Pos, 1, static_cast<char16_t>(PresetMark + Presets.size() - 1));
      Plain.erase(Plain.begin() + Pos + 1, Plain.begin() + End);
    }
  }
  // Any "%" left (a check tag, a tag not allowed, a lone one) is the general path's.
  if (Presets.empty() || S.find(u'%') != npos) return false;

  UnicodeString Probe = S;
  for (char16_t& C : Probe)
    if (IsMark(C)) C = u'a';
  const size_t Count = DrawCount + Presets.size();
  const TCompiledPattern ProbeProgram(Probe);
  if (ProbeProgram.CanProduce(u'%')) return false;
  const char16_t Base = PlaceholderBase(ProbeProgram, Count);
  if (Base == 0) return false;
  for (const TTagArgs& A : Scan.Draws)
    for (size_t K = DrawCount; K < Count; ++K)
      if (TagCanProduce(A, static_cast<char16_t>(Base + K))) return false;
  for (char16_t& C : S)
    if (IsMark(C)) C = static_cast<char16_t>(Base + (C >= PresetMark ? DrawCount + (C - PresetMark) : C - DrawnMark));

  auto Tags = std::make_shared<TColumnTags>();
  Tags->Draws = std::move(Scan.Draws);
  Tags->Base = Base;
  Tags->Presets = std::move(Presets);
  for (int K = 0; K < PMacrosIndexCount; ++K)
    for (const TPresetTag& T : Tags->Presets)
      if (T.Index == K) {
        Tags->PresetKinds.push_back(T.Index);
        break;
      }
  Tags->PresetSingle = S.size() == 1 && Tags->Draws.empty();
  MarkRefs(*Tags);
  Cache.Compiled.emplace(S);
  Cache.MayHavePercent = false;
  Cache.Tags = std::move(Tags);
  return true;
}

void TQuarnel::FillPresetTags(const TColumnTags& Tags, UnicodeString& Value, int64_t ARow) {
  const size_t Limit = MaxGeneratedLength();
  if (Tags.PresetSingle) {
    AppendPresetValue(Tags.Presets[0], ARow, Value);
    if (Value.size() > Limit) RaiseValueTooLong();
    return;
  }
  const char16_t First = static_cast<char16_t>(Tags.Base + Tags.Draws.size());
  const size_t Count = Tags.Presets.size();
  const bool OneKind = Tags.PresetKinds.size() == 1;
  // One pass per kind, in the order the general path fills them, so that the draws come in its
  // order; the commonest column has one kind and one pass.
  for (const TPMacrosIndex Kind : Tags.PresetKinds) {
    const auto Next = [&](size_t I) {
      for (; I < Value.size(); ++I) {
        const size_t K = static_cast<char16_t>(Value[I] - First);
        if (K < Count && (OneKind || Tags.Presets[K].Index == Kind)) break;
      }
      return I;
    };
    size_t I = Next(0);
    if (I == Value.size()) continue;
    UnicodeString& Out = FScratch;
    Out.assign(Value, 0, I);
    while (I < Value.size()) {
      AppendPresetValue(Tags.Presets[static_cast<char16_t>(Value[I] - First)], ARow, Out);
      const size_t J = Next(I + 1);
      Out.append(Value, I + 1, J - I - 1);
      if (Out.size() > Limit) RaiseValueTooLong();
      I = J;
    }
    Value.swap(Out);
  }
}

void TQuarnel::AppendPresetValue(const TPresetTag& Tag, int64_t ARow, UnicodeString& Out) {
  switch (Tag.Mode) {
    case TPresetTag::pmNothing: return;
    case TPresetTag::pmRow: AppendInt64Text(Out, ARow); return;
    case TPresetTag::pmRowRange:
      AppendInt64Text(Out, static_cast<int64_t>(static_cast<uint64_t>(Tag.First) +
                                                (static_cast<uint64_t>(ARow) - 1) * static_cast<uint64_t>(Tag.Increment)));
      return;
    case TPresetTag::pmIso: {
      const int64_t Offset = Tag.Span > 0 ? DrawOffset(Tag.Span) : 0;
      if (Tag.Days) {
        Out.append(Tag.Days->data() + static_cast<size_t>(Offset) * 10, 10);
        return;
      }
      AppendIsoMoment(Out, Tag.StartMs + Offset * Tag.Unit, Tag.WithDate, Tag.WithTime, FSysFmtStngs.TimeSeparator);
      return;
    }
    case TPresetTag::pmFormat: {
      const TDateTime Moment = Tag.Span > 0 ? IncSecond(Tag.Start, DrawOffset(Tag.Span)) : Tag.Start;
      FRowFmtStngs.DateSeparator = Tag.DateSeparator;
      AppendFormatDateTime(Out, Tag.Format, Moment, FRowFmtStngs);
      return;
    }
    case TPresetTag::pmGeneral:
      AppendPredefinedValue(Tag.Index, Tag.Args, nullptr, FRowFmtStngs, TValuesView{}, ARow, Out);
      return;
  }
}

void TQuarnel::RestorePresetText(const TColumnTags& Tags, UnicodeString& Value) {
  if (Tags.PresetSingle) {
    Value = Tags.Presets[0].Text;
    return;
  }
  const char16_t First = static_cast<char16_t>(Tags.Base + Tags.Draws.size());
  UnicodeString& Out = FScratch;
  Out.clear();
  for (const char16_t C : Value) {
    const size_t K = static_cast<char16_t>(C - First);
    if (K < Tags.Presets.size())
      Out += Tags.Presets[K].Text;
    else
      Out += C;
    if (Out.size() > MaxGeneratedLength()) RaiseValueTooLong();
  }
  Value.swap(Out);
}

void TQuarnel::AppendRef(const TTagArgs& Ref, int From, int Column, int64_t Row, UnicodeString& Out) {
  if (!Ref.Key) return;
  int64_t Chosen = From >= 0 ? FRefRows[static_cast<size_t>(From)] : 0;
  if (Chosen == 0) Chosen = DrawRefRow(Ref, Row);
  FRefRows[static_cast<size_t>(Column)] = Chosen;
  Ref.Key->AppendKeyAt(Chosen, Out);
}

void TQuarnel::ResolveWith(const TStrings& AColumns, int Index, TColumnCache& Cache) {
  Cache.WithFrom.clear();
  const TColumnTags* Tags = Cache.Tags.get();
  if (!Tags || !Tags->With) return;
  Cache.WithFrom.assign(Tags->Draws.size(), -1);
  for (size_t K = 0; K < Tags->Draws.size(); ++K) {
    const TTagArgs& A = Tags->Draws[K];
    if (A.Kind != TTagKind::tkRef || A.With.empty()) continue;
    const UnicodeString Tag = u"%%REF:" + A.Texts[0] + u"." + A.Texts[1] + u",with=" + A.With + u"%%: ";
    int From = -1;
    for (int J = 0; J < AColumns.Count() && From < 0; ++J)
      if (AnsiSameText(LineName(AColumns[J]), A.With)) From = J;
    if (From < 0 || From == Index) throw EColumnError(Tag + u"there is no other column \"" + A.With + u"\"");
    if (From > Index) throw EColumnError(Tag + u"the column \"" + A.With + u"\" comes after this one");
    // The column it names makes one reference to the same table in every row it makes one.
    TScannedTags Scan;
    try {
      ScanValueTags(UnicodeString(LineValue(AColumns[From])), Scan);
    } catch (const EColumnError&) {
    }
    int Refs = 0;
    bool Same = false;
    for (const TTagArgs& D : Scan.Draws)
      if (D.Kind == TTagKind::tkRef) {
        ++Refs;
        Same = AnsiSameText(D.Texts[0], A.Texts[0]);
      }
    if (Refs != 1 || !Same)
      throw EColumnError(Tag + u"the column \"" + A.With + u"\" holds " +
                         (Refs > 1 ? UnicodeString(u"more than one reference") : u"no reference to " + A.Texts[0]));
    Cache.WithFrom[K] = From;
  }
}

bool TQuarnel::FillDrawTags(const TColumnCache& Cache, int Column, UnicodeString& Value, int64_t Row) {
  const TColumnTags& Tags = *Cache.Tags;
  const size_t Count = Tags.Draws.size();
  bool Null = false;
  size_t I = 0;
  while (I < Value.size() && static_cast<char16_t>(Value[I] - Tags.Base) >= Count) ++I;
  if (I == Value.size()) return false;
  UnicodeString& Out = FScratch2;
  Out.assign(Value, 0, I);
  // A tag repeated by a count can make a value many times longer than its pattern's text.
  const size_t Limit = MaxGeneratedLength();
  for (; I < Value.size(); ++I) {
    const char16_t C = Value[I];
    const size_t K = static_cast<char16_t>(C - Tags.Base);
    if (K >= Count) {
      Out += C;
    } else if (Tags.Draws[K].Kind == TTagKind::tkNull) {
      if (DrawNull(Tags.Draws[K])) Null = true;
    } else if (Tags.Draws[K].Kind == TTagKind::tkRef) {
      AppendRef(Tags.Draws[K], Cache.WithFrom.empty() ? -1 : Cache.WithFrom[K], Column, Row, Out);
    } else {
      AppendDrawnValue(Tags.Draws[K], Out, Row);
      if (Out.size() > Limit) RaiseValueTooLong();
    }
  }
  Value.swap(Out);
  return Null;
}

namespace {

// A field of a column that does not exist would be empty on every row: a mistyped name. What
// keeps the column from running, or an empty text.
UnicodeString MissingField(const UnicodeString& Pattern, const TStrings& AColumns) {
  TScannedTags Scan;
  ScanValueTags(Pattern, Scan);
  for (const UnicodeString& Field : Scan.Fields) {
    bool Found = false;
    for (int I = 0; I < AColumns.Count() && !Found; ++I) Found = AnsiSameText(LineName(AColumns[I]), Field);
    if (!Found) return u"%%FIELD:" + Field + u",…%%: there is no column \"" + Field + u"\"";
  }
  return UnicodeString();
}

}  // namespace

std::vector<UnicodeString> TQuarnel::CheckColumns(const TStrings& AColumns, int64_t ARows, const TStrings& ARotates) {
  std::vector<UnicodeString> Found(static_cast<size_t>(AColumns.Count()));
  for (int I = 0; I < AColumns.Count(); ++I) {
    UnicodeString& What = Found[static_cast<size_t>(I)];
    const UnicodeString Pattern(LineValue(AColumns[I]));
    TColumnCache Cache;
    try {
      CompileColumn(LineName(AColumns[I]), Pattern, Cache);
      ResolveWith(AColumns, I, Cache);
    } catch (const EColumnError& E) {
      What = E.Message();
      continue;
    }
    if (FPredefinedMacroses && PosText(FieldTag.Tag, Pattern) != npos) What = MissingField(Pattern, AColumns);
    if (!Cache.Unique) continue;
    const TUniqueSpace& Space = Cache.Tags->Unique->Space();
    for (int R = 0; R < ARotates.Count() && What.empty(); ++R) {
      const UnicodeStringView Tag = LineName(ARotates[R]);
      if (!Tag.empty() && PosText(Tag, Pattern) != npos) What = u"%%UNIQUE%% takes no other tag: " + UnicodeString(Tag);
    }
    if (What.empty() && ARows > 0 && Space.FewerThan(static_cast<uint64_t>(ARows)))
      What = StringReplaceAll(Pattern, u"%%UNIQUE%%", u"", true) + u" has " + Space.Count().ToText() +
             u" distinct values, fewer than the " + Format(u"%d", {ARows}) + u" rows";
  }
  return Found;
}

void ReadRowRange(UnicodeStringView Args, int64_t& First, int64_t& Increment) {
  UnicodeStringView Head, Tail;
  if (SplitComma(Args, Head, Tail)) {
    First = ReadInt64(Head, 0);
    Increment = ReadInt64(Tail, 0);
  } else {
    First = ReadInt64(Args, 0);
    Increment = 1;
  }
}

UnicodeString PatternAsEngineReads(const UnicodeString& Pattern) {
  TScannedTags Scan;
  try {
    if (!ScanValueTags(Pattern, Scan)) return Pattern;
  } catch (const EColumnError&) {
    return Pattern;
  }
  if (Scan.Unique) return Scan.Rest;
  // One item, so that a count after the tag repeats all of it; never empty, which would read as
  // a literal "(".
  return AssemblePattern(Scan, [&Scan](size_t I) {
    return u"(" + UnicodeString(std::max<size_t>(LongestDrawnValue(Scan.Draws[I]), 1), u'a') + u")";
  });
}

std::unique_ptr<TQuarnel> TQuarnel::ForRun(const TQuarnel& Source) {
  std::unique_ptr<TQuarnel> Q(new TQuarnel(TBare{}));
  Q->AssignRunSettings(Source);
  return Q;
}

void TQuarnel::SetAllowedPMacroses(TPMacrosIndexSet Value) { SetForColumns(FAllowedPMacroses, Value); }

void TQuarnel::SetFastTagPaths(bool Value) { SetForColumns(FFastTagPaths, Value); }

void TQuarnel::SetRotateRegExp(bool Value) { SetForColumns(FRotateRegExp, Value); }

void TQuarnel::SetSysFmtStngs(const TFormatSettings& Value) {
  ResetColumnCache();
  FSysFmtStngs = Value;
}

void TQuarnel::SetFmtStngs(const TFormatSettings& Value) {
  ResetColumnCache();  // they read the tags' arguments when a column is compiled
  FFmtStngs = Value;
  FRowFmtStngs = Value;
}

void TQuarnel::SetMacroses(const TStrings& AMacroses) {
  FMacroses->Clear();
  for (int I = 0; I < AMacroses.Count(); ++I) {
    const UnicodeString& Line = AMacroses[I];
    const UnicodeStringView Name = LineName(Line);
    if (Name.empty()) continue;
    // Before the first entry that uses it, so that its tags there are replaced afterwards.
    const int Count = FMacroses->Count();
    int At = Count;
    for (int K = 0; K < Count; ++K) {
      if (PosText(Name, LineValue((*FMacroses)[K])) != npos) {
        At = K;
        break;
      }
    }
    FMacroses->Insert(At, Line);
  }
}

void TQuarnel::ProcessMacroses(UnicodeString& S, bool ARegExp) {
  for (int I = FMacroses->Count() - 1; I >= 0; --I) {
    const UnicodeString& Line = (*FMacroses)[I];
    const UnicodeStringView Name = LineName(Line);
    if (Name.empty()) continue;
    const UnicodeStringView Pattern = LineValue(Line);
    if (ARegExp) {
      ReplaceTag(S, Name, FScratch, [&](UnicodeString& Out) {
        Out += u'(';
        Out += Pattern;
        Out += u')';
      });
    } else {
      ReplaceTag(S, Name, FScratch, [&](UnicodeString& Out) { Out += GeneratePattern(UnicodeString(Pattern)); });
    }
  }
}

void TQuarnel::LoadRotates(const TStrings& ARotates) {
  // Rotate lines in values keep a column's tags from being read when it is compiled.
  ResetColumnCache();
  FRotates.clear();
  for (int I = 0; I < ARotates.Count(); ++I) {
    const UnicodeString& Line = ARotates[I];
    const UnicodeStringView Name = LineName(Line);
    if (Name.empty()) continue;
    FRotates.push_back(std::make_unique<TRotateList>(UnicodeString(Name)));
    FRotates.back()->LoadFromFile(RotateFileName(UnicodeString(LineValue(Line))));
  }
}

void TQuarnel::AssignRunSettings(const TQuarnel& Source) {
  FMacroses->Assign(*Source.FMacroses);
  FRotates.clear();
  for (const auto& List : Source.FRotates) {
    FRotates.push_back(std::make_unique<TRotateList>(*List));
    FRotates.back()->SetUsed(0);
  }
  FAllowedPMacroses = Source.FAllowedPMacroses;
  FRotateRegExp = Source.FRotateRegExp;
  FFastTagPaths = Source.FFastTagPaths;
  SetPredefinedMacroses(Source.FPredefinedMacroses);
  SetRunSeed(Source.FRunSeed);
  FUniqueSpaces = Source.FUniqueSpaces;
  SetKeySources(Source.FKeySources);
  SetFmtStngs(Source.FFmtStngs);
  FSysFmtStngs = Source.FSysFmtStngs;
  ResetColumnCache();
}

namespace {

// Whether Line, put into a value anywhere, can take no part in a place of Name (letter case
// ignored): Name is not in it, it is not in Name, and neither its start nor its end can meet a
// part of Name that the text beside it completes. An empty line joins its neighbours.
bool LineKeepsClearOf(UnicodeStringView Line, UnicodeStringView Name) {
  if (Line.empty() || PosText(Name, Line) != npos || PosText(Line, Name) != npos) return false;
  const auto Same = [](UnicodeStringView A, UnicodeStringView B) {
    for (size_t I = 0; I < A.size(); ++I)
      if (UpCaseTable[A[I]] != UpCaseTable[B[I]]) return false;
    return true;
  };
  for (size_t K = 1; K < Name.size() && K <= Line.size(); ++K)
    if (Same(Line.substr(Line.size() - K), Name.substr(0, K)) || Same(Line.substr(0, K), Name.substr(Name.size() - K)))
      return false;
  return true;
}

// Whether no value of the drawn tag can take part in a place of Name: none of a WEIGHTED list's
// texts can, and no other tag can make a character of it.
bool DrawKeepsClearOf(const TTagArgs& A, UnicodeStringView Name) {
  if (A.Kind == TTagKind::tkNull) return true;
  if (A.Kind == TTagKind::tkWeighted) {
    for (const UnicodeString& T : A.Texts)
      if (!LineKeepsClearOf(T, Name)) return false;
    return true;
  }
  for (const char16_t C : Name) {
    const char16_t U = UpCaseTable[C];
    if (TagCanProduce(A, U) || (U >= u'A' && U <= u'Z' && TagCanProduce(A, static_cast<char16_t>(U + 32)))) return false;
  }
  return true;
}

// In a column whose pattern draws: whether Name can be in no value, though a "%" can. The
// pattern's own text can make no character of it, no value tag's value can take part in it, and
// the text as written (check tags, text tags) holds it nowhere, also where the pattern between two
// such pieces makes nothing.
bool NoTagFormsIn(const TScannedTags& Scan, UnicodeStringView Name) {
  const TCompiledPattern Bare(AssemblePattern(Scan, [](size_t) { return u'\uFFFF'; }, u'\uFFFF'));
  for (const char16_t C : Name) {
    const char16_t U = UpCaseTable[C];
    if (Bare.CanProduce(U) || (U >= u'A' && U <= u'Z' && Bare.CanProduce(static_cast<char16_t>(U + 32)))) return false;
  }
  for (const TTagArgs& A : Scan.Draws)
    if (!DrawKeepsClearOf(A, Name)) return false;
  std::vector<UnicodeStringView> Literals;
  for (const TScannedTags::TPiece& Piece : Scan.Pieces)
    if (Piece.Kind == TScannedTags::TPiece::pkLiteral) Literals.push_back(Piece.Text);
  UnicodeString Joined;
  for (size_t I = 0; I < Literals.size(); ++I) {
    Joined.clear();
    for (size_t J = I; J < Literals.size(); ++J) {
      Joined += Literals[J];
      if (PosText(Name, Joined) != npos) return false;
    }
  }
  return true;
}

}  // namespace

bool TQuarnel::RotateUsePerRow(const TStrings& AColumns, std::vector<int64_t>& PerRow) const {
  PerRow.assign(FRotates.size(), 0);
  if (FRotates.empty()) return true;
  // A character in no tag stands for every inserted line and every drawn value, so that counting
  // finds exactly the tags a row would find whatever lines and values it got, provided (checked
  // below) none of them can take part in a later tag.
  constexpr char16_t Stand = u'\uFFFF';
  const UnicodeString Placeholder = FRotateRegExp ? UnicodeString(u"(\uFFFF)") : UnicodeString(1, Stand);
  UnicodeString Text, Buf;
  for (int I = 0; I < AColumns.Count(); ++I) {
    const UnicodeString Pattern(LineValue(AColumns[I]));
    TScannedTags Scan;
    bool Nullable = false;
    if (FRotateRegExp) {
      Text = Pattern;  // the tags are searched in the pattern itself
    } else {
      // The tags are searched in the value: known only when the value is always the same text
      // but for its value tags' values, or when no tag can be in it. A unique value takes no
      // rotate line at all.
      bool HasTags = false;
      try {
        HasTags = FPredefinedMacroses && ScanValueTags(Pattern, Scan, FKeySources.get());
      } catch (const EColumnError&) {
        return false;  // a column that cannot run: the check before the run reports it
      }
      if (Scan.Unique) continue;
      const TCompiledPattern Program(HasTags ? AssemblePattern(Scan, [](size_t) { return Stand; }) : Pattern);
      if (Program.MakesDraws()) {
        // No tag can be in the value, or the rows would differ.
        const auto CanProduce = [&](char16_t C) {
          if (Program.CanProduce(C)) return true;
          for (const TTagArgs& A : Scan.Draws)
            if (TagCanProduce(A, C)) return true;
          return false;
        };
        for (const auto& List : FRotates) {
          if (List->Name().empty()) continue;
          // Tags are found whatever the letter case: every code that matches the first one counts.
          const char16_t First = UpCaseTable[List->Name()[0]];
          bool Starts = false;
          for (uint32_t C = 0; C <= 0xFFFF && !Starts; ++C)
            Starts = UpCaseTable[C] == First && CanProduce(static_cast<char16_t>(C));
          if (Starts && !(HasTags && NoTagFormsIn(Scan, List->Name()))) return false;
        }
        continue;
      }
      Text.clear();
      Program.Generate(Text);
      for (const TTagArgs& A : Scan.Draws) Nullable = Nullable || A.Kind == TTagKind::tkNull;
    }
    // The lists in their order, as ProcessRotates takes them; Inserted: the lists whose lines
    // are now in the text.
    std::vector<const TRotateList*> Inserted;
    int64_t InColumn = 0;
    for (size_t K = 0; K < FRotates.size(); ++K) {
      const TRotateList& List = *FRotates[K];
      const UnicodeStringView Name = List.Name();
      if (Name.empty()) continue;
      for (const TTagArgs& A : Scan.Draws)
        if (!DrawKeepsClearOf(A, Name)) return false;
      for (const TRotateList* Earlier : Inserted) {
        for (int L = 0; L < Earlier->Lines().Count(); ++L) {
          const UnicodeString& Line = Earlier->Lines()[L];
          // A pattern's lines sit between parentheses, which keep a tag without them from
          // reaching across; in a value a line must keep clear of the tag on its own.
          const bool Clear = FRotateRegExp ? PosText(Name, Line) == npos : LineKeepsClearOf(Line, Name);
          if (!Clear) return false;
        }
        if (FRotateRegExp && Name.find_first_of(u"()") != UnicodeStringView::npos) return false;
      }
      int64_t Found = 0;
      ReplaceTag(Text, Name, Buf, [&](UnicodeString& Out) {
        Out += Placeholder;
        ++Found;
      });
      PerRow[K] += Found;
      InColumn += Found;
      if (Found > 0) Inserted.push_back(&List);
    }
    // A NULL value takes no line where its text would have.
    if (Nullable && InColumn > 0) return false;
  }
  return true;
}

void TQuarnel::ProcessRotates(UnicodeString& S, bool ARegExp) {
  if (S.empty()) return;
  for (const auto& List : FRotates) {
    if (List->Name().empty()) continue;
    ReplaceTag(S, List->Name(), FScratch, [&](UnicodeString& Out) {
      if (ARegExp) Out += u'(';
      Out += List->NextLine();
      if (ARegExp) Out += u')';
    });
  }
}

namespace {

// A == B for the short column lines compared on every row, in 8-byte steps without a call.
bool SameChars(const UnicodeString& A, const UnicodeString& B) {
  const size_t Bytes = A.size() * sizeof(char16_t);
  if (A.size() != B.size()) return false;
  if (Bytes < 8) return std::memcmp(A.data(), B.data(), Bytes) == 0;
  const char* PA = reinterpret_cast<const char*>(A.data());
  const char* PB = reinterpret_cast<const char*>(B.data());
  auto Word = [](const char* P) {
    uint64_t W;
    std::memcpy(&W, P, 8);
    return W;
  };
  uint64_t Diff = Word(PA + Bytes - 8) ^ Word(PB + Bytes - 8);  // the last 8 bytes, overlapping
  for (size_t I = 0; I + 8 < Bytes; I += 8) Diff |= Word(PA + I) ^ Word(PB + I);
  return Diff == 0;
}

}  // namespace

void TQuarnel::GenerateValues(int64_t ARow, const TStrings& AColumns, TStrings& AValues, bool AProcessMacroses) {
  const std::span<const UnicodeString> Values = GenerateRow(ARow, AColumns, AProcessMacroses);
  const int N = static_cast<int>(Values.size());
  // The list gets exactly one value per column, as if emptied and refilled; strings already in
  // place are overwritten so that their buffers are reused.
  if (AValues.Count() == N && !AValues.Sorted()) {
    for (int I = 0; I < N; ++I) {
      AValues.Put(I, Values[static_cast<size_t>(I)]);
      if (AValues.Objects(I)) AValues.PutObject(I, nullptr);
    }
  } else {
    AValues.Clear();
    for (int I = 0; I < N; ++I) AValues.Add(Values[static_cast<size_t>(I)]);
  }
}

std::span<const UnicodeString> TQuarnel::GenerateRow(int64_t ARow, const TStrings& AColumns, bool AProcessMacroses) {
  const int N = AColumns.Count();
  if (FColumnCache.size() < static_cast<size_t>(N)) FColumnCache.resize(static_cast<size_t>(N));
  if (FValues.size() < static_cast<size_t>(N)) FValues.resize(static_cast<size_t>(N));
  if (FNulls.size() < static_cast<size_t>(N)) FNulls.resize(static_cast<size_t>(N));
  if (FRefRows.size() < static_cast<size_t>(N)) FRefRows.resize(static_cast<size_t>(N));
  uint8_t* const Nulls = FNulls.data();
  TColumnCache* const Caches = FColumnCache.data();
  UnicodeString* const Values = FValues.data();
  // Tags put into the pattern change it from row to row; otherwise the line itself names the program.
  const bool PatternFromLine = !AProcessMacroses && !FRotateRegExp;
  // Rotate lines put into a value may bring "%" that its pattern cannot make.
  const bool RotatesInValues = !FRotateRegExp && !FRotates.empty();
  // The same lines as at the end of the last call: every program is known to fit its line.
  const uint64_t Stamp = AColumns.ChangeStamp();
  const bool KnownLines = PatternFromLine && Stamp == FColumnsStamp;
  FColumnsStamp = 0;
  // The check before a run has passed every column; a pattern that rotate lines change row by row
  // can still fail here.
  // Compiles column Index from Pattern, or (Pattern null) finds again the columns its with=
  // references name, which may stand elsewhere now.
  const auto Compile = [this, &AColumns](int Index, const UnicodeString* Pattern, TColumnCache& Cache) {
    const UnicodeStringView Name = LineName(AColumns[Index]);
    try {
      if (Pattern) CompileColumn(Name, *Pattern, Cache);
      ResolveWith(AColumns, Index, Cache);
    } catch (const EColumnError& E) {
      throw EColumnError(u"Column \"" + UnicodeString(Name) + u"\": " + E.Message());
    }
  };

  // The columns whose values may hold predefined tags, known with the lines.
  if (!KnownLines) FTagColumns.clear();
  for (int I = 0; I < N; ++I) {
    const UnicodeString& Line = AColumns[I];
    TColumnCache& Cache = Caches[I];
    if (KnownLines) {
      // nothing to check
    } else if (PatternFromLine) {
      if (!Cache.FromLine || !SameChars(Cache.Line, Line)) {
        Cache.FromLine = false;
        const UnicodeString Pattern(LineValue(Line));
        Compile(I, &Pattern, Cache);
        Cache.Line = Line;
        Cache.FromLine = true;
      } else if (Cache.Tags && Cache.Tags->With) {
        Compile(I, nullptr, Cache);
      }
    } else {
      FPattern.assign(LineValue(Line));
      if (AProcessMacroses) ProcessMacroses(FPattern, true);
      if (FRotateRegExp) ProcessRotates(FPattern, true);
      if (!Cache.Compiled || Cache.FromLine || Cache.Source != FPattern) {
        Compile(I, &FPattern, Cache);
        Cache.Source = FPattern;
      } else if (Cache.Tags && Cache.Tags->With) {
        Compile(I, nullptr, Cache);
      }
      Cache.FromLine = false;
    }
    if (!KnownLines && !Cache.Unique &&
        (RotatesInValues || Cache.MayHavePercent || (Cache.Tags && !Cache.Tags->Presets.empty())))
      FTagColumns.push_back(I);
    UnicodeString& V = Values[I];
    V.clear();
    Nulls[I] = 0;
    try {
      if (const TColumnTags* Tags = Cache.Tags.get()) [[unlikely]] {
        if (Tags->Refs) FRefRows[static_cast<size_t>(I)] = 0;
        if (Tags->Unique) {
          // A function of the row alone: no draws, no other tag.
          Tags->Unique->AppendValueAt(static_cast<uint64_t>(ARow - 1), V);
          continue;
        }
        if (Tags->Single && Tags->Refs) {
          AppendRef(Tags->Draws[0], Cache.WithFrom.empty() ? -1 : Cache.WithFrom[0], I, ARow, V);
        } else if (Tags->Single) {
          AppendDrawnValue(Tags->Draws[0], V, ARow);
        } else if (Tags->PresetSingle) {
          // written with the predefined tags
        } else {
          Cache.Compiled->Generate(V);
          if (!Tags->Draws.empty() && FillDrawTags(Cache, I, V, ARow)) {
            // NULL: an empty text for the columns that refer to it, and no tag of its own.
            V.clear();
            Nulls[I] = 1;
            continue;
          }
        }
      } else {
        Cache.Compiled->Generate(V);
      }
      if (RotatesInValues) {
        ProcessRotates(V, false);
        if (V.size() > MaxGeneratedLength()) RaiseValueTooLong();
      }
    } catch (const EValueTooLong&) {
      RaiseColumnTooLong(AColumns, I, ARow);
    }
  }
  if (PatternFromLine) FColumnsStamp = Stamp;

  if (FPredefinedMacroses) {
    const TValuesView View{&FValues, N, nullptr};
    // Columns whose tags went back to their text, for a column before them that copies them in.
    if (FRestored.size() < static_cast<size_t>(N)) FRestored.resize(static_cast<size_t>(N));
    uint8_t* const Restored = FRestored.data();
    bool AnyRestored = false;
    for (const int I : FTagColumns) {
      UnicodeString& V = Values[I];
      if (Nulls[I]) continue;
      try {
        const TColumnTags* Tags = Caches[I].Tags.get();
        if (Tags && !Tags->Presets.empty() && !(AnyRestored && Restored[I])) {
          FillPresetTags(*Tags, V, ARow);
          continue;
        }
        // Every predefined tag starts with "%%"; a value whose pattern cannot make "%" is not searched.
        if (!(RotatesInValues || Caches[I].MayHavePercent || (AnyRestored && Restored[I])) || V.find(u"%%") == npos)
          continue;
        if (V.find(u"%%=") != npos || PosText(FieldTag.Tag, V) != npos) {
          // A later column copied in (whole or a field of it) before its tags are filled holds
          // their text, as it would without the marks: it goes back to that text and is filled
          // the general way.
          for (int J = I + 1; J < N; ++J) {
            const TColumnTags* Later = Caches[J].Tags.get();
            if (!Later || Later->Presets.empty() || Nulls[J] || (AnyRestored && Restored[J])) continue;
            if (!AnyRestored) std::memset(Restored, 0, static_cast<size_t>(N));
            AnyRestored = true;
            Restored[J] = 1;
            try {
              RestorePresetText(*Later, Values[J]);
            } catch (const EValueTooLong&) {
              RaiseColumnTooLong(AColumns, J, ARow);
            }
          }
        }
        ProcessPredefinedMacroses(V, &AColumns, FRowFmtStngs, View, ARow);
      } catch (const EValueTooLong&) {
        RaiseColumnTooLong(AColumns, I, ARow);
      }
    }
  }
  return std::span<const UnicodeString>(FValues.data(), static_cast<size_t>(N));
}

namespace {

// Replaces every place of the predefined tag Tag in S, left to right, by what Append(Args, Out)
// adds; a tag that takes arguments reaches to the next "%%", and without one this and every later
// place of it stay as they are. Buf is scratch space that ends up holding S's old buffer. Raises
// EValueTooLong when S would grow past the limit of one value.
template <typename F>
void FillPredefinedTag(UnicodeString& S, const TPMacroTag& Tag, UnicodeString& Buf, F&& Append) {
  size_t Pos = PosText(Tag.Tag, S, 0);
  if (Pos == npos) return;
  Buf.clear();
  size_t From = 0;
  while (Pos != npos) {
    size_t End = Pos + Tag.Tag.size();
    UnicodeStringView Args;
    if (Tag.HasArgs) {
      const size_t Close = S.find(u"%%", End);
      if (Close == npos) break;
      Args = UnicodeStringView(S).substr(End, Close - End);
      End = Close + 2;
    }
    Buf.append(S, From, Pos - From);
    Append(Args, Buf);
    // Column values copied in can multiply a value's length: it is bounded as it grows.
    if (Buf.size() > MaxGeneratedLength()) RaiseValueTooLong();
    From = End;
    Pos = PosText(Tag.Tag, S, From);
  }
  Buf.append(S, From, npos);
  S.swap(Buf);
}


}  // namespace

void TQuarnel::ProcessPredefinedMacroses(UnicodeString& S, const TStrings* AColumns, TFormatSettings& AFmtStngs,
                                         TValuesView AValues, int64_t ARow) {
  uint32_t Families = PMacroFamilies(S);
  for (int K = 0; K < PMacrosIndexCount; ++K) {
    const auto Index = static_cast<TPMacrosIndex>(K);
    const TPMacroTag& Tag = PMacroTags[static_cast<size_t>(K)];
    if (FAllowedPMacroses.Contains(Index) && (Families & PMacroFamilyBit(Tag.Tag[2]))) {
      FillPredefinedTag(S, Tag, FScratch, [&](UnicodeStringView Args, UnicodeString& Out) {
        AppendPredefinedValue(Index, Args, AColumns, AFmtStngs, AValues, ARow, Out);
      });
      // Inserted text may bring tags of later families.
      Families = PMacroFamilies(S);
    }
    // The fields of other columns' values come with the column references.
    if (Index == pmiColumn && (Families & PMacroFamilyBit(u'F'))) {
      FillPredefinedTag(S, FieldTag, FScratch, [&](UnicodeStringView Args, UnicodeString& Out) {
        AppendFieldValue(Args, AColumns, AValues, Out);
      });
      Families = PMacroFamilies(S);
    }
  }
  // The transforms, over the text the tags before made.
  if (Families & TransformFamilies) {
    FTransforms.Fill(S);
    // A transliteration can write several letters for one.
    if (S.size() > MaxGeneratedLength()) RaiseValueTooLong();
    Families = PMacroFamilies(S);
  }
  // The check characters, over the value as the tags before left it.
  for (const TTagKind Kind : CheckTagKinds) {
    const UnicodeStringView Tag = TagDef(Kind).Text;
    if (!(Families & PMacroFamilyBit(Tag[2]))) continue;
    size_t Pos = PosText(Tag, S, 0);
    if (Pos == npos) continue;
    UnicodeString& Buf = FScratch;
    Buf.clear();
    size_t From = 0;
    while (Pos != npos) {
      Buf.append(S, From, Pos - From);
      From = Pos + Tag.size();
      AppendCheckValue(Kind, Buf, UnicodeStringView(S).substr(From), Buf);
      Pos = PosText(Tag, S, From);
    }
    Buf.append(S, From, npos);
    S.swap(Buf);
  }
}

void TQuarnel::AppendPredefinedValue(TPMacrosIndex Index, UnicodeStringView Args, const TStrings* AColumns,
                                     TFormatSettings& AFmtStngs, const TValuesView& AValues, int64_t ARow,
                                     UnicodeString& Out) {
  UnicodeStringView Head, Tail;
  switch (Index) {
    case pmiColumn:
      if (const UnicodeString* V = ColumnValue(Args, AColumns, AValues)) Out += *V;
      return;
    case pmiRow: AppendInt64Text(Out, ARow); return;
    case pmiRowRange: {
      int64_t First, Increment;
      ReadRowRange(Args, First, Increment);
      // Wraps round instead of overflowing, as 64-bit arithmetic without checks does.
      const uint64_t V = static_cast<uint64_t>(First) +
                         (static_cast<uint64_t>(ARow) - 1) * static_cast<uint64_t>(Increment);
      AppendInt64Text(Out, static_cast<int64_t>(V));
      return;
    }
    case pmiDate: AppendFormatDateTime(Out, u"yyyy-mm-dd", Now(), FSysFmtStngs); return;
    case pmiTime: AppendFormatDateTime(Out, u"hh:nn:ss", Now(), FSysFmtStngs); return;
    case pmiDateTime: AppendFormatDateTime(Out, u"yyyy-mm-dd hh:nn:ss", Now(), FSysFmtStngs); return;
    case pmiDateRange:
    case pmiTimeRange:
    case pmiDateTimeRange: {
      const TReadKind Kind = RangeKind(Index);
      TDateTime Start;
      int64_t Span;
      ReadRangeArgs(Index, Args, FFmtStngs, Start, Span);
      if (Start == 0 || Span < 0) return;
      if (Span > 0) {
        const int64_t Offset = DrawOffset(Span);
        Start = Kind == TReadKind::rkDate ? IncDay(Start, Offset) : IncSecond(Start, Offset);
      }
      const UnicodeStringView Format = Kind == TReadKind::rkDate   ? u"yyyy-mm-dd"
                                       : Kind == TReadKind::rkTime ? u"hh:nn:ss"
                                                                   : u"yyyy-mm-dd hh:nn:ss";
      AppendFormatDateTime(Out, Format, Start, FSysFmtStngs);
      return;
    }
    case pmiFormatDT: {
      UnicodeStringView Format, Rest;
      TDateTime Moment;
      if (!SplitComma(Args, Format, Rest)) {
        Moment = Now();
      } else {
        const bool HasEnd = SplitComma(Rest, Head, Tail);
        int64_t Span;
        ReadRange(TReadKind::rkDateTime, Head, HasEnd, Tail, FFmtStngs, Moment, Span);
        if (Moment == 0 || Span < 0) return;
        if (Span > 0) Moment = IncSecond(Moment, DrawOffset(Span));
      }
      AFmtStngs.DateSeparator = Format.find(u'/') != npos ? u'/' : u'-';
      AppendFormatDateTime(Out, Format, Moment, AFmtStngs);
      return;
    }
  }
}

const UnicodeString* TQuarnel::ColumnValue(UnicodeStringView Name, const TStrings* AColumns, const TValuesView& AValues) {
  if (!AColumns) return nullptr;
  for (int I = 0; I < AColumns->Count(); ++I) {
    const UnicodeString& Line = (*AColumns)[I];
    const size_t Eq = Line.find(u'=');
    if (Eq != npos && AnsiSameText(UnicodeStringView(Line).substr(0, Eq), Name))
      return I < AValues.Count() ? &AValues.Get(I) : nullptr;
  }
  return nullptr;
}

void TQuarnel::AppendFieldValue(UnicodeStringView Args, const TStrings* AColumns, const TValuesView& AValues,
                                UnicodeString& Out) {
  // Read as the column's check read it; arguments that do not read (text from a rotate line or
  // another column) give nothing.
  const size_t Comma = Args.rfind(u',');
  if (Comma == npos) return;
  UnicodeStringView Number = Args.substr(Comma + 1);
  while (!Number.empty() && Number.front() == u' ') Number.remove_prefix(1);
  while (!Number.empty() && Number.back() == u' ') Number.remove_suffix(1);
  int64_t N;
  if (!TryStrToInt64(Number, N) || N < 1) return;
  const UnicodeString* V = ColumnValue(Args.substr(0, Comma), AColumns, AValues);
  if (!V) return;
  size_t Begin = 0;
  for (; N > 1; --N) {
    const size_t Tab = V->find(u'\t', Begin);
    if (Tab == npos) return;
    Begin = Tab + 1;
  }
  const size_t End = V->find(u'\t', Begin);
  Out.append(*V, Begin, End == npos ? npos : End - Begin);
}

void TQuarnel::ProcessGroups(UnicodeString& S) {
  UnicodeString Out;
  size_t From = 0;
  for (;;) {
    const size_t Open = PosText(u"%!", S, From);
    if (Open == npos) break;
    const size_t Close = PosText(u"!%", S, Open + 2);
    if (Close == npos) break;
    const UnicodeString Name = S.substr(Open + 2, Close - Open - 2);
    UnicodeString Value;
    const int I = FGroupValues->IndexOfName(Name);
    if (I < 0) {
      Value = u"%" + Name + u"%";
      ProcessMacroses(Value, false);
      ProcessRotates(Value, FRotateRegExp);
      FGroupValues->Add(Name + u"=" + Value);
    } else {
      Value = FGroupValues->ValueFromIndex(I);
    }
    Out.append(S, From, Open - From);
    Out += Value;
    From = Close + 2;
  }
  if (From == 0) return;
  Out.append(S, From, npos);
  S = std::move(Out);
}

void TQuarnel::GenerateValue(const UnicodeString& APattern, bool /*ARegExp*/, UnicodeString& AValue, int64_t ARow,
                             const TStrings* AColumns, const TStrings* AValues, bool AProcessMacroses) {
  AValue = APattern;
  if (AProcessMacroses) ProcessMacroses(AValue, false);
  ProcessRotates(AValue, FRotateRegExp);
  ProcessGroups(AValue);
  if (FPredefinedMacroses) {
    TFormatSettings Copy = FFmtStngs;
    ProcessPredefinedMacroses(AValue, AColumns, Copy, TValuesView{nullptr, 0, AValues}, ARow);
  }
}

void TQuarnel::StartGroup() { FGroupValues->Clear(); }

}  // namespace quarnel
