// The value tags: numbers in a range, distributions, weighted choices, UUIDs, check characters,
// NULLs, unique columns, fields of other columns and letter-case and ASCII forms of a text. The
// registry (TagRegistry.h) names them and says how each is written and when it is filled. A
// column's tags are read once, when the column is compiled, into TTagArgs; a row then only draws
// and writes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "generator/TagRegistry.h"
#include "platform/Random.h"
#include "platform/SysUtils.h"
#include "platform/TextForms.h"
#include "platform/UnicodeString.h"

namespace quarnel {

// A column that cannot run: bad tag arguments, a unique column that cannot be one. The message
// names the column and the tag.
QUARNEL_EXCEPTION(EColumnError, Exception);

class TChildRows;

struct TTagDef {
  TTagKind Kind;
  UnicodeStringView Name;  // between "%%" and ":" (or the closing "%%")
  UnicodeStringView Text;  // as the window lists it
  bool TakesArgs;          // "%%NAME:args%%", else "%%NAME%%"
  TTagStage Stage;
};

// The value tags of the registry, by kind.
inline constexpr std::array<TTagDef, TagKindCount> ValueTagDefs = [] {
  std::array<TTagDef, TagKindCount> T{};
  for (int K = 0; K < TagKindCount; ++K) {
    const TTagEntry& E = TagEntry(static_cast<TTagKind>(K));
    T[static_cast<size_t>(K)] = {static_cast<TTagKind>(K), E.Name, E.Text, E.Syntax == TTagSyntax::tsyArgs, E.Stage};
  }
  return T;
}();

// Whether the tag changes the text of its argument (LOWER, UPPER, ASCII): its argument may hold
// other tags, its own kind too, and ends at the "%%" that closes it.
constexpr bool IsTransform(TTagKind Kind) {
  return Kind == TTagKind::tkLower || Kind == TTagKind::tkUpper || Kind == TTagKind::tkAscii;
}

// The key column of a table that other tables refer to: its value at a row is a function of the
// row number alone, so a reference computes it from a drawn row instead of looking it up.
class TKeySource {
 public:
  virtual ~TKeySource() = default;
  // The rows of the key's table, over the whole run; a reference draws one of 1..Rows().
  virtual int64_t Rows() const = 0;
  virtual void AppendKeyAt(int64_t Row, UnicodeString& Out) const = 0;
  virtual size_t LongestKey() const = 0;
  virtual bool KeyCanProduce(char16_t C) const = 0;
  // The rows of the table that refers to the key, when a reference from its row r is to draw
  // among the key's rows up to the same share of the run (1..max(1, r * Rows() / ReferrerRows())),
  // so that its slices refer only to rows of the same or earlier slices (the tables of a cycle,
  // which load their slices together); 0: among all rows.
  virtual int64_t ReferrerRows() const { return 0; }
  // Appends the value at Row; true when it is NULL (a column copied from a row made again may be;
  // a key never is).
  virtual bool AppendValueAt(int64_t Row, UnicodeString& Out) const {
    AppendKeyAt(Row, Out);
    return false;
  }
  // A source of the same values for one worker's own use, for a source that keeps state while it
  // makes them (the row it made last); null for one that any thread may share. Made holds what
  // the sources of one worker share, by what they were made from.
  using TWorkerShared = std::map<const void*, std::shared_ptr<void>>;
  virtual std::shared_ptr<const TKeySource> ForWorker(TWorkerShared& Made) const {
    (void)Made;
    return nullptr;
  }
};

// The key columns a run's references may name, by "TABLE.COLUMN" in upper case (KeySourceName).
using TKeySources = std::map<UnicodeString, std::shared_ptr<const TKeySource>>;
UnicodeString KeySourceName(UnicodeStringView Table, UnicodeStringView Column);
// Keys for one worker: Keys itself when every source may be shared, else a copy with a source
// of its own where one keeps state.
std::shared_ptr<const TKeySources> KeySourcesForWorker(const std::shared_ptr<const TKeySources>& Keys);

const TTagDef& TagDef(TTagKind Kind);

// One tag found in a text: [Begin, End) is its whole text, Args its argument text.
struct TFoundTag {
  size_t Begin = 0;
  size_t End = 0;
  const TTagDef* Def = nullptr;
  UnicodeStringView Args;
};

// The first tag of the table at or after From (names in either letter case). A tag that takes
// arguments reaches to the next "%%" ("\%" does not end a WEIGHTED list), a transform to the
// "%%" that closes it (TransformClose). Raises EColumnError (message without the column) for a
// tag written without its arguments or its closing "%%".
bool FindValueTag(UnicodeStringView S, size_t From, TFoundTag& Tag);

// What a "%" at S[At] starts, with Depth transforms open around it. In a run of "%" an odd one
// at its start is text (the end of a rotate tag such as "%CITY%"), and the run's pairs follow:
// the last pair opens a tag when a tag's name follows, any other pair closes the innermost open
// transform (is text with none open).
struct TPercentToken {
  enum TKind : uint8_t { ptText, ptTag, ptOpen, ptClose } Kind = ptText;
  size_t End = 0;                // just after the token
  const TTagDef* Def = nullptr;  // ptOpen, and ptTag of a tag of the table: which
  UnicodeStringView Args;        // ptTag: its argument text
};
TPercentToken NextPercentToken(UnicodeStringView S, size_t At, size_t Depth);

// The position of the "%%" that closes the transform whose argument starts at ArgsBegin; npos
// when it is not closed.
size_t TransformClose(UnicodeStringView S, size_t ArgsBegin);

// Fills the transforms of a value: innermost first, left to right, each over its argument as the
// tags filled before it left it; a transform without its closing "%%" stays as it is written.
// Keeps its buffers, so that a value of plain ASCII allocates nothing once they have grown.
class TTransforms {
 public:
  void Fill(UnicodeString& S);
  void Append(TTagKind Kind, UnicodeStringView Text, UnicodeString& Out);

 private:
  struct TOpen {
    TTagKind Kind;
    size_t At;     // where its text starts in FOut
    size_t ArgAt;  // where its argument starts
  };
  std::vector<TOpen> FOpen;
  UnicodeString FOut, FArg;
  TAsciiTransliterator FAscii;
};

// The arguments of one draw tag, read once.
struct TTagArgs {
  TTagKind Kind = TTagKind::tkInt;
  int64_t Low = 0, High = 0;  // INT: the range; DECIMAL: the range in units of the last place
  int Places = 2;
  double A = 0, B = 0;        // NORMAL: mean, sd; LOGNORMAL: mu, sigma; EXPONENTIAL: mean; POISSON: lambda
  bool Bounded = false;       // NORMAL with Min and Max
  double Min = 0, Max = 0;
  // NORMAL: the values with Places decimal places from Min to Max, in units of the last place,
  // when they fit 64 bits (UnitBounds); a value is drawn again until its text is one of them.
  bool UnitBounds = false;
  int64_t LowUnits = 0, HighUnits = 0;
  // ZIPF: the rejection-inversion constants over ranks 1..N.
  int64_t N = 1;
  double Exponent = 0, HX1 = 0, HN = 0, Shift = 0;
  // WEIGHTED: the texts and the running sums of their weights (in units of the smallest place).
  // FIELD: the column's name, and the field's number in N.
  std::vector<UnicodeString> Texts;
  std::vector<uint64_t> Ends;
  // NULL: NULL in Chance of Scale rows.
  uint64_t Chance = 0, Scale = 1;
  // REF: the table and column as written (Texts[0], Texts[1]), whether the row is a Zipf draw
  // (over 1..N with Exponent) or the referring row's own number (SameRow, no draw), and the key
  // once the run's keys are known.
  bool Zipf = false;
  bool SameRow = false;
  // REF with=Column: the row that column's reference chose in the same row (drawn when it chose none).
  UnicodeString With;
  int64_t Referrers = 0;  // the key's ReferrerRows, read once
  std::shared_ptr<const TKeySource> Key;
  // REF parent: the row is the referring row's parent, its table's rows given per parent row
  // (Parents, once the run's keys are known).
  bool Parent = false;
  std::shared_ptr<const TChildRows> Parents;
};

// The constants of A's Zipf draws over 1..A.N with A.Exponent.
void SetZipfConstants(TTagArgs& A);
// Reads the argument text of a draw tag or of FIELD; raises EColumnError with what is wrong (the caller adds
// the column and the tag).
// A REF tag's key is looked up in Keys; without them it stays unresolved (no value, no text).
TTagArgs ReadTagArgs(const TTagDef& Def, UnicodeStringView Args, const TKeySources* Keys = nullptr);
// Points a REF tag at its key: N becomes the key table's rows. Raises EColumnError when that
// table has no rows.
void ResolveRefArgs(TTagArgs& Args, std::shared_ptr<const TKeySource> Key);
// The row of the key's table that a reference in row Row (from 1) draws.
int64_t DrawRefRow(TDraws& D, const TTagArgs& Args, int64_t Row);
// Appends one drawn value of a draw tag other than NULL; Row (from 1) is the row it is made for.
void AppendDrawnValue(TDraws& D, const TTagArgs& Args, UnicodeString& Out, int64_t Row = 0);
// The most code units one value of a draw tag can have.
size_t LongestDrawnValue(const TTagArgs& Args);
// Whether this row's value is NULL (one draw).
bool DrawNull(TDraws& D, const TTagArgs& Args);
// Whether a value of the tag can hold C.
bool TagCanProduce(const TTagArgs& Args, char16_t C);

// The national check digits of the account number (BBAN) that follows an IBAN's check digits at
// Value[From], for the countries whose account numbers hold them (BE, ES, FR, MC, IT, SM, PL, NO
// and those checked by ISO 7064 MOD 97-10: BA, ME, PT, RS, SI), written where they stand; the
// country is the last two letters of Before. An account too short or not of its country's shape
// is left as it is.
void SetNationalCheckDigits(UnicodeStringView Before, UnicodeString& Value, size_t From);
// The check characters over a value: Before is the text before the tag, After the text after it.
// Both are read before anything is appended, so Before may view the end of Out.
void AppendCheckValue(TTagKind Kind, UnicodeStringView Before, UnicodeStringView After, UnicodeString& Out);

// Uniform draws beyond the draws' own 0..n-1, built on them.
uint64_t DrawBelow(TDraws& D, uint64_t N);    // 0..N-1, N >= 1
uint64_t DrawUpTo(TDraws& D, uint64_t Span);  // 0..Span, Span may be 2^64 - 1
double DrawOpenUnit(TDraws& D);               // (0, 1), 53 bits

// Room for any double written with up to 18 places.
inline constexpr size_t FixedTextLimit = 400;

// A whole number as every tag argument is read: decimal digits after an optional sign, nothing
// else (no blanks, no hexadecimal); a number that does not fit 64 bits is TooLarge, never wrapped.
enum class TWholeRead : uint8_t { wrNumber, wrNotANumber, wrTooLarge };
TWholeRead ReadWholeNumber(UnicodeStringView S, int64_t& V);

// A decimal number written as digits with an optional sign and point, blanks around it: its digits
// as an integer and how many of them follow the point. False for anything else, and for more than
// 36 digits.
bool ReadDecimalText(UnicodeStringView S, __int128& Digits, int& Places);

// Numbers as text, the same on every machine and locale: "." for the point, no grouping.
void AppendInt64Text(UnicodeString& Out, int64_t V);
// V / 10^Places with exactly Places digits after the point.
void AppendScaledText(UnicodeString& Out, int64_t V, int Places);
void AppendFixedText(UnicodeString& Out, double V, int Places);
// 10^0 .. 10^38, the powers that fit 128 bits.
inline constexpr std::array<__int128, 39> PowersOfTen = [] {
  std::array<__int128, 39> P{};
  P[0] = 1;
  for (size_t I = 1; I < P.size(); ++I) P[I] = P[I - 1] * 10;
  return P;
}();
// Units / 10^Places with exactly Places digits after the point, "-" before it when Negative and
// Units is not 0.
void AppendUnits(UnicodeString& Out, bool Negative, unsigned __int128 Units, int Places);
// S without the spaces at its ends.
UnicodeStringView TrimBlanks(UnicodeStringView S);
// A tag's whole-number argument Name (ReadWholeNumber, blanks around it); raises EColumnError
// naming it when it is no whole number or out of range.
int64_t ReadWhole(UnicodeStringView S, const char16_t* Name);
// The text AppendFixedText writes, in Buf.
std::string_view FixedText(double V, int Places, char (&Buf)[FixedTextLimit]);

}  // namespace quarnel
