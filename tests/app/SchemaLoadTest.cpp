// quarnel-cli --schema into SQLite and PostgreSQL with every constraint enforced: cycles of
// references (a nullable link, a NOT NULL link deferred, a reference to its own table), rows that
// share a parent row, the script of --create-tables run by the engines' own clients, loads that
// are all or nothing, a Break that keeps what was made, and names as the database spells them.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/CliRun.h"
#include "support/SliceGroups.h"
#include "support/CycleSchema.h"
#include "support/PostgresCluster.h"
#include "support/PostgresQuery.h"

using namespace quarnel::testing;
namespace fs = std::filesystem;

namespace {

// A database of one engine for a test.
class TTestDb {
 public:
  virtual ~TTestDb() = default;
  virtual const char* Engine() const = 0;
  virtual void Exec(const std::string& SQL) = 0;
  // The first value of the first row; "" for a NULL or no row.
  virtual std::string Value(const std::string& SQL) = 0;
  // The options that load into it.
  virtual std::vector<std::string> Output() const = 0;
  // Runs a script file with the engine's own client, foreign keys enforced; its exit code.
  virtual TCliResult RunScript(const std::string& File) = 0;
  // Whether a load into it has rows on the way (not yet committed).
  virtual bool LoadUnderWay() = 0;
};

std::string FindProgram(const std::string& Name) {
  std::stringstream Path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
  std::string Dir;
  while (std::getline(Path, Dir, ':'))
    if (access((Dir + "/" + Name).c_str(), X_OK) == 0) return Dir + "/" + Name;
  return "/usr/bin/" + Name;
}

class TSQLiteTestDb : public TTestDb {
 public:
  explicit TSQLiteTestDb(std::string AFile) : FFile(std::move(AFile)) {}
  const char* Engine() const override { return "SQLite"; }
  void Exec(const std::string& SQL) override {
    sqlite3* Db = Open();
    char* Error = nullptr;
    EXPECT_EQ(sqlite3_exec(Db, SQL.c_str(), nullptr, nullptr, &Error), SQLITE_OK) << (Error ? Error : "") << "\n" << SQL;
    sqlite3_free(Error);
    sqlite3_close(Db);
  }
  std::string Value(const std::string& SQL) override {
    sqlite3* Db = Open();
    sqlite3_stmt* S = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(Db, SQL.c_str(), -1, &S, nullptr), SQLITE_OK) << sqlite3_errmsg(Db) << "\n" << SQL;
    std::string V;
    if (S && sqlite3_step(S) == SQLITE_ROW && sqlite3_column_text(S, 0))
      V = reinterpret_cast<const char*>(sqlite3_column_text(S, 0));
    sqlite3_finalize(S);
    sqlite3_close(Db);
    return V;
  }
  std::vector<std::string> Output() const override { return {"--sqlite", FFile}; }
  TCliResult RunScript(const std::string& File) override {
    return RunProcess({FindProgram("sqlite3"), "-bail", "-cmd", "PRAGMA foreign_keys = ON", FFile, ".read " + File});
  }
  // Its rows are in the file once they no longer fit SQLite's cache: the file grows. The first
  // call sees the file before the load.
  bool LoadUnderWay() override {
    std::error_code Ec;
    uintmax_t Size = fs::file_size(FFile, Ec);
    if (Ec) Size = 0;
    if (FBefore == UINTMAX_MAX) FBefore = Size;
    return Size > FBefore;
  }

 private:
  std::string FFile;
  uintmax_t FBefore = UINTMAX_MAX;
  sqlite3* Open() {
    sqlite3* Db = nullptr;
    EXPECT_EQ(sqlite3_open(FFile.c_str(), &Db), SQLITE_OK);
    sqlite3_exec(Db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    return Db;
  }
};

class TPostgresTestDb : public TTestDb {
 public:
  TPostgresTestDb(TPostgresCluster& ACluster, const std::string& Name) : FCluster(ACluster), FName(Name) {
    Run("postgres", "DROP DATABASE IF EXISTS " + Name);
    Run("postgres", "CREATE DATABASE " + Name);
  }
  const char* Engine() const override { return "PostgreSQL"; }
  void Exec(const std::string& SQL) override { Run(FName, SQL); }
  std::string Value(const std::string& SQL) override { return Run(FName, SQL); }
  std::vector<std::string> Output() const override { return {"--postgres", FCluster.ConnInfo(FName)}; }
  TCliResult RunScript(const std::string& File) override {
    return RunProcess({FindProgram("psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-f", File, FCluster.ConnInfo(FName)});
  }
  bool LoadUnderWay() override {
    return !Run(FName, "SELECT 1 FROM pg_stat_progress_copy WHERE tuples_processed > 5000").empty();
  }

 private:
  TPostgresCluster& FCluster;
  std::string FName;
  std::string Run(const std::string& Db, const std::string& SQL) {
    return PostgresValue(FCluster, Db, SQL);
  }
};

// DDL for each engine.
struct TTables {
  std::string SQLite, Postgres;
};

const TTables CyclesTables = {
    "CREATE TABLE dept (id INTEGER PRIMARY KEY, head INTEGER REFERENCES emp (id));"
    "CREATE TABLE emp (id INTEGER PRIMARY KEY AUTOINCREMENT, dept INTEGER NOT NULL REFERENCES dept (id), "
    "boss INTEGER NOT NULL REFERENCES emp (id));"
    "CREATE TABLE store (id INTEGER PRIMARY KEY, manager INTEGER NOT NULL REFERENCES staff (id));"
    "CREATE TABLE staff (id INTEGER PRIMARY KEY, store INTEGER NOT NULL REFERENCES store (id), code TEXT NOT NULL, "
    "UNIQUE (id, code));"
    "CREATE TABLE shifts (staff INTEGER NOT NULL, code TEXT NOT NULL, FOREIGN KEY (staff, code) REFERENCES staff (id, code));",
    // dept.head is not DEFERRABLE (dropped and added back), store.manager is (deferred).
    "CREATE TABLE dept (id int PRIMARY KEY, head int);"
    "CREATE TABLE emp (id serial PRIMARY KEY, dept int NOT NULL REFERENCES dept (id), boss int NOT NULL REFERENCES emp (id));"
    "ALTER TABLE dept ADD CONSTRAINT dept_head FOREIGN KEY (head) REFERENCES emp (id);"
    "CREATE TABLE store (id int PRIMARY KEY, manager int NOT NULL);"
    "CREATE TABLE staff (id int PRIMARY KEY, store int NOT NULL REFERENCES store (id), code text NOT NULL, UNIQUE (id, code));"
    "ALTER TABLE store ADD CONSTRAINT store_manager FOREIGN KEY (manager) REFERENCES staff (id) DEFERRABLE;"
    "CREATE TABLE shifts (staff int NOT NULL, code text NOT NULL, FOREIGN KEY (staff, code) REFERENCES staff (id, code));"};

class SchemaLoad : public TCliTest {
 protected:
  TPostgresCluster* Cluster = nullptr;
  int Made = 0;

  void SetUp() override {
    std::string Why;
    Cluster = TPostgresCluster::Shared(Why);
    if (!Cluster && !TPostgresCluster::FindBinDir().empty()) FAIL() << "the throwaway PostgreSQL cluster did not start: " << Why;
  }

  // A new database of each engine there is, its tables made.
  std::vector<std::unique_ptr<TTestDb>> Databases(const TTables& Tables) {
    std::vector<std::unique_ptr<TTestDb>> Dbs;
    const std::string Name = "load" + std::to_string(++Made);
    Dbs.push_back(std::make_unique<TSQLiteTestDb>(Path((Name + ".db").c_str())));
    if (Cluster) Dbs.push_back(std::make_unique<TPostgresTestDb>(*Cluster, Name));
    for (auto& Db : Dbs) {
      const std::string& DDL = Db->Engine() == std::string("SQLite") ? Tables.SQLite : Tables.Postgres;
      if (!DDL.empty()) Db->Exec(DDL);
    }
    return Dbs;
  }

  std::string SchemaFile(const std::string& Text, const char* Name = "s.schema") {
    const std::string P = Path(Name);
    std::ofstream(P) << Text;
    return P;
  }

  TCliResult Load(const std::string& Schema, const TTestDb& Db, std::vector<std::string> More = {}) {
    std::vector<std::string> Args = {"--schema", Schema, "--seed", "5", "--no-progress"};
    for (const std::string& A : Db.Output()) Args.push_back(A);
    Args.insert(Args.end(), More.begin(), More.end());
    return Run(Args);
  }
};

// The cycles load under enforced keys into tables that declare them, whole and as two slices one
// after the other, the tables of each cycle together and every slice of them before the slices of
// the tables that refer to them; the counters follow the keys written.
TEST_F(SchemaLoad, CyclesLoadUnderEnforcedKeysWholeAndInSlices) {
  const std::string Schema = SchemaFile(CyclesSchema);
  auto Whole = Databases(CyclesTables);
  auto Sliced = Databases(CyclesTables);
  for (size_t E = 0; E < Whole.size(); ++E) {
    SCOPED_TRACE(Whole[E]->Engine());
    TCliResult R = Load(Schema, *Whole[E]);
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_NE(R.Err.find("Table \"shifts\": Completed. 3000 rows loaded into \"shifts\".\n"), std::string::npos) << R.Err;
    for (const std::vector<std::string>& Slice : SlicedLoadArgs(Schema, 2)) {
      R = Load(Schema, *Sliced[E], Slice);
      ASSERT_EQ(R.Exit, 0) << Slice[1] << " " << Slice[3] << ": " << R.Err;
    }
    for (TTestDb* Db : {Whole[E].get(), Sliced[E].get()}) {
      EXPECT_EQ(Db->Value("SELECT count(*) FROM emp JOIN dept ON dept.id = emp.dept JOIN emp b ON b.id = emp.boss"), "4000");
      const int Heads = std::stoi(Db->Value("SELECT count(*) FROM dept JOIN emp ON emp.id = dept.head"));
      EXPECT_NEAR(Heads, 210, 40);
      EXPECT_EQ(Db->Value("SELECT count(*) FROM store JOIN staff ON staff.id = store.manager"), "40");
      EXPECT_EQ(Db->Value("SELECT count(*) FROM shifts JOIN staff ON staff.id = shifts.staff AND staff.code = shifts.code"),
                "3000");
      if (Db->Engine() == std::string("SQLite")) {
        EXPECT_EQ(Db->Value("SELECT count(*) FROM pragma_foreign_key_check"), "0");
      }
    }
    // The constraints dropped for the load are back, checked.
    if (Whole[E]->Engine() == std::string("PostgreSQL")) {
      EXPECT_EQ(Whole[E]->Value("SELECT string_agg(conname || ':' || condeferrable || convalidated, ',' ORDER BY conname) "
                                "FROM pg_constraint WHERE conname IN ('dept_head', 'store_manager')"),
                "dept_head:falsetrue,store_manager:truetrue");
    }
    // The application's next employee takes the next number.
    Whole[E]->Exec("INSERT INTO emp (dept, boss) VALUES (1, 1)");
    EXPECT_EQ(Whole[E]->Value("SELECT max(id) FROM emp"), "4001");
  }
}

// The script of --create-tables, run by sqlite3 and psql with foreign keys enforced, makes every
// table before a REFERENCES names it and loads the cycles in its one transaction.
TEST_F(SchemaLoad, TheCreateTablesScriptRunsInTheEnginesOwnClients) {
  const std::string Script = Path("s.sql");
  const TCliResult R = Run({"--schema", SchemaFile(CyclesSchema), "--seed", "5", "--mode", "sql", "--create-tables",
                            "--name-quotes", "double", "--sql-rows-per-insert", "100", "--line-endings", "unix",
                            "--output", Script});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  const std::string Text = ReadWholeFile(Script);
  EXPECT_NE(Text.find("ALTER TABLE \"dept\" ADD COLUMN \"head\" TEXT REFERENCES \"emp\" (\"id\") DEFERRABLE INITIALLY "
                      "DEFERRED;\n"),
            std::string::npos)
      << Text.substr(0, 2000);
  for (auto& Db : Databases({"", ""})) {
    SCOPED_TRACE(Db->Engine());
    const TCliResult Client = Db->RunScript(Script);
    EXPECT_EQ(Client.Exit, 0) << Client.Out << Client.Err;
    EXPECT_EQ(Client.Err, "");
    EXPECT_EQ(Db->Value("SELECT count(*) FROM emp JOIN dept ON dept.id = emp.dept"), "4000");
    EXPECT_EQ(Db->Value("SELECT count(*) FROM store JOIN staff ON staff.id = store.manager"), "40");
    EXPECT_EQ(Db->Value("SELECT count(*) FROM shifts JOIN staff ON staff.id = shifts.staff AND staff.code = shifts.code"),
              "3000");
  }
}

// A load is one transaction: a table that fails, the fifth of five, leaves the four before it as
// they were, as a one-table load that fails leaves its table.
TEST_F(SchemaLoad, AFailingTableLeavesEveryTableAsItWas) {
  const std::string Tables =
      "CREATE TABLE a (id TEXT PRIMARY KEY); CREATE TABLE b (id TEXT PRIMARY KEY, a TEXT REFERENCES a (id));"
      "CREATE TABLE c (id TEXT PRIMARY KEY, b TEXT REFERENCES b (id)); CREATE TABLE d (id TEXT PRIMARY KEY, c TEXT "
      "REFERENCES c (id)); CREATE TABLE e (id TEXT PRIMARY KEY, d TEXT REFERENCES d (id), v TEXT UNIQUE);"
      "INSERT INTO a VALUES ('old'); INSERT INTO b VALUES ('old', 'old'); INSERT INTO c VALUES ('old', 'old');"
      "INSERT INTO d VALUES ('old', 'old'); INSERT INTO e VALUES ('old', 'old', 'old');";
  std::string Text;
  const char* Names[] = {"a", "b", "c", "d", "e"};
  for (int T = 0; T < 5; ++T) {
    Text += std::string("[") + Names[T] + "]\nRows=3000\nColumn=id=%%ROW%%\n";
    if (T > 0) Text += std::string("Column=") + Names[T - 1] + "=%%REF:" + Names[T - 1] + ".id%%\n";
  }
  Text += "Column=v=[0-9]{3}\n";  // a thousand values for 3000 rows: one repeats
  const std::string Schema = SchemaFile(Text);
  const std::string OneTable = SchemaFile("[e]\nRows=3000\nColumn=id=x%%ROW%%\nColumn=d=old\nColumn=v=[0-9]{3}\n", "e.schema");
  for (auto& Db : Databases({Tables, Tables})) {
    SCOPED_TRACE(Db->Engine());
    for (const std::string& S : {Schema, OneTable}) {
      const TCliResult R = Load(S, *Db);
      EXPECT_EQ(R.Exit, 1);
      EXPECT_EQ(R.Err.rfind("Table \"e\": Row ", 0), 0u) << R.Err;
      EXPECT_NE(R.Err.find("\nNothing was loaded: every table is as it was.\n"), std::string::npos) << R.Err;
      EXPECT_EQ(R.Err.find("Completed"), std::string::npos) << R.Err;
      for (const char* T : Names) EXPECT_EQ(Db->Value(std::string("SELECT count(*) || min(id) FROM ") + T), "1old") << T;
    }
    // The same through a single table's options.
    std::vector<std::string> Args = Db->Output();
    Args.insert(Args.end(), {"--table", "e", "--rows", "3000", "--column", "id=y%%ROW%%", "--column", "d=old",
                             "--column", "v=[0-9]{3}", "--no-progress"});
    EXPECT_EQ(Run(Args).Exit, 1);
    EXPECT_EQ(Db->Value("SELECT count(*) FROM e"), "1");
  }
}

// A Break commits what was made: the tables before and the broken table's rows so far, counted as
// the database holds them. A Break that leaves a deferred reference without the row it refers to
// cannot commit: nothing is loaded then.
TEST_F(SchemaLoad, ABreakCommitsWhatWasMade) {
  const std::string Kept = SchemaFile(
      "[a]\nRows=1000\nColumn=id=%%ROW%%\n[b]\nRows=2000000000\nColumn=id=%%ROW%%\nColumn=a=%%REF:a.id%%\n", "kept.schema");
  const std::string Unresolved = SchemaFile(
      "[store]\nRows=1000\nColumn=id=%%ROW%%\nColumn=manager=%%REF:staff.id%%\nDeferred=manager\n"
      "[staff]\nRows=2000000000\nColumn=id=%%ROW%%\nColumn=store=%%REF:store.id%%\n",
      "unresolved.schema");
  const TTables Cycle = {
      "CREATE TABLE store (id INTEGER PRIMARY KEY, manager INTEGER NOT NULL REFERENCES staff (id));"
      "CREATE TABLE staff (id INTEGER PRIMARY KEY, store INTEGER NOT NULL REFERENCES store (id));",
      "CREATE TABLE store (id int PRIMARY KEY, manager int NOT NULL);"
      "CREATE TABLE staff (id int PRIMARY KEY, store int NOT NULL REFERENCES store (id));"
      "ALTER TABLE store ADD FOREIGN KEY (manager) REFERENCES staff (id);"};
  auto Cycles = Databases(Cycle);
  for (auto& Db : Databases({"", ""})) {
    SCOPED_TRACE(Db->Engine());
    std::vector<std::string> Args = {"--schema", Kept, "--seed", "5", "--no-progress"};
    for (const std::string& A : Db->Output()) Args.push_back(A);
    TCliResult R = Interrupted(Args, [&Db] { return Db->LoadUnderWay(); });
    EXPECT_EQ(R.Exit, 130) << R.Err;
    const std::string B = Db->Value("SELECT count(*) FROM b");
    EXPECT_GT(std::stoll(B), 0);
    EXPECT_EQ(R.Err, "Table \"a\": Completed. 1000 rows loaded into \"a\".\nTable \"b\": Stopped: " + B +
                         " rows loaded into \"b\".\n");
    EXPECT_EQ(Db->Value("SELECT count(*) FROM a"), "1000");

  }
  for (auto& Db : Cycles) {
    SCOPED_TRACE(Db->Engine());
    std::vector<std::string> Args = {"--schema", Unresolved, "--seed", "5", "--no-progress"};
    for (const std::string& A : Db->Output()) Args.push_back(A);
    const TCliResult R = Interrupted(Args, [&Db] { return Db->LoadUnderWay(); });
    EXPECT_EQ(R.Exit, 130) << R.Err;
    EXPECT_NE(R.Err.find("\nNothing was loaded: every table is as it was.\n"), std::string::npos) << R.Err;
    EXPECT_EQ(R.Err.find("Completed"), std::string::npos) << R.Err;
    EXPECT_EQ(Db->Value("SELECT (SELECT count(*) FROM store) + (SELECT count(*) FROM staff)"), "0");
  }
}

// Tables in another schema and names with capitals and blanks load into the tables the database
// has, as the schema file spells them.
TEST_F(SchemaLoad, NamesAreTheDatabasesOwn) {
  const TTables Tables = {
      "CREATE TABLE \"Order Lines\" (\"Line No\" INTEGER PRIMARY KEY, person INTEGER NOT NULL REFERENCES People (id), "
      "\"Unit Price\" NUMERIC); CREATE TABLE People (id INTEGER PRIMARY KEY, \"Full Name\" TEXT NOT NULL);",
      "CREATE SCHEMA sales; CREATE TABLE sales.\"People\" (id int PRIMARY KEY, \"Full Name\" text NOT NULL);"
      "CREATE TABLE \"Order Lines\" (\"Line No\" serial PRIMARY KEY, person int NOT NULL REFERENCES sales.\"People\" (id), "
      "\"Unit Price\" numeric(8,2));"};
  for (auto& Db : Databases(Tables)) {
    SCOPED_TRACE(Db->Engine());
    const std::string People = Db->Engine() == std::string("SQLite") ? "People" : "sales.People";
    const TCliResult R = Load(SchemaFile("[" + People + "]\nRows=50\nColumn=id=%%ROW%%\nColumn=Full Name=[A-Z][a-z]{3}\n"
                                         "[Order Lines]\nRows=200\nColumn=Line No=%%ROW%%\nColumn=person=%%REF:" + People +
                                         ".id%%\nColumn=Unit Price=%%DECIMAL:1,99,2%%\n"),
                              *Db);
    ASSERT_EQ(R.Exit, 0) << R.Err;
    const std::string Quoted = Db->Engine() == std::string("SQLite") ? "People" : "sales.\"People\"";
    EXPECT_EQ(Db->Value("SELECT count(*) FROM \"Order Lines\" o JOIN " + Quoted + " p ON p.id = o.person"), "200");
    Db->Exec("INSERT INTO \"Order Lines\" (person) VALUES (1)");
    EXPECT_EQ(Db->Value("SELECT max(\"Line No\") FROM \"Order Lines\""), "201");
  }
}

}  // namespace
