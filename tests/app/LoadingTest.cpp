// Loading into the real engines, checked against the list page's values of the same run: the SQL
// page's statements and quarnel-cli's own loading into SQLite (in process) and PostgreSQL (a
// throwaway cluster), and JSON Lines read by Python's JSON parser.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/CliRun.h"
#include "support/ProofRows.h"
#include "support/PostgresCluster.h"

using namespace quarnel::testing;

namespace {

// Runs quarnel-cli and compares what an engine or parser holds afterwards with the list output of
// the same columns. The helpers build the arguments, parse the list and read SQLite back; the
// PostgreSQL fixture further down adds only its own way to query.
class Loading : public TCliTest {
 protected:
  std::vector<std::string> ColumnArgs(int Rows = ProofRows) const { return ProofColumnArgs(Rows); }
  // Args is a copy, so the caller's list stays as it was and can serve the next run.
  TCliResult RunWith(std::vector<std::string> Args, const std::vector<std::string>& More) {
    Args.insert(Args.end(), More.begin(), More.end());
    return Run(Args);
  }

  // The list output of the proof columns, every field quoted, the header first.
  std::string ListOutput() {
    // ParseQuotedCsv needs every field quoted. The Python check reads this same text from a file,
    // header included.
    const TCliResult R = RunWith(ColumnArgs(), {"--mode", "list", "--quote", "\"", "--header"});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    return R.Out;
  }
  // Its rows, the header left out.
  TTable ListValues() {
    // The header counts as a record here, hence one more than ProofRows before it is erased.
    TTable Rows = ParseQuotedCsv(ListOutput());
    EXPECT_EQ(Rows.size(), ProofRows + 1u);
    if (!Rows.empty()) Rows.erase(Rows.begin());
    return Rows;
  }

  // Returns bare statements: the caller supplies the table and, for SQLite, the transaction around
  // them.
  std::string Statements(const std::string& NameQuotes, int RowsPerInsert) {
    std::vector<std::string> More{"--mode", "sql", "--table", "proof", "--name-quotes", NameQuotes};
    // With 1 the option is left out, which checks that one row per INSERT is the default.
    if (RowsPerInsert != 1) More.insert(More.end(), {"--sql-rows-per-insert", std::to_string(RowsPerInsert)});
    const TCliResult R = RunWith(ColumnArgs(), More);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // Rounds up for a last INSERT that is not full: 10000 rows at 7 each make (10000 + 6) / 7 =
    // 1429 statements.
    const int Statements = (ProofRows + RowsPerInsert - 1) / RowsPerInsert;
    EXPECT_EQ(R.Err, ProofWarnings + std::to_string(Statements) + " SQL statements generated.\n");
    return R.Out;
  }

  // Takes each name up to the first equals sign of its definition; later ones belong to the
  // definition. All columns are TEXT, so the engine hands back the characters it was given instead
  // of converting numbers or dates.
  static std::string CreateTable(const std::string& Table = "proof") {
    std::string SQL = "CREATE TABLE " + Table + " (";
    for (size_t I = 0; I < ProofColumns.size(); ++I)
      SQL += (I ? ", \"" : "\"") + ProofColumns[I].substr(0, ProofColumns[I].find('=')) + "\" TEXT";
    return SQL + ")";
  }

  // Runs SQL on the SQLite database File (":memory:" included), then Query; its rows.
  static TTable SQLite(const std::string& File, const std::string& SQL, const std::string& Query) {
    // Each call opens and closes its own connection. A ":memory:" database therefore lasts for one
    // call only, and SQL has to create and fill what Query reads. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    sqlite3* Db = nullptr;
    EXPECT_EQ(sqlite3_open(File.c_str(), &Db), SQLITE_OK);
    char* Error = nullptr;
    EXPECT_EQ(sqlite3_exec(Db, SQL.c_str(), nullptr, nullptr, &Error), SQLITE_OK) << (Error ? Error : "");
    sqlite3_free(Error);
    TTable Rows;
    sqlite3_stmt* S = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(Db, Query.c_str(), -1, &S, nullptr), SQLITE_OK) << sqlite3_errmsg(Db);
    // S stays null when the query cannot be prepared; the result is then empty and the caller's
    // comparison fails as well.
    while (S && sqlite3_step(S) == SQLITE_ROW) {
      Rows.emplace_back();
      for (int C = 0; C < sqlite3_column_count(S); ++C)
        Rows.back().emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(S, C)), sqlite3_column_bytes(S, C));
    }
    // Has to come before sqlite3_close, which would otherwise refuse and leave the connection
    // open.
    sqlite3_finalize(S);
    sqlite3_close(Db);
    return Rows;
  }
};

// One row per statement, a size that leaves a rest (1428 full statements of 7 and one of 4), and
// one that divides 10000 evenly into 10 statements.
const int RowsPerInsertCases[] = {1, 7, 1000};

TEST_F(Loading, SQLiteRunsTheStatementsAndGivesBackTheListValues) {
  const TTable Expected = ListValues();
  ASSERT_EQ(Expected.size(), static_cast<size_t>(ProofRows));
  for (const char* NameQuotes : {"none", "double", "backticks", "brackets"})
    for (const int N : RowsPerInsertCases) {
      SCOPED_TRACE(std::string(NameQuotes) + ", rows per insert " + std::to_string(N));
      // Rows are read by rowid, which in a new table is the order of insertion, so the tables can
      // be compared row by row.
      const TTable Loaded = SQLite(":memory:", CreateTable() + ";\nBEGIN;\n" + Statements(NameQuotes, N) + "COMMIT;",
                                   "SELECT * FROM proof ORDER BY rowid");
      // EXPECT_TRUE instead of EXPECT_EQ keeps a failure from printing two tables of 10000 rows.
      EXPECT_TRUE(Loaded == Expected) << Loaded.size() << " rows loaded";
    }
}

TEST_F(Loading, SQLiteLoadsTheListValuesDirectly) {
  const TTable Expected = ListValues();
  const std::string Db = Path("direct.db");
  // The table does not exist yet: the load itself has to create it, and the checks below look at
  // the columns it chose.
  TCliResult R = RunWith(ColumnArgs(), {"--sqlite", Db, "--table", "direct"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  // The summary goes to standard error; standard output stays empty, as no rows are printed when
  // loading.
  EXPECT_EQ(R.Err, ProofWarnings + "Completed. 10000 rows loaded into \"direct\".\n");
  EXPECT_EQ(R.Out, "");
  EXPECT_TRUE(SQLite(Db, "", "SELECT * FROM direct ORDER BY rowid") == Expected);
  // Every column TEXT, named as in the header.
  TTable Columns = SQLite(Db, "", "SELECT name, type FROM pragma_table_info('direct')");
  ASSERT_EQ(Columns.size(), ProofColumns.size());
  EXPECT_EQ(Columns[1], (std::vector<std::string>{"quotes", "TEXT"}));

  // Two shards made by two threads each, loaded one after the other: the same table.
  for (const char* Shard : {"1/2", "2/2"}) {
    // Each shard brings half of the 10000 rows. Loading 1/2 before 2/2 matters: the comparison by
    // rowid holds only if the second half follows the first, and if the two threads do not mix up
    // the order of the rows.
    R = RunWith(ColumnArgs(), {"--sqlite", Db, "--table", "sharded", "--threads", "2", "--shard", Shard});
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Err, ProofWarnings + "Completed. 5000 rows loaded into \"sharded\".\n");
  }
  EXPECT_TRUE(SQLite(Db, "", "SELECT * FROM sharded ORDER BY rowid") == Expected);

  // An existing table takes more rows; hidden columns stay out.
  R = Run({"--sqlite", Db, "--table", "direct", "--rows", "3", "--column", "@x=[0-9]", "--column", "id=%%=@x%%"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  // count(*) covers the 10000 old rows and the 3 new ones, while count(quotes) skips nulls. The
  // new rows fill only id, so their quotes are null. Had the hidden column @x been part of the
  // insert, the load would have failed, since the table has no such column.
  EXPECT_EQ(SQLite(Db, "", "SELECT count(*), count(quotes) FROM direct"), (TTable{{"10003", "10000"}}));
}

TEST_F(Loading, SQLiteErrorsCarryTheEnginesReasonAndNothingIsReportedAsLoaded) {
  const std::string Db = Path("errors.db");
  // Column1 is the name a run without --column gives its first column, so narrow, which has only
  // a, makes such a load fail.
  SQLite(Db, "CREATE TABLE uniq (Column1 TEXT UNIQUE); CREATE TABLE narrow (a TEXT);", "SELECT 1");
  struct TCase {
    std::vector<std::string> Args;
    std::string Err;
  };
  const TCase Cases[] = {
      {{"--sqlite", Path("missing/x.db"), "--table", "t"},
       "Cannot open the SQLite database \"" + Path("missing/x.db") +
           "\". unable to open database file (No such file or directory)\n"},
      {{"--sqlite", Db, "--table", "narrow"}, "SQLite database \"" + Db + "\": table narrow has no column named Column1\n"},
      {{"--sqlite", Db}, "Please, enter SQL Table Name.\n"},
  };
  for (const TCase& C : Cases) {
    const TCliResult R = Run(C.Args);
    // Exit code 1 stands for a load that failed; options that contradict each other or cannot be
    // read end with 2, as checked at the end of this test.
    EXPECT_EQ(R.Exit, 1);
    EXPECT_EQ(R.Err, C.Err);
  }
  // A failed open must not create the missing directory either.
  EXPECT_FALSE(std::filesystem::exists(Path("missing")));

  // Two values for three rows: a row repeats a key. The load is one transaction: the rows before
  // it go with it.
  const TCliResult R = Run({"--sqlite", Db, "--table", "uniq", "--rows", "3", "--column", "Column1=[01]"});
  EXPECT_EQ(R.Exit, 1);
  // Skips the four characters of "Row " and reads the digits: "Row 3 could not be loaded" gives 3.
  const int Failed = std::atoi(R.Err.c_str() + R.Err.find("Row ") + 4);
  // The first row has nothing to repeat. The second or third must fail, depending on the values
  // drawn.
  ASSERT_GE(Failed, 2);
  EXPECT_EQ(R.Err, "Row " + std::to_string(Failed) + " could not be loaded: UNIQUE constraint failed: uniq.Column1\n" +
                       "Nothing was loaded: every table is as it was.\n");
  EXPECT_EQ(SQLite(Db, "", "SELECT count(*) FROM uniq"), (TTable{{"0"}}));

  for (const std::vector<std::string>& Bad : std::vector<std::vector<std::string>>{
           {"--sqlite", Db, "--postgres", "host=x"}, {"--sqlite", Db, "--mode", "list"}, {"--sql-rows-per-insert", "0"},
           {"--sql-rows-per-insert", "x"}}) {
    EXPECT_EQ(Run(Bad).Exit, 2) << Bad[0] << " " << Bad[2];
  }
}

// Ctrl+C and SIGTERM alike: the rows generated so far are committed, the database is left without
// a journal, and the count is what the database holds.
TEST_F(Loading, BreakKeepsTheCommittedRowsOfSQLiteAndCountsThem) {
  for (const int Signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(Signal);
    // A file for each signal, so that the second round does not count the rows of the first.
    const std::string Db = Path(Signal == SIGINT ? "break.db" : "term.db");
    // The load's rows are seen by no one before it commits: they are there once the pages that
    // hold them no longer fit SQLite's cache and go to the file.
    const TCliResult R = Interrupted({"--sqlite", Db, "--table", "t", "--rows", "2000000000"}, [&Db] {
      // The file may not exist yet when this is asked. The overload with an error code reports
      // that instead of throwing, and the answer is simply not yet.
      std::error_code Ec;
      const auto Size = std::filesystem::file_size(Db, Ec);
      return !Ec && Size > 0;
    }, Signal);
    // The shell's convention for a run ended by a signal: 130 for SIGINT (2) and 143 for SIGTERM
    // (15).
    EXPECT_EQ(R.Exit, 128 + Signal) << R.Err;
    // A journal left behind would mean an unfinished transaction, which SQLite rolls back at the
    // next open, and the rows would be gone.
    EXPECT_FALSE(std::filesystem::exists(Db + "-journal"));
    const TTable Count = SQLite(Db, "", "SELECT count(*) FROM t");
    ASSERT_EQ(Count.size(), 1u);
    EXPECT_EQ(R.Err, "Stopped: " + Count[0][0] + " rows loaded into \"t\".\n");
    // Zero would satisfy the message check above too, so this is what proves that the rows were
    // committed and not rolled back.
    EXPECT_GT(std::atoll(Count[0][0].c_str()), 0);
  }
}

TEST_F(Loading, BreakClosesTheOpenStatement) {
  for (const int Signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(Signal);
    bool Sent = false;
    // The row count is far more than can be written before the signal arrives, so the run cannot
    // end by itself first.
    const TCliResult R = Run({"--mode", "sql", "--table", "t", "--rows", "2000000000", "--sql-rows-per-insert", "1000"},
                             [&Sent, Signal](pid_t Pid, const std::string& Out) {
                               // By 300000 bytes many statements are out and the run is in full
                               // flow. The callback may be called again after that, and Sent makes
                               // sure that only one signal goes out.
                               if (!Sent && Out.size() > 300000) {
                                 kill(Pid, Signal);
                                 Sent = true;
                               }
                             });
    ASSERT_TRUE(Sent);
    EXPECT_EQ(R.Exit, 128 + Signal) << R.Err;
    ASSERT_GE(R.Out.size(), 3u);
    // The output must not break off within a row or statement: the INSERT in progress gets its
    // closing bracket and semicolon.
    EXPECT_EQ(R.Out.substr(R.Out.size() - 3), ");\n");
    // SQLite running the whole output proves that it is complete SQL. The query also works out the
    // number of statements from the rows: 2500 rows would make (2500 + 999) / 1000 = 3, the last
    // one not full.
    const TTable Count = SQLite(":memory:", "CREATE TABLE t (Column1 TEXT, Column2 TEXT); BEGIN;" + R.Out + "COMMIT;",
                                "SELECT count(*), (count(*) + 999) / 1000 FROM t");
    ASSERT_EQ(Count.size(), 1u);
    EXPECT_EQ(R.Err, "Stopped: " + Count[0][1] + " SQL statements generated.\n");
  }
}

TEST_F(Loading, JsonLinesReadByPythonGiveTheListValues) {
  if (std::system("python3 -c 'import json, csv' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 is not installed (scripts/setup installs it): JSON Lines are not checked by a parser";
  const std::string List = ListOutput();
  const TCliResult R = RunWith(ColumnArgs(), {"--mode", "json"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Err, ProofWarnings + "Completed. 10000 rows generated.\n");
  // Lone surrogates are escaped, not replaced.
  EXPECT_NE(R.Out.find("\\ud"), std::string::npos);
  // The controls column contains carriage returns, which JSON allows in a string only as an
  // escape. A raw one would also come from CRLF line ends, so this rules out both.
  EXPECT_EQ(R.Out.find('\r'), std::string::npos);
  // Binary mode keeps the line breaks as generated. The temporary stream is closed at the end of
  // the statement, so the file is complete before Python opens it.
  std::ofstream(Path("list.csv"), std::ios::binary) << List;
  std::ofstream(Path("rows.jsonl"), std::ios::binary) << R.Out;
  const TCliResult Check = RunProcess({"/usr/bin/env", "python3", QUARNEL_FIXTURES_DIR "/json/compare_json_lines.py",
                                       Path("list.csv"), Path("rows.jsonl")});
  EXPECT_EQ(Check.Exit, 0) << Check.Out << Check.Err;
  // The count guards against a comparison that succeeds on too few rows.
  EXPECT_EQ(Check.Out, "ok 10000\n");

  // To a file: the same bytes, whatever the file settings say.
  const TCliResult F = RunWith(ColumnArgs(), {"--mode", "json", "--output", Path("out.jsonl"), "--bom"});
  ASSERT_EQ(F.Exit, 0) << F.Err;
  EXPECT_EQ(F.Out, "");
  // Shows that --bom adds nothing in this mode: the file has to equal what went to standard
  // output, byte for byte.
  EXPECT_EQ(ReadWholeFile(Path("out.jsonl")), R.Out);
}


TEST_F(Loading, NullsAreNullInSQLiteJsonLinesAndTheLists) {
  // The ids of the rows whose opt is null, taken from the list with a null text that can be told
  // from an empty value. They are the expectation for every other output in this test.
  const std::string NullIds =
      ListNullIds(RunWith(NullArgs, {"--mode", "list", "--no-quote", "--no-header", "--null-text", "\\N"}));
  // Makes sure there are plenty of nulls to compare; with an empty list the checks below would
  // pass without showing anything.
  ASSERT_GT(std::count(NullIds.begin(), NullIds.end(), ','), 700);

  // The default null text is empty and never quoted, unlike an empty value.
  TCliResult R = RunWith(NullArgs, {"--mode", "list", "--quote", "\"", "--no-header"});
  // Looks for a quoted field, then nothing at all between two commas, then the quoted reference:
  // an empty value would show as a pair of quotes there.
  EXPECT_NE(R.Out.find("\",,\"<>\""), std::string::npos) << R.Out;

  const std::string Db = Path("nulls.db");
  R = RunWith(NullArgs, {"--sqlite", Db, "--table", "n"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(JoinIds(SQLite(Db, "", "SELECT id FROM n WHERE opt IS NULL ORDER BY rowid")), NullIds);
  // Nulls must not arrive as the word NULL or as empty text, and a reference to a null is a value,
  // not null itself.
  EXPECT_EQ(SQLite(Db, "", "SELECT count(*) FROM n WHERE opt = 'NULL' OR opt = '' OR ref IS NULL"), (TTable{{"0"}}));

  R = RunWith(NullArgs, {"--mode", "sql", "--table", "n"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(JoinIds(SQLite(":memory:", "CREATE TABLE n (id TEXT, opt TEXT, ref TEXT); BEGIN;" + R.Out + "COMMIT;",
                           "SELECT id FROM n WHERE opt IS NULL ORDER BY rowid")),
            NullIds);

  // Comes after the SQLite checks, so that those still run on a machine without Python.
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  R = RunWith(NullArgs, {"--mode", "json", "--output", Path("nulls.jsonl")});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  // The script joins the ids with commas and ends without a line break, so that its output can be
  // compared with NullIds directly.
  const TCliResult Json = RunProcess(
      {"/usr/bin/env", "python3", "-c",
       "import json, sys\nrows = [json.loads(l) for l in open(sys.argv[1])]\n"
       "print(','.join(r['id'] for r in rows if r['opt'] is None), end='')",
       Path("nulls.jsonl")});
  EXPECT_EQ(Json.Exit, 0) << Json.Err;
  EXPECT_EQ(Json.Out, NullIds);
}

// Runs the checks against a real server. Cluster is set in SetUp, before any test body or Query
// uses it.
class LoadingPostgres : public Loading {
 protected:
  TPostgresCluster* Cluster = nullptr;
  void SetUp() override { QUARNEL_USE_POSTGRES(Cluster); }

  // Each call has a connection of its own, so it sees only what others have committed. Several
  // statements in SQL run as one implicit transaction, and the rows returned are those of the last
  // one.
  TTable Query(const std::string& SQL) {
    PGconn* Conn = PQconnectdb(Cluster->ConnInfo().c_str());
    EXPECT_EQ(PQstatus(Conn), CONNECTION_OK) << PQerrorMessage(Conn);
    PQsetClientEncoding(Conn, "UTF8");
    PQsetNoticeProcessor(Conn, [](void*, const char*) {}, nullptr);
    PGresult* R = PQexec(Conn, SQL.c_str());
    // Commands that return no rows are welcome too: PQntuples is then 0 and the result an empty
    // table.
    EXPECT_TRUE(PQresultStatus(R) == PGRES_TUPLES_OK || PQresultStatus(R) == PGRES_COMMAND_OK) << PQresultErrorMessage(R);
    TTable Rows;
    for (int Row = 0; Row < PQntuples(R); ++Row) {
      Rows.emplace_back();
      for (int C = 0; C < PQnfields(R); ++C) Rows.back().emplace_back(PQgetvalue(R, Row, C), PQgetlength(R, Row, C));
    }
    PQclear(R);
    PQfinish(Conn);
    return Rows;
  }
};

TEST_F(LoadingPostgres, PostgreSQLRunsTheStatementsAndGivesBackTheListValues) {
  const TTable Expected = ListValues();
  ASSERT_EQ(Expected.size(), static_cast<size_t>(ProofRows));
  // Backticks and square brackets are no quotes to PostgreSQL.
  for (const char* NameQuotes : {"none", "double"})
    for (const int N : RowsPerInsertCases) {
      SCOPED_TRACE(std::string(NameQuotes) + ", rows per insert " + std::to_string(N));
      // Dropping the table first gives each round an empty one, since the database outlives the
      // round.
      Query("DROP TABLE IF EXISTS proof; " + CreateTable() + ";\n" + Statements(NameQuotes, N));
      // id is TEXT, and PostgreSQL promises no order without ORDER BY. The cast sorts by number,
      // so that 2 comes before 10 as in the list.
      const TTable Loaded = Query("SELECT * FROM proof ORDER BY id::int");
      EXPECT_TRUE(Loaded == Expected) << Loaded.size() << " rows loaded";
    }
}

TEST_F(LoadingPostgres, PostgreSQLLoadsTheListValuesDirectly) {
  const TTable Expected = ListValues();
  TCliResult R = RunWith(ColumnArgs(), {"--postgres", Cluster->ConnInfo(), "--table", "direct"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Err, ProofWarnings + "Completed. 10000 rows loaded into \"direct\".\n");
  EXPECT_TRUE(Query("SELECT * FROM direct ORDER BY id::int") == Expected);
  // Even the column of date-times is created as text; a timestamp type could give the value back
  // in another form.
  EXPECT_EQ(Query("SELECT data_type FROM information_schema.columns WHERE table_name = 'direct' AND column_name = "
                  "'stamp'"),
            (TTable{{"text"}}));
}

TEST_F(LoadingPostgres, NullsAreNullThroughCopyAndTheStatements) {
  const std::string NullIds =
      ListNullIds(RunWith(NullArgs, {"--mode", "list", "--no-quote", "--no-header", "--null-text", "\\N"}));
  TCliResult R = RunWith(NullArgs, {"--postgres", Cluster->ConnInfo(), "--table", "n"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(JoinIds(Query("SELECT id FROM n WHERE opt IS NULL ORDER BY id::int")), NullIds);
  EXPECT_EQ(Query("SELECT count(*) FROM n WHERE opt = 'NULL' OR opt = '' OR ref IS NULL"), (TTable{{"0"}}));
  R = RunWith(NullArgs, {"--mode", "sql", "--table", "s"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  // Sql mode only prints the INSERTs, so the table is created here, in the same call. It is not n,
  // which the direct load has already filled.
  Query("CREATE TABLE s (id text, opt text, ref text);\n" + R.Out);
  EXPECT_EQ(JoinIds(Query("SELECT id FROM s WHERE opt IS NULL ORDER BY id::int")), NullIds);
}

TEST_F(LoadingPostgres, ErrorsCarryTheServersReasonAndNoPassword) {
  // Column1 needs its quotes: PostgreSQL would fold the bare name to column1, and the load would
  // then fail for a missing column instead of a duplicate key.
  Query("CREATE TABLE narrow (a text); CREATE TABLE uniq (\"Column1\" text PRIMARY KEY)");
  // A directory as host makes libpq connect through the Unix socket in it.
  const std::string Socket = "host=" + Cluster->Dir().string() + " port=" + std::to_string(TPostgresCluster::Port);
  struct TCase {
    std::string ConnInfo;
    std::string Table;
    std::string Err;
  };
  // In turn: a wrong password, a port where no server is expected, a table without the column, and
  // a connection string that cannot be parsed. Three of them carry a password that must not show
  // up in the message.
  const TCase Cases[] = {
      {Socket + " user=quarnel password=wrong-secret dbname=postgres", "t",
       "Cannot connect to PostgreSQL: connection to server on socket"},
      {"host=127.0.0.1 port=1 connect_timeout=5 password=wrong-secret", "t", "Cannot connect to PostgreSQL: "},
      {Cluster->ConnInfo(), "narrow", "PostgreSQL: column \"Column1\" of relation \"narrow\" does not exist\n"},
      {"password=wrong-secret nonsense", "t", "The PostgreSQL connection string cannot be read"},
  };
  for (const TCase& C : Cases) {
    const TCliResult R = Run({"--postgres", C.ConnInfo, "--table", C.Table});
    EXPECT_EQ(R.Exit, 1) << R.Err;
    // rfind from position 0 tests for a prefix. Only the start is fixed, because the reason that
    // follows contains paths and words of the server or of libpq.
    EXPECT_EQ(R.Err.rfind(C.Err, 0), 0u) << R.Err;
    EXPECT_EQ(R.Err.find("wrong-secret"), std::string::npos) << R.Err;
    EXPECT_EQ(R.Err.find(TPostgresCluster::Password), std::string::npos) << R.Err;
    EXPECT_EQ(R.Err.find("rows were written"), std::string::npos) << R.Err;
  }

  // Three rows with only two possible values have to repeat a key, whatever is drawn.
  const TCliResult R = Run({"--postgres", Cluster->ConnInfo(), "--table", "uniq", "--rows", "3", "--column", "Column1=[01]"});
  EXPECT_EQ(R.Exit, 1);
  // Searched for within the text, since the row number before it depends on the values.
  EXPECT_NE(R.Err.find(" could not be loaded: duplicate key value violates unique constraint \"uniq_pkey\""),
            std::string::npos)
      << R.Err;
  // The load is rolled back whole.
  EXPECT_NE(R.Err.find("\nNothing was loaded: every table is as it was.\n"), std::string::npos) << R.Err;
  EXPECT_EQ(Query("SELECT count(*) FROM uniq"), (TTable{{"0"}}));
}

TEST_F(LoadingPostgres, BreakKeepsTheCommittedRowsAndCountsThem) {
  const std::string ConnInfo = Cluster->ConnInfo();
  // The load's rows are seen by no one before it commits: the server's progress of the COPY says
  // when there are some.
  const TCliResult R = Interrupted({"--postgres", ConnInfo, "--table", "broken", "--rows", "2000000000"}, [&ConnInfo] {
    // Asks over a connection of its own, as the one that loads is busy. If connecting or the query
    // fails, the status is not PGRES_TUPLES_OK and the answer is no.
    PGconn* Conn = PQconnectdb(ConnInfo.c_str());
    PGresult* Res = PQexec(Conn, "SELECT 1 FROM pg_stat_progress_copy WHERE tuples_processed > 0");
    const bool Some = PQresultStatus(Res) == PGRES_TUPLES_OK && PQntuples(Res) == 1;
    PQclear(Res);
    PQfinish(Conn);
    return Some;
  });
  // 128 + 2, the code for SIGINT.
  EXPECT_EQ(R.Exit, 130) << R.Err;
  const TTable Count = Query("SELECT count(*) FROM broken");
  ASSERT_EQ(Count.size(), 1u);
  EXPECT_EQ(R.Err, "Stopped: " + Count[0][0] + " rows loaded into \"broken\".\n");
  // The message alone would also match a load that kept nothing; this demands that rows were
  // really committed.
  EXPECT_GT(std::atoll(Count[0][0].c_str()), 0);
}

}  // namespace
