// Makes every table of a schema, parents before children, through the Generate command: one run
// per table with the table's columns and rows, the same seed, threads and slice for each. The
// references of each table compute their keys from the schema's key columns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/DatabaseTarget.h"
#include "run/GenerateCommand.h"
#include "schema/SchemaFile.h"
#include "schema/SchemaKeys.h"
#include "settings/uMainSettings.h"

namespace quarnel {

class TDatabaseLoad;
class TOutputFile;
class TStream;

enum TSchemaOutput : int {
  soDelimitedFiles,  // one delimited file a table in a folder: NAME.csv
  soJsonFiles,       // one JSON Lines file a table in a folder: NAME.jsonl
  soSQLText,         // one script of INSERT statements, the tables in order
  soSQLite,          // loaded into the tables of an SQLite database
  soPostgres,        // loaded into the tables of a PostgreSQL database
  soMySQL,           // loaded into the tables of a MariaDB or MySQL database
};

struct TSchemaRunOptions {
  TSchemaOutput Output = soDelimitedFiles;
  UnicodeString OutputDir;  // the files
  UnicodeString FileName;   // the SQLite database; the SQL script (empty: the host's stream)
  std::string ConnInfo;     // PostgreSQL, MariaDB/MySQL; never shown
  bool CreateTables = false;  // the SQL script starts with a CREATE TABLE for each table
  UnicodeString StreamLineBreak = u"\n";  // after each line of the script on the host's stream
  std::vector<TRunInput> Inputs;           // files the run reads: no output may be one of them
  int32_t SQLRowsPerInsert = 1;
  uint64_t Seed = 0;
  int Threads = 0;  // 0: every core
  int ShardIndex = 1, ShardCount = 1;
  // A load or script of these tables' rows only (the rest still give their keys); empty: every
  // table. The slices of parent tables load before their children's this way.
  std::vector<UnicodeString> Tables;
};

// The statements that create the script's tables, in the order of Plan (Runs: each table's run
// plan, in the schema's order, for its visible columns and name quoting): a CREATE TABLE for each,
// every column TEXT, a key that others refer to UNIQUE, a reference REFERENCES its key where that
// is visible. A column whose reference closes a cycle comes after every table, in an ALTER TABLE
// ... ADD COLUMN whose REFERENCES is DEFERRABLE INITIALLY DEFERRED (checked at the commit): a
// table is never named by a REFERENCES before it exists, which PostgreSQL refuses.
std::vector<UnicodeString> CreateTableStatements(const TSchema& Schema, const TSchemaPlan& Plan,
                                                 const std::vector<TRunPlan>& Runs);

// The links of Plan that a load must defer (their columns visible in Runs).
std::vector<TDeferredLink> DeferredLinks(const TSchema& Schema, const TSchemaPlan& Plan,
                                         const std::vector<TRunPlan>& Runs);

inline constexpr char16_t SCannotCreateFolder[] = u"Cannot create the folder \"%s\". %s";

// The file of a table in the output folder; raises ESchemaError for a table name that is no
// plain file name (a "/", ".", ".." or nothing).
UnicodeString TableFileName(const UnicodeString& Dir, const UnicodeString& Table, TSchemaOutput Output);

// The TRunSpec of table Index of Schema, for quarnel-cli's --schema and the window's Tables page
// alike: the table's columns (Base's alias symbol hides them), macros, rotate lines and rows; the
// table's own seed drawn from Options.Seed; Options' threads and slice; the output Options names
// (a table's own file in the output folder); and Base's conventions (delimiter, quoting, header,
// line ends, NULL text, name quoting). The lines of an SQL script end as Options.StreamLineBreak
// on the host's stream and as Base's file line ends in a file. Raises ERowCountError for the
// table's row count that is not a number, ESchemaError for a file output's table whose name can be
// no file name (TableFileName).
// A table given per parent row gets the rows Plan counts (a plan of its own without one) and the
// slice of its parent's slice.
TRunSpec RunSpecForTable(const TSchema& Schema, size_t Index, const TSchemaRunOptions& Options,
                         const TMainSettings& Base, const TSchemaPlan* Plan = nullptr);

// Runs a schema for a host: the host shows every table's run, its messages prefixed with the
// table's name. Base holds the options shared by every table (RunSpecForTable).
class TSchemaRun {
 public:
  TSchemaRun(IGenerateHost& AHost, TMainSettings ABase, TSchema ASchema, TSchemaRunOptions AOptions);
  ~TSchemaRun();
  TSchemaRun(const TSchemaRun&) = delete;
  TSchemaRun& operator=(const TSchemaRun&) = delete;

  // The command that makes the tables (its progress serves every table in turn).
  TGenerateCommand& Command() { return *FCommand; }

  // Checks the whole schema before any output is touched, then makes the tables in order; the
  // first table that fails, is refused or broken ends it. A failed run leaves every file of the
  // folder, every table of the database as it was; a broken one keeps what was made: every file
  // of the folder new (the tables not reached without rows), the database's tables loaded so far.
  // A database's tables are loaded in one transaction, committed after the last.
  TGenerateOutcome Execute();

 private:
  IGenerateHost& FHost;
  TMainSettings FBase;
  TSchema FSchema;
  TSchemaRunOptions FOptions;
  std::unique_ptr<TGenerateCommand> FCommand;

  std::vector<TRunSpec> FSpecs;  // each table's, once checked
  std::vector<bool> FMade;  // the tables whose run ended complete or broken
  // Each table's keys of its references, made by the check and used by the run.
  std::vector<std::shared_ptr<const TKeySources>> FKeys;
  // Each table's rows made again, for the columns that copy from them.
  std::vector<std::shared_ptr<const TTableRows>> FRows;
  // A database output's load, and the completion texts of its tables, shown once it commits.
  std::shared_ptr<TDatabaseLoad> FLoad;
  std::vector<UnicodeString> FHeld;
  std::vector<UnicodeString> FStaged;  // each table's file before it takes its place

  TGenerateOutcome MakeTables(const TSchemaPlan& Plan, const std::vector<TRunPlan>& Runs);
  // The run plan of every table, in the schema's order, once every table's inputs are checked.
  std::vector<TRunPlan> PreCheck(const TSchemaPlan& Plan);
  // Creates the output folder when it is missing (the folders made, outermost first) and checks
  // every table's file there.
  std::vector<UnicodeString> PrepareFolder();
  // Opens the database's load, makes every table ready in it and defers the cycles' links.
  void OpenLoad(const TSchemaPlan& Plan, const std::vector<TRunPlan>& Runs);
  // Commits the load of a run that Ended complete or broken, then shows the held texts.
  TGenerateOutcome CommitLoad(TGenerateOutcome Ended);
  // Puts every table's file in its place together, or (a failed run) none.
  TGenerateOutcome PlaceFiles(TGenerateOutcome Ended);
  bool Chosen(size_t Index) const;  // its rows are made (Tables)
  UnicodeString StagedName(size_t Index) const;
};

}  // namespace quarnel
