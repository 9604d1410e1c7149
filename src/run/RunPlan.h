// The run plan: the command's working form of a TRunSpec, worked out once before anything is
// touched and read-only while the rows are made — the slice of rows, where the bytes go, the
// macros put into the column patterns, the quoting worked out. The steps of a run (check, open,
// make the rows, report) read it instead of deciding again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "platform/UnicodeString.h"
#include "run/Quoting.h"
#include "run/RunSpec.h"

namespace quarnel {

// How a host shows a run.
enum TGenerateMode : int { gmList, gmFile, gmSQL };

// What a run makes: the kind of its TRunSpec's output, with delimited lines split by where they go.
enum TOutputKind : int {
  okList,           // delimited lines: kept for the preview, or to the host's stream
  okDelimitedFile,  // delimited lines in a file
  okSQLText,        // INSERT statements: kept, to the host's stream, or to a file
  okJsonLines,      // one JSON object a row: to a file, to the host's stream, or kept
  okSQLite,         // loaded into a table of an SQLite database file
  okPostgres,       // loaded into a table of a PostgreSQL database
  okMySQL,          // loaded into a table of a MariaDB or MySQL database
};

// Where the bytes of a run go.
// tsRows: kept for the host in a temporary rows file (TRowFile).
enum TTextSink : int { tsRows, tsStream, tsFile, tsDatabase };

// The message texts of the plan's checks.
inline constexpr char16_t SGenerateCaption[] = u"Generate List";
inline constexpr char16_t SEnterSQLTableName[] = u"Please, enter SQL Table Name.";
inline constexpr char16_t SEnterOutputFileName[] = u"Please, enter Output File Name.";

// A refused check: the run does not start and the host shows Message as a warning.
QUARNEL_EXCEPTION(ERunRefused, Exception);

// One column's findings before a run: warnings (the run goes on) and errors (it does not start).
struct TColumnCheck {
  UnicodeString Name;
  std::vector<UnicodeString> Warnings;
  std::vector<UnicodeString> Errors;
};

struct TRunPlan {
  // ---- the output
  TOutputKind Output = okList;
  TTextSink Sink = tsRows;
  UnicodeString FileName;   // tsFile, and the SQLite database
  std::string ConnInfo;     // PostgreSQL, MariaDB/MySQL
  UnicodeString LineBreak;  // after each line of a stream or a file; none for lines kept
  bool WriteBOM = false;
  bool WriteHeader = false;  // the header line goes out first (list and file, first slice only)

  // ---- the text of the rows
  UnicodeString Delimiter = u",";
  bool QuoteValues = false;
  UnicodeString Quote;
  UnicodeString DoubledQuote;
  UnicodeString Table;        // SQL text and the databases
  TSQLNameQuotes NameQuotes = qNone;
  int32_t SQLRowsPerInsert = 1;
  UnicodeString NullText;  // a NULL value in delimited lines, unquoted; SQL text writes NULL

  // ---- the inputs
  TStringList Columns;  // Name=pattern, the macros put into the patterns
  std::vector<uint8_t> Hidden;  // per column: made but not output
  TStringList Macros;
  TStringList Rotates;
  bool RotateRegExp = false;
  bool PredefinedMacroses = true;

  // ---- the rows
  int64_t Rows = 0;  // of the whole run; a negative count is 0
  int32_t ShardIndex = 1, ShardCount = 1;
  int64_t FirstRow = 1, LastRow = 0;  // the slice this run makes; none when FirstRow > LastRow
  uint64_t Seed = 0;
  int Threads = 1;

  // ---- filled by the check step (CheckColumns), one entry per line of Columns
  std::vector<TColumnCheck> ColumnChecks;
};

// The kind of a TRunSpec's output.
TOutputKind OutputKindOf(const TRunOutput& Output);
// Whether the output's text can go to a host stream: a text output without a file.
bool CanStream(const TRunOutput& Output);
// Where the bytes go, Stream telling whether the host gave a stream.
TTextSink SinkOf(const TRunOutput& Output, bool Stream);

// Works out the plan of Spec for a run whose seed is Seed and whose threads are Threads (the
// TRunSpec's, or the command's choice). Raises ERunRefused for an input that is missing (the table
// of an SQL or database output, the file of a file output), ESQLNameError for a name that needs
// quotes when none are chosen.
TRunPlan MakeRunPlan(const TRunSpec& Spec, bool Stream, uint64_t Seed, int Threads);

// Slice K of N of R rows: rows floor((K-1)R/N)+1 .. floor(KR/N), exact for any R up to 2^63 - 1.
void SliceRows(int64_t Rows, int32_t K, int32_t N, int64_t& First, int64_t& Last);
// The slice K of N of a run of Rows rows: SliceRows, or whole statements of PerInsert rows (SQL
// text of several rows a statement).
void SliceRun(int64_t Rows, int32_t K, int32_t N, int32_t PerInsert, int64_t& First, int64_t& Last);

// The page that shows a run: text kept in memory that is not a list shows like SQL text, what
// goes to a file, a stream or a database like a file run.
TGenerateMode DisplayOf(TOutputKind Kind, TTextSink Sink);
inline TGenerateMode DisplayOf(const TRunPlan& Plan) { return DisplayOf(Plan.Output, Plan.Sink); }
// Rows of the run's slice.
inline int64_t SliceRowCount(const TRunPlan& Plan) {
  return Plan.LastRow >= Plan.FirstRow ? Plan.LastRow - Plan.FirstRow + 1 : 0;
}
inline bool IsDatabase(const TRunPlan& Plan) {
  return Plan.Output == okSQLite || Plan.Output == okPostgres || Plan.Output == okMySQL;
}

// True when column Index (of Plan.Columns) is made but left out of the output.
inline bool IsHiddenColumn(const TRunPlan& Plan, int Index) {
  return static_cast<size_t>(Index) < Plan.Hidden.size() && Plan.Hidden[static_cast<size_t>(Index)] != 0;
}
// The names of the columns that are output, in order.
std::vector<UnicodeString> VisibleColumnNames(const TRunPlan& Plan);

// The value quoting of the plan's lines.
TValueQuoter ValueQuoterOf(const TRunPlan& Plan);

}  // namespace quarnel
