/*
 * Turns the saved settings into the typed description of one run. RunSpecFromSettings drives it:
 * column lines, row count and seed go through the parsers, while the helpers above choose the
 * output and name quotes. Nothing is shared between calls, and a row count or seed that cannot be
 * read raises ERowCountError, so no half-filled spec comes back.
 */
#include "run/RunSpec.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/ColumnLine.h"
#include "settings/uMainSettings.h"

namespace quarnel {

namespace {

TSQLNameQuotes NameQuotesOf(const TMainSettings& S) {
  if (!S.SQLEscapeNames) return qNone;
  switch (S.SQLQuotes) {
    case 1: return qBackticks;
    case 2: return qSquareBrackets;
    default: return qDoubleQuotes;  // the first item, or none selected
  }
}

// The output of the settings' page: the "Result File" page writes delimited lines or JSON Lines to
// its file, the "SQL Insert" page makes SQL text or loads a database, the "Result List" keeps lines.
TRunOutput OutputOf(const TMainSettings& S) {
  switch (S.Mode) {
    case mpResultFile:
      // The optional is set even when the name is empty, so a blank name still counts as a file
      // output and does not fall back to the host's stream.
      if (S.OutFileType == 1) return TJsonLinesOutput{S.OutputFile};
      return TDelimitedOutput{S.OutputFile};
    case mpSQLInsert:
      if (S.SQLTarget == 1) return TSQLiteOutput{S.SQLiteFile};
      if (S.SQLTarget == 2) return TPostgresOutput{Utf16ToUtf8(S.PostgresConnection)};
      if (S.SQLTarget == 3) return TMySQLOutput{Utf16ToUtf8(S.MySQLConnection)};
      // Zero or a negative number of rows becomes 1, so a statement has at least one row.
      return TSQLTextOutput{std::nullopt, std::clamp<int32_t>(S.SQLRowsPerInsert, 1, MaxRowsPerInsert)};
    default: return TDelimitedOutput{};
  }
}

}  // namespace

int64_t ParseRowCount(UnicodeStringView Text, UnicodeStringView Field) {
  const bool Negative = !Text.empty() && Text[0] == u'-';
  const UnicodeStringView Digits = Text.substr(Negative ? 1 : 0);
  const auto Refuse = [&](const char16_t* Message) {
    throw ERowCountError(Format(Message, {UnicodeString(Field), UnicodeString(Text)}));
  };
  // The empty test is needed because all_of is true for no characters; it refuses both an empty
  // text and a lone "-".
  if (Digits.empty() || !std::all_of(Digits.begin(), Digits.end(), [](char16_t C) { return C >= u'0' && C <= u'9'; }))
    Refuse(SNotAWholeNumber);
  if (Negative) return 0;  // any negative count makes no rows, however large
  int64_t Value = 0;
  for (const char16_t C : Digits) {
    const int Digit = C - u'0';
    // Tested before multiplying, since signed overflow is undefined. With 922337203685477580 read
    // so far, a next digit 7 gives exactly the maximum and passes; an 8 lowers the limit to
    // 922337203685477579 and is refused.
    if (Value > (std::numeric_limits<int64_t>::max() - Digit) / 10) Refuse(SRowCountTooLarge);
    Value = Value * 10 + Digit;
  }
  return Value;
}

std::optional<uint64_t> ParseSeed(UnicodeStringView Text) {
  while (!Text.empty() && Text.front() == u' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == u' ') Text.remove_suffix(1);
  if (Text.empty()) return std::nullopt;
  const std::string Narrow = Utf16ToUtf8(Text);
  uint64_t Value = 0;
  const auto [End, Ec] = std::from_chars(Narrow.data(), Narrow.data() + Narrow.size(), Value);
  // from_chars stops at the first character it cannot use, so "12x" gives 12 without an error;
  // only comparing End with the end of the text refuses it.
  if (Ec != std::errc() || End != Narrow.data() + Narrow.size() || Narrow.front() == '-' || Narrow.front() == '+')
    throw ERowCountError(Format(SSeedNotANumber, {UnicodeString(Text)}));
  return Value;
}

std::vector<TColumnSpec> ColumnSpecsOf(const TStrings& Lines, UnicodeStringView AliasSymbol) {
  std::vector<TColumnSpec> Columns;
  for (int I = 0; I < Lines.Count(); ++I) {
    const auto Line = SplitColumnLine(Lines[I]);
    if (!Line) continue;
    // Every name starts with an empty prefix, so without the first test an empty symbol would hide
    // all columns. The symbol stays part of the stored name.
    const bool Hidden = !AliasSymbol.empty() && Line->Name.substr(0, AliasSymbol.size()) == AliasSymbol;
    Columns.push_back({UnicodeString(Line->Name), UnicodeString(Line->Pattern), Hidden});
  }
  return Columns;
}

TRunSpec RunSpecFromSettings(const TMainSettings& S, UnicodeStringView RowsField) {
  // Slice, shard and thread fields keep their defaults here, so the spec covers the whole run
  // until the caller changes them.
  TRunSpec Spec;
  Spec.Columns = ColumnSpecsOf(S.Columns, S.UseAliasSymbol ? UnicodeStringView(S.AliasSymbol) : UnicodeStringView());
  Spec.Macros = S.Macros;
  Spec.Rotates = S.Rotates;
  Spec.RotateRegExp = S.RotateRegExp;
  Spec.PredefinedMacroses = S.PredefinedMacroses;
  Spec.Rows = ParseRowCount(S.Rows, RowsField);
  Spec.Seed = ParseSeed(S.Seed);
  Spec.Output = OutputOf(S);

  TOutputConventions& C = Spec.Conventions;
  C.Delimiter = StringReplaceAll(S.Delimiter, u"^t", u"\t", true);
  C.QuoteValues = S.QuoteValues;
  C.Quote = S.QuoteChar;
  C.WriteHeader = S.WriteHeader;
  C.WriteBOM = S.OutFileFormat == 1;
  C.FileLineBreak = S.OutFileEndings == 1 ? u"\n" : u"\r\n";
  C.NullText = S.NullText;
  C.Table = S.SQLTableName;
  C.NameQuotes = NameQuotesOf(S);
  return Spec;
}

// The pointer refers into O, so it is valid only while O lives and keeps its output. An SQLite
// file is not a text file and gives nullptr.
const UnicodeString* TextFileOf(const TRunOutput& O) {
  if (const auto* D = std::get_if<TDelimitedOutput>(&O)) return D->File ? &*D->File : nullptr;
  if (const auto* J = std::get_if<TJsonLinesOutput>(&O)) return J->File ? &*J->File : nullptr;
  if (const auto* S = std::get_if<TSQLTextOutput>(&O)) return S->File ? &*S->File : nullptr;
  return nullptr;
}

std::vector<UnicodeString> VisibleColumnNames(const TRunSpec& Spec) {
  std::vector<UnicodeString> Names;
  for (const TColumnSpec& C : Spec.Columns)
    if (!C.Hidden) Names.push_back(C.Name);
  return Names;
}

}  // namespace quarnel
