// What the parts of the value generator share: a column's value tags as read from its pattern,
// the predefined tags that stand as written in it, and small text helpers; a Name=pattern line is
// read by the one reader of such lines (platform/ColumnLine.h).
// Private to src/generator.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "generator/ComputedTags.h"
#include "generator/QuarnelUnit.h"
#include "generator/UniqueValues.h"
#include "generator/uStrUtils.h"
#include "platform/ColumnLine.h"

namespace quarnel {

// The characters the pattern language reads otherwise than as themselves.
inline constexpr UnicodeStringView PatternSpecials = u"\\.()[]{}?|";

// Appends Text escaped, so that the pattern engine makes exactly Text.
inline void AppendEscaped(UnicodeStringView Text, UnicodeString& Out) {
  for (const char16_t C : Text) {
    if (PatternSpecials.find(C) != UnicodeStringView::npos) Out += u'\\';
    Out += C;
  }
}

// Replaces every place of Tag in S, left to right, by what Append adds to the output; the search
// goes on after the replaced text, so replacements are never searched again for this tag.
// Append(Out) returns nothing; Buf is scratch space that ends up holding S's old buffer.
template <typename F>
void ReplaceTag(UnicodeString& S, UnicodeStringView Tag, UnicodeString& Buf, F&& Append) {
  constexpr size_t npos = UnicodeString::npos;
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

inline constexpr std::array<TPMacroTag, PMacrosIndexCount> PMacroTags = [] {
  std::array<TPMacroTag, PMacrosIndexCount> T{};
  for (int I = 0; I < PMacrosIndexCount; ++I) T[I] = PredefinedMacroTag(static_cast<TPMacrosIndex>(I));
  return T;
}();

// FIELD, filled like the column references it comes with.
inline constexpr TPMacroTag FieldTag{u"%%FIELD:", true};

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
  std::vector<TComputedTag> Computed;  // the computed tags, read (their text is a literal piece)
  UnicodeString Probe;  // the pattern with "a" for each drawn tag
  UnicodeString Rest;   // the pattern without the unique tags
  UnicodeString Other;  // the first tag other than a unique one
};

// Reads the value tags of Pattern; false when it has none. Raises EColumnError naming the tag.
bool ScanValueTags(const UnicodeString& Pattern, TScannedTags& S, const TKeySources* Keys = nullptr);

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
      AppendEscaped(Piece.Text, P);
    }
  }
  return P;
}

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

// A predefined tag that stands as written, its arguments read with Settings.
TPresetTag ReadPresetTag(TPMacrosIndex Index, UnicodeStringView Text, UnicodeStringView Args,
                         const TFormatSettings& Settings);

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
  // The column is one computed tag, made after the columns before it are final.
  std::optional<TComputedTag> Computed;
};

}  // namespace quarnel
