/*
 * Reads the value tags: finds them in a text, parses their arguments, and fills the transforms
 * that wrap other text. ReadTagArgs turns a tag's argument text into a TTagArgs of numbers, texts
 * and key sources, and raises EColumnError for arguments it cannot use. Two scanners locate tags:
 * FindValueTag raises on a tag that is written wrongly, while NextPercentToken lets it pass as
 * plain text. TransformClose and TTransforms::Fill both step through NextPercentToken with the
 * nesting depth, so they agree on where a transform ends. Decimal bounds and weights are held as
 * whole numbers of a power-of-ten unit, which keeps them exact.
 */
#include "generator/ValueTags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "generator/ChildRows.h"
#include "generator/PredefinedTags.h"
#include "generator/uStrUtils.h"

namespace quarnel {

namespace {

constexpr size_t npos = UnicodeString::npos;

// Does not return, so the code after a failed check may rely on the check having passed.
[[noreturn]] void Bad(const UnicodeString& What) { throw EColumnError(What); }

// The parts of an argument text, split at every ",".
std::vector<UnicodeStringView> SplitArgs(UnicodeStringView Args) {
  // The result has at least one part: an empty text gives one empty part, and "1,2," gives three
  // with the last empty. The parts are views into Args and must not outlive its text.
  std::vector<UnicodeStringView> Parts;
  for (;;) {
    const size_t Comma = Args.find(u',');
    Parts.push_back(TrimBlanks(Args.substr(0, Comma)));
    if (Comma == npos) break;
    Args.remove_prefix(Comma + 1);
  }
  return Parts;
}

// N is used as an index without a check, so it must be 0 or more and within the table.
__int128 Pow10(int N) { return PowersOfTen[static_cast<size_t>(N)]; }

// Digits / 10^Shift rounded up (Up) or down.
__int128 DivPow10(__int128 Digits, int Shift, bool Up) {
  const __int128 D = Pow10(Shift);
  __int128 Q = Digits / D;
  const __int128 R = Digits % D;
  // Division of integers truncates toward zero, so the quotient is corrected only when the
  // remainder lies on the side being rounded to. With Shift 1, 25 gives 2 and becomes 3 when
  // rounded up; -15 gives -1, which stands when rounded up and becomes -2 when rounded down.
  if (R != 0 && (R > 0) == Up) Q += Up ? 1 : -1;
  return Q;
}

// A decimal argument in units of 10^-Places, rounded up or down to that grid.
int64_t ReadScaled(UnicodeStringView S, int Places, bool Up, const char16_t* Name) {
  // With Places 2, "1.5" is read as 15 with one place and becomes 150; "1.257" has a place too
  // many and becomes 126 rounded up or 125 rounded down.
  __int128 Digits;
  int Have;
  if (!ReadDecimalText(S, Digits, Have)) Bad(UnicodeString(Name) + u" is not a number");
  __int128 V;
  if (Have <= Places) {
    const __int128 F = Pow10(Places - Have);
    const __int128 Limit = std::numeric_limits<int64_t>::max();
    // Tested by division before multiplying, because up to 36 digits times 10^18 would not fit
    // even 128 bits.
    if (Digits > Limit / F || Digits < -Limit / F) Bad(UnicodeString(Name) + u" is out of range");
    V = Digits * F;
  } else {
    V = DivPow10(Digits, Have - Places, Up);
  }
  // The range is symmetric: the lowest int64_t is refused, so the result can be negated without
  // overflow.
  if (V > std::numeric_limits<int64_t>::max() || V < -std::numeric_limits<int64_t>::max())
    Bad(UnicodeString(Name) + u" is out of range");
  return static_cast<int64_t>(V);
}

double ReadReal(UnicodeStringView S, const char16_t* Name) {
  S = TrimBlanks(S);
  std::string Ascii;
  for (char16_t C : S) {
    // Digits, sign, point and exponent only: no "inf", "nan" or hexadecimal.
    if (!((C >= u'0' && C <= u'9') || C == u'.' || C == u'-' || C == u'+' || C == u'e' || C == u'E'))
      Bad(UnicodeString(Name) + u" is not a number");
    Ascii.push_back(static_cast<char>(C));
  }
  const char* P = Ascii.data();
  const char* End = P + Ascii.size();
  // from_chars accepts a leading minus but no leading plus.
  if (P != End && *P == '+') ++P;
  double V = 0;
  const auto R = std::from_chars(P, End, V);
  // The whole text must be used up, so "1.5.2" and "1e" fail, as does a number too large for a
  // double, such as "1e999".
  if (P == End || R.ec != std::errc() || R.ptr != End || !std::isfinite(V)) Bad(UnicodeString(Name) + u" is not a number");
  return V;
}

// The exponent S of a Zipf draw.
double ReadExponent(UnicodeStringView Text) {
  const double S = ReadReal(Text, u"S");
  if (S < 0) Bad(u"S must not be negative");
  if (S > 1000) Bad(u"S must be at most 1000");
  return S;
}

int ReadPlaces(const std::vector<UnicodeStringView>& Parts, size_t I) {
  if (I >= Parts.size() || Parts[I].empty()) return 2;
  const int64_t P = ReadWhole(Parts[I], u"Places");
  if (P < 0 || P > 18) Bad(u"Places must be 0 to 18");
  return static_cast<int>(P);
}

// WEIGHTED texts: "\x" stands for x, so "\,", "\=", "\%" and "\\" put those characters in.
UnicodeString Unescape(UnicodeStringView S) {
  UnicodeString R;
  for (size_t I = 0; I < S.size(); ++I) {
    // A backslash that ends the text has nothing to escape and is kept as it is.
    if (S[I] == u'\\' && I + 1 < S.size()) ++I;
    R += S[I];
  }
  return R;
}

// Fills A.Texts and A.Ends in step, the second holding running totals of the weights.
// "a=1,b=2.5,c" has one decimal place at most, so the weights are 10, 25 and 10 units and the ends
// are 10, 35 and 45.
void ReadWeighted(UnicodeStringView Args, TTagArgs& A) {
  // Items at unescaped commas, each split at its last unescaped "=".
  struct TItem {
    UnicodeStringView Text, Weight;
    bool HasWeight;
  };
  std::vector<TItem> Items;
  size_t Start = 0, Eq = npos;
  for (size_t I = 0; I <= Args.size(); ++I) {
    if (I < Args.size() && Args[I] == u'\\') {
      // Steps over the escaped character as well, so an escaped comma does not end the item and an
      // escaped "=" does not set Eq.
      ++I;
      continue;
    }
    if (I == Args.size() || Args[I] == u',') {
      const UnicodeStringView Item = Args.substr(Start, I - Start);
      // Eq is a position in Args, so Start is taken off to cut within the item. In "a=1,b=c=2" the
      // second item starts at 4 and its last "=" is at 7, which gives the text "b=c" and the
      // weight "2".
      if (Eq == npos)
        Items.push_back({Item, {}, false});
      else
        Items.push_back({Item.substr(0, Eq - Start), Item.substr(Eq - Start + 1), true});
      Start = I + 1;
      Eq = npos;
    } else if (Args[I] == u'=') {
      Eq = I;
    }
  }
  // An empty choice is a slip (",,", or no choices at all); an empty text with a weight is meant.
  for (size_t I = 0; I < Items.size(); ++I) {
    if (Items[I].HasWeight || !Items[I].Text.empty()) continue;
    if (Items.size() == 1) Bad(u"takes text=weight,text=weight");
    Bad(u"choice " + Format(u"%d", {int64_t(I + 1)}) + u" is empty");
  }
  // Weights as whole numbers in units of the finest place written.
  int Places = 0;
  for (const TItem& It : Items) {
    if (!It.HasWeight) continue;
    __int128 D;
    int P;
    if (!ReadDecimalText(It.Weight, D, P) || D < 0) Bad(u"the weight of \"" + Unescape(It.Text) + u"\" is not a number of 0 or more");
    Places = std::max(Places, P);
  }
  if (Places > 9) Bad(u"weights take at most 9 decimal places");
  uint64_t Total = 0;
  for (const TItem& It : Items) {
    // Places is at least the places of each weight, so nothing is rounded here. An item without a
    // weight counts as 1, which is 10^Places units.
    const int64_t W = It.HasWeight ? ReadScaled(It.Weight, Places, false, u"a weight") : static_cast<int64_t>(Pow10(Places));
    // Compares with the room that is left rather than with the sum, so the sum cannot wrap round;
    // Total stays below 2^63.
    if (static_cast<uint64_t>(W) > std::numeric_limits<uint64_t>::max() / 2 - Total) Bad(u"the weights are too large");
    Total += static_cast<uint64_t>(W);
    A.Texts.push_back(Unescape(It.Text));
    // A weight of 0 repeats the end before it, which leaves that text an empty interval.
    A.Ends.push_back(Total);
  }
  if (Total == 0) Bad(u"the weights are all zero");
}

}  // namespace

// Only the space character is trimmed; a tab stays and makes a number unreadable. The result is a
// view into the same text.
UnicodeStringView TrimBlanks(UnicodeStringView S) {
  while (!S.empty() && S.front() == u' ') S.remove_prefix(1);
  while (!S.empty() && S.back() == u' ') S.remove_suffix(1);
  return S;
}

// Splits a decimal into its digits and the count of those after the point: "-12.50" gives -1250
// and 2, with trailing zeros kept. "5." and ".5" are accepted, a lone "." or sign is not. When it
// returns false, Digits and Places may hold a partial result and must not be used.
bool ReadDecimalText(UnicodeStringView S, __int128& Digits, int& Places) {
  S = TrimBlanks(S);
  bool Negative = false;
  if (!S.empty() && (S[0] == u'-' || S[0] == u'+')) {
    Negative = S[0] == u'-';
    S.remove_prefix(1);
  }
  Digits = 0;
  Places = 0;
  int Count = 0;
  bool Point = false;
  for (char16_t C : S) {
    if (C == u'.' && !Point) {
      Point = true;
    } else if (C >= u'0' && C <= u'9') {
      // 36 digits, leading zeros included, stay below the limit of a signed 128-bit number (about
      // 1.7 * 10^38), so the next line cannot overflow.
      if (++Count > 36) return false;
      Digits = Digits * 10 + (C - u'0');
      if (Point) ++Places;
    } else {
      return false;
    }
  }
  if (Count == 0) return false;
  if (Negative) Digits = -Digits;
  return true;
}

int64_t ReadWhole(UnicodeStringView S, const char16_t* Name) {
  int64_t V = 0;
  switch (ReadWholeNumber(TrimBlanks(S), V)) {
    case TWholeRead::wrNumber: return V;
    // No break is needed after the calls of Bad, since they raise.
    case TWholeRead::wrNotANumber: Bad(UnicodeString(Name) + u" is not a whole number");
    case TWholeRead::wrTooLarge:
      Bad(UnicodeString(Name) + u" is out of range: whole numbers go from -9223372036854775808 to 9223372036854775807");
  }
  return V;
}

// Writes Units / 10^Places with exactly Places decimals, filling the buffer from its end: with two
// places, 1234 gives "12.34" and 5 gives "0.05".
void AppendUnits(UnicodeString& Out, bool Negative, unsigned __int128 Units, int Places) {
  // A 128-bit number has at most 39 digits; with the point and the sign that makes 41, for the 0
  // to 18 places that ReadPlaces allows.
  char16_t Buf[48];
  size_t At = sizeof(Buf) / sizeof(Buf[0]);
  int Written = 0;
  const auto Digit = [&](unsigned V) {
    // The point goes in just before the digit that follows the last decimal, so it always has a
    // digit in front of it.
    if (Places > 0 && Written == Places) Buf[--At] = u'.';
    Buf[--At] = static_cast<char16_t>(u'0' + V);
    ++Written;
  };
  const bool Zero = Units == 0;
  // Digits are taken with 128-bit division only until the rest fits 64 bits, where division is
  // cheaper.
  while (Units > std::numeric_limits<uint64_t>::max()) {
    Digit(static_cast<unsigned>(Units % 10));
    Units /= 10;
  }
  // Goes on past the last significant digit until Places + 1 digits are written, which supplies
  // the zeros of "0.05" and the single "0" of zero.
  for (uint64_t Low = static_cast<uint64_t>(Units); Low != 0 || Written <= Places; Low /= 10)
    Digit(static_cast<unsigned>(Low % 10));
  // Zero gets no minus sign, so a small negative value that rounded to nothing reads "0.00" and
  // not "-0.00".
  if (Negative && !Zero) Buf[--At] = u'-';
  Out.append(Buf + At, sizeof(Buf) / sizeof(Buf[0]) - At);
}

// The kind is the index, so ValueTagDefs must stay in the order of TTagKind.
const TTagDef& TagDef(TTagKind Kind) { return ValueTagDefs[static_cast<size_t>(Kind)]; }

namespace {

// The position of the "%%" that ends the argument text of Def starting at ArgsBegin, or npos.
size_t ArgsClose(const TTagDef& Def, UnicodeStringView S, size_t ArgsBegin) {
  // A transform's text may hold whole tags, so the first "%%" need not be its own and nesting has
  // to be counted.
  if (IsTransform(Def.Kind)) return TransformClose(S, ArgsBegin);
  for (size_t Close = ArgsBegin; Close + 1 < S.size(); ++Close) {
    // Only WEIGHTED knows escapes: in "50\%%%" the first "%" belongs to the text and the two after
    // it close the tag.
    if (Def.Kind == TTagKind::tkWeighted && S[Close] == u'\\') {
      ++Close;
      continue;
    }
    if (S[Close] == u'%' && S[Close + 1] == u'%') return Close;
  }
  return npos;
}

// Whether the name of Def follows at NameAt, and where it ends.
bool NameAt(const TTagDef& Def, UnicodeStringView S, size_t At, size_t& After) {
  // Only the beginning is compared, so INT also matches at "INTERVAL"; callers must look at what
  // stands at After. The length is tested first because substr raises when At lies beyond the end.
  After = At + Def.Name.size();
  return After <= S.size() && PosText(Def.Name, S.substr(At, Def.Name.size())) == 0;
}

}  // namespace

bool FindValueTag(UnicodeStringView S, size_t From, TFoundTag& Tag) {
  // Moves on by one character, not two, so that in "%%%UUID%%" the tag that opens at the second
  // "%" is found.
  for (size_t I = S.find(u"%%", From); I != npos; I = S.find(u"%%", I + 1)) {
    for (const TTagDef& Def : ValueTagDefs) {
      size_t After;
      if (!NameAt(Def, S, I + 2, After)) continue;
      const bool Colon = After < S.size() && S[After] == u':';
      const bool Closed = S.substr(After, 2) == u"%%";
      if (!Def.TakesArgs) {
        if (Colon) Bad(u"%%" + UnicodeString(Def.Name) + u"%% takes no arguments");
        if (!Closed) continue;
        Tag = {I, After + 2, &Def, {}};
        return true;
      }
      // A known name closed at once, as in "%%INT%%", is an error here, and so is a missing
      // closing "%%" below. A name followed by anything else is not taken for this tag and the
      // search goes on.
      if (Closed) Bad(u"%%" + UnicodeString(Def.Name) + u"%% needs its arguments: " + UnicodeString(Def.Text));
      if (!Colon) continue;
      const size_t Close = ArgsClose(Def, S, After + 1);
      if (Close == npos) Bad(u"%%" + UnicodeString(Def.Name) + u":… has no closing %%");
      // Tag.Args is a view into S, so S must stay unchanged while the tag is in use.
      Tag = {I, Close + 2, &Def, S.substr(After + 1, Close - After - 1)};
      return true;
    }
  }
  return false;
}

namespace {

// The characters a tag's name starts with (after its "%%").
constexpr std::array<bool, 128> TagStarts = [] {
  // Evaluated at compile time: a tag name starting with a character of 128 or above would index
  // past the array and fail to compile.
  std::array<bool, 128> T{};
  for (const TTagEntry& E : TagRegistry) T[E.Name[0]] = true;
  return T;
}();

// A ptTag token whose Def is null stands for one of the ten predefined tags.
TPercentToken Token(TPercentToken::TKind Kind, size_t End, const TTagDef* Def = nullptr, UnicodeStringView Args = {}) {
  TPercentToken T;
  T.Kind = Kind;
  T.End = End;
  T.Def = Def;
  T.Args = Args;
  return T;
}

}  // namespace

// S[At] must be a "%". Depth is the number of transforms open at this point; a pair that opens no
// tag closes the innermost one when Depth is above 0 and is text otherwise. The caller goes on
// from End.
TPercentToken NextPercentToken(UnicodeStringView S, size_t At, size_t Depth) {
  size_t Run = 0;
  while (At + Run < S.size() && S[At + Run] == u'%') ++Run;
  // From an odd run one "%" is given up as text, so the rest falls into pairs and the last pair
  // can open a tag.
  if (Run % 2 == 1) return Token(TPercentToken::ptText, At + 1);
  const TPercentToken Pair = Token(Depth > 0 ? TPercentToken::ptClose : TPercentToken::ptText, At + 2);
  // In a longer run the pair is followed by another "%" and cannot open a tag. In
  // "%%LOWER:a%%%%UUID%%" the first pair of the four closes LOWER and the second opens UUID.
  if (Run > 2 || At + 2 >= S.size()) return Pair;
  // A tag of the table, or one of the ten predefined tags, may open here: only those whose name
  // starts with the character after the "%%" are tried.
  const char16_t First = UpCaseTable[S[At + 2]];
  // The size is tested first, as the character may lie beyond the array.
  if (First >= TagStarts.size() || !TagStarts[First]) return Pair;
  for (const TTagDef& Def : ValueTagDefs) {
    size_t After;
    if (Def.Name[0] != First || !NameAt(Def, S, At + 2, After)) continue;
    if (!Def.TakesArgs) {
      if (S.substr(After, 2) == u"%%") return Token(TPercentToken::ptTag, After + 2, &Def);
      continue;
    }
    if (After >= S.size() || S[After] != u':') continue;
    // The token covers only the opening, such as "%%LOWER:", so the caller meets the tags inside
    // the text one by one. It also keeps transforms away from ArgsClose here, which would
    // otherwise call back into this function through TransformClose.
    if (IsTransform(Def.Kind)) return Token(TPercentToken::ptOpen, After + 1, &Def);
    const size_t Close = ArgsClose(Def, S, After + 1);
    if (Close != npos) return Token(TPercentToken::ptTag, Close + 2, &Def, S.substr(After + 1, Close - After - 1));
  }
  // T.Tag includes its leading "%%", hence index 2 for the first letter of the name. Arguments run
  // to the next "%%"; without one the pair is not a tag.
  for (int K = 0; K < PMacrosIndexCount; ++K) {
    const TPMacroTag T = PredefinedMacroTag(static_cast<TPMacrosIndex>(K));
    if (T.Tag[2] != First || PosText(T.Tag, S.substr(At, T.Tag.size())) != 0) continue;
    if (!T.HasArgs) return Token(TPercentToken::ptTag, At + T.Tag.size());
    const size_t Close = S.find(u"%%", At + T.Tag.size());
    if (Close != npos) return Token(TPercentToken::ptTag, Close + 2);
  }
  return Pair;
}

// Starts at depth 1 because the opening lies before ArgsBegin. In "a%%UPPER:b%%c%%" the depth goes
// to 2, back to 1 and then to 0 at position 13, which is returned; npos means the transform is
// never closed.
size_t TransformClose(UnicodeStringView S, size_t ArgsBegin) {
  size_t Depth = 1;
  for (size_t I = S.find(u'%', ArgsBegin); I != npos; I = S.find(u'%', I)) {
    const TPercentToken T = NextPercentToken(S, I, Depth);
    if (T.Kind == TPercentToken::ptOpen) {
      ++Depth;
    } else if (T.Kind == TPercentToken::ptClose && --Depth == 0) {
      return I;
    }
    // Continuing at the token's end skips a complete tag in one step, so its own closing "%%" is
    // not counted.
    I = T.End;
  }
  return npos;
}

void TTransforms::Append(TTagKind Kind, UnicodeStringView Text, UnicodeString& Out) {
  switch (Kind) {
    case TTagKind::tkLower: AppendLowerText(Text, Out); return;
    case TTagKind::tkUpper: AppendUpperText(Text, Out); return;
    case TTagKind::tkAscii: FAscii.Append(Text, Out); return;
    default: Out.append(Text); return;
  }
}

// Builds the result in FOut while FOpen remembers where each open transform began in it. A close
// cuts the output back to that place and appends the transformed text, so inner transforms are
// done before outer ones: "x%%UPPER:a%%LOWER:B%%%%" becomes "x%%UPPER:ab" and then "xAB". A
// transform that is never closed stays as written.
void TTransforms::Fill(UnicodeString& S) {
  FOut.clear();
  FOpen.clear();
  size_t From = 0;
  for (size_t I = S.find(u'%'); I != npos; I = S.find(u'%', From)) {
    const TPercentToken T = NextPercentToken(S, I, FOpen.size());
    FOut.append(S, From, I - From);
    if (T.Kind == TPercentToken::ptClose) {
      // The stack cannot be empty here: ptClose is returned only for a depth above 0, and the
      // depth passed is the stack's size.
      const TOpen Open = FOpen.back();
      FOpen.pop_back();
      // The argument is copied out first, since FOut is cut and written to while it is being
      // transformed.
      FArg.assign(FOut, Open.ArgAt, npos);
      FOut.resize(Open.At);
      Append(Open.Kind, FArg, FOut);
    } else {
      if (T.Kind == TPercentToken::ptOpen) FOpen.push_back({T.Def->Kind, FOut.size(), FOut.size() + (T.End - I)});
      FOut.append(S, I, T.End - I);
    }
    From = T.End;
  }
  FOut.append(S, From, npos);
  // The old buffer of S goes to FOut and can be used again by the next call.
  S.swap(FOut);
}

// The name is upper-cased so that keys are found whatever the letter case; an entry meant to be
// found this way must be stored under the name made here.
UnicodeString KeySourceName(UnicodeStringView Table, UnicodeStringView Column) {
  UnicodeString Name(Table);
  Name += u'.';
  Name += Column;
  return AnsiUpperCase(Name);
}

// Gives a worker its own instance of each source that supplies one; a source whose ForWorker
// returns null stays shared. The map is copied only when the first such instance appears, so
// without any the caller gets the same map back.
std::shared_ptr<const TKeySources> KeySourcesForWorker(const std::shared_ptr<const TKeySources>& Keys) {
  if (!Keys) return Keys;
  std::shared_ptr<TKeySources> Own;
  TKeySource::TWorkerShared Made;
  for (const auto& [Name, Key] : *Keys) {
    auto Mine = Key->ForWorker(Made);
    if (!Mine) continue;
    if (!Own) Own = std::make_shared<TKeySources>(*Keys);
    (*Own)[Name] = std::move(Mine);
  }
  return Own ? Own : Keys;
}

// A.Texts must hold the table's name, which the message uses. The Zipf constants come last, once
// the row count is in A.N; the exponent must have been set before the call.
void ResolveRefArgs(TTagArgs& A, std::shared_ptr<const TKeySource> Key) {
  A.N = Key->Rows();
  if (A.N < 1) Bad(u"the table " + A.Texts[0] + u" makes no rows to refer to");
  A.Referrers = Key->ReferrerRows();
  A.Key = std::move(Key);
  if (A.Zipf) SetZipfConstants(A);
}

// With Keys null only the form of a reference is checked and its key stays unresolved. An empty
// map means a run without a schema, where a reference is an error.
TTagArgs ReadTagArgs(const TTagDef& Def, UnicodeStringView Args, const TKeySources* Keys) {
  TTagArgs A;
  A.Kind = Def.Kind;
  // The comma-separated arguments of the numeric tags (the first kinds, in their order), as many
  // as each takes.
  struct TForm {
    size_t Min, Max;
    const char16_t* Text;
  };
  static constexpr TForm Forms[] = {
      {2, 2, u"Min,Max"}, {2, 3, u"Min,Max,Places"}, {2, 5, u"Mean,Sd[,Places[,Min,Max]]"}, {2, 3, u"Mu,Sigma[,Places]"},
      {1, 2, u"Mean[,Places]"}, {1, 1, u"Lambda"}, {2, 2, u"N,S"},
  };
  // Guards the number of forms but not their order, which must follow TTagKind from tkInt to
  // tkZipf.
  static_assert(std::size(Forms) == static_cast<size_t>(TTagKind::tkZipf) + 1);
  std::vector<UnicodeStringView> P;
  if (static_cast<size_t>(Def.Kind) < std::size(Forms)) {
    const TForm& Form = Forms[static_cast<size_t>(Def.Kind)];
    P = SplitArgs(Args);
    // Past this check the parts up to Form.Min can be indexed freely; those beyond it need a test
    // of P.size().
    if (P.size() < Form.Min || P.size() > Form.Max) Bad(UnicodeString(u"takes ") + Form.Text);
  }
  switch (Def.Kind) {
    case TTagKind::tkInt: {
      A.Low = ReadWhole(P[0], u"Min");
      A.High = ReadWhole(P[1], u"Max");
      // Bounds in the wrong order are accepted: "9,1" means 1 to 9.
      if (A.Low > A.High) std::swap(A.Low, A.High);
      break;
    }
    case TTagKind::tkDecimal: {
      A.Places = ReadPlaces(P, 2);
      // The grid points between the two, whichever is the smaller.
      __int128 D0, D1;
      int P0, P1;
      if (!ReadDecimalText(P[0], D0, P0)) Bad(u"Min is not a number");
      if (!ReadDecimalText(P[1], D1, P1)) Bad(u"Max is not a number");
      const bool Swap = D0 * Pow10(std::max(P1 - P0, 0)) > D1 * Pow10(std::max(P0 - P1, 0));
      // The lower bound is rounded up and the upper one down, so no value falls outside what was
      // written: 0.15 to 0.38 with one place gives 2 to 3 tenths. The names follow the swap, so a
      // message names the argument as the user placed it.
      A.Low = ReadScaled(P[Swap ? 1 : 0], A.Places, true, Swap ? u"Max" : u"Min");
      A.High = ReadScaled(P[Swap ? 0 : 1], A.Places, false, Swap ? u"Min" : u"Max");
      // Rounding inward can leave nothing: 0.11 to 0.19 with one place gives 2 and 1.
      if (A.Low > A.High) Bad(u"no value with " + Format(u"%d", {int64_t(A.Places)}) + u" decimal places lies between Min and Max");
      break;
    }
    case TTagKind::tkNormal: {
      // The form allows two to five parts, but four would be a Min without a Max.
      if (P.size() == 4) Bad(u"takes Min and Max together");
      A.A = ReadReal(P[0], u"Mean");
      A.B = ReadReal(P[1], u"Sd");
      if (A.B < 0) Bad(u"Sd must not be negative");
      if (std::fabs(A.A) + 9 * A.B > 1e300) Bad(u"Mean and Sd give values beyond the range of numbers");
      A.Places = ReadPlaces(P, 2);
      if (P.size() == 5) {
        A.Bounded = true;
        A.Min = ReadReal(P[3], u"Min");
        A.Max = ReadReal(P[4], u"Max");
        if (A.Min > A.Max) std::swap(A.Min, A.Max);
        // The values written with Places decimal places that lie from Min to Max: a value is drawn
        // again until its text is one of them, so the draws that count are those that round into
        // them.
        double Low = A.Min, High = A.Max;
        const long double Scale = std::pow(10.0L, A.Places);
        // The small allowance absorbs binary rounding: 0.07 times 100 comes out slightly above 7
        // and would otherwise be raised to 8, losing the bound itself.
        const long double LowUnits = std::ceil(A.Min * Scale - 1e-7L), HighUnits = std::floor(A.Max * Scale + 1e-7L);
        if (LowUnits > HighUnits)
          Bad(u"no value with " + Format(u"%d", {int64_t(A.Places)}) + u" decimal places lies between Min and Max");
        // Near 9e15 a double stops telling neighbouring whole numbers apart, so beyond it the
        // bounds are not kept as units and Low and High remain the plain Min and Max.
        if (std::fabs(LowUnits) < 9e15L && std::fabs(HighUnits) < 9e15L) {
          A.UnitBounds = true;
          A.LowUnits = static_cast<int64_t>(LowUnits);
          A.HighUnits = static_cast<int64_t>(HighUnits);
          // Half a unit is added on each side because those draws still round into the range: with
          // two places, a Min of 0.07 admits draws from 0.065.
          Low = static_cast<double>((LowUnits - 0.5L) / Scale);
          High = static_cast<double>((HighUnits + 0.5L) / Scale);
        }
        // Redrawing must end: the range has to hold a fair share of the distribution.
        const double Share = A.B == 0 ? (A.A >= Low && A.A <= High ? 1.0 : 0.0)
                                      : 0.5 * (std::erfc((Low - A.A) / (A.B * std::sqrt(2.0))) -
                                               std::erfc((High - A.A) / (A.B * std::sqrt(2.0))));
        // A share of 1e-4 means about 10000 draws for one value on average. The negated test also
        // refuses a share that is not a number.
        if (!(Share >= 1e-4)) Bad(u"Min to Max holds almost none of the distribution");
      }
      break;
    }
    case TTagKind::tkLogNormal: {
      A.A = ReadReal(P[0], u"Mu");
      A.B = ReadReal(P[1], u"Sigma");
      if (A.B < 0) Bad(u"Sigma must not be negative");
      // e^700 is about 1e304, still within a double, and nine Sigma leave room for extreme draws.
      if (A.A + 9 * A.B > 700) Bad(u"Mu and Sigma give values beyond the range of numbers");
      A.Places = ReadPlaces(P, 2);
      break;
    }
    case TTagKind::tkExponential: {
      A.A = ReadReal(P[0], u"Mean");
      if (A.A < 0) Bad(u"Mean must not be negative");
      if (A.A > 1e300 / 40) Bad(u"Mean gives values beyond the range of numbers");
      A.Places = ReadPlaces(P, 1);
      break;
    }
    case TTagKind::tkPoisson: {
      A.A = ReadReal(P[0], u"Lambda");
      if (A.A < 0 || A.A > 1e15) Bad(u"Lambda must be 0 to 1e15");
      break;
    }
    case TTagKind::tkZipf: {
      A.N = ReadWhole(P[0], u"N");
      if (A.N < 1) Bad(u"N must be 1 or more");
      A.Exponent = ReadExponent(P[1]);
      SetZipfConstants(A);
      break;
    }
    case TTagKind::tkWeighted:
      // Takes the raw text instead of SplitArgs, since a comma may be escaped here.
      ReadWeighted(Args, A);
      break;
    case TTagKind::tkRef: {
      // Table.Column[,zipf=S|,same|,with=Column]: the table is what stands before the last full stop.
      static constexpr char16_t Form[] = u"takes Table.Column[,zipf=S|,same|,with=Column|,parent]";
      const std::vector<UnicodeStringView> Parts = SplitArgs(Args);
      // At most one option may follow the column, so zipf, same, with and parent exclude each
      // other.
      if (Parts.empty() || Parts.size() > 2) Bad(Form);
      const size_t Dot = Parts[0].rfind(u'.');
      if (Dot == UnicodeStringView::npos || Dot == 0 || Dot + 1 == Parts[0].size()) Bad(Form);
      A.Texts = {UnicodeString(Parts[0].substr(0, Dot)), UnicodeString(Parts[0].substr(Dot + 1))};
      A.Parent = Parts.size() == 2 && UpperCase(UnicodeString(Parts[1])) == u"PARENT";
      if (A.Parent) {
        // Resolved with the keys, below.
      } else if (Parts.size() == 2 && UpperCase(UnicodeString(Parts[1])) == u"SAME") {
        A.SameRow = true;
      } else if (Parts.size() == 2 && UpperCase(UnicodeString(Parts[1].substr(0, 5))) == u"WITH=") {
        A.With = UnicodeString(TrimBlanks(Parts[1].substr(5)));
        if (A.With.empty()) Bad(Form);
      } else if (Parts.size() == 2) {
        const UnicodeStringView Z = Parts[1];
        if (Z.size() < 5 || UpperCase(UnicodeString(Z.substr(0, 5))) != u"ZIPF=") Bad(Form);
        A.Exponent = ReadExponent(Z.substr(5));
        A.Zipf = true;
      }
      if (Keys) {
        if (Keys->empty()) Bad(u"refers to a table of a schema (--schema), and this run has none");
        const auto It = Keys->find(KeySourceName(A.Texts[0], A.Texts[1]));
        if (It == Keys->end()) Bad(A.Texts[0] + u"." + A.Texts[1] + u" is not a key column of the schema");
        ResolveRefArgs(A, It->second);
        if (A.Parent) {
          const auto Children = Keys->find(ChildRowsSourceName());
          // The child rows sit in the same map under a name of their own; A.Parents stays null
          // when they are absent or of another type, which the next check reports.
          if (Children != Keys->end()) A.Parents = std::dynamic_pointer_cast<const TChildRows>(Children->second);
          if (!A.Parents || !AnsiSameText(A.Parents->Parent(), A.Texts[0]))
            Bad(u"parent: the table's rows are not given per row of " + A.Texts[0]);
        }
      }
      break;
    }
    case TTagKind::tkChildRow:
    case TTagKind::tkCount:
    case TTagKind::tkSum:
    case TTagKind::tkMin:
    case TTagKind::tkMax: {
      // A key of the row's own number: its number within its parent, or its aggregate over its
      // children's rows, computed by the key source the schema gives under that name.
      A.Kind = TTagKind::tkRef;
      // The tag is handled as a REF to the row of the same number from here on; only Def.Kind
      // still tells which tag was written.
      A.SameRow = true;
      UnicodeString Name = ChildRowsSourceName();
      if (Def.Kind == TTagKind::tkChildRow) {
        // Two empty texts keep A.Texts[0] valid for ResolveRefArgs.
        A.Texts = {UnicodeString(), UnicodeString()};
      } else {
        const UnicodeStringView Table = TrimBlanks(Args);
        const size_t Dot = Table.rfind(u'.');
        if (Def.Kind == TTagKind::tkCount) {
          if (Table.empty()) Bad(u"takes Table");
          // The whole argument is the table's name, full stops included, and the column stays
          // empty.
          A.Texts = {UnicodeString(Table), UnicodeString()};
        } else {
          if (Dot == UnicodeStringView::npos || Dot == 0 || Dot + 1 == Table.size()) Bad(u"takes Table.Column");
          A.Texts = {UnicodeString(Table.substr(0, Dot)), UnicodeString(Table.substr(Dot + 1))};
        }
        Name = AggregateSourceName(Def.Kind, A.Texts[0], A.Texts[1]);
      }
      if (Keys) {
        if (Keys->empty()) Bad(u"stands in a table of a schema (--schema), and this run has none");
        const auto It = Keys->find(Name);
        if (It == Keys->end())
          Bad(Def.Kind == TTagKind::tkChildRow
                  ? UnicodeString(u"numbers the rows within their parent row, and the table's rows are not given per parent "
                                  u"row (Rows=1-7 per orders)")
                  : u"the rows of " + A.Texts[0] + u" are not given per row of this table");
        ResolveRefArgs(A, It->second);
      }
      break;
    }
    case TTagKind::tkField: {
      // The column's name as written (it may hold a comma), the field's number after the last comma.
      const size_t Comma = Args.rfind(u',');
      if (Comma == npos) Bad(u"takes Column,N");
      if (Comma == 0) Bad(u"Column is empty");
      A.N = ReadWhole(Args.substr(Comma + 1), u"N");
      if (A.N < 1) Bad(u"N must be 1 or more");
      // The name is kept with its blanks: "City, St,2" gives the column "City, St" and field 2.
      A.Texts.emplace_back(Args.substr(0, Comma));
      break;
    }
    case TTagKind::tkNull: {
      __int128 D;
      int P;
      // P is limited before Pow10(P) is used, and 16 places keep the scale at 10^18 or less,
      // within 64 bits.
      if (!ReadDecimalText(Args, D, P) || P > 16 || D < 0 || D > 100 * Pow10(P))
        Bad(u"Percent must be a number from 0 to 100");
      // The percentage becomes the fraction Chance / Scale without rounding: "2.5" gives 25 of
      // 1000.
      A.Chance = static_cast<uint64_t>(D);
      A.Scale = static_cast<uint64_t>(100 * Pow10(P));
      break;
    }
    // The remaining kinds leave Args unread and return with only the kind set.
    default:
      break;
  }
  return A;
}

}  // namespace quarnel
