// quarnel-cli and MariaDB, against a throwaway server that this program starts once for all its
// tests: the list values loaded directly and the NULL rows as NULL, errors that name the row and
// never the password, failed loads that leave every table as it was, a Break that keeps what was
// made, schemas with cycles under enforced keys, and the schema corpus in MariaDB's dialect
// drafted, filled and loaded whole and as two shards.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/CliRun.h"
#include "support/SliceGroups.h"
#include "support/CycleSchema.h"
#include "support/MariaDbServer.h"
#include "support/ProofRows.h"

using namespace quarnel::testing;

namespace {

class MariaDb : public TCliTest {
 protected:
  TMariaDbServer* Server = nullptr;
  std::string Database;

  void SetUp() override {
    QUARNEL_USE_MARIADB(Server);
    // A database of the test's own.
    const ::testing::TestInfo* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    Database = std::string("t_") + Info->name();
    Exec("DROP DATABASE IF EXISTS `" + Database + "`; CREATE DATABASE `" + Database + "`", "");
  }

  // Runs a script of statements in Db (the test's database by default).
  void Exec(const std::string& Script, const std::string& Db) {
    MYSQL* Conn = MariaDbConnect(*Server, Db);
    ASSERT_TRUE(Conn);
    std::string Error;
    EXPECT_TRUE(MariaDbScript(Conn, Script, Error)) << Error << "\n" << Script.substr(0, 400);
    mysql_close(Conn);
  }
  void Exec(const std::string& Script) { Exec(Script, Database); }
  std::string Value(const std::string& SQL, const std::string& Db = "") {
    MYSQL* Conn = MariaDbConnect(*Server, Db.empty() ? Database : Db);
    if (!Conn) return "";
    const std::string V = MariaDbValue(Conn, SQL);
    mysql_close(Conn);
    return V;
  }
  TTable Rows(const std::string& SQL) {
    TTable R;
    MYSQL* Conn = MariaDbConnect(*Server, Database);
    if (!Conn) return R;
    EXPECT_EQ(mysql_real_query(Conn, SQL.data(), SQL.size()), 0) << mysql_error(Conn);
    if (MYSQL_RES* Res = mysql_store_result(Conn)) {
      const unsigned N = mysql_num_fields(Res);
      while (MYSQL_ROW Row = mysql_fetch_row(Res)) {
        const unsigned long* Lengths = mysql_fetch_lengths(Res);
        R.emplace_back();
        for (unsigned C = 0; C < N; ++C) R.back().emplace_back(Row[C] ? std::string(Row[C], Lengths[C]) : "<NULL>");
      }
      mysql_free_result(Res);
    }
    mysql_close(Conn);
    return R;
  }
  std::vector<std::string> Output(const std::string& Db = "") const { return {"--mysql", Server->ConnInfo(Db.empty() ? Database : Db)}; }
  TCliResult RunWith(std::vector<std::string> Args, const std::vector<std::string>& More) {
    Args.insert(Args.end(), More.begin(), More.end());
    return Run(Args);
  }
  std::string SchemaFile(const std::string& Text, const char* Name = "s.schema") {
    const std::string P = Path(Name);
    std::ofstream(P) << Text;
    return P;
  }
  TCliResult Load(const std::string& Schema, std::vector<std::string> More = {}, const std::string& Db = "") {
    std::vector<std::string> Args = {"--schema", Schema, "--seed", "5", "--no-progress"};
    for (const std::string& A : Output(Db)) Args.push_back(A);
    Args.insert(Args.end(), More.begin(), More.end());
    return Run(Args);
  }
  // Whether a load has rows on the way into Table (not yet committed): its file has grown.
  bool LoadUnderWay(const std::string& Table) {
    std::error_code Ec;
    const auto Size = std::filesystem::file_size(Server->Dir() / "data" / Database / (Table + ".ibd"), Ec);
    return !Ec && Size > (4u << 20);
  }
};

TEST_F(MariaDb, LoadsTheListValuesDirectly) {
  const TCliResult List = RunWith(ProofColumnArgs(), {"--mode", "list", "--quote", "\"", "--header"});
  ASSERT_EQ(List.Exit, 0) << List.Err;
  TTable Expected = ParseQuotedCsv(List.Out);
  ASSERT_EQ(Expected.size(), ProofRows + 1u);
  Expected.erase(Expected.begin());
  const TCliResult R = RunWith(ProofColumnArgs(), {"--mysql", Server->ConnInfo(Database), "--table", "direct"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Err, ProofWarnings + "Completed. 10000 rows loaded into \"direct\".\n");
  EXPECT_TRUE(Rows("SELECT * FROM direct ORDER BY CAST(id AS UNSIGNED)") == Expected);
  // The table it created: every column TEXT, rows that roll back.
  EXPECT_EQ(Value("SELECT group_concat(DISTINCT DATA_TYPE) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                  Database + "' AND TABLE_NAME = 'direct'"),
            "text");
  EXPECT_EQ(Value("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + Database +
                  "' AND TABLE_NAME = 'direct'"),
            "InnoDB");
}

TEST_F(MariaDb, NullsAreNull) {
  const std::string NullIds =
      ListNullIds(RunWith(NullArgs, {"--mode", "list", "--no-quote", "--no-header", "--null-text", "\\N"}));
  const TCliResult R = RunWith(NullArgs, {"--mysql", Server->ConnInfo(Database), "--table", "n"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(JoinIds(Rows("SELECT id FROM n WHERE opt IS NULL ORDER BY CAST(id AS UNSIGNED)")), NullIds);
  EXPECT_EQ(Value("SELECT count(*) FROM n WHERE opt = 'NULL' OR opt = '' OR opt = '\\\\N' OR ref IS NULL"), "0");
}

TEST_F(MariaDb, ErrorsNameTheRowAndTheServersReasonAndNeverThePassword) {
  Exec("CREATE TABLE narrow (a text); CREATE TABLE kept (id int PRIMARY KEY, v varchar(3) NOT NULL) ENGINE=InnoDB;"
       "INSERT INTO kept VALUES (5000, 'old'); CREATE TABLE flat (Column1 text, Column2 text) ENGINE=MyISAM");
  const std::string Socket = "socket=" + Server->Socket();
  struct TCase {
    std::string ConnInfo, Table;
    std::vector<std::string> Columns;
    std::string Err;
  };
  const std::vector<std::string> Two = {"--column", "id=%%ROW%%", "--column", "v=[a-c]{1,2}"};
  const TCase Cases[] = {
      {Socket + " user=quarnel password=wrong-secret", "t", {}, "Cannot connect to MariaDB/MySQL: Access denied"},
      {"host=127.0.0.1 port=1 connect_timeout=5 password=wrong-secret", "t", {}, "Cannot connect to MariaDB/MySQL: "},
      {"password=wrong-secret nonsense", "t", {}, "The MariaDB/MySQL connection string cannot be read: a word has no \"=\" after it"},
      {"password='wrong-secret", "t", {}, "The MariaDB/MySQL connection string cannot be read: the value of"},
      {Server->ConnInfo(Database), "narrow", {}, "MariaDB/MySQL: Unknown column 'Column1' in 'SELECT'\n"},
      {Server->ConnInfo(Database), "flat", {}, "Table \"flat\" is stored by the MyISAM engine"},
      // A duplicate key, a value too long: the row that fails, counted in the run.
      {Server->ConnInfo(Database), "kept", {"--column", "id=%%ROW:4990,1%%", "--column", "v=x"},
       "Row 11 could not be loaded: Duplicate entry '5000' for key 'PRIMARY'\n"},
      {Server->ConnInfo(Database), "kept", {"--column", "id=%%ROW%%", "--column", "v=%%ROW%%"},
       "Row 1000 could not be loaded: Data truncated for column 'v'\n"},
      {Server->ConnInfo(Database), "kept", {"--column", "id=%%ROW%%", "--column", "v=%%NULL:5%%x"},
       " could not be loaded: Column set to default value; NULL supplied to NOT NULL column 'v'\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Err);
    std::vector<std::string> Args = {"--mysql", C.ConnInfo, "--table", C.Table, "--rows", "20000", "--seed", "3"};
    Args.insert(Args.end(), C.Columns.begin(), C.Columns.end());
    const TCliResult R = Run(Args);
    EXPECT_EQ(R.Exit, 1) << R.Err;
    EXPECT_NE(R.Err.find(C.Err), std::string::npos) << R.Err;
    EXPECT_EQ(R.Err.find("wrong-secret"), std::string::npos) << R.Err;
    EXPECT_EQ(R.Err.find(TMariaDbServer::Password), std::string::npos) << R.Err;
    // The table is as it was; none was left behind.
    EXPECT_EQ(Value("SELECT group_concat(id, v) FROM kept"), "5000old");
    EXPECT_EQ(Value("SELECT count(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + Database + "'"), "3");
  }
  // A table the load created goes again with it; settings written with the option applied keep
  // no password.
  const TCliResult R = Run({"--mysql", Server->ConnInfo(Database), "--table", "made", "--rows", "3", "--column",
                            "id=%%ROW%%", "--column", "x=a{70000}", "--save-settings"});
  EXPECT_EQ(R.Exit, 1) << R.Err;
  EXPECT_NE(R.Err.find("Row 1 could not be loaded: Data truncated for column 'x'\n"), std::string::npos) << R.Err;
  EXPECT_EQ(Value("SELECT count(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + Database + "'"), "3");
  for (const auto& E : std::filesystem::recursive_directory_iterator(Dir)) {
    if (E.is_regular_file()) {
      EXPECT_EQ(ReadWholeFile(E.path()).find(TMariaDbServer::Password), std::string::npos) << E.path();
    }
  }
}

// What the connection string leaves out: the password from MYSQL_PWD, the default database from
// the user's option file.
TEST_F(MariaDb, ThePasswordComesFromTheEnvironmentOrTheOptionFile) {
  const std::string Cli = QUARNEL_CLI;
  const std::vector<std::string> Args = {Cli, "-settingsdir", Dir.string(), "--rows", "10", "--table", "env", "--mysql",
                                         "socket=" + Server->Socket() + " user=quarnel database=" + Database};
  TCliResult R = RunProcess(Args, {"HOME=" + Dir.string(), std::string("MYSQL_PWD=") + TMariaDbServer::Password});
  EXPECT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(Value("SELECT count(*) FROM env"), "10");
  std::ofstream(Dir / ".my.cnf") << "[client]\npassword=" << TMariaDbServer::Password << "\n";
  R = RunProcess(Args, {"HOME=" + Dir.string()});
  EXPECT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(Value("SELECT count(*) FROM env"), "20");
  std::filesystem::remove(Dir / ".my.cnf");
  R = RunProcess(Args, {"HOME=" + Dir.string()});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_NE(R.Err.find("(using password: NO)"), std::string::npos) << R.Err;
}

TEST_F(MariaDb, BreakKeepsTheRowsMadeAndCountsThem) {
  const TCliResult R = Interrupted({"--mysql", Server->ConnInfo(Database), "--table", "broken", "--rows", "2000000000"},
                                   [this] { return LoadUnderWay("broken"); });
  EXPECT_EQ(R.Exit, 130) << R.Err;
  const std::string Count = Value("SELECT count(*) FROM broken");
  EXPECT_EQ(R.Err, "Stopped: " + Count + " rows loaded into \"broken\".\n");
  EXPECT_GT(std::atoll(Count.c_str()), 0);
}

// The cycles load under enforced keys, whole and as two slices one after the other; InnoDB's
// counters follow the keys written.
TEST_F(MariaDb, SchemaCyclesLoadUnderEnforcedKeysWholeAndInSlices) {
  const std::string Tables =
      "CREATE TABLE dept (id int PRIMARY KEY, head int);"
      "CREATE TABLE emp (id int AUTO_INCREMENT PRIMARY KEY, dept int NOT NULL, boss int NOT NULL,"
      " FOREIGN KEY (dept) REFERENCES dept (id), FOREIGN KEY (boss) REFERENCES emp (id));"
      "ALTER TABLE dept ADD CONSTRAINT dept_head FOREIGN KEY (head) REFERENCES emp (id);"
      "CREATE TABLE store (id int PRIMARY KEY, manager int NOT NULL);"
      "CREATE TABLE staff (id int PRIMARY KEY, store int NOT NULL, code varchar(10) NOT NULL, UNIQUE (id, code),"
      " FOREIGN KEY (store) REFERENCES store (id));"
      "ALTER TABLE store ADD CONSTRAINT store_manager FOREIGN KEY (manager) REFERENCES staff (id);"
      "CREATE TABLE shifts (staff int NOT NULL, code varchar(10) NOT NULL,"
      " FOREIGN KEY (staff, code) REFERENCES staff (id, code));";
  const std::string Sliced = Database + "_sliced";
  Exec("DROP DATABASE IF EXISTS " + Sliced + "; CREATE DATABASE " + Sliced);
  Exec(Tables);
  Exec(Tables, Sliced);
  const std::string Schema = SchemaFile(CyclesSchema);
  TCliResult R = Load(Schema);
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_NE(R.Err.find("Table \"shifts\": Completed. 3000 rows loaded into \"shifts\".\n"), std::string::npos) << R.Err;
  for (const std::vector<std::string>& Slice : SlicedLoadArgs(Schema, 2)) {
    R = Load(Schema, Slice, Sliced);
    ASSERT_EQ(R.Exit, 0) << Slice[1] << " " << Slice[3] << ": " << R.Err;
  }
  for (const std::string& Db : {Database, Sliced}) {
    SCOPED_TRACE(Db);
    EXPECT_EQ(Value("SELECT count(*) FROM emp JOIN dept ON dept.id = emp.dept JOIN emp b ON b.id = emp.boss", Db), "4000");
    EXPECT_NEAR(std::stoi(Value("SELECT count(*) FROM dept JOIN emp ON emp.id = dept.head", Db)), 210, 40);
    EXPECT_EQ(Value("SELECT count(*) FROM store JOIN staff ON staff.id = store.manager", Db), "40");
    EXPECT_EQ(Value("SELECT count(*) FROM shifts JOIN staff ON staff.id = shifts.staff AND staff.code = shifts.code", Db),
              "3000");
  }
  EXPECT_EQ(Value("SELECT count(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = '" +
                  Database + "'"),
            "6");
  // The application's next employee takes the next number.
  Exec("INSERT INTO emp (dept, boss) VALUES (1, 1)");
  EXPECT_EQ(Value("SELECT max(id) FROM emp"), "4001");
}

// Rows loaded with the checks off are checked before the commit: a key that a trigger moves away
// from the rows that refer to it, and a Break that leaves the references without their rows.
TEST_F(MariaDb, SchemaCyclesThatDoNotResolveLoadNothing) {
  Exec("CREATE TABLE store (id int PRIMARY KEY, manager int NOT NULL);"
       "CREATE TABLE staff (id int PRIMARY KEY, store int NOT NULL, FOREIGN KEY (store) REFERENCES store (id));"
       "ALTER TABLE store ADD FOREIGN KEY (manager) REFERENCES staff (id);");
  const std::string Small = SchemaFile(
      "[store]\nRows=10\nColumn=id=%%ROW%%\nColumn=manager=%%REF:staff.id%%\nDeferred=manager\n"
      "[staff]\nRows=100\nColumn=id=%%ROW%%\nColumn=store=%%REF:store.id%%\n",
      "small.schema");
  Exec("CREATE TRIGGER away BEFORE INSERT ON staff FOR EACH ROW SET NEW.id = NEW.id + 1000");
  TCliResult R = Load(Small);
  EXPECT_EQ(R.Exit, 1) << R.Err;
  EXPECT_NE(R.Err.find("a foreign key constraint fails (table \"store\""), std::string::npos) << R.Err;
  EXPECT_NE(R.Err.find("\nNothing was loaded: every table is as it was.\n"), std::string::npos) << R.Err;
  Exec("DROP TRIGGER away");
  const std::string Unresolved = SchemaFile(
      "[store]\nRows=1000\nColumn=id=%%ROW%%\nColumn=manager=%%REF:staff.id%%\nDeferred=manager\n"
      "[staff]\nRows=2000000000\nColumn=id=%%ROW%%\nColumn=store=%%REF:store.id%%\n",
      "unresolved.schema");
  std::vector<std::string> Args = {"--schema", Unresolved, "--seed", "5", "--no-progress"};
  for (const std::string& A : Output()) Args.push_back(A);
  R = Interrupted(Args, [this] { return LoadUnderWay("staff"); });
  EXPECT_EQ(R.Exit, 130) << R.Err;
  EXPECT_NE(R.Err.find("\nNothing was loaded: every table is as it was.\n"), std::string::npos) << R.Err;
  EXPECT_EQ(Value("SELECT (SELECT count(*) FROM store) + (SELECT count(*) FROM staff)"), "0");
}

// A schema's load is one transaction: the fifth table failing leaves the four before it as they
// were.
TEST_F(MariaDb, AFailingTableLeavesEveryTableAsItWas) {
  Exec("CREATE TABLE a (id int PRIMARY KEY); CREATE TABLE b (id int PRIMARY KEY, a int, FOREIGN KEY (a) REFERENCES a (id));"
       "CREATE TABLE c (id int PRIMARY KEY); CREATE TABLE d (id int PRIMARY KEY);"
       "CREATE TABLE e (id int PRIMARY KEY, n tinyint unsigned NOT NULL); INSERT INTO e VALUES (1000000, 1)");
  const std::string Schema = SchemaFile(
      "[a]\nRows=100\nColumn=id=%%ROW%%\n[b]\nRows=100\nColumn=id=%%ROW%%\nColumn=a=%%REF:a.id%%\n"
      "[c]\nRows=100\nColumn=id=%%ROW%%\n[d]\nRows=100\nColumn=id=%%ROW%%\n"
      "[e]\nRows=300\nColumn=id=%%ROW%%\nColumn=n=%%ROW%%\n");
  const TCliResult R = Load(Schema);
  EXPECT_EQ(R.Exit, 1) << R.Err;
  EXPECT_NE(R.Err.find("Table \"e\": Row 256 could not be loaded: Out of range value for column 'n'"), std::string::npos)
      << R.Err;
  EXPECT_EQ(Value("SELECT (SELECT count(*) FROM a) + (SELECT count(*) FROM b) + (SELECT count(*) FROM c) + "
                  "(SELECT count(*) FROM d) + (SELECT count(*) FROM e)"),
            "1");
}

// ---- the corpus

constexpr int CorpusRows = 200;
const char* const Corpus[] = {"shop", "media", "hr", "names"};

// Each table of a draft: its name, rows and the columns it writes, quoted.
struct TDrafted {
  std::string Table;
  int64_t Rows = -1;
  std::string Columns;
};
std::vector<TDrafted> DraftedTables(const std::string& Draft) {
  std::vector<TDrafted> Tables;
  std::istringstream In(Draft);
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.size() > 2 && Line.front() == '[' && Line.back() == ']') Tables.push_back({Line.substr(1, Line.size() - 2), -1, {}});
    if (Tables.empty()) continue;
    // A table given per parent row gets as many rows as its parents' counts: -1, seen once loaded.
    if (Line.rfind("Rows=", 0) == 0) Tables.back().Rows = Line.find(" per ") == std::string::npos ? std::stoll(Line.substr(5)) : -1;
    if (Line.rfind("Column=", 0) == 0 && Line[7] != '@')
      Tables.back().Columns += (Tables.back().Columns.empty() ? "`" : ", `") + Line.substr(7, Line.find('=', 7) - 7) + "`";
  }
  return Tables;
}

// Each schema of the corpus drafted from its database, the draft read back by --schema and filled
// with every constraint enforced, whole and as two shards loaded one after the other: the same
// rows, every foreign key holding, the application's next insert working.
TEST_F(MariaDb, TheCorpusTakesEachDraftWholeAndInShards) {
  for (const char* Name : Corpus) {
    SCOPED_TRACE(Name);
    const std::string Whole = std::string("corpus_") + Name, Sliced = Whole + "_sliced";
    const std::string Fixture =
        ReadWholeFile(std::filesystem::path(QUARNEL_FIXTURES_DIR) / "schemas" / (std::string(Name) + ".mariadb.sql"));
    for (const std::string& Db : {Whole, Sliced}) {
      Exec("DROP DATABASE IF EXISTS " + Db + "; CREATE DATABASE " + Db, "");
      Exec(Fixture, Db);
    }
    const TCliResult D = Run({"--draft-schema", "mysql:" + Server->ConnInfo(Whole), "--rows", std::to_string(CorpusRows)});
    ASSERT_EQ(D.Exit, 0) << D.Err;
    EXPECT_EQ(D.Err, "") << "the draft says it cannot fill a column";
    EXPECT_EQ(D.Out.find(TMariaDbServer::Password), std::string::npos);
    const std::string Schema = SchemaFile(D.Out, "corpus.schema");
    auto Tables = DraftedTables(D.Out);
    ASSERT_FALSE(Tables.empty()) << D.Out;
    const auto Start = std::chrono::steady_clock::now();
    TCliResult R = Load(Schema, {}, Whole);
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_EQ(R.Exit, 0) << R.Err << "\n" << D.Out;
    for (const std::vector<std::string>& Slice : SlicedLoadArgs(Schema, 2)) {
      R = Load(Schema, Slice, Sliced);
      EXPECT_EQ(R.Exit, 0) << Slice[1] << " " << Slice[3] << ": " << R.Err;
    }
    std::string Line = std::string("corpus ") + Name + " (MariaDB):";
    for (TDrafted& T : Tables) {
      const std::string Quoted = "`" + T.Table + "`";
      if (T.Rows < 0) T.Rows = std::stoll(Value("SELECT count(*) FROM " + Quoted, Whole));
      EXPECT_GT(T.Rows, 0) << T.Table;
      EXPECT_EQ(Value("SELECT count(*) FROM " + Quoted, Whole), std::to_string(T.Rows)) << T.Table << " in\n" << D.Out;
      // The shards load the very rows of the whole run (what the server numbers may differ).
      EXPECT_EQ(Value("SELECT count(*) FROM (SELECT " + T.Columns + " FROM " + Whole + "." + Quoted + " EXCEPT SELECT " +
                      T.Columns + " FROM " + Sliced + "." + Quoted + ") x"),
                "0")
          << T.Table;
      Line += " " + T.Table + " " + std::to_string(T.Rows) + ",";
    }
    // Every foreign key holds, checked again by a query (the loads' own checks were on).
    for (const std::string& Db : {Whole, Sliced}) {
      const TTable Keys =
          Rows("SELECT k.TABLE_NAME, k.CONSTRAINT_NAME, group_concat(concat('c.`', k.COLUMN_NAME, '` = p.`', "
               "k.REFERENCED_COLUMN_NAME, '`') SEPARATOR ' AND '), k.REFERENCED_TABLE_NAME FROM "
               "information_schema.KEY_COLUMN_USAGE k WHERE k.TABLE_SCHEMA = '" + Db +
               "' AND k.REFERENCED_TABLE_NAME IS NOT NULL GROUP BY k.TABLE_NAME, k.CONSTRAINT_NAME, "
               "k.REFERENCED_TABLE_NAME");
      for (const auto& K : Keys) {
        std::string NotNull = K[2];
        for (size_t At = NotNull.find(" = p."); At != std::string::npos; At = NotNull.find(" = p.")) {
          const size_t End = NotNull.find('`', At + 6);
          NotNull.replace(At, End + 1 - At, " IS NOT NULL");
        }
        EXPECT_EQ(Value("SELECT count(*) FROM " + Db + ".`" + K[0] + "` c WHERE " + NotNull + " AND NOT EXISTS (SELECT 1 FROM " +
                        Db + ".`" + K[3] + "` p WHERE " + K[2] + ")"),
                  "0")
            << Db << ": " << K[1];
      }
    }
    Line.back() = ';';
    char Time[64];
    std::snprintf(Time, sizeof Time, " filled in %.2f s", Seconds);
    std::printf("%s%s\n", Line.c_str(), Time);
  }
  // The application's next rows get the next numbers.
  Exec("INSERT INTO region (name) VALUES ('Next')", "corpus_hr");
  EXPECT_EQ(Value("SELECT max(region_id) FROM region", "corpus_hr"), std::to_string(CorpusRows + 1));
}

}  // namespace
