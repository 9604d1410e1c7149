// The loop of a generation run and the formats it writes: delimited lines, the header line,
// SQL INSERT statements and the quoting of SQL names.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Classes.h"
#include "platform/UnicodeString.h"

namespace quarnel {

class TLineWriter;
class TQuarnel;
class TProgress;

enum TGenerateMode : int { gmList, gmFile, gmSQL };

enum TSQLNameQuotes : int { qNone, qDoubleQuotes, qBackticks, qSquareBrackets };

// The settings of one run, filled on the window thread and read by the worker. Borrows
// everything it points at.
struct TGenerateRowsSettings {
  TGenerateMode mode = gmList;
  TLineWriter* outLines = nullptr;
  int32_t nRows = 0;
  UnicodeString sDelimiter;
  bool bQuote = false;
  UnicodeString sQuote;        // empty: no quoting even with bQuote
  UnicodeString sDoubleQuote;  // what each occurrence of sQuote inside a value becomes
  TStrings* lstColumns = nullptr;
  TStrings* lstValues = nullptr;
  bool bProcessMacroses = false;
  bool bAliasSymbol = false;
  UnicodeString sAliasSymbol;
  UnicodeString sSQLTableName;
  TSQLNameQuotes qSQLNameQuotes = qNone;
};

// Table and column names for SQL statements; each part of a dotted name is quoted on its own.
UnicodeString QuoteSQLName(const UnicodeString& Name, TSQLNameQuotes Quotes);

// True when the column named Name is left out of the output.
bool IsHiddenColumn(const TGenerateRowsSettings& GRS, UnicodeStringView Name);

// Appends Value to Out, quoted as the settings ask: the quote around it and every occurrence
// of the quote inside it (letter case ignored) replaced by sDoubleQuote.
void AppendQuotedValue(const TGenerateRowsSettings& GRS, UnicodeStringView Value, UnicodeString& Out);

// The header text: the names of the visible columns of lstColumns, quoted like values, joined
// with the delimiter.
UnicodeString BuildHeaderLine(const TGenerateRowsSettings& GRS);

// The part of every SQL statement before the first value ("INSERT INTO t (a,b) VALUES ("), or
// empty when no column is output.
UnicodeString BuildSQLPrefix(const TGenerateRowsSettings& GRS);

// Runs the rows of one run: for row 1..nRows makes the values, formats one line, writes it and
// counts it; stops after the row during which Progress was terminated. Errors of the writer or
// the generator leave through the exception; the rows written before stay written.
void GenerateRows(const TGenerateRowsSettings& GRS, TQuarnel& Quarnel, TProgress& Progress);

}  // namespace quarnel
