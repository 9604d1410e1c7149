// Makes every table of a schema, parents before children, through the Generate command: one run
// per table with the table's columns and rows, the same seed, threads and slice for each. The
// references of each table compute their keys from the schema's key columns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/GenerateCommand.h"
#include "schema/SchemaFile.h"
#include "schema/SchemaKeys.h"
#include "settings/uMainSettings.h"

namespace quarnel {

class TOutputFile;
class TStream;

enum TSchemaOutput : int {
  soDelimitedFiles,  // one delimited file a table in a folder: NAME.csv
  soJsonFiles,       // one JSON Lines file a table in a folder: NAME.jsonl
  soSQLText,         // one script of INSERT statements, the tables in order
  soSQLite,          // loaded into the tables of an SQLite database
  soPostgres,        // loaded into the tables of a PostgreSQL database
};

struct TSchemaRunOptions {
  TSchemaOutput Output = soDelimitedFiles;
  UnicodeString OutputDir;  // the files
  UnicodeString FileName;   // the SQLite database; the SQL script (empty: the host's stream)
  std::string ConnInfo;     // PostgreSQL; never shown
  bool CreateTables = false;  // the SQL script starts with a CREATE TABLE for each table
  UnicodeString StreamLineBreak = u"\n";  // after each line of the script on the host's stream
  std::vector<TRunInput> Inputs;           // files the run reads: no output may be one of them
  int32_t SQLRowsPerInsert = 1;
  uint64_t Seed = 0;
  int Threads = 0;  // 0: every core
  int ShardIndex = 1, ShardCount = 1;
};

// The CREATE TABLE statements of the script, in the order of Plan (Runs: each table's run plan,
// in the schema's order, for its visible columns and name quoting): every column TEXT, a key that
// others refer to UNIQUE, a reference REFERENCES its key where that is visible.
std::vector<UnicodeString> CreateTableStatements(const TSchema& Schema, const TSchemaPlan& Plan,
                                                 const std::vector<TRunPlan>& Runs);

// The file of a table in the output folder; raises ESchemaError for a table name that is no
// plain file name (a "/", ".", ".." or nothing).
UnicodeString TableFileName(const UnicodeString& Dir, const UnicodeString& Table, TSchemaOutput Output);

// Runs a schema for a host: the host's messages and stream serve every table's run, its messages
// prefixed with the table's name. Base holds the options shared by every table (delimiter,
// quoting, header, line endings, NULL text, name quoting, alias).
class TSchemaRun : private IGenerateHost {
 public:
  TSchemaRun(IGenerateHost& AOuter, TMainSettings ABase, TSchema ASchema, TSchemaRunOptions AOptions);
  ~TSchemaRun() override;
  TSchemaRun(const TSchemaRun&) = delete;
  TSchemaRun& operator=(const TSchemaRun&) = delete;

  // The command that makes the tables (its progress serves every table in turn).
  TGenerateCommand& Command() { return *FCommand; }

  // Checks the whole schema before any output is touched, then makes the tables in order; the
  // first table that fails, is refused or broken ends it. A failed run of files leaves every file
  // of the folder as it was.
  TGenerateOutcome Execute();

 private:
  IGenerateHost& FOuter;
  TMainSettings FBase;
  TSchema FSchema;
  TSchemaRunOptions FOptions;
  std::unique_ptr<TGenerateCommand> FCommand;

  // The table being made.
  const TSchemaTable* FTable = nullptr;
  TRunSpec FSpec;
  TStream* FStream = nullptr;
  UnicodeString FLineBreak = u"\n";
  std::vector<bool> FMade;  // the tables whose run ended complete or broken
  // Each table's keys of its references, made by the check and used by the run.
  std::vector<std::shared_ptr<const TKeySources>> FKeys;

  TGenerateOutcome MakeTables(const TSchemaPlan& Plan, const std::vector<TRunPlan>& Runs);
  // The run plan of every table, in the schema's order, once every table's inputs are checked.
  std::vector<TRunPlan> PreCheck(const TSchemaPlan& Plan);
  void SelectTable(size_t Index);
  UnicodeString StagedName(size_t Index) const;
  UnicodeString Prefixed(const UnicodeString& Text) const;

  // IGenerateHost
  void SaveSettings() override {}
  TRunSpec RunSpec() override { return FSpec; }
  TStream* StreamOutput(TGenerateMode Mode) override;
  void PrepareDisplay(TGenerateMode Mode) override { FOuter.PrepareDisplay(Mode); }
  void ProcessMessages() override { FOuter.ProcessMessages(); }
  void SetGenerateEnabled(bool Enabled) override { FOuter.SetGenerateEnabled(Enabled); }
  void Warning(const UnicodeString& Title, const UnicodeString& Text) override { FOuter.Warning(Title, Prefixed(Text)); }
  void ShowColumnWarnings(const std::vector<UnicodeString>& Lines) override;
  void ShowError(const UnicodeString& Text) override { FOuter.ShowError(Prefixed(Text)); }
  void HideWaitLabel(TGenerateMode Mode) override { FOuter.HideWaitLabel(Mode); }
  void ShowFileResult(const UnicodeString& Text) override { FOuter.ShowFileResult(Prefixed(Text)); }
  void ShowListResult(int64_t Rows, const UnicodeString& Text) override;
  void ShowSQLResult(const TRowFile* Rows, const UnicodeString& Text) override;
};

}  // namespace quarnel
