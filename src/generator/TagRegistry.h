// Every predefined tag in one table: its name, how it is written, when it takes effect. The ten
// tags of the first version and the value tags, the window's list of tags, the searches of a
// value for tags, the fast and the general ways of filling them and the checks of a column all
// read this table; nothing else names a tag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/UnicodeString.h"

namespace quarnel {

// The ten tags of the first version, in the order they are filled.
enum TPMacrosIndex : uint8_t {
  pmiColumn,
  pmiRow,
  pmiRowRange,
  pmiDate,
  pmiDateRange,
  pmiTime,
  pmiTimeRange,
  pmiDateTime,
  pmiDateTimeRange,
  pmiFormatDT,
};
inline constexpr int PMacrosIndexCount = 10;

// The value tags.
enum class TTagKind : uint8_t {
  tkInt,
  tkDecimal,
  tkNormal,
  tkLogNormal,
  tkExponential,
  tkPoisson,
  tkZipf,
  tkWeighted,
  tkUuid,
  tkNull,
  tkLuhn,
  tkEan,
  tkIsbn10,
  tkIban,
  tkUnique,
  tkField,
  tkLower,
  tkUpper,
  tkAscii,
  tkRef,
  tkChildRow,
  tkCount,
  tkSum,
  tkMin,
  tkMax,
  tkAfter,
  tkCalc,
};
inline constexpr int TagKindCount = 27;

// When a tag takes effect.
enum class TTagStage : uint8_t {
  // One of the ten: it passes through the pattern engine as pattern text and is filled in the
  // value after the rotate lines, from "%%=Name%%" to "%%FORMATDT:", each kind over the whole value.
  tsPredefined,
  // The pattern engine leaves its text alone (arguments as written); its value is drawn right
  // after the column's pattern, in the order the values hold them.
  tsDraw,
  // A check character over the finished value: filled after the other predefined tags, where
  // the text "%%NAME%%" stands in the value (so it may also come from another column's text).
  tsCheck,
  // Says something of the whole column and gives no text.
  tsColumn,
  // Computed from the values of earlier columns of the row, once they are final: the tag is the
  // column's whole pattern, and its value is made after the other tags of the columns before it.
  tsComputed,
  // Text from the row: the pattern engine copies the tag's whole text, the tags in it included,
  // into the value, where it is filled with the predefined tags (FIELD with the column
  // references, the transforms after the ten predefined tags, innermost first).
  tsText,
};

// How a tag is written: "%%NAME%%", "%%NAME:arguments%%", or "%%=Name%%" (a column's name).
enum class TTagSyntax : uint8_t { tsyBare, tsyArgs, tsyColumn };

struct TTagEntry {
  UnicodeStringView Text;  // as the window lists it
  UnicodeStringView Name;  // between "%%" and ":" or the closing "%%"; "=" for a column's value
  TTagSyntax Syntax;
  TTagStage Stage;
  uint8_t Index;  // the TPMacrosIndex of one of the ten, else the TTagKind
  bool Listed;    // in the window's list
};

inline constexpr std::array<TTagEntry, PMacrosIndexCount + TagKindCount> TagRegistry = {{
    {u"%%=Name%%", u"=", TTagSyntax::tsyColumn, TTagStage::tsPredefined, pmiColumn, true},
    {u"%%ROW%%", u"ROW", TTagSyntax::tsyBare, TTagStage::tsPredefined, pmiRow, true},
    {u"%%ROW:First,Increment%%", u"ROW", TTagSyntax::tsyArgs, TTagStage::tsPredefined, pmiRowRange, true},
    {u"%%DATE%%", u"DATE", TTagSyntax::tsyBare, TTagStage::tsPredefined, pmiDate, true},
    {u"%%DATE:Start,End%%", u"DATE", TTagSyntax::tsyArgs, TTagStage::tsPredefined, pmiDateRange, true},
    {u"%%TIME%%", u"TIME", TTagSyntax::tsyBare, TTagStage::tsPredefined, pmiTime, true},
    {u"%%TIME:Start,End%%", u"TIME", TTagSyntax::tsyArgs, TTagStage::tsPredefined, pmiTimeRange, true},
    {u"%%DATETIME%%", u"DATETIME", TTagSyntax::tsyBare, TTagStage::tsPredefined, pmiDateTime, true},
    {u"%%DATETIME:Start,End%%", u"DATETIME", TTagSyntax::tsyArgs, TTagStage::tsPredefined, pmiDateTimeRange, true},
    {u"%%FORMATDT:yyyy-mm-dd hh:nn:ss,Start,End%%", u"FORMATDT", TTagSyntax::tsyArgs, TTagStage::tsPredefined,
     pmiFormatDT, true},
    {u"%%INT:Min,Max%%", u"INT", TTagSyntax::tsyArgs, TTagStage::tsDraw, uint8_t(TTagKind::tkInt), true},
    {u"%%DECIMAL:Min,Max,Places%%", u"DECIMAL", TTagSyntax::tsyArgs, TTagStage::tsDraw, uint8_t(TTagKind::tkDecimal),
     true},
    {u"%%NORMAL:Mean,Sd,Places,Min,Max%%", u"NORMAL", TTagSyntax::tsyArgs, TTagStage::tsDraw,
     uint8_t(TTagKind::tkNormal), true},
    {u"%%LOGNORMAL:Mu,Sigma,Places%%", u"LOGNORMAL", TTagSyntax::tsyArgs, TTagStage::tsDraw,
     uint8_t(TTagKind::tkLogNormal), true},
    {u"%%EXPONENTIAL:Mean,Places%%", u"EXPONENTIAL", TTagSyntax::tsyArgs, TTagStage::tsDraw,
     uint8_t(TTagKind::tkExponential), true},
    {u"%%POISSON:Lambda%%", u"POISSON", TTagSyntax::tsyArgs, TTagStage::tsDraw, uint8_t(TTagKind::tkPoisson), true},
    {u"%%ZIPF:N,S%%", u"ZIPF", TTagSyntax::tsyArgs, TTagStage::tsDraw, uint8_t(TTagKind::tkZipf), true},
    {u"%%WEIGHTED:text=weight,text=weight%%", u"WEIGHTED", TTagSyntax::tsyArgs, TTagStage::tsDraw,
     uint8_t(TTagKind::tkWeighted), true},
    {u"%%UUID%%", u"UUID", TTagSyntax::tsyBare, TTagStage::tsDraw, uint8_t(TTagKind::tkUuid), true},
    {u"%%NULL:Percent%%", u"NULL", TTagSyntax::tsyArgs, TTagStage::tsDraw, uint8_t(TTagKind::tkNull), true},
    {u"%%LUHN%%", u"LUHN", TTagSyntax::tsyBare, TTagStage::tsCheck, uint8_t(TTagKind::tkLuhn), true},
    {u"%%EAN%%", u"EAN", TTagSyntax::tsyBare, TTagStage::tsCheck, uint8_t(TTagKind::tkEan), true},
    {u"%%ISBN10%%", u"ISBN10", TTagSyntax::tsyBare, TTagStage::tsCheck, uint8_t(TTagKind::tkIsbn10), true},
    {u"%%IBAN%%", u"IBAN", TTagSyntax::tsyBare, TTagStage::tsCheck, uint8_t(TTagKind::tkIban), true},
    {u"%%UNIQUE%%", u"UNIQUE", TTagSyntax::tsyBare, TTagStage::tsColumn, uint8_t(TTagKind::tkUnique), true},
    {u"%%FIELD:Column,N%%", u"FIELD", TTagSyntax::tsyArgs, TTagStage::tsText, uint8_t(TTagKind::tkField), true},
    {u"%%LOWER:text%%", u"LOWER", TTagSyntax::tsyArgs, TTagStage::tsText, uint8_t(TTagKind::tkLower), true},
    {u"%%UPPER:text%%", u"UPPER", TTagSyntax::tsyArgs, TTagStage::tsText, uint8_t(TTagKind::tkUpper), true},
    {u"%%ASCII:text%%", u"ASCII", TTagSyntax::tsyArgs, TTagStage::tsText, uint8_t(TTagKind::tkAscii), true},
    {u"%%REF:Table.Column%%", u"REF", TTagSyntax::tsyArgs, TTagStage::tsDraw, uint8_t(TTagKind::tkRef), true},
    {u"%%CHILDROW%%", u"CHILDROW", TTagSyntax::tsyBare, TTagStage::tsDraw, uint8_t(TTagKind::tkChildRow), true},
    {u"%%COUNT:Table%%", u"COUNT", TTagSyntax::tsyArgs, TTagStage::tsDraw, uint8_t(TTagKind::tkCount), true},
    {u"%%SUM:Table.Column%%", u"SUM", TTagSyntax::tsyArgs, TTagStage::tsDraw, uint8_t(TTagKind::tkSum), true},
    {u"%%MIN:Table.Column%%", u"MIN", TTagSyntax::tsyArgs, TTagStage::tsDraw, uint8_t(TTagKind::tkMin), true},
    {u"%%MAX:Table.Column%%", u"MAX", TTagSyntax::tsyArgs, TTagStage::tsDraw, uint8_t(TTagKind::tkMax), true},
    {u"%%AFTER:Column,Min,Max,Unit%%", u"AFTER", TTagSyntax::tsyArgs, TTagStage::tsComputed,
     uint8_t(TTagKind::tkAfter), true},
    {u"%%CALC:Expression,Places%%", u"CALC", TTagSyntax::tsyArgs, TTagStage::tsComputed, uint8_t(TTagKind::tkCalc),
     true},
}};

// The tags that stand for a parent's aggregate over its children's rows.
constexpr bool IsAggregate(TTagKind Kind) {
  return Kind == TTagKind::tkCount || Kind == TTagKind::tkSum || Kind == TTagKind::tkMin || Kind == TTagKind::tkMax;
}

// The entry of one of the ten, and of a value tag.
constexpr const TTagEntry& TagEntry(TPMacrosIndex Index) {
  for (const TTagEntry& E : TagRegistry)
    if (E.Stage == TTagStage::tsPredefined && E.Index == Index) return E;
  return TagRegistry[0];
}
constexpr const TTagEntry& TagEntry(TTagKind Kind) {
  for (const TTagEntry& E : TagRegistry)
    if (E.Stage != TTagStage::tsPredefined && E.Index == static_cast<uint8_t>(Kind)) return E;
  return TagRegistry[0];
}

// Every tag starts with "%%" and the character after it (its family, letter case ignored); a value
// is searched only for the families whose "%%x" it holds. The bit of each family, 0 for a
// character that starts no tag.
constexpr uint32_t TagFamilyBit(char16_t C) {
  const char16_t Up = C >= u'a' && C <= u'z' ? static_cast<char16_t>(C - 32) : C;
  uint32_t Bit = 1;
  for (size_t I = 0; I < TagRegistry.size(); ++I) {
    const char16_t First = TagRegistry[I].Name[0];
    bool Earlier = false;
    for (size_t J = 0; J < I; ++J) Earlier = Earlier || TagRegistry[J].Name[0] == First;
    if (Earlier) continue;
    if (First == Up) return Bit;
    Bit <<= 1;
  }
  return 0;
}
// The families of the tags of Stage.
constexpr uint32_t TagFamiliesOf(TTagStage Stage) {
  uint32_t Bits = 0;
  for (const TTagEntry& E : TagRegistry)
    if (E.Stage == Stage) Bits |= TagFamilyBit(E.Name[0]);
  return Bits;
}

}  // namespace quarnel
