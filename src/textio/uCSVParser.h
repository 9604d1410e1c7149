// Splits one line of delimited text into columns, finding the delimiter by itself.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/UnicodeString.h"

namespace quarnel {

struct TCSVColumn {
  int32_t Pos = 0;     // first character of the value in the parser's buffer
  int32_t Length = 0;  // characters
};
using TCSVColumnArray = std::vector<TCSVColumn>;

// Where C first occurs in S (0-based), or -1.
int CharPos(char16_t C, UnicodeStringView S);

// Count characters of S from Start (0-based) in quotes. QuoteChar 0: the plain part (Start below 0
// counts from 0). Otherwise the part is cut to what S holds; when nothing remains (Start below 0,
// at or past the end, or Count < 1) the result is two quote characters if QuoteEmpty, else empty;
// else QuoteChar + the part with EscapeChar (when not 0) put before every QuoteChar and EscapeChar
// + QuoteChar.
UnicodeString QuotedCopy(UnicodeStringView S, int Start, int Count, char16_t QuoteChar, bool QuoteEmpty,
                         char16_t EscapeChar);

// Parses a line into at most MaxColumns column records. The first delimiter candidate (",;|" by
// default) met outside quotes becomes the line's delimiter; with UpdateDelimiter it is kept for
// later lines (Clear(true) forgets it). Values in QuoteChar quotes may hold delimiters and doubled
// quotes; TrimColumns drops spaces (U+0020 only) around values. A line whose quoting is broken
// becomes one column holding the whole line.
//
// Values are unquoted in place in the parser's buffer, which grows to the longest line and is
// reused: parsing allocates nothing once the buffer is large enough. Views and column records
// stay valid until the next ParseLine or Clear.
class TCSVParser {
 public:
  explicit TCSVParser(int AMaxColumns);

  void Clear(bool ResetDelimiter);
  // Returns the number of columns in S; ColumnCount() is the same but at most MaxColumns.
  int ParseLine(UnicodeStringView S, bool UpdateDelimiter);

  int ColumnCount() const { return FColumnCount; }
  int MaxColumns() const { return FMaxColumns; }
  // Index must be below ColumnCount(); raises EListError otherwise.
  UnicodeString GetColumnValue(int Index) const;
  UnicodeStringView ColumnView(int Index) const;
  const TCSVColumn& Column(int Index) const;
  // The value in quotes, a quote inside it doubled (QuotedCopy with QChar as the escape character).
  UnicodeString GetQuotedColumnValue(int Index, char16_t QChar, bool QuoteEmpty) const;
  UnicodeString GetQuotedColumnValue(int Index) const;

  // The buffer: a copy of the last line rewritten into the values, each followed by a NUL.
  const UnicodeString& DataString() const { return FDataString; }
  const UnicodeString& Delimiters() const { return FDelimiters; }
  void SetDelimiters(UnicodeStringView Value) { FDelimiters = UnicodeString(Value); }
  char16_t Delimiter() const { return FDelimiter; }  // 0: not known yet
  void SetDelimiter(char16_t Value) { FDelimiter = Value; }
  bool TrimColumns() const { return FTrimColumns; }
  void SetTrimColumns(bool Value) { FTrimColumns = Value; }
  char16_t QuoteChar() const { return FQuoteChar; }  // 0: no quoting
  void SetQuoteChar(char16_t Value) { FQuoteChar = Value; }
  bool QuoteEmptyColumn() const { return FQuoteEmptyColumn; }
  void SetQuoteEmptyColumn(bool Value) { FQuoteEmptyColumn = Value; }

 private:
  int FMaxColumns;
  TCSVColumnArray FColumns;
  int FColumnCount = 0;
  UnicodeString FDelimiters = u",;|";
  char16_t FDelimiter = 0;
  bool FTrimColumns = true;
  char16_t FQuoteChar = u'"';
  bool FQuoteEmptyColumn = false;
  UnicodeString FDataString;

  void CheckIndex(int Index) const;
  int Fallback(UnicodeStringView S);
};

}  // namespace quarnel
