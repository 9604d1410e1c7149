// The TRunSpec: everything one run is, as one typed value that a host hands the Generate command
// — its columns, macros, rotate lines, rows, seed, slice, threads, and its output with the
// output's conventions. The window and quarnel-cli build it from the settings file with the same
// function (RunSpecFromSettings), quarnel-cli then puts its options over it; nothing below them
// knows a page of the window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "platform/UnicodeString.h"
#include "run/Quoting.h"

namespace quarnel {

struct TMainSettings;
class TDatabaseLoad;

struct TColumnSpec {
  UnicodeString Name;
  UnicodeString Pattern;
  bool Hidden = false;  // made (other columns may read it) but not output
};

// Where the text of a text output goes: a file (an empty name is refused before the run), or,
// without one, the host's stream — or, when the host has none (the window's pages), a temporary
// rows file kept for the host to show (TRowFile), so that a run of any size keeps memory flat.
using TTextFile = std::optional<UnicodeString>;

// Delimited lines, the header first when asked for.
struct TDelimitedOutput {
  TTextFile File;
};
// One JSON object a row; UTF-8 without byte-order mark, a line feed after each object.
struct TJsonLinesOutput {
  TTextFile File;
};
// INSERT statements of RowsPerInsert rows each.
struct TSQLTextOutput {
  TTextFile File;
  int32_t RowsPerInsert = 1;
};
// Loaded into a table of an SQLite database file.
struct TSQLiteOutput {
  UnicodeString File;
};
// Loaded into a table of a PostgreSQL database. The connection string may hold a password: no
// message ever shows it.
struct TPostgresOutput {
  std::string ConnInfo;
};

// Loaded into a table of a MariaDB or MySQL database: key=value pairs that may hold a password.
struct TMySQLOutput {
  std::string ConnInfo;
};

using TRunOutput =
    std::variant<TDelimitedOutput, TJsonLinesOutput, TSQLTextOutput, TSQLiteOutput, TPostgresOutput, TMySQLOutput>;

// How the values are written: what applies to an output is read by its encoder, the rest ignored.
struct TOutputConventions {
  UnicodeString Delimiter = u",";  // between the values of a delimited line ("^t" already a tab)
  bool QuoteValues = false;        // delimited lines: each value between Quote, Quote doubled inside
  UnicodeString Quote;
  bool WriteHeader = false;  // delimited lines: the column names first (first slice only)
  bool WriteBOM = false;     // a delimited file: a UTF-8 byte-order mark first (first slice only)
  UnicodeString FileLineBreak = u"\r\n";   // after each line of a file
  UnicodeString StreamLineBreak = u"\n";   // after each line on the host's stream
  UnicodeString NullText;                  // a NULL value in a delimited line, unquoted
  UnicodeString Table;                     // SQL text and the databases
  TSQLNameQuotes NameQuotes = qNone;       // SQL text; the databases always quote with "
};

// A file the run reads besides its rotate lines (the settings file, the schema file): no output
// may be one of them. What names it in the message ("the settings file").
struct TRunInput {
  UnicodeString File;
  UnicodeString What;
};

struct TRunSpec {
  std::vector<TColumnSpec> Columns;
  TStringList Macros;   // Tag=pattern
  TStringList Rotates;  // Tag=path
  std::vector<TRunInput> Inputs;
  bool RotateRegExp = false;
  bool PredefinedMacroses = true;

  int64_t Rows = 0;               // of the whole run; a negative count is 0
  std::optional<uint64_t> Seed;   // none: a new one from the system's entropy source
  int32_t ShardIndex = 1, ShardCount = 1;
  // The rows of the slice, when they follow another table's slice (a schema's table given per
  // row of its parent); none: slice ShardIndex of ShardCount of Rows.
  struct TRowSlice {
    int64_t First = 1, Last = 0;
  };
  std::optional<TRowSlice> Slice;
  int Threads = 0;                // 0: every core the process may use

  TRunOutput Output;
  TOutputConventions Conventions;
  // A database output's load, when the table is one of several that it fills (a schema's): the
  // run's rows go into its transaction, and it commits after the last table. Empty: a load of
  // the run's own, committed when the run ends.
  std::shared_ptr<TDatabaseLoad> Load;
};

// The message texts of the TRunSpec's readers.
inline constexpr char16_t SNotAWholeNumber[] = u"%s: \"%s\" is not a whole number";
inline constexpr char16_t SRowCountTooLarge[] = u"%s: \"%s\" is too large; the most is 9223372036854775807";
inline constexpr char16_t SSeedNotANumber[] = u"Seed: \"%s\" is not a whole number from 0 to 18446744073709551615";

// A row count that is not a whole number, or too large; a seed that is not one.
QUARNEL_EXCEPTION(ERowCountError, Exception);

// A row count: decimal digits with an optional "-" (a negative count makes no rows), up to
// 2^63 - 1; anything else raises ERowCountError naming Field.
int64_t ParseRowCount(UnicodeStringView Text, UnicodeStringView Field);
// A seed: decimal digits only, 0..2^64 - 1; blanks around it are ignored and none is no seed.
// Anything else raises ERowCountError (SSeedNotANumber).
std::optional<uint64_t> ParseSeed(UnicodeStringView Text);

// The columns of Name=pattern lines: lines without a name are no columns; a column whose name
// starts with AliasSymbol (when not empty) is hidden.
std::vector<TColumnSpec> ColumnSpecsOf(const TStrings& Lines, UnicodeStringView AliasSymbol);

// The run the settings file describes, read the same way by both programs: the columns, the
// "Mode" page with "OutFileType" (delimited or JSON Lines) and "SQLTarget" (SQL text, SQLite,
// PostgreSQL), "Seed", and every convention. RowsField names the row count in its message.
// Raises ERowCountError for a row count or a seed that is not a number.
TRunSpec RunSpecFromSettings(const TMainSettings& S, UnicodeStringView RowsField = u"Rows");

// The output's kind, for messages and for the steps that differ.
inline bool IsDatabaseOutput(const TRunOutput& O) {
  return std::holds_alternative<TSQLiteOutput>(O) || std::holds_alternative<TPostgresOutput>(O) ||
         std::holds_alternative<TMySQLOutput>(O);
}
// The file a text output writes, or nullptr when it goes to the host.
const UnicodeString* TextFileOf(const TRunOutput& O);

// The names of the columns that are output, in order.
std::vector<UnicodeString> VisibleColumnNames(const TRunSpec& Spec);

}  // namespace quarnel
