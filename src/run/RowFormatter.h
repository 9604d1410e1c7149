// The loop of a generation run and the formats it writes: delimited lines, the header line,
// SQL INSERT statements and the quoting of SQL names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/UnicodeString.h"
#include "run/RowOutput.h"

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
  // The rows this run makes of the nRows: firstRow..lastRow (lastRow < 0: up to nRows).
  int64_t firstRow = 1;
  int64_t lastRow = -1;
  // SQL statements take this many rows each (the last one the rest); at least 1.
  int32_t nSQLRowsPerInsert = 1;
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
  // What a NULL value is in delimited lines (unquoted); SQL statements write NULL.
  UnicodeString sNullText;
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

// The last row a run of GRS makes.
inline int64_t LastRowOf(const TGenerateRowsSettings& GRS) { return GRS.lastRow >= 0 ? GRS.lastRow : GRS.nRows; }

// Delimited lines (list and file output) and SQL INSERT statements, each row followed by
// LineBreak (empty for a list of lines). A NULL value (a null pointer) is sNullText unquoted in
// a line and NULL in a statement. SQL statements take nSQLRowsPerInsert rows each, a row a
// line: "INSERT INTO t (a,b) VALUES (v1,v2)," then "(v3,v4);".
class TLineRowEncoder final : public TRowEncoder {
 public:
  TLineRowEncoder(const TGenerateRowsSettings& GRS, UnicodeStringView LineBreak);
  ~TLineRowEncoder() override;
  void EncodeRow(int64_t Row, std::span<const UnicodeString* const> Values, TByteBuffer& Out) override;
  void EncodeStop(int64_t LastRow, TByteBuffer& Out) override;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// The target of the list, file and SQL outputs: a line writer over a file, a stream or a list.
class TLineWriterRowTarget final : public TRowTarget {
 public:
  // Rows count from what the writer has written so far (a header line is not a row).
  explicit TLineWriterRowTarget(TLineWriter& AWriter);
  void Write(const TRowBlock& Block) override;
  int64_t RowsDelivered() const override;
  void Close() override;

 private:
  TLineWriter& FWriter;
  int64_t FBase;
};

// Makes the rows of a run on one thread: the values of each row from the value generator, the
// visible ones encoded into a block.
class TRowMaker {
 public:
  TRowMaker(const TGenerateRowsSettings& GRS, TQuarnel& AQuarnel, TRowEncoder& AEncoder);
  // Encodes rows From, From + 1, ... into Block until row To, or until Block holds Limit bytes,
  // or until Progress is terminated (after that row); returns the last row made.
  int64_t Encode(int64_t From, int64_t To, size_t Limit, const TProgress& Progress, TRowBlock& Block);
  // Makes rows From..To and drops them: their draws and rotate lines are used as a run would.
  void Skip(int64_t From, int64_t To);
  TRowEncoder& Encoder() const { return FEncoder; }

 private:
  const TStrings& FColumns;
  const bool FProcessMacroses;
  TQuarnel& FQuarnel;
  TRowEncoder& FEncoder;
  std::vector<size_t> FShown;  // the indexes of the visible columns
  bool FNullable;              // some column may be NULL
  std::vector<const UnicodeString*> FValues;
};

// Runs the rows of one run, firstRow..lastRow: makes the values of each row, encodes its visible
// values with Encoder and hands the rows to Target in blocks of about ChunkBytes, counting them
// in Progress once written; stops after the row during which Progress was terminated (Encoder
// then ends what that row left open). Errors of the target or the generator leave through the
// exception; the rows written before stay written.
void GenerateRows(const TGenerateRowsSettings& GRS, TQuarnel& Quarnel, TProgress& Progress, TRowEncoder& Encoder,
                  TRowTarget& Target);
// The same into GRS.outLines, with the line break of that writer (none for a list).
void GenerateRows(const TGenerateRowsSettings& GRS, TQuarnel& Quarnel, TProgress& Progress);

// Bytes handed to a target at a time: large enough that a write's cost is spread over many rows,
// small enough to stay in the cache and to reach a pipe's reader without delay.
inline constexpr size_t ChunkBytes = 64 * 1024;

}  // namespace quarnel
