// The database targets against the real engines: SQLite in process, PostgreSQL in a throwaway
// cluster of the test's own. Rows are fed to them as encoded blocks, as a run does.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/DatabaseTarget.h"
#include "run/MySQLTarget.h"
#include "run/PostgresTarget.h"
#include "run/SQLiteTarget.h"
#include "support/PostgresCluster.h"
#include "support/RowBlockSupport.h"

using namespace quarnel;
using quarnel::testing::TPostgresCluster;
using quarnel::testing::TRows;
using quarnel::testing::WriteRows;

namespace fs = std::filesystem;

namespace {

using TTable = std::vector<std::vector<std::string>>;

// Values of every kind the generator makes, as UTF-16, and the UTF-8 a database must hold.
const std::vector<UnicodeString> Names = {u"Id", u"Text", u"More"};
const TRows KindsOfValues = {
    {u"01", u"O'Neil \"the\" `quoted` [name]", u""},
    {u"02", u"back\\slash\\", u"line\nbreak\r\ntab\there"},
    {u"03", u"é€ 漢字 \U0001F600", u"\\N"},
    {u"04", u"2024-02-29 23:59:59 ;--", u"\\."},
    {u"05", u" lead and trail ", u",;|"},
    {u"06", u"\x01\x1f\x7f", u"'); DROP TABLE t; --"},
    {u"07", u"\"", u"'"},
};

TTable Utf8Of(const TRows& Rows) {
  TTable T;
  for (const auto& Row : Rows) {
    T.emplace_back();
    for (const auto& V : Row) T.back().push_back(Utf16ToUtf8(V));
  }
  return T;
}

TRows Numbered(int Count, const UnicodeString& Prefix = u"v") {
  TRows Rows;
  for (int I = 1; I <= Count; ++I) Rows.push_back({IntToStr(I), Prefix + IntToStr(I), u""});
  return Rows;
}

// The message of the EDatabaseError that Body raises, or "" when it raises none.
std::string ErrorOf(const std::function<void()>& Body) {
  try {
    Body();
  } catch (const EDatabaseError& E) {
    return E.what();
  }
  return "";
}

// ---- SQLite

class TSQLiteDb {
 public:
  explicit TSQLiteDb(const fs::path& File) { EXPECT_EQ(sqlite3_open(File.c_str(), &FDb), SQLITE_OK); }
  ~TSQLiteDb() { sqlite3_close(FDb); }
  void Exec(const std::string& SQL) { ASSERT_EQ(sqlite3_exec(FDb, SQL.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(FDb); }
  TTable Query(const std::string& SQL) {
    TTable T;
    sqlite3_stmt* S = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(FDb, SQL.c_str(), -1, &S, nullptr), SQLITE_OK) << sqlite3_errmsg(FDb);
    while (S && sqlite3_step(S) == SQLITE_ROW) {
      T.emplace_back();
      for (int C = 0; C < sqlite3_column_count(S); ++C)
        T.back().emplace_back(reinterpret_cast<const char*>(sqlite3_column_blob(S, C)), sqlite3_column_bytes(S, C));
    }
    sqlite3_finalize(S);
    return T;
  }

 private:
  sqlite3* FDb = nullptr;
};

class SQLiteTarget : public ::testing::Test {
 protected:
  fs::path Dir;
  fs::path File;
  TSQLiteRecordEncoder Encoder;

  SQLiteTarget() {
    char Template[] = "/tmp/quarnel-sqlite-XXXXXX";
    Dir = mkdtemp(Template);
    File = Dir / "test.db";
  }
  ~SQLiteTarget() override { fs::remove_all(Dir); }

  UnicodeString FileName() const { return Utf8ToUtf16(File.string()); }
  TTable Rows(const std::string& Table = "t") { return TSQLiteDb(File).Query("SELECT * FROM \"" + Table + "\" ORDER BY rowid"); }
};

TEST_F(SQLiteTarget, CreatesTheTableAndLoadsEveryKindOfValueExactly) {
  TRows Values = KindsOfValues;
  Values.push_back({u"08", UnicodeString(u"nul\0inside", 10), UnicodeString(1, char16_t(0xD800))});
  TSQLiteTarget Target(FileName(), u"t", Names);
  WriteRows(Encoder, Target, Values, 2);
  EXPECT_EQ(Target.RowsDelivered(), 0);  // one transaction: nothing is loaded before it commits
  Target.Close();
  EXPECT_EQ(Target.RowsDelivered(), 8);
  Target.Close();  // again: nothing more to do

  TTable Expected = Utf8Of(Values);
  Expected.back()[2] = "\xEF\xBF\xBD";  // a lone surrogate is U+FFFD in UTF-8, as in files
  EXPECT_EQ(Rows(), Expected);
  EXPECT_EQ(TSQLiteDb(File).Query("SELECT name, type FROM pragma_table_info('t')"),
            (TTable{{"Id", "TEXT"}, {"Text", "TEXT"}, {"More", "TEXT"}}));
}

// Every connection this process opens refuses its commits while set: its commit hook turns each
// COMMIT into a ROLLBACK, which SQLite reports as an error of the COMMIT.
std::atomic<bool> RefuseCommits{false};
int RefuseCommit(void*) { return RefuseCommits ? 1 : 0; }
int InstallCommitHook(sqlite3* Db, char**, const sqlite3_api_routines*) {
  sqlite3_commit_hook(Db, RefuseCommit, nullptr);
  return SQLITE_OK;
}

// A load is all or nothing: a row that fails, a commit that fails, a load never closed, each
// leaves the table as it was (its rows from before stay; a table the load made is gone), and a
// failing row is named with its number and the engine's reason.
TEST_F(SQLiteTarget, ALoadThatFailsLeavesTheTableAsItWas) {
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(InstallCommitHook));
  const struct {
    const char* Case;
    bool Existing;
    int BadRow;      // 0: none
    bool RefuseCommit;
    bool Close;
    std::string Error;
  } Cases[] = {
      {"a row refused", true, 5, false, true, "Row 5 could not be loaded: UNIQUE constraint failed: t.Id"},
      {"the commit refused", true, 0, true, true, "SQLite database \"" + File.string() + "\": "},
      {"never closed", true, 0, false, false, ""},
      {"a made table, the commit refused", false, 0, true, true, "SQLite database \"" + File.string() + "\": "},
      {"a made table, never closed", false, 0, false, false, ""},
  };
  for (const auto& C : Cases) {
    fs::remove(File);
    if (C.Existing) {
      TSQLiteDb(File).Exec("CREATE TABLE t (Id TEXT UNIQUE, Text TEXT, More TEXT NOT NULL, Extra TEXT DEFAULT 'd');"
                           "INSERT INTO t (Id, More) VALUES ('old', 'x')");
    } else {
      TSQLiteDb(File).Exec("CREATE TABLE other (a TEXT)");
    }
    TRows Values = Numbered(9);
    if (C.BadRow > 0 && C.Existing) Values[static_cast<size_t>(C.BadRow - 1)][0] = u"2";
    std::string Error;
    {
      auto Target = std::make_unique<TSQLiteTarget>(FileName(), C.Existing ? u"t" : u"made", Names);
      RefuseCommits = C.RefuseCommit;
      Error = ErrorOf([&] {
        WriteRows(Encoder, *Target, Values, 4);
        if (C.Close) Target->Close();
      });
      RefuseCommits = false;
      EXPECT_EQ(Target->RowsDelivered(), 0) << C.Case;
    }
    EXPECT_EQ(Error.substr(0, C.Error.size()), C.Error) << C.Case << ": " << Error;
    TSQLiteDb Db(File);
    if (C.Existing) {
      EXPECT_EQ(Db.Query("SELECT Id FROM t"), (TTable{{"old"}})) << C.Case;
    } else {
      EXPECT_EQ(Db.Query("SELECT name FROM sqlite_schema WHERE type = 'table'"), (TTable{{"other"}})) << C.Case;
    }
  }
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(InstallCommitHook));
}

TEST_F(SQLiteTarget, ErrorsBeforeTheFirstRowCarrySQLitesReason) {
  struct TCase {
    std::function<void()> Body;
    std::string Expected;
  };
  TSQLiteDb(File).Exec("CREATE TABLE other (a TEXT)");
  std::ofstream(Dir / "not.db") << "this is no database, but it is longer than a header would be......................"
                                   "...............................................................................";
  const auto Open = [this](const fs::path& F, const UnicodeString& Table, std::vector<UnicodeString> Columns) {
    return [F, Table, Columns] { TSQLiteTarget(Utf8ToUtf16(F.string()), Table, Columns); };
  };
  const TCase Cases[] = {
      {Open(Dir / "no" / "such" / "x.db", u"t", Names),
       "Cannot open the SQLite database \"" + (Dir / "no/such/x.db").string() +
           "\". unable to open database file (No such file or directory)"},
      {Open(File, u"other", Names), "SQLite database \"" + File.string() + "\": table other has no column named Id"},
      {Open(Dir / "not.db", u"t", Names), "SQLite database \"" + (Dir / "not.db").string() + "\": file is not a database"},
      {Open(File, u"nosuch.t", Names), "SQLite database \"" + File.string() + "\": unknown database \"nosuch\""},
      {Open(File, u"t", {}), "There is no column to load: every column is hidden."},
      {Open(File, u"t", {u"a", u"A"}), "SQLite database \"" + File.string() + "\": duplicate column name: A"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(ErrorOf(C.Body), C.Expected);
  EXPECT_FALSE(fs::exists(Dir / "no"));
}

// Root may write any file: the check of a read-only database runs as nobody then.
TEST_F(SQLiteTarget, AReadOnlyDatabaseIsRefusedBeforeTheFirstRow) {
  TSQLiteDb(File).Exec("CREATE TABLE t (Id TEXT, Text TEXT, More TEXT)");
  ASSERT_EQ(chmod(File.c_str(), 0444), 0);
  ASSERT_EQ(chmod(Dir.c_str(), 0755), 0);
  const passwd* Nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  if (geteuid() == 0 && !Nobody) GTEST_SKIP() << "running as root without a user nobody to drop to";
  const std::string Expected = "SQLite database \"" + File.string() + "\": attempt to write a readonly database";
  const pid_t Pid = fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    if (Nobody && (setgid(Nobody->pw_gid) != 0 || setuid(Nobody->pw_uid) != 0)) _exit(3);
    _exit(ErrorOf([&] { TSQLiteTarget(FileName(), u"t", Names); }) == Expected ? 0 : 1);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "expected: " << Expected;
}

// Names from the user are identifiers whatever they hold: they never change what the SQL does.
TEST_F(SQLiteTarget, HostileNamesStayNames) {
  const UnicodeString Table = u"t\"; DROP TABLE keep; --";
  const std::vector<UnicodeString> Columns = {u"a\"b", u"x\") VALUES ('1'); --", u"[c]", u"`d`", u"e'f"};
  TSQLiteDb(File).Exec("CREATE TABLE keep (a TEXT)");
  {
    TSQLiteTarget Target(FileName(), Table, Columns);
    WriteRows(Encoder, Target, {{u"1", u"2", u"3", u"4", u"5"}}, 1);
    Target.Close();
  }
  TSQLiteDb Db(File);
  EXPECT_EQ(Db.Query("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
            (TTable{{"keep"}, {"t\"; DROP TABLE keep; --"}}));
  EXPECT_EQ(Db.Query("SELECT name FROM pragma_table_info('t\"; DROP TABLE keep; --')"),
            (TTable{{"a\"b"}, {"x\") VALUES ('1'); --"}, {"[c]"}, {"`d`"}, {"e'f"}}));
  EXPECT_EQ(Db.Query("SELECT * FROM \"t\"\"; DROP TABLE keep; --\""), (TTable{{"1", "2", "3", "4", "5"}}));
  // Only the table is split at its dots; a column is one name, dots and all.
  EXPECT_EQ(DatabaseTableName(u"main.a\"b"), "\"main\".\"a\"\"b\"");
  EXPECT_EQ(DatabaseIdentifier(u"c.d"), "\"c.d\"");
  EXPECT_THROW(DatabaseIdentifier(UnicodeString(u"a\0b", 3)), EDatabaseError);
}

// An AUTOINCREMENT table's counter and a rowid key follow the keys written: the application's next
// insert without a key takes the next number.
TEST_F(SQLiteTarget, TheNextInsertWithoutAKeyFollowsTheKeysWritten) {
  TSQLiteDb(File).Exec("CREATE TABLE a (Id INTEGER PRIMARY KEY AUTOINCREMENT, Text TEXT, More TEXT);"
                       "CREATE TABLE r (Id INTEGER PRIMARY KEY, Text TEXT, More TEXT)");
  for (const char16_t* Table : {u"a", u"r"}) {
    TSQLiteTarget Target(FileName(), Table, Names);
    WriteRows(Encoder, Target, Numbered(20), 8);
    Target.Close();
  }
  TSQLiteDb Db(File);
  Db.Exec("INSERT INTO a (Text) VALUES ('next'); INSERT INTO r (Text) VALUES ('next')");
  EXPECT_EQ(Db.Query("SELECT Id FROM a WHERE Text = 'next' UNION ALL SELECT Id FROM r WHERE Text = 'next'"),
            (TTable{{"21"}, {"21"}}));
}

// Rows that refer to rows loaded after them (a cycle's link) are checked at the commit: they load
// when every row they refer to is there, and otherwise the commit fails, naming a row, and
// nothing is loaded.
TEST_F(SQLiteTarget, ACyclesLinkIsCheckedAtTheCommit) {
  for (const bool Complete : {true, false}) {
    fs::remove(File);
    TSQLiteDb(File).Exec("CREATE TABLE dept (id INTEGER PRIMARY KEY, head INTEGER NOT NULL REFERENCES emp (id));"
                         "CREATE TABLE emp (id INTEGER PRIMARY KEY, dept INTEGER NOT NULL REFERENCES dept (id))");
    const std::vector<UnicodeString> Columns = {u"id", u"head"}, EmpColumns = {u"id", u"dept"};
    auto Load = std::make_shared<TSQLiteLoad>(FileName());
    Load->DeferLinks({{u"dept", u"head", u"emp"}});
    Load->PrepareTable(u"dept", Columns);
    Load->PrepareTable(u"emp", EmpColumns);
    const std::string Error = ErrorOf([&] {
      const auto Dept = Load->OpenTable(u"dept", Columns);
      WriteRows(Encoder, *Dept, {{u"1", u"2"}, {u"2", Complete ? u"3" : u"9"}}, 2);
      Dept->Close();
      const auto Emp = Load->OpenTable(u"emp", EmpColumns);
      WriteRows(Encoder, *Emp, {{u"1", u"1"}, {u"2", u"1"}, {u"3", u"2"}}, 2);
      Emp->Close();
      EXPECT_EQ(Emp->RowsDelivered(), Load->Failed() ? 0 : 3);
      Load->Commit();
    });
    TSQLiteDb Db(File);
    if (Complete) {
      EXPECT_EQ(Error, "");
      EXPECT_EQ(Db.Query("SELECT count(*) FROM dept JOIN emp ON emp.id = dept.head"), (TTable{{"2"}}));
    } else {
      EXPECT_EQ(Error, "SQLite database \"" + File.string() +
                           "\": FOREIGN KEY constraint failed (a row of \"dept\", rowid 2, refers to a row of \"emp\" "
                           "that is not there)");
      EXPECT_EQ(Db.Query("SELECT (SELECT count(*) FROM dept) + (SELECT count(*) FROM emp)"), (TTable{{"0"}}));
    }
  }
}

// ---- PostgreSQL

class TPgConnection {
 public:
  explicit TPgConnection(const std::string& ConnInfo) : FConn(PQconnectdb(ConnInfo.c_str())) {
    EXPECT_EQ(PQstatus(FConn), CONNECTION_OK) << PQerrorMessage(FConn);
    PQsetNoticeProcessor(FConn, [](void*, const char*) {}, nullptr);
  }
  ~TPgConnection() { PQfinish(FConn); }
  void Exec(const std::string& SQL) {
    PGresult* R = PQexec(FConn, SQL.c_str());
    EXPECT_EQ(PQresultStatus(R), PGRES_COMMAND_OK) << SQL << ": " << PQresultErrorMessage(R);
    PQclear(R);
  }
  TTable Query(const std::string& SQL) {
    TTable T;
    PGresult* R = PQexec(FConn, SQL.c_str());
    EXPECT_EQ(PQresultStatus(R), PGRES_TUPLES_OK) << SQL << ": " << PQresultErrorMessage(R);
    for (int Row = 0; Row < PQntuples(R); ++Row) {
      T.emplace_back();
      for (int C = 0; C < PQnfields(R); ++C) T.back().emplace_back(PQgetvalue(R, Row, C), PQgetlength(R, Row, C));
    }
    PQclear(R);
    return T;
  }

 private:
  PGconn* FConn;
};

class PostgresTarget : public ::testing::Test {
 protected:
  TPostgresCluster* Cluster = nullptr;
  TPostgresCopyEncoder Encoder;

  void SetUp() override { QUARNEL_USE_POSTGRES(Cluster); }

  std::string ConnInfo() const { return Cluster->ConnInfo(); }
  TTable Rows(const std::string& Table) { return TPgConnection(ConnInfo()).Query("SELECT * FROM " + Table + " ORDER BY 1"); }
};

TEST_F(PostgresTarget, CreatesTheTableAndLoadsEveryKindOfValueExactly) {
  TPostgresTarget Target(ConnInfo(), u"kinds", Names, 5);
  WriteRows(Encoder, Target, KindsOfValues, 2);
  EXPECT_EQ(Target.RowsDelivered(), 0);  // nothing is committed yet
  Target.Close();
  EXPECT_EQ(Target.RowsDelivered(), 7);
  EXPECT_EQ(Rows("kinds"), Utf8Of(KindsOfValues));
  EXPECT_EQ(TPgConnection(ConnInfo()).Query("SELECT column_name, data_type FROM information_schema.columns WHERE "
                                            "table_name = 'kinds' ORDER BY ordinal_position"),
            (TTable{{"Id", "text"}, {"Text", "text"}, {"More", "text"}}));
}

TEST_F(PostgresTarget, AnExistingTableInASchemaIsFilled) {
  TPgConnection(ConnInfo()).Exec("CREATE SCHEMA s; CREATE TABLE s.\"Filled\" (\"Id\" int, \"Text\" text, \"More\" text)");
  TPostgresTarget Target(ConnInfo(), u"s.Filled", Names);
  WriteRows(Encoder, Target, Numbered(3), 2);
  Target.Close();
  EXPECT_EQ(Rows("s.\"Filled\""), (TTable{{"1", "v1", ""}, {"2", "v2", ""}, {"3", "v3", ""}}));
}

// A load is all or nothing: a row that fails in a later COPY (a table with a foreign key takes its
// rows in several), a load never closed, each leaves the table as it was (its rows from before
// stay; a table the load made is gone).
TEST_F(PostgresTarget, ALoadThatFailsLeavesTheTableAsItWas) {
  TPgConnection Db(ConnInfo());
  Db.Exec("CREATE TABLE more (k text PRIMARY KEY); INSERT INTO more VALUES ('');"
          "CREATE TABLE uniq (\"Id\" text PRIMARY KEY, \"Text\" text, \"More\" text REFERENCES more (k));"
          "INSERT INTO uniq VALUES ('old')");
  TRows Values = Numbered(9);
  Values[4][0] = u"4";  // row 5 repeats row 4's key
  {
    TPostgresTarget Target(ConnInfo(), u"uniq", Names, 3);
    const std::string Error = ErrorOf([&] { WriteRows(Encoder, Target, Values, 3); });
    EXPECT_EQ(Error,
              "Row 5 could not be loaded: duplicate key value violates unique constraint \"uniq_pkey\" Key "
              "(\"Id\")=(4) already exists.");
    EXPECT_EQ(Target.RowsDelivered(), 0);  // the first COPY went with the second
    EXPECT_NO_THROW(Target.Close());
  }
  EXPECT_EQ(Rows("uniq"), (TTable{{"old", "", ""}}));
  {
    TPostgresTarget Target(ConnInfo(), u"made", Names, 3);
    WriteRows(Encoder, Target, Numbered(5), 5);
  }
  EXPECT_EQ(Db.Query("SELECT to_regclass('made') IS NULL"), (TTable{{"t"}}));

  // A NUL cannot be in PostgreSQL text: the server refuses the row. Rows count from the run's
  // first, which a shard puts later than 1.
  TPostgresTarget Nul(ConnInfo(), u"nul", Names);
  EXPECT_NE(ErrorOf([&] {
              WriteRows(Encoder, Nul, {{u"1", u"a", u""}, {u"2", UnicodeString(u"a\0b", 3), u""}}, 2, 5001);
              Nul.Close();
            }).find("Row 5002 could not be loaded: invalid byte sequence for encoding \"UTF8\": 0x00"),
            std::string::npos);
  EXPECT_EQ(Nul.RowsDelivered(), 0);
}

TEST_F(PostgresTarget, ConnectionAndTableErrorsCarryTheServersReasonButNoPassword) {
  const std::string Socket = "host=" + Cluster->Dir().string() + " port=" + std::to_string(TPostgresCluster::Port);
  TPgConnection(ConnInfo()).Exec("CREATE TABLE narrow (\"Id\" text)");
  struct TCase {
    std::string ConnInfo;
    UnicodeString Table;
    std::string Expected;
  };
  const TCase Cases[] = {
      {Socket + " user=quarnel password=wrong-secret dbname=postgres", u"t",
       "password authentication failed for user \"quarnel\""},
      {"host=/nonexistent-folder port=5 user=quarnel password=wrong-secret", u"t", "No such file or directory"},
      {"host=127.0.0.1 port=1 connect_timeout=5 password=wrong-secret", u"t", "Connection refused"},
      {Socket + " password=wrong-secret dbname", u"t", "The PostgreSQL connection string cannot be read"},
      {"postgresql://quarnel:wrong-secret@%zz/", u"t", "The PostgreSQL connection string cannot be read"},
      {ConnInfo(), u"narrow", "column \"Text\" of relation \"narrow\" does not exist"},
      {ConnInfo(), u"nosuch.t", "schema \"nosuch\" does not exist"},
  };
  for (const TCase& C : Cases) {
    const std::string Error = ErrorOf([&] { TPostgresTarget(C.ConnInfo, C.Table, Names); });
    EXPECT_NE(Error.find(C.Expected), std::string::npos) << Error;
    EXPECT_EQ(Error.find("wrong-secret"), std::string::npos) << Error;
    EXPECT_EQ(Error.find(TPostgresCluster::Password), std::string::npos) << Error;
  }
}

// The sequences behind the keys written (a serial's, an identity's, one a default draws from) are
// moved past them, never back: the application's next insert without a key works. Names in
// another schema and with capitals and blanks are the table the database has.
TEST_F(PostgresTarget, TheNextInsertWithoutAKeyFollowsTheKeysWritten) {
  TPgConnection Db(ConnInfo());
  Db.Exec("CREATE TABLE serial_t (\"Id\" serial PRIMARY KEY, \"Text\" text, \"More\" text);"
          "CREATE TABLE identity_t (\"Id\" int GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, \"Text\" text, \"More\" text);"
          "CREATE SEQUENCE drawn_seq; CREATE TABLE drawn_t (\"Id\" bigint DEFAULT nextval('drawn_seq') PRIMARY KEY, "
          "\"Text\" text, \"More\" text);"
          "CREATE SEQUENCE late_seq START 500; CREATE TABLE late_t (\"Id\" int DEFAULT nextval('late_seq'), \"Text\" text, "
          "\"More\" text);"
          "CREATE TABLE past_t (\"Id\" serial, \"Text\" text, \"More\" text); SELECT setval('\"past_t_Id_seq\"', 1000);"
          "CREATE SCHEMA \"Sales\"; CREATE TABLE \"Sales\".\"Order Lines\" (\"Id\" bigserial, \"Text\" text, \"More\" text)");
  const struct {
    const char16_t* Table;
    std::string Quoted;
    std::string Next;
  } Cases[] = {
      {u"serial_t", "serial_t", "21"}, {u"identity_t", "identity_t", "21"}, {u"drawn_t", "drawn_t", "21"},
      {u"late_t", "late_t", "500"},    {u"past_t", "past_t", "1001"},       {u"Sales.Order Lines", "\"Sales\".\"Order Lines\"", "21"},
  };
  for (const auto& C : Cases) {
    TPostgresTarget Target(ConnInfo(), C.Table, Names);
    WriteRows(Encoder, Target, Numbered(20), 8);
    Target.Close();
    EXPECT_EQ(Db.Query("INSERT INTO " + C.Quoted + " (\"Text\") VALUES ('next') RETURNING \"Id\""), (TTable{{C.Next}}))
        << C.Quoted;
  }
}

// The foreign key of a link that closes a cycle holds only at the commit: deferred where it is
// DEFERRABLE, else dropped for the load and added back, checked, before the commit where this user
// owns the table, else refused before any row with the way out. Rows that refer to rows never
// loaded fail the commit, and nothing is loaded; the constraint is as it was in every case.
TEST_F(PostgresTarget, ACyclesLinkIsCheckedAtTheCommit) {
  TPgConnection Db(ConnInfo());
  Db.Exec("DROP ROLE IF EXISTS loader; CREATE ROLE loader LOGIN PASSWORD 'loader-pw'");
  const std::string AsLoader = "host=" + Cluster->Dir().string() + " port=" + std::to_string(TPostgresCluster::Port) +
                               " user=loader password=loader-pw dbname=postgres";
  const struct {
    const char* Schema;
    const char* Deferrable;  // of the constraint
    bool Owner;
    bool Complete;  // every row referred to is loaded
    std::string Error;
  } Cases[] = {
      {"c1", "DEFERRABLE", true, true, ""},
      {"c2", "DEFERRABLE INITIALLY DEFERRED", false, true, ""},
      {"c3", "NOT DEFERRABLE", true, true, ""},
      {"c4", "DEFERRABLE", true, false, "PostgreSQL: insert or update on table \"dept\" violates foreign key constraint \"head_fk\" Key (head)=(9)"},
      {"c5", "NOT DEFERRABLE", true, false, "PostgreSQL: insert or update on table \"dept\" violates foreign key constraint \"head_fk\" Key (head)=(9)"},
      {"c6", "NOT DEFERRABLE", false, true,
       "Table \"c6.dept\", column \"head\": its reference to \"c6.emp\" closes a cycle of references, so its foreign key "
       "\"head_fk\" can hold only when the load commits; but it is not DEFERRABLE, and this user may not drop it for the "
       "load and add it back. Make it deferrable (ALTER TABLE \"c6\".\"dept\" ALTER CONSTRAINT \"head_fk\" DEFERRABLE), or "
       "load as the owner of \"c6.dept\"."},
  };
  for (const auto& C : Cases) {
    const std::string S = C.Schema;
    Db.Exec("CREATE SCHEMA " + S + "; CREATE TABLE " + S + ".dept (id int PRIMARY KEY, head int NOT NULL);" +
            "CREATE TABLE " + S + ".emp (id int PRIMARY KEY, dept int NOT NULL REFERENCES " + S + ".dept (id));" +
            "ALTER TABLE " + S + ".dept ADD CONSTRAINT head_fk FOREIGN KEY (head) REFERENCES " + S + ".emp (id) " +
            C.Deferrable);
    if (!C.Owner)
      Db.Exec("GRANT USAGE ON SCHEMA " + S + " TO loader; GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA " + S + " TO loader");
    const std::string Constraint = "SELECT condeferrable, condeferred, convalidated FROM pg_constraint WHERE conname = "
                                   "'head_fk' AND connamespace = '" + S + "'::regnamespace";
    const TTable Before = Db.Query(Constraint);
    const UnicodeString Dept = Utf8ToUtf16(S + ".dept"), Emp = Utf8ToUtf16(S + ".emp");
    const std::vector<UnicodeString> DeptColumns = {u"id", u"head"}, EmpColumns = {u"id", u"dept"};
    bool Refused = false;
    const std::string Error = ErrorOf([&] {
      auto Load = std::make_shared<TPostgresLoad>(C.Owner ? ConnInfo() : AsLoader);
      Refused = true;
      Load->DeferLinks({{Dept, u"head", Emp}});
      Refused = false;
      Load->PrepareTable(Dept, DeptColumns);
      Load->PrepareTable(Emp, EmpColumns);
      const auto D = Load->OpenTable(Dept, DeptColumns);
      WriteRows(Encoder, *D, {{u"1", u"2"}, {u"2", C.Complete ? u"3" : u"9"}}, 1);
      D->Close();
      const auto E = Load->OpenTable(Emp, EmpColumns);
      WriteRows(Encoder, *E, {{u"1", u"1"}, {u"2", u"1"}, {u"3", u"2"}}, 2);
      E->Close();
      Load->Commit();
    });
    EXPECT_EQ(Error.substr(0, C.Error.size()), C.Error) << S << ": " << Error;
    EXPECT_EQ(Refused, C.Error.find("Make it deferrable") != std::string::npos) << S;
    EXPECT_EQ(Db.Query("SELECT count(*) FROM " + S + ".dept JOIN " + S + ".emp ON emp.id = dept.head"),
              (TTable{{C.Error.empty() ? "2" : "0"}})) << S;
    EXPECT_EQ(Db.Query(Constraint), Before) << S;
  }
}

TEST_F(PostgresTarget, HostileNamesStayNames) {
  TPgConnection(ConnInfo()).Exec("CREATE TABLE keep (a text)");
  const std::vector<UnicodeString> Columns = {u"a\"b", u"x\") FROM STDIN; DROP TABLE keep; --", u"e'f"};
  TPostgresTarget Target(ConnInfo(), u"t\"; DROP TABLE keep; --", Columns);
  WriteRows(Encoder, Target, {{u"1", u"2", u"3"}}, 1);
  Target.Close();
  TPgConnection Db(ConnInfo());
  EXPECT_EQ(Db.Query("SELECT count(*) FROM keep"), (TTable{{"0"}}));
  EXPECT_EQ(Db.Query("SELECT column_name FROM information_schema.columns WHERE table_name = 't\"; DROP TABLE keep; "
                     "--' ORDER BY ordinal_position"),
            (TTable{{"a\"b"}, {"x\") FROM STDIN; DROP TABLE keep; --"}, {"e'f"}}));
}

}  // namespace

namespace quarnel {
namespace {

// MariaDB's connection string as libpq writes its own: a value in quotes may hold blanks and
// escaped quotes; a key it does not know, a number out of range or an open quote is an error that
// names the key and never a value.
TEST(MySQLConnInfo, ReadsKeyValuePairsAndNamesTheKeyAtFault) {
  const TMySQLConnInfo CI =
      ParseMySQLConnInfo(" host=db.example  port = 3307 user=ann password='its \\'a b\\\\' dbname=shop socket=/s\\ x ");
  EXPECT_EQ(CI.Host, "db.example");
  EXPECT_EQ(CI.Port, 3307u);
  EXPECT_EQ(CI.User, "ann");
  EXPECT_TRUE(CI.HasPassword);
  EXPECT_EQ(CI.Password, "its 'a b\\");
  EXPECT_EQ(CI.Database, "shop");
  EXPECT_EQ(CI.Socket, "/s x");
  EXPECT_FALSE(ParseMySQLConnInfo("").HasPassword);
  const struct {
    const char* ConnInfo;
    const char* Says;
  } Faults[] = {
      {"password=secret-1 sslmode=require", "\"sslmode\" is no key it knows"},
      {"port=70000 password=secret-1", "\"port\" is not a number up to 65535"},
      {"password='secret-1", "the value of \"password\" has no closing quote"},
      {"user=ann secret-1", "a word has no \"=\" after it"},
  };
  for (const auto& F : Faults) {
    try {
      ParseMySQLConnInfo(F.ConnInfo);
      ADD_FAILURE() << F.ConnInfo;
    } catch (const EDatabaseError& E) {
      const std::string Message = Utf16ToUtf8(E.Message());
      EXPECT_NE(Message.find(F.Says), std::string::npos) << Message;
      EXPECT_EQ(Message.find("secret-1"), std::string::npos) << Message;
    }
  }
  // The password taken out (the window keeps it apart) and put back, quotes and all.
  std::string Without, Password;
  ASSERT_TRUE(SplitMySQLPassword("user=ann password='a b\\'c' database=shop", Without, Password));
  EXPECT_EQ(Password, "a b'c");
  EXPECT_EQ(Without, "user='ann' database='shop'");
  const TMySQLConnInfo Back = ParseMySQLConnInfo(MySQLWithPassword(Without, Password));
  EXPECT_EQ(Back.Password, "a b'c");
  EXPECT_EQ(Back.Database, "shop");
  EXPECT_FALSE(SplitMySQLPassword("user=ann secret-1", Without, Password));
  EXPECT_EQ(Without, "user=ann secret-1");
}

}  // namespace
}  // namespace quarnel
