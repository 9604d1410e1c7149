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
  TSQLiteTarget Target(FileName(), u"t", Names, 5);
  WriteRows(Encoder, Target, Values, 2);
  EXPECT_EQ(Target.RowsDelivered(), 6);  // committed after the block that passed 5 rows
  Target.Close();
  EXPECT_EQ(Target.RowsDelivered(), 8);
  Target.Close();  // again: nothing more to do

  TTable Expected = Utf8Of(Values);
  Expected.back()[2] = "\xEF\xBF\xBD";  // a lone surrogate is U+FFFD in UTF-8, as in files
  EXPECT_EQ(Rows(), Expected);
  EXPECT_EQ(TSQLiteDb(File).Query("SELECT name, type FROM pragma_table_info('t')"),
            (TTable{{"Id", "TEXT"}, {"Text", "TEXT"}, {"More", "TEXT"}}));
}

TEST_F(SQLiteTarget, AnExistingTableIsFilledAndAFailingRowIsReportedWithItsNumber) {
  TSQLiteDb(File).Exec("CREATE TABLE t (Id TEXT UNIQUE, Text TEXT, More TEXT, Extra TEXT DEFAULT 'd')");
  TRows Values = Numbered(6);
  Values[4][0] = u"2";  // row 5 repeats row 2's key
  TSQLiteTarget Target(FileName(), u"t", Names, 100);
  const std::string Error = ErrorOf([&] { WriteRows(Encoder, Target, Values, 4); });
  EXPECT_EQ(Error, "Row 5 could not be loaded: UNIQUE constraint failed: t.Id");
  // The rows before the failing one are committed; nothing after it is written.
  EXPECT_EQ(Target.RowsDelivered(), 4);
  EXPECT_NO_THROW(Target.Close());
  const TTable Loaded = Rows();
  ASSERT_EQ(Loaded.size(), 4u);
  EXPECT_EQ(Loaded[3], (std::vector<std::string>{"4", "v4", "", "d"}));
}

// Every connection this process opens refuses its commits while set: its commit hook turns each
// COMMIT into a ROLLBACK, which SQLite reports as an error of the COMMIT.
std::atomic<bool> RefuseCommits{false};
int RefuseCommit(void*) { return RefuseCommits ? 1 : 0; }
int InstallCommitHook(sqlite3* Db, char**, const sqlite3_api_routines*) {
  sqlite3_commit_hook(Db, RefuseCommit, nullptr);
  return SQLITE_OK;
}

// A row that fails keeps its own message and number, whatever the commit of the rows before it
// says; rows whose commit failed are not counted as loaded.
TEST_F(SQLiteTarget, AFailingRowKeepsItsMessageWhenTheCommitAfterItFailsToo) {
  TSQLiteDb(File).Exec("CREATE TABLE t (Id TEXT UNIQUE, Text TEXT, More TEXT)");
  TRows Values = Numbered(6);
  Values[4][0] = u"2";
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(InstallCommitHook));
  {
    TSQLiteTarget Target(FileName(), u"t", Names, 100);
    RefuseCommits = true;
    const std::string Error = ErrorOf([&] { WriteRows(Encoder, Target, Values, 6); });
    RefuseCommits = false;
    EXPECT_EQ(Error, "Row 5 could not be loaded: UNIQUE constraint failed: t.Id");
    EXPECT_EQ(Target.RowsDelivered(), 0);
  }
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(InstallCommitHook));
  EXPECT_TRUE(Rows().empty());
}

TEST_F(SQLiteTarget, WithoutCloseTheOpenTransactionIsRolledBack) {
  {
    TSQLiteTarget Target(FileName(), u"t", Names, 3);
    WriteRows(Encoder, Target, Numbered(5), 5);
    EXPECT_EQ(Target.RowsDelivered(), 5);  // the block reached the commit size
    WriteRows(Encoder, Target, Numbered(2), 2, 6);
    EXPECT_EQ(Target.RowsDelivered(), 5);
  }
  EXPECT_EQ(Rows().size(), 5u);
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
  EXPECT_EQ(Target.RowsDelivered(), 6);  // the COPY ended after the block that passed 5 rows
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

TEST_F(PostgresTarget, AFailingRowLosesOnlyItsCopyAndIsReportedWithItsNumber) {
  TPgConnection(ConnInfo()).Exec("CREATE TABLE uniq (\"Id\" text PRIMARY KEY, \"Text\" text, \"More\" text)");
  TRows Values = Numbered(9);
  Values[4][0] = u"4";  // row 5 repeats row 4's key
  TPostgresTarget Target(ConnInfo(), u"uniq", Names, 3);
  const std::string Error = ErrorOf([&] { WriteRows(Encoder, Target, Values, 3); });
  EXPECT_EQ(Error,
            "Row 5 could not be loaded: duplicate key value violates unique constraint \"uniq_pkey\" Key "
            "(\"Id\")=(4) already exists.");
  EXPECT_EQ(Target.RowsDelivered(), 3);  // the first COPY; the second, rows 4 to 6, is rolled back
  EXPECT_NO_THROW(Target.Close());
  EXPECT_EQ(Rows("uniq").size(), 3u);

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

TEST_F(PostgresTarget, WithoutCloseTheOpenCopyIsRolledBack) {
  {
    TPostgresTarget Target(ConnInfo(), u"dropped", Names, 3);
    WriteRows(Encoder, Target, Numbered(5), 5);
    WriteRows(Encoder, Target, Numbered(2), 2, 6);
    EXPECT_EQ(Target.RowsDelivered(), 5);
  }
  EXPECT_EQ(Rows("dropped").size(), 5u);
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
