// Quoting for the outputs: SQL names (tables and columns) in the style the user chose, and values
// in the user's quote. One quoter serves the SQL text and the database targets alike.
#pragma once

#include <string_view>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/UnicodeString.h"

namespace quarnel {

class TLineBuffer;

enum TSQLNameQuotes : int { qNone, qDoubleQuotes, qBackticks, qSquareBrackets };

QUARNEL_EXCEPTION(ESQLNameError, Exception);
inline constexpr char16_t SNameNeedsQuotes[] =
    u"The SQL name \"%s\" is not a plain identifier (letters, digits and \"_\", not starting with a digit): "
    u"choose a name quoting (double quotes, backticks or brackets).";

// Whether Name may stand unquoted in a statement of any engine: an ASCII letter, "_" or a character
// beyond ASCII first, then those or digits. Anything else (blanks, quotes, ";", ".") could end the
// name early or change the statement.
bool IsPlainSQLIdentifier(UnicodeStringView Name);

// Name as one identifier, dots and all, between the style's delimiters with its closing character
// written twice inside ("a""b", `a``b`, [a]]b]), so that nothing in it can end the name early.
// qNone gives Name unchanged.
UnicodeString QuoteSQLIdentifier(UnicodeStringView Name, TSQLNameQuotes Quotes);

// A table name: each part between full stops quoted on its own, so that "schema.table" names a
// table in a schema (or an attached database).
UnicodeString QuoteSQLTableName(UnicodeStringView Name, TSQLNameQuotes Quotes);

// With qNone, raises ESQLNameError naming the first name that is not plain (the table's parts,
// then the columns); with a quoting style every name is safe and nothing is checked.
void CheckSQLNames(UnicodeStringView Table, const std::vector<UnicodeString>& Columns, TSQLNameQuotes Quotes);

// Values in a quote: the quote around the value, and every occurrence of the quote inside it
// (letter case ignored) replaced by the doubled quote. An empty quote, or quoting off, writes the
// value unchanged. Fixed for a run, so the upper-cased quote is worked out once.
class TValueQuoter {
 public:
  TValueQuoter(bool AOn, UnicodeStringView AQuote, UnicodeStringView ADoubledQuote);

  void Append(UnicodeStringView Value, UnicodeString& Out) const;
  // The same into a row's line; the usual case (a one-character quote that the value does not
  // hold) copies and searches in one pass.
  void Append(UnicodeStringView Value, TLineBuffer& Out) const;

 private:
  bool FOn;
  bool FCaseless = true;
  bool FSingle = false;
  UnicodeString FQuote;
  UnicodeString FDoubledQuote;
  UnicodeString FUpperQuote;

  template <typename TOut>
  void AppendEscaped(UnicodeStringView Value, TOut& Out) const;
  size_t Find(UnicodeStringView Value, size_t From) const;
};

}  // namespace quarnel
