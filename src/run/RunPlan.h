// The run plan: everything one run is — its output, its inputs, its rows, seed and threads —
// decided once from the host's inputs before anything is touched, and read-only while the rows
// are made. The steps of a run (check, open, make the rows, report) read the output from here
// instead of switching on a page again.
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

namespace quarnel {

struct TMainSettings;
class TDatabaseLoad;

// How a host shows a run: the pages of the main window.
enum TGenerateMode : int { gmList, gmFile, gmSQL };

// What a run makes.
enum TOutputKind : int {
  okList,           // delimited lines: kept for the preview, or to the host's stream
  okDelimitedFile,  // delimited lines in a file
  okSQLText,        // INSERT statements: kept for the SQL page, or to the host's stream
  okJsonLines,      // one JSON object a row: to a file, to the host's stream, or kept
  okSQLite,         // loaded into a table of an SQLite database file
  okPostgres,       // loaded into a table of a PostgreSQL database
  okMySQL,          // loaded into a table of a MariaDB or MySQL database
};

// Where the bytes of a run go.
enum TTextSink : int { tsMemory, tsStream, tsFile, tsDatabase };

// What a host asks of a run beyond the window's inputs.
struct TRunRequest {
  // Empty: the output of the inputs' page (list, delimited file, SQL text).
  std::optional<TOutputKind> Output;
  // JSON Lines (empty: the host's stream, or kept when it has none); the SQLite database.
  UnicodeString FileName;
  // A libpq connection string, or MariaDB's key=value pairs; it may hold a password, so no
  // message ever shows it.
  std::string ConnInfo;
  // Rows per INSERT statement of the SQL text; at least 1.
  int32_t SQLRowsPerInsert = 1;
  // A database output's load, when the table is one of several that it fills (a schema's): the
  // run's rows go into its transaction, and it commits after the last table. Empty: a load of
  // the run's own, committed when the run ends.
  std::shared_ptr<TDatabaseLoad> Load;
};

// What the command adds to the request.
struct TRunOptions {
  uint64_t Seed = 0;
  int Threads = 1;
  int32_t ShardIndex = 1, ShardCount = 1;
  // The host takes the text of a list, SQL text or JSON Lines run on its stream, each line
  // followed by StreamLineBreak.
  bool Stream = false;
  UnicodeString StreamLineBreak = u"\n";
  // Names the row count in messages: the window's field, or the command line's option.
  UnicodeString RowsField = u"Rows";
};

// The message texts of the plan's checks.
inline constexpr char16_t SGenerateCaption[] = u"Generate List";
inline constexpr char16_t SEnterSQLTableName[] = u"Please, enter SQL Table Name.";
inline constexpr char16_t SEnterOutputFileName[] = u"Please, enter Output File Name.";

// A refused check: the run does not start and the host shows Message as a warning.
QUARNEL_EXCEPTION(ERunRefused, Exception);
// A row count that is not a whole number, or too large.
QUARNEL_EXCEPTION(ERowCountError, Exception);

inline constexpr char16_t SNotAWholeNumber[] = u"%s: \"%s\" is not a whole number";
inline constexpr char16_t SRowCountTooLarge[] = u"%s: \"%s\" is too large; the most is 9223372036854775807";

// One column's findings before a run: warnings (the run goes on) and errors (it does not start).
struct TColumnCheck {
  UnicodeString Name;
  std::vector<UnicodeString> Warnings;
  std::vector<UnicodeString> Errors;
};

struct TRunPlan {
  // ---- the output
  TOutputKind Output = okList;
  TTextSink Sink = tsMemory;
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
  UnicodeString AliasSymbol;  // columns whose name starts with it are made but not output
  UnicodeString Table;        // SQL text and the databases
  TSQLNameQuotes NameQuotes = qNone;
  int32_t SQLRowsPerInsert = 1;
  UnicodeString NullText;  // a NULL value in delimited lines, unquoted; SQL text writes NULL

  // ---- the inputs
  TStringList Columns;  // Name=pattern, only lines with a name, the macros put into the patterns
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

// The output the inputs and the request ask for; none when the page is not one of the three.
std::optional<TOutputKind> OutputKindOf(int Page, const TRunRequest& Request);
// Whether Kind writes text that a host stream can take (list, SQL text, JSON Lines without a file).
bool CanStream(TOutputKind Kind, const TRunRequest& Request);
// Where Kind's bytes go, Stream telling whether the host gave a stream.
TTextSink SinkOf(TOutputKind Kind, const TRunRequest& Request, bool Stream);

// Builds the plan. Raises ERunRefused for an input that is missing (the table of an SQL or
// database output, the file of a file output), ERowCountError for a row count that is not a
// whole decimal number, ESQLNameError for a name that needs quotes when none are chosen.
TRunPlan MakeRunPlan(const TMainSettings& In, const TRunRequest& Request, const TRunOptions& Options);

// A row count: decimal digits with an optional "-" (a negative count makes no rows), up to
// 2^63 - 1; anything else raises ERowCountError naming Field.
int64_t ParseRowCount(UnicodeStringView Text, UnicodeStringView Field);
// Slice K of N of R rows: rows floor((K-1)R/N)+1 .. floor(KR/N), exact for any R up to 2^63 - 1.
void SliceRows(int64_t Rows, int32_t K, int32_t N, int64_t& First, int64_t& Last);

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

// True when the column named Name is made but left out of the output.
bool IsHiddenColumn(const TRunPlan& Plan, UnicodeStringView Name);
// The names of the columns that are output, in order.
std::vector<UnicodeString> VisibleColumnNames(const TRunPlan& Plan);

// The value quoting of the plan's lines.
TValueQuoter ValueQuoterOf(const TRunPlan& Plan);

}  // namespace quarnel
