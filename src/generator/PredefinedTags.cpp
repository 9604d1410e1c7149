// The ten predefined tags of the first version: read when a column is compiled where they stand
// as written (the fast path), or found in a value and filled (the general path); and the copies
// of other columns (%%=Name%%, %%FIELD%%) and the transforms and check characters after them.
#include <algorithm>
#include <cstring>
#include <limits>

#include "generator/ColumnTags.h"
#include "platform/SysUtils.h"

namespace quarnel {

namespace {

constexpr size_t npos = UnicodeString::npos;

// A uniform draw from 0..Span. Spans that fit the 32-bit draw use it; larger ones the 64-bit
// draw, so that no span is cut short.
int64_t DrawOffset(TDraws& D, int64_t Span) {
  if (Span <= 0) return 0;
  if (Span < std::numeric_limits<int32_t>::max()) return D.Random(static_cast<int32_t>(Span + 1));
  if (Span == std::numeric_limits<int64_t>::max()) --Span;
  return D.Random64(Span + 1);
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

// The first moment of the range of Start and End, read, (0 when Start is unreadable) and the span
// from it to the last: whole days for dates, whole seconds otherwise; -1 when End is unreadable; 0
// without End. End is read as a moment first and only otherwise as a number of days or seconds,
// so a bare number that reads as an hour ("…,20") is that hour, as the tag's help text promises.
// An End before Start, or a negative number, makes the range reach back from Start.
void ReadRange(TReadKind Kind, UnicodeStringView StartText, bool HasEnd, UnicodeStringView EndText,
               const TFormatSettings& Settings, TDateTime& Start, int64_t& Span) {
  if (!ReadMoment(Kind, StartText, Settings, Start)) Start = 0;
  Span = 0;
  if (!HasEnd) return;
  TDateTime End;
  int64_t Count;
  if (ReadMoment(Kind, EndText, Settings, End)) {
    if (Start != 0 && End < Start) std::swap(Start, End);
    Span = Kind == TReadKind::rkDate ? DaysBetween(Start, End) : SecondsBetween(Start, End);
  } else if (!TryStrToInt64(EndText, Count)) {
    Span = -1;
  } else if (Count >= 0) {
    Span = Count;
  } else {
    if (Start != 0) Start = Kind == TReadKind::rkDate ? IncDay(Start, Count) : IncSecond(Start, Count);
    Span = Count == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -Count;
  }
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

// The family bit of each character that can follow "%%" (TagFamilyBit), looked up.
constexpr std::array<uint32_t, 128> FamilyBits = [] {
  std::array<uint32_t, 128> T{};
  for (char16_t C = 0; C < 128; ++C) T[C] = TagFamilyBit(C);
  return T;
}();

uint32_t PMacroFamilyBit(char16_t C) { return C < FamilyBits.size() ? FamilyBits[C] : 0; }

uint32_t PMacroFamilies(UnicodeStringView S) {
  // One pass over the short values of a row: cheaper than searching for "%%" again and again.
  uint32_t Mask = 0;
  for (size_t I = 0; I + 2 < S.size(); ++I)
    if (S[I] == u'%' && S[I + 1] == u'%') Mask |= PMacroFamilyBit(S[I + 2]);
  return Mask;
}

// The transforms' families: the text tags but for FIELD, which comes with the column references.
constexpr uint32_t TransformFamilies = [] {
  uint32_t Bits = 0;
  for (const TTagEntry& E : TagRegistry)
    if (E.Stage == TTagStage::tsText && E.Index != static_cast<uint8_t>(TTagKind::tkField)) Bits |= TagFamilyBit(E.Name[0]);
  return Bits;
}();

// The value tags filled where their own text stands in a value, after the ten, in the registry's
// order.
constexpr auto CheckTagKinds = [] {
  std::array<TTagKind, 4> T{};
  size_t N = 0;
  for (const TTagEntry& E : TagRegistry)
    if (E.Stage == TTagStage::tsCheck) T[N++] = static_cast<TTagKind>(E.Index);
  return T;
}();
static_assert(TagFamiliesOf(TTagStage::tsCheck) != 0 && CheckTagKinds[3] == TTagKind::tkIban);

// The longest date range whose days are kept written out: 400 KB a column.
constexpr int64_t DaysKept = 20000;

}  // namespace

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

std::vector<UnicodeStringView> AllPredefinedTagTexts() {
  std::vector<UnicodeStringView> Texts;
  for (const TTagEntry& E : TagRegistry)
    if (E.Listed) Texts.push_back(E.Text);
  return Texts;
}

void TQuarnel::FillPresetTags(TRunContext& Ctx, const TColumnTags& Tags, UnicodeString& Value, int64_t ARow) {
  const size_t Limit = Ctx.ValueLimit();
  if (Tags.PresetSingle) {
    AppendPresetValue(Ctx, Tags.Presets[0], ARow, Value);
    if (Value.size() > Limit) RaiseValueTooLong(Limit);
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
      AppendPresetValue(Ctx, Tags.Presets[static_cast<char16_t>(Value[I] - First)], ARow, Out);
      const size_t J = Next(I + 1);
      Out.append(Value, I + 1, J - I - 1);
      if (Out.size() > Limit) RaiseValueTooLong(Limit);
      I = J;
    }
    Value.swap(Out);
  }
}

void TQuarnel::AppendPresetValue(TRunContext& Ctx, const TPresetTag& Tag, int64_t ARow, UnicodeString& Out) {
  switch (Tag.Mode) {
    case TPresetTag::pmNothing: return;
    case TPresetTag::pmRow: AppendInt64Text(Out, ARow); return;
    case TPresetTag::pmRowRange:
      AppendInt64Text(Out, static_cast<int64_t>(static_cast<uint64_t>(Tag.First) +
                                                (static_cast<uint64_t>(ARow) - 1) * static_cast<uint64_t>(Tag.Increment)));
      return;
    case TPresetTag::pmIso: {
      const int64_t Offset = Tag.Span > 0 ? DrawOffset(Ctx.Draws, Tag.Span) : 0;
      if (Tag.Days) {
        Out.append(Tag.Days->data() + static_cast<size_t>(Offset) * 10, 10);
        return;
      }
      AppendIsoMoment(Out, Tag.StartMs + Offset * Tag.Unit, Tag.WithDate, Tag.WithTime,
                      Ctx.FixedFormats().TimeSeparator);
      return;
    }
    case TPresetTag::pmFormat: {
      const TDateTime Moment = Tag.Span > 0 ? IncSecond(Tag.Start, DrawOffset(Ctx.Draws, Tag.Span)) : Tag.Start;
      FRowFmtStngs.DateSeparator = Tag.DateSeparator;
      AppendFormatDateTime(Out, Tag.Format, Moment, FRowFmtStngs);
      return;
    }
    case TPresetTag::pmGeneral:
      AppendPredefinedValue(Ctx, Tag.Index, Tag.Args, nullptr, FRowFmtStngs, TValuesView{}, ARow, Out);
      return;
  }
}

void TQuarnel::RestorePresetText(const TRunContext& Ctx, const TColumnTags& Tags, UnicodeString& Value) {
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
    if (Out.size() > Ctx.ValueLimit()) RaiseValueTooLong(Ctx.ValueLimit());
  }
  Value.swap(Out);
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

namespace {

// Replaces every place of the predefined tag Tag in S, left to right, by what Append(Args, Out)
// adds; a tag that takes arguments reaches to the next "%%", and without one this and every later
// place of it stay as they are. Buf is scratch space that ends up holding S's old buffer. Raises
// EValueTooLong when S would grow past the limit of one value.
template <typename F>
void FillPredefinedTag(UnicodeString& S, const TPMacroTag& Tag, UnicodeString& Buf, size_t Limit, F&& Append) {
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
    if (Buf.size() > Limit) RaiseValueTooLong(Limit);
    From = End;
    Pos = PosText(Tag.Tag, S, From);
  }
  Buf.append(S, From, npos);
  S.swap(Buf);
}


}  // namespace

void TQuarnel::ProcessPredefinedMacroses(TRunContext& Ctx, UnicodeString& S, const TStrings* AColumns, TFormatSettings& AFmtStngs,
                                         TValuesView AValues, int64_t ARow) {
  uint32_t Families = PMacroFamilies(S);
  for (int K = 0; K < PMacrosIndexCount; ++K) {
    const auto Index = static_cast<TPMacrosIndex>(K);
    const TPMacroTag& Tag = PMacroTags[static_cast<size_t>(K)];
    if (FAllowedPMacroses.Contains(Index) && (Families & PMacroFamilyBit(Tag.Tag[2]))) {
      FillPredefinedTag(S, Tag, FScratch, Ctx.ValueLimit(), [&](UnicodeStringView Args, UnicodeString& Out) {
        AppendPredefinedValue(Ctx, Index, Args, AColumns, AFmtStngs, AValues, ARow, Out);
      });
      // Inserted text may bring tags of later families.
      Families = PMacroFamilies(S);
    }
    // The fields of other columns' values come with the column references.
    if (Index == pmiColumn && (Families & PMacroFamilyBit(u'F'))) {
      FillPredefinedTag(S, FieldTag, FScratch, Ctx.ValueLimit(), [&](UnicodeStringView Args, UnicodeString& Out) {
        AppendFieldValue(Args, AColumns, AValues, Out);
      });
      Families = PMacroFamilies(S);
    }
  }
  // The transforms, over the text the tags before made.
  if (Families & TransformFamilies) {
    FTransforms.Fill(S);
    // A transliteration can write several letters for one.
    if (S.size() > Ctx.ValueLimit()) RaiseValueTooLong(Ctx.ValueLimit());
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
      if (Kind == TTagKind::tkIban) SetNationalCheckDigits(Buf, S, From);
      AppendCheckValue(Kind, Buf, UnicodeStringView(S).substr(From), Buf);
      Pos = PosText(Tag, S, From);
    }
    Buf.append(S, From, npos);
    S.swap(Buf);
  }
}

void TQuarnel::AppendPredefinedValue(TRunContext& Ctx, TPMacrosIndex Index, UnicodeStringView Args, const TStrings* AColumns,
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
    case pmiDate: AppendFormatDateTime(Out, u"yyyy-mm-dd", Ctx.Now(), Ctx.FixedFormats()); return;
    case pmiTime: AppendFormatDateTime(Out, u"hh:nn:ss", Ctx.Now(), Ctx.FixedFormats()); return;
    case pmiDateTime: AppendFormatDateTime(Out, u"yyyy-mm-dd hh:nn:ss", Ctx.Now(), Ctx.FixedFormats()); return;
    case pmiDateRange:
    case pmiTimeRange:
    case pmiDateTimeRange: {
      const TReadKind Kind = RangeKind(Index);
      TDateTime Start;
      int64_t Span;
      ReadRangeArgs(Index, Args, Ctx.Formats(), Start, Span);
      if (Start == 0 || Span < 0) return;
      if (Span > 0) {
        const int64_t Offset = DrawOffset(Ctx.Draws, Span);
        Start = Kind == TReadKind::rkDate ? IncDay(Start, Offset) : IncSecond(Start, Offset);
      }
      const UnicodeStringView Format = Kind == TReadKind::rkDate   ? u"yyyy-mm-dd"
                                       : Kind == TReadKind::rkTime ? u"hh:nn:ss"
                                                                   : u"yyyy-mm-dd hh:nn:ss";
      AppendFormatDateTime(Out, Format, Start, Ctx.FixedFormats());
      return;
    }
    case pmiFormatDT: {
      UnicodeStringView Format, Rest;
      TDateTime Moment;
      if (!SplitComma(Args, Format, Rest)) {
        Moment = Ctx.Now();
      } else {
        const bool HasEnd = SplitComma(Rest, Head, Tail);
        int64_t Span;
        ReadRange(TReadKind::rkDateTime, Head, HasEnd, Tail, Ctx.Formats(), Moment, Span);
        if (Moment == 0 || Span < 0) return;
        if (Span > 0) Moment = IncSecond(Moment, DrawOffset(Ctx.Draws, Span));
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
    const auto Line = SplitColumnLine((*AColumns)[I]);
    if (Line && AnsiSameText(Line->Name, Name)) return I < AValues.Count() ? &AValues.Get(I) : nullptr;
  }
  return nullptr;
}

namespace {

UnicodeString Quoted(UnicodeStringView S) { return u"\"" + UnicodeString(S) + u"\""; }

// Whether the engine makes Text as it is written (no character it reads otherwise).
bool AsWritten(UnicodeStringView Text) { return Text.find_first_of(PatternSpecials) == npos; }

// A number argument of one of the ten: false when it is not a decimal whole number (with a
// warning saying how it is read), V its value when it is one.
bool CheckWholeArg(UnicodeStringView Tag, UnicodeStringView Arg, std::vector<UnicodeString>& Warnings, int64_t& V) {
  if (ReadWholeNumber(Arg, V) == TWholeRead::wrNumber) return true;
  int64_t Read;
  if (TryStrToInt64(Arg, Read))
    Warnings.push_back(Quoted(Tag) + u": " + Quoted(Arg) + u" is not a decimal whole number; it is read as " +
                       IntToStr(Read));
  else
    Warnings.push_back(Quoted(Tag) + u": " + Quoted(Arg) + u" is not a whole number; it counts as 0");
  return false;
}

void RowRangeWarnings(UnicodeStringView Tag, UnicodeStringView Args, int64_t Rows, std::vector<UnicodeString>& W) {
  UnicodeStringView FirstText, IncrementText;
  const bool Both = SplitComma(Args, FirstText, IncrementText);
  int64_t First = 0, Increment = 1;
  bool Numbers = !AsWritten(FirstText) || CheckWholeArg(Tag, FirstText, W, First);
  if (Both) Numbers = (!AsWritten(IncrementText) || CheckWholeArg(Tag, IncrementText, W, Increment)) && Numbers;
  if (!Numbers || !AsWritten(Args) || Rows < 2 || Increment == 0) return;
  const __int128 Last = static_cast<__int128>(First) + static_cast<__int128>(Rows - 1) * Increment;
  const __int128 Top = std::numeric_limits<int64_t>::max(), Bottom = std::numeric_limits<int64_t>::min();
  if (Last <= Top && Last >= Bottom) return;
  // The first row whose value does not fit.
  const __int128 Room = Increment > 0 ? Top - First : First - Bottom;
  const int64_t Row = static_cast<int64_t>(Room / (Increment > 0 ? Increment : -static_cast<__int128>(Increment)) + 2);
  W.push_back(Quoted(Tag) + u": from row " + IntToStr(Row) + u" on its values pass " +
              (Increment > 0 ? u"9223372036854775807" : u"-9223372036854775808") + u" and wrap round");
}

void RangeWarnings(TReadKind Kind, UnicodeStringView Tag, UnicodeStringView StartText, bool HasEnd,
                   UnicodeStringView EndText, const TFormatSettings& Formats, std::vector<UnicodeString>& W) {
  const UnicodeStringView What = Kind == TReadKind::rkDate ? u"a date" : Kind == TReadKind::rkTime ? u"a time"
                                                                                                 : u"a date and time";
  TDateTime Moment;
  if (AsWritten(StartText) && !ReadMoment(Kind, StartText, Formats, Moment))
    W.push_back(Quoted(Tag) + u": " + Quoted(StartText) + u" is not " + UnicodeString(What) +
                u"; the tag gives an empty value");
  if (!HasEnd || !AsWritten(EndText) || ReadMoment(Kind, EndText, Formats, Moment)) return;
  int64_t Span;
  if (ReadWholeNumber(EndText, Span) == TWholeRead::wrNumber) return;
  if (TryStrToInt64(EndText, Span))
    W.push_back(Quoted(Tag) + u": " + Quoted(EndText) + u" is not a decimal whole number; it is read as " +
                IntToStr(Span));
  else
    W.push_back(Quoted(Tag) + u": " + Quoted(EndText) + u" is neither " + UnicodeString(What) +
                u" nor a whole number; the tag gives an empty value");
}

// Whether a tag filled before the tags of kind K starts at At: then the text of a tag of kind K
// ends elsewhere once that one is filled (%%DATE:%%=Ordered%%,14%% reads the column first).
bool FilledBefore(UnicodeStringView Pattern, size_t At, int K) {
  const auto StartsAt = [&](UnicodeStringView Tag) { return PosText(Tag, Pattern, At) == At; };
  if (StartsAt(FieldTag.Tag)) return true;
  for (int J = 0; J < K; ++J)
    if (StartsAt(PMacroTags[static_cast<size_t>(J)].Tag)) return true;
  return false;
}

}  // namespace

std::vector<UnicodeString> PredefinedTagWarnings(UnicodeStringView Pattern, TPMacrosIndexSet Allowed, int64_t Rows,
                                                 const TFormatSettings& Formats) {
  std::vector<UnicodeString> W;
  for (int K = 0; K < PMacrosIndexCount; ++K) {
    const auto Index = static_cast<TPMacrosIndex>(K);
    const TPMacroTag& Tag = PMacroTags[static_cast<size_t>(K)];
    if (!Tag.HasArgs || !Allowed.Contains(Index)) continue;
    for (size_t Pos = PosText(Tag.Tag, Pattern, 0); Pos != npos;) {
      const size_t ArgsAt = Pos + Tag.Tag.size();
      const size_t Close = Pattern.find(u"%%", ArgsAt);
      if (Close == npos) {
        W.push_back(u"the tag " + Quoted(Tag.Tag) + u" has no closing \"%%\"; it stays in the value as written");
        break;
      }
      const UnicodeStringView Text = Pattern.substr(Pos, Close + 2 - Pos);
      const UnicodeStringView Args = Pattern.substr(ArgsAt, Close - ArgsAt);
      UnicodeStringView Head, Tail, Format, Rest;
      switch (FilledBefore(Pattern, Close, K) ? pmiColumn : Index) {
        case pmiRowRange: RowRangeWarnings(Text, Args, Rows, W); break;
        case pmiDateRange:
        case pmiTimeRange:
        case pmiDateTimeRange: {
          const bool HasEnd = SplitComma(Args, Head, Tail);
          RangeWarnings(RangeKind(Index), Text, Head, HasEnd, Tail, Formats, W);
          break;
        }
        case pmiFormatDT:
          if (SplitComma(Args, Format, Rest)) {
            const bool HasEnd = SplitComma(Rest, Head, Tail);
            RangeWarnings(TReadKind::rkDateTime, Text, Head, HasEnd, Tail, Formats, W);
          }
          break;
        default: break;
      }
      Pos = PosText(Tag.Tag, Pattern, Close + 2);
    }
  }
  return W;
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
  if (ReadWholeNumber(Number, N) != TWholeRead::wrNumber || N < 1) return;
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

}  // namespace quarnel
