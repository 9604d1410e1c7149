// quarnel-cli: runs the Generate command from a terminal or a script, with the settings file of
// the window and options over it.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <tuple>
#include <vector>

#include "app/CliHost.h"
#include "generator/ReadyLists.h"
#include "platform/FileOps.h"
#include "platform/Random.h"
#include "platform/SysUtils.h"
#include "platform/TemporaryFiles.h"
#include "progress/uProgress.h"
#include "run/GenerateCommand.h"
#include "run/TextTarget.h"
#include "schema/SchemaDraft.h"
#include "schema/SchemaRun.h"
#include "settings/uAppFolder.h"
#include "settings/uAtomicFile.h"
#include "settings/uMainSettings.h"
#include "settings/uReadySets.h"
#include "settings/uStoredSettings.h"

using namespace quarnel;

namespace {

constexpr char UsageLine[] = "Usage: quarnel-cli [-appsettingsdir | -settingsdir DIR | -config FILE] [OPTIONS]";

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
// A run ended by a signal exits with 128 + its number, as a shell reports it.
constexpr int ExitBySignal = 128;

// Ctrl+C (SIGINT), SIGTERM and SIGHUP: blocked in every thread and taken by one watcher thread
// with sigwait, so the reaction runs as ordinary code. The first one during a run sets the run's
// cancel token, as the window's Break button does: the run ends after whole rows or statements, a
// database commits, the count is reported. Any other ends the process at once.
std::atomic<bool> GRunActive{false};
std::atomic<int> GSignal{0};
std::atomic<TCancelToken*> GCancel{nullptr};

void WatchSignals(sigset_t Set) {
  for (;;) {
    int Sig = 0;
    if (sigwait(&Set, &Sig) != 0) continue;
    int None = 0;
    if (!GSignal.compare_exchange_strong(None, Sig) || !GRunActive.load()) {
      // Ending at once: no half-written file may stay behind under a hidden name.
      EraseTemporaryFiles();
      _exit(ExitBySignal + Sig);
    }
    if (TCancelToken* Cancel = GCancel.load()) Cancel->Cancel();
  }
}

struct TCliOptions {
  std::optional<std::string> Mode, Rows, Delimiter, Quote, Alias, Output, LineEndings, Table, NameQuotes, LoadSet,
      NullText;
  std::optional<std::string> SQLite, Postgres, MySQL;
  std::optional<std::string> Schema, OutputDir, DraftSchema;
  bool CreateTables = false;
  std::optional<int32_t> SQLRowsPerInsert;
  std::vector<std::string> Columns, Macros, Rotates, Tables;
  std::optional<bool> RotateRegExp, Predefined, QuoteOn, Header, AliasOn, Bom, Progress;
  std::optional<uint64_t> Seed;
  std::optional<int> Threads;
  std::optional<std::string> Shard;
  bool SaveSettings = false;
};

UnicodeString U(const std::string& S) { return Utf8ToUtf16(S); }

constexpr int MaxThreads = 1024;

// "K/N" with 1 <= K <= N as whole decimal numbers.
std::optional<std::pair<int, int>> ParseShard(const std::string& Text) {
  const size_t Slash = Text.find('/');
  if (Slash == std::string::npos) return std::nullopt;
  const auto Number = [](std::string_view S) -> std::optional<int> {
    if (S.empty() || S.size() > 9 || S.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return std::stoi(std::string(S));
  };
  const auto K = Number(std::string_view(Text).substr(0, Slash)), N = Number(std::string_view(Text).substr(Slash + 1));
  if (!K || !N || *K < 1 || *K > *N) return std::nullopt;
  return std::make_pair(*K, *N);
}

void AssignLines(TStrings& Target, const std::vector<std::string>& Lines) {
  Target.Clear();
  for (const auto& L : Lines) Target.Add(U(L));
}

// A switch and its "--no-" form over one state. Both act as they are parsed, in order, so the one
// given last counts. A switch that takes a value (Value given) stores it and switches on.
void AddSwitch(CLI::App& App, const std::string& Name, std::optional<bool>& State, const std::string& Help,
               const std::string& NoHelp = "", std::optional<std::string>* Value = nullptr) {
  if (Value) {
    App.add_option_function<std::string>(
           "--" + Name,
           [&State, Value](const std::string& V) {
             *Value = V;
             State = true;
           },
           Help)
        ->trigger_on_parse();
  } else {
    App.add_flag_callback(
           "--" + Name, [&State] { State = true; }, Help)
        ->trigger_on_parse();
  }
  App.add_flag_callback(
         "--no-" + Name, [&State] { State = false; }, NoHelp)
      ->trigger_on_parse();
}

// The settings-location options, read before the others (exact spelling).
constexpr char AppSettingsDirOption[] = "-appsettingsdir";
const std::set<std::string> LocationValueOptions{"-settingsdir", "-config"};

// An option that takes a value never takes another option for it: "--column --rows 2" is a
// missing value, not a column named "--rows". Checked over every option of App and the location
// options alike; a value that merely starts with "-" ("--rows -5") is a value.
bool CheckOptionValues(const CLI::App& App, int argc, char** argv, std::string& Error) {
  std::set<std::string> Options{AppSettingsDirOption}, TakesValue(LocationValueOptions);
  Options.insert(LocationValueOptions.begin(), LocationValueOptions.end());
  for (const CLI::Option* Opt : App.get_options()) {
    std::vector<std::string> Names;
    for (const auto& N : Opt->get_lnames()) Names.push_back("--" + N);
    for (const auto& N : Opt->get_snames()) Names.push_back("-" + N);
    Options.insert(Names.begin(), Names.end());
    if (Opt->get_items_expected_min() > 0) TakesValue.insert(Names.begin(), Names.end());
  }
  const auto IsOption = [&Options](const std::string& A) { return Options.count(A.substr(0, A.find('='))) > 0; };
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    if (A == "--") break;
    if (!TakesValue.count(A)) continue;  // also "--name=value": nothing follows to take
    if (I + 1 < argc && IsOption(argv[I + 1])) {
      Error = A + " needs a value, not the option " + std::string(argv[I + 1]);
      return false;
    }
    ++I;
  }
  return true;
}

// Whether the location options name a settings file.
bool ConfigGiven(const std::vector<std::string>& Location) {
  for (size_t I = 0; I + 1 < Location.size(); ++I)
    if (Location[I] == "-config" && !Location[I + 1].empty()) return true;
  return false;
}

// Takes the settings-location options out of argv and returns the rest; Location receives them
// for the settings file's own scan. False when -settingsdir or -config lacks its value.
bool SplitLocationArgs(int argc, char** argv, std::vector<std::string>& Location, std::vector<std::string>& Rest,
                       std::string& Error) {
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    if (A == AppSettingsDirOption) {
      Location.push_back(A);
    } else if (LocationValueOptions.count(A)) {
      if (I + 1 >= argc) {
        Error = A + " needs a value";
        return false;
      }
      if (A == "-config" && argv[I + 1][0] == '\0') {
        Error = "-config needs a file name, not an empty one";
        return false;
      }
      Location.push_back(A);
      Location.push_back(argv[++I]);
    } else {
      Rest.push_back(A);
    }
  }
  return true;
}

// A seed: a whole number from 0 to 2^64 - 1, written in decimal digits only.
const CLI::Validator UInt64Text(
    [](std::string& S) -> std::string {
      uint64_t V = 0;
      const auto [End, Ec] = std::from_chars(S.data(), S.data() + S.size(), V);
      if (!S.empty() && Ec == std::errc() && End == S.data() + S.size()) return {};
      return "Value " + S + " is not a whole number from 0 to 18446744073709551615";
    },
    "UINT");

// A command line whose options do not fit the output they make.
QUARNEL_EXCEPTION(EUsageError, Exception);

// The run of the settings file with the options over it (S has the options that are settings keys
// already, ApplyOptions): the output the options name, where its text goes (stdout unless a file
// is named), threads, slice and the line ends on stdout. This is where quarnel-cli decides its
// output.
TRunSpec RunSpecFromOptions(const TCliOptions& O, const TMainSettings& S, const UnicodeString& SettingsFile) {
  TRunSpec Spec = RunSpecFromSettings(S, O.Rows ? u"--rows" : u"Rows");
  if (O.SQLite) {
    Spec.Output = TSQLiteOutput{U(*O.SQLite)};
  } else if (O.Postgres) {
    Spec.Output = TPostgresOutput{*O.Postgres};
  } else if (O.MySQL) {
    Spec.Output = TMySQLOutput{*O.MySQL};
  } else if (O.Mode && *O.Mode == "json") {
    Spec.Output = TJsonLinesOutput{O.Output ? TTextFile(U(*O.Output)) : std::nullopt};
  } else if (auto* SQL = std::get_if<TSQLTextOutput>(&Spec.Output)) {
    if (O.Output) SQL->File = U(*O.Output);
    if (O.SQLRowsPerInsert) SQL->RowsPerInsert = *O.SQLRowsPerInsert;
  }
  // The delimited and JSON Lines files of the settings already took --output (OutputFile).
  if (O.Output) {
    if (IsDatabaseOutput(Spec.Output)) throw EUsageError(u"--output: the rows go into the database");
    if (!TextFileOf(Spec.Output))
      throw EUsageError(u"--output: list mode writes to stdout; --mode file writes delimited lines to a file");
  }
  Spec.Conventions.StreamLineBreak = O.LineEndings && *O.LineEndings == "windows" ? u"\r\n" : u"\n";
  if (O.Threads) Spec.Threads = *O.Threads;
  if (O.Shard) std::tie(Spec.ShardIndex, Spec.ShardCount) = *ParseShard(*O.Shard);
  // The run must not write over the file that describes it.
  Spec.Inputs.push_back({SettingsFile, u"the settings file"});
  return Spec;
}

// Values that parse but name nothing: an empty database file or connection string would load
// into a temporary database that is gone when the run ends.
std::string EmptyValueError(const TCliOptions& O) {
  if (O.SQLite && O.SQLite->empty()) return "--sqlite needs a database file, not an empty name";
  if (O.Postgres && O.Postgres->empty())
    return "--postgres needs a connection string (\"host=... dbname=...\" or postgresql://...), not an empty one";
  if (O.MySQL && O.MySQL->empty())
    return "--mysql needs a connection string (\"host=... database=... user=...\"), not an empty one";
  return {};
}

// The options that belong to a schema, and those that a schema replaces.
std::string SchemaUsageError(const TCliOptions& O) {
  if (O.DraftSchema) {
    if (O.Schema || O.OutputDir || O.SQLite || O.Postgres || O.MySQL || O.Mode || !O.Columns.empty() || O.Table)
      return "--draft-schema writes a schema file (to stdout or --output) and takes no other output";
    return {};
  }
  if (!O.Schema) {
    if (O.OutputDir) return "--output-dir needs --schema";
    if (O.CreateTables) return "--create-tables needs --schema and --mode sql";
    if (!O.Tables.empty()) return "--tables needs --schema";
    return {};
  }
  if (O.Rows || !O.Columns.empty() || !O.Macros.empty() || !O.Rotates.empty() || O.Table || O.LoadSet)
    return "--schema: the schema file gives the tables, their rows, columns, macros and rotate lines "
           "(--rows, --column, --macro, --rotate, --table and --load-set do not apply)";
  const bool Sql = O.Mode && *O.Mode == "sql";
  if (O.SQLite || O.Postgres || O.MySQL || Sql) {
    if (O.OutputDir) return "--output-dir: a schema's tables go to one output";
  } else {
    if (O.Mode && *O.Mode == "list") return "--schema makes files (--output-dir), an SQL script (--mode sql) or a database";
    if (!O.OutputDir || O.OutputDir->empty())
      return "--schema needs an output: --output-dir DIR, --mode sql, --sqlite FILE, --postgres CONNINFO or --mysql "
             "CONNINFO";
    if (O.Output) return "--output: a schema's files go to --output-dir";
    if (!O.Tables.empty()) return "--tables: only for a database or --mode sql (--output-dir makes every table's file)";
  }
  if (O.CreateTables && !Sql) return "--create-tables: only with --mode sql (the databases create missing tables)";
  return {};
}

// --draft-schema: the catalog read, the schema written; the connection string is never shown.
int DraftSchemaFile(const TCliOptions& O) {
  try {
    const std::string& Source = *O.DraftSchema;
    const bool Sqlite = Source.rfind("sqlite:", 0) == 0, MySQL = Source.rfind("mysql:", 0) == 0;
    const std::string What = Source.substr(Source.find(':') + 1);
    const int64_t Rows = O.Rows ? ParseRowCount(U(*O.Rows), u"--rows") : 1000;
    // The database the draft reads is no place for the draft.
    if (O.Output && Sqlite) CheckOutputIsNoInput(U(*O.Output), TStringList(), {{U(What), u"the database"}});
    const std::vector<TDraftTable> Tables =
        Sqlite ? ReadSQLiteCatalog(U(What)) : MySQL ? ReadMySQLCatalog(What) : ReadPostgresCatalog(What);
    if (Tables.empty()) {
      WriteErrLine(u"--draft-schema: the database has no tables");
      return ExitFailed;
    }
    TStringList Lines;
    Lines.Add(u"# A draft of " +
              UnicodeString(Sqlite ? u"the SQLite database " + U(What)
                            : MySQL ? u"a MariaDB/MySQL database"
                                    : u"a PostgreSQL database") +
              u": edit it, then fill the tables with quarnel-cli --schema FILE");
    std::vector<UnicodeString> Warnings;
    WriteSchema(DraftSchema(Tables, Sqlite ? ddSQLite : MySQL ? ddMySQL : ddPostgres, Rows, &Warnings), Lines);
    // What the draft cannot promise to fill, said before any row is made of it.
    for (const UnicodeString& W : Warnings) WriteErrLine(u"--draft-schema: " + W);
    std::string Text;
    for (int I = 0; I < Lines.Count(); ++I) Text += Utf16ToUtf8(Lines[I]) + "\n";
    if (!O.Output) {
      TFdStream Out(1);
      Out.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
      return ExitOk;
    }
    TOutputFile File(U(*O.Output));
    {
      std::unique_ptr<TStream> Stream = File.TakeStream();
      Stream->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
    }
    File.Commit();
    return ExitOk;
  } catch (const Exception& E) {
    WriteErrLine(E.Message());
  }
  return ExitFailed;
}

// The usage line of --help names the settings options, which are read before the others.
class TUsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override { return std::string(UsageLine) + "\n"; }
};

void ApplyOptions(const TCliOptions& O, TMainSettings& S) {
  if (O.Mode && *O.Mode != "json")
    S.Mode = *O.Mode == "file" ? mpResultFile : *O.Mode == "sql" ? mpSQLInsert : mpResultList;
  if (O.Rows) S.Rows = U(*O.Rows);
  if (!O.Columns.empty()) AssignLines(S.Columns, O.Columns);
  if (!O.Macros.empty()) AssignLines(S.Macros, O.Macros);
  if (!O.Rotates.empty()) AssignLines(S.Rotates, O.Rotates);
  if (O.RotateRegExp) S.RotateRegExp = *O.RotateRegExp;
  if (O.Predefined) S.PredefinedMacroses = *O.Predefined;
  if (O.Delimiter) S.Delimiter = U(*O.Delimiter);
  if (O.Quote) S.QuoteChar = U(*O.Quote);
  if (O.QuoteOn) S.QuoteValues = *O.QuoteOn;
  if (O.Header) S.WriteHeader = *O.Header;
  if (O.Alias) S.AliasSymbol = U(*O.Alias);
  if (O.AliasOn) S.UseAliasSymbol = *O.AliasOn;
  // SQL text and JSON Lines take --output as their own file; the file page's stays.
  if (O.Output && !(O.Mode && (*O.Mode == "sql" || *O.Mode == "json"))) S.OutputFile = U(*O.Output);
  if (O.Seed) S.Seed = U(std::to_string(*O.Seed));
  if (O.Bom) S.OutFileFormat = *O.Bom ? 1 : 0;
  if (O.LineEndings) S.OutFileEndings = *O.LineEndings == "unix" ? 1 : 0;
  if (O.Table) S.SQLTableName = U(*O.Table);
  if (O.NullText) S.NullText = U(*O.NullText);
  if (O.NameQuotes) {
    const std::string& Q = *O.NameQuotes;
    S.SQLEscapeNames = Q != "none";
    if (Q == "double") S.SQLQuotes = 0;
    if (Q == "backticks") S.SQLQuotes = 1;
    if (Q == "brackets") S.SQLQuotes = 2;
  }
}

int Run(int argc, char** argv) {
  TCliOptions O;
  CLI::App App("Generates lists of random test data from Name=pattern column lines.\n"
               "Settings: the window's settings file (-appsettingsdir, -settingsdir DIR, -config FILE "
               "choose where it lives); the options below go over it.",
               "quarnel-cli");
  App.formatter(std::make_shared<TUsageFormatter>());
  App.set_version_flag("--version", "quarnel-cli " QUARNEL_VERSION);
  CLI::Option* ModeOption =
      App.add_option("--mode", O.Mode, "Output: list (stdout), file (--output), sql (stdout), json (JSON Lines: stdout "
                                       "or --output)")
          ->check(CLI::IsMember({"list", "file", "sql", "json"}));
  App.add_option("--rows", O.Rows, "Number of rows: a decimal whole number up to 9223372036854775807");
  App.add_option("--column", O.Columns, "Column line Name=pattern (repeatable; replaces the columns)");
  App.add_option("--macro", O.Macros, "Macro tag Tag=pattern (repeatable; replaces the macros)");
  App.add_option("--rotate", O.Rotates, "Rotate tag Tag=path (repeatable; replaces the rotate lines)");
  AddSwitch(App, "rotate-regexp", O.RotateRegExp, "Rotate lines are patterns (--no-rotate-regexp: plain text)");
  AddSwitch(App, "predefined", O.Predefined, "Fill in the predefined macro tags (--no-predefined: don't)");
  App.add_option("--delimiter", O.Delimiter, "Text between values; ^t is a tab");
  App.add_option("--null-text", O.NullText, "A NULL value in list and file lines (default: empty), \\N say");
  AddSwitch(App, "quote", O.QuoteOn, "Quote values with this text", "Do not quote values", &O.Quote);
  AddSwitch(App, "header", O.Header, "Write the header line (--no-header: don't)");
  AddSwitch(App, "alias", O.AliasOn, "Leave out the columns whose name starts with this text", "Output every column",
            &O.Alias);
  App.add_option("--output", O.Output, "Output file (file mode)");
  AddSwitch(App, "bom", O.Bom, "Start the output file with a UTF-8 byte-order mark (--no-bom: don't)");
  App.add_option("--line-endings", O.LineEndings, "windows (CR LF) or unix (LF)")
      ->check(CLI::IsMember({"windows", "unix"}));
  App.add_option("--table", O.Table, "SQL table name (sql mode, --sqlite, --postgres, --mysql)");
  App.add_option("--sql-rows-per-insert", O.SQLRowsPerInsert, "Rows per INSERT statement in sql mode (default 1)")
      ->check(CLI::Range(1, std::numeric_limits<int32_t>::max()));
  CLI::Option* SQLiteOption =
      App.add_option("--sqlite", O.SQLite, "Load the rows into the table (--table) of this SQLite database file");
  CLI::Option* PostgresOption = App.add_option(
      "--postgres", O.Postgres,
      "Load the rows into the table (--table) of PostgreSQL; libpq connection string (\"host=... dbname=...\" or "
      "postgresql://...), passwords best in PGPASSWORD or ~/.pgpass");
  CLI::Option* MySQLOption = App.add_option(
      "--mysql", O.MySQL,
      "Load the rows into the table (--table) of MariaDB or MySQL; key=value pairs (\"host=... database=... "
      "user=...\", socket=, port=), passwords best in MYSQL_PWD or the [client] group of ~/.my.cnf");
  SQLiteOption->excludes(PostgresOption)->excludes(MySQLOption)->excludes(ModeOption);
  PostgresOption->excludes(MySQLOption)->excludes(ModeOption);
  MySQLOption->excludes(ModeOption);
  App.add_option("--name-quotes", O.NameQuotes, "Quoting of SQL names: none, double, backticks, brackets")
      ->check(CLI::IsMember({"none", "double", "backticks", "brackets"}));
  App.add_option("--load-set", O.LoadSet, "Load a stored column set into the columns first");
  App.add_option("--seed", O.Seed, "Seed of the random generator (same seed and inputs, same output)")
      ->check(UInt64Text);
  App.add_option("--threads", O.Threads, "Threads that make the rows (default: every core the process may use)")
      ->check(CLI::Range(1, MaxThreads));
  App.add_option("--shard", O.Shard,
                 "Only slice K of N of the rows (K/N, 1 <= K <= N); the slices of a seeded run concatenate to it")
      ->check(CLI::Validator(
          [](std::string& Value) {
            return ParseShard(Value) ? std::string() : "a shard is K/N with 1 <= K <= N, not " + Value;
          },
          "K/N"));
  App.add_option(
      "--schema", O.Schema,
      "Make every table of this schema file, parents before children: into --output-dir, as one SQL script "
      "(--mode sql, stdout or --output), or into --sqlite, --postgres or --mysql");
  App.add_option("--tables", O.Tables,
                 "With --schema and a database or --mode sql: make only these tables' rows (NAME,NAME...), the "
                 "slices of parent tables before their children's")
      ->delimiter(',');
  App.add_option("--output-dir", O.OutputDir, "With --schema: the folder of the tables' files (NAME.csv, or NAME.jsonl "
                                              "with --mode json)");
  App.add_option("--draft-schema", O.DraftSchema,
                 "Write a schema file that fills the tables of a database (sqlite:FILE, postgres:CONNINFO or "
                 "mysql:CONNINFO) to "
                 "stdout or --output; --rows sets each table's rows (default 1000)")
      ->check(CLI::Validator(
          [](std::string& Value) {
            return Value.rfind("sqlite:", 0) == 0 || Value.rfind("postgres:", 0) == 0 || Value.rfind("mysql:", 0) == 0
                       ? std::string()
                       : "--draft-schema takes sqlite:FILE, postgres:CONNINFO or mysql:CONNINFO, not " + Value;
          },
          "ENGINE:SOURCE"));
  App.add_flag("--create-tables", O.CreateTables, "With --schema --mode sql: start the script with CREATE TABLE statements");
  AddSwitch(App, "progress", O.Progress, "Show the progress on stderr (default: when stderr is a terminal)");
  App.add_flag("--save-settings", O.SaveSettings, "Write the settings file with the options applied");

  std::vector<std::string> Location, Rest;
  std::string ArgsError;
  if (!CheckOptionValues(App, argc, argv, ArgsError) || !SplitLocationArgs(argc, argv, Location, Rest, ArgsError)) {
    std::fprintf(stderr, "%s\n%s\nRun with --help for more information.\n", ArgsError.c_str(), UsageLine);
    return ExitUsage;
  }
  try {
    std::vector<std::string> Args(Rest.rbegin(), Rest.rend());  // CLI11 takes them reversed
    App.parse(Args);
  } catch (const CLI::CallForHelp& E) {
    return App.exit(E);
  } catch (const CLI::CallForAllHelp& E) {
    return App.exit(E);
  } catch (const CLI::CallForVersion& E) {
    return App.exit(E);
  } catch (const CLI::ParseError& E) {
    std::fprintf(stderr, "%s\n%s\nRun with --help for more information.\n", E.what(), UsageLine);
    return ExitUsage;
  }
  if (const std::string Error = SchemaUsageError(O); !Error.empty()) {
    std::fprintf(stderr, "%s\n%s\nRun with --help for more information.\n", Error.c_str(), UsageLine);
    return ExitUsage;
  }
  if (const std::string Error = EmptyValueError(O); !Error.empty()) {
    std::fprintf(stderr, "%s\n%s\nRun with --help for more information.\n", Error.c_str(), UsageLine);
    return ExitUsage;
  }

  if (O.DraftSchema) return DraftSchemaFile(O);

  // The settings file's location follows the window's rules over the location options alone.
  {
    std::vector<const char*> Argv{argv[0]};
    for (const auto& A : Location) Argv.push_back(A.c_str());
    SetCommandLine(static_cast<int>(Argv.size()), Argv.data());
  }

  // A settings file named with -config must be there, unless --save-settings is to create it:
  // a run on a machine that cannot see it must not go on with the design defaults.
  const UnicodeString SettingsFile = GetSettingsFileName(true);
  if (ConfigGiven(Location) && !O.SaveSettings && !FileExists(SettingsFile)) {
    std::fprintf(stderr, "-config: the settings file \"%s\" does not exist (--save-settings creates it)\n%s\n",
                 Utf16ToUtf8(SettingsFile).c_str(), UsageLine);
    return ExitUsage;
  }

  TCliHost Host(O.SaveSettings);
  TGenerateCommand Command(Host);
  Host.SetStoredColumns(&Command.StoredColumns());

  try {
    LoadSettings(SettingsFile, Host.Settings(), Command.StoredColumns());
  } catch (const Exception& E) {
    WriteErrLine(E.Message());
    return ExitFailed;
  }

  if (O.LoadSet) {
    const UnicodeString Name = U(*O.LoadSet);
    const int Index = Command.StoredColumns().IndexOfName(Name);
    if (Index >= 0) {
      Host.Settings().Columns.Assign(Command.StoredColumns().Settings(Index).Settings());
    } else {
      // A set of the user's own hides a ready set of the same name.
      TReadySets Ready;
      Ready.LoadFromFile(ReadySetsFileName());
      const int R = Ready.IndexOfName(Name);
      if (R < 0) {
        WriteErrLine(Format(u"Settings \"%s\" not found", {Name}));
        return ExitFailed;
      }
      ApplyReadySet(Ready.Sets(R), Host.Settings().Columns, Host.Settings().Rotates);
    }
  }
  ApplyOptions(O, Host.Settings());

  // A schema makes its tables through a command of its own, over the same host and options.
  std::unique_ptr<TSchemaRun> SchemaRun;
  bool ToStdout = false;
  if (O.Schema) {
    TSchemaRunOptions SO;
    if (O.SQLite) {
      SO.Output = soSQLite;
      SO.FileName = U(*O.SQLite);
    } else if (O.Postgres) {
      SO.Output = soPostgres;
      SO.ConnInfo = *O.Postgres;
    } else if (O.MySQL) {
      SO.Output = soMySQL;
      SO.ConnInfo = *O.MySQL;
    } else if (O.Mode && *O.Mode == "sql") {
      SO.Output = soSQLText;
      if (O.Output) SO.FileName = U(*O.Output);
    } else {
      SO.Output = O.Mode && *O.Mode == "json" ? soJsonFiles : soDelimitedFiles;
      SO.OutputDir = U(*O.OutputDir);
    }
    SO.CreateTables = O.CreateTables;
    if (O.SQLRowsPerInsert) SO.SQLRowsPerInsert = *O.SQLRowsPerInsert;
    try {
      SO.Seed = ParseSeed(Host.Settings().Seed).value_or(EntropySeed());
    } catch (const Exception& E) {
      WriteErrLine(E.Message());
      return ExitFailed;
    }
    SO.Threads = O.Threads ? *O.Threads : 0;
    if (O.Shard) std::tie(SO.ShardIndex, SO.ShardCount) = *ParseShard(*O.Shard);
    for (const std::string& T : O.Tables) SO.Tables.push_back(U(T));
    SO.StreamLineBreak = O.LineEndings && *O.LineEndings == "windows" ? u"\r\n" : u"\n";
    SO.Inputs = {{U(*O.Schema), u"the schema file"}, {SettingsFile, u"the settings file"}};
    TSchema Schema;
    try {
      Schema = LoadSchemaFile(U(*O.Schema));
    } catch (const Exception& E) {
      WriteErrLine(E.Message());
      return ExitFailed;
    }
    ToStdout = SO.Output == soSQLText && SO.FileName.empty();
    SchemaRun = std::make_unique<TSchemaRun>(Host, Host.Settings(), std::move(Schema), std::move(SO));
  } else {
    try {
      Host.SetSpec(RunSpecFromOptions(O, Host.Settings(), SettingsFile));
    } catch (const EUsageError& E) {
      std::fprintf(stderr, "%s\n%s\nRun with --help for more information.\n", Utf16ToUtf8(E.Message()).c_str(),
                   UsageLine);
      return ExitUsage;
    } catch (const Exception& E) {
      WriteErrLine(E.Message());
      return ExitFailed;
    }
    ToStdout = !IsDatabaseOutput(Host.Spec().Output) && !TextFileOf(Host.Spec().Output);
  }

  TProgress& Progress = SchemaRun ? SchemaRun->Command().Progress() : Command.Progress();
  TConsoleProgressDisplay Display(2);
  // By default only on a terminal, and not over lines that stream to the same terminal.
  const bool ShowProgress = O.Progress ? *O.Progress : isatty(2) == 1 && !(ToStdout && isatty(1) == 1);
  if (ShowProgress) {
    Display.Bind(Progress);
  } else {
    Progress.SetBreakButton(&Display.BreakButton());
  }
  Progress.OnStart = [](TObject*) { GRunActive = true; };
  Progress.OnStop = [](TObject*) { GRunActive = false; };
  GCancel = &Progress.Counters().Cancel();

  const TGenerateOutcome Outcome = SchemaRun ? SchemaRun->Execute() : Command.Execute();
  GCancel = nullptr;
  if (const int Sig = GSignal.load(); Sig != 0) return ExitBySignal + Sig;
  return Outcome == goCompleted || Outcome == goBroken ? ExitOk : ExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t Set;
  sigemptyset(&Set);
  for (const int Sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&Set, Sig);
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);  // before any thread: every thread inherits it
  std::thread(WatchSignals, Set).detach();
  try {
    return Run(argc, argv);
  } catch (const Exception& E) {
    WriteErrLine(E.Message());
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
  }
  return ExitFailed;
}
