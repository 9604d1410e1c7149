// Databases whose drafts could not be filled: each drafted, its draft read back and filled with
// every constraint enforced, in SQLite and PostgreSQL where the database is written for both.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/CliRun.h"
#include "support/PostgresCluster.h"
#include "support/PostgresQuery.h"
#include "support/SqliteQuery.h"

using namespace quarnel::testing;

namespace {

// One case for both tests below: the tables to create, text its draft must or must not hold, and
// the row counts after the fill. The cases are filled in by position, so a new field belongs at
// the end with a default, or every initializer in Faults shifts.
struct TFault {
  // Shown in failure messages and, through FaultName, part of the SQLite test's name, so two
  // SQLite cases must not come down to the same letters and digits.
  const char* What;
  // Matched by substring, which is why "sqlite postgres" passes both filters. A case with neither
  // word is run by neither test.
  const char* Engines;  // "sqlite", "postgres" or both
  const char* Tables;
  // Found as substrings in any order. A closing \n pins the end of a line, while an entry such as
  // "Column=d=%%DATE:2030-01-02," fixes only its beginning and leaves the rest of the line free.
  std::vector<const char*> Lines;                  // in the draft
  // Exact counts, and a table left out here is not counted. Where a constraint allows fewer values
  // than the drafted rows, the count is that limit: codes accepts only x, y and z, so 3. The 1471
  // of lines comes from 1 to 5 rows for each of 500 orders, anywhere from 500 to 2500, and holds
  // only for the seed that DraftAndFill passes.
  std::vector<std::pair<const char*, int>> Rows;  // each table's after the fill
  std::vector<const char*> Said = {};              // on the terminal, before any row
  std::vector<const char*> Absent = {};            // not in the draft
  // Replaces Tables as a whole when not null. The NOT NULL cycle needs it: SQLite has no ALTER
  // TABLE that adds a foreign key but lets a table refer to one not yet created, while PostgreSQL
  // wants the parent to exist first.
  const char* SQLiteTables = nullptr;              // SQLite's own, where they differ
  std::vector<const char*> SQLiteLines = {};       // in SQLite's draft (it keeps a CHECK as written)
};

// GoogleTest finds this through the argument's type, so it has to stay in TFault's namespace.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const TFault& F, std::ostream* Os) { *Os << F.What; }

// The draft sets 1000 rows a table.
const TFault Faults[] = {
    {"a CHECK over several lines",
     "sqlite postgres",
     "CREATE TABLE film (id INTEGER PRIMARY KEY, days INTEGER NOT NULL, rate NUMERIC(4, 2) NOT NULL, title VARCHAR(40),\n"
     "  CONSTRAINT terms CHECK (\n    days BETWEEN 1 AND 14\n    AND rate >= 0.99\n  ),\n"
     "  CONSTRAINT titled CHECK (\n    length(title) > 0\n    OR title IS NULL\n  ));",
     {"Column=days=%%INT:1,14%%\n"},
     {{"film", 1000}},
     {"--draft-schema: Table \"film\": CHECK ("},
     {},
     nullptr,
     {"# CHECK (\n#     length(title) > 0\n#     OR title IS NULL\n#   ) is not read"}},
    {"a full-text table and the tables that keep its data",
     "sqlite",
     "CREATE TABLE note (id INTEGER PRIMARY KEY, body TEXT NOT NULL);\n"
     "CREATE VIRTUAL TABLE note_text USING fts5(body);",
     {"[note]\n"},
     {{"note", 1000}, {"note_text", 0}},
     {},
     {"[note_text", "[note_text_"}},
    {"CHECKs on keys",
     "sqlite postgres",
     "CREATE TABLE codes (code TEXT PRIMARY KEY CHECK (code IN ('x', 'y', 'z')));\n"
     "CREATE TABLE tens (id INTEGER PRIMARY KEY, n INTEGER UNIQUE CHECK (n IN (10, 20, 30)));\n"
     "CREATE TABLE orders (id INTEGER PRIMARY KEY CHECK (id BETWEEN 1 AND 500));\n"
     "CREATE TABLE lines (order_id INTEGER NOT NULL REFERENCES orders (id),\n"
     "  line_no INTEGER NOT NULL CHECK (line_no BETWEEN 1 AND 99), PRIMARY KEY (order_id, line_no));\n"
     "CREATE TABLE later (d DATE NOT NULL CHECK (d > '2030-01-01'));\n"
     "CREATE TABLE tiny (q REAL NOT NULL CHECK (q BETWEEN 0.001 AND 0.002));",
     {"Column=code=%%UNIQUE%%(x|y|z)\n", "Column=n=%%UNIQUE%%(10|20|30)\n", "# 500 rows: id has no more values",
      "Rows=1-5 per orders\n", "Column=line_no=%%CHILDROW%%\n", "Column=d=%%DATE:2030-01-02,", "Column=q=%%DECIMAL:0.0011,0.0019,4%%\n"},
     {{"codes", 3}, {"tens", 3}, {"orders", 500}, {"lines", 1471}, {"later", 1000}, {"tiny", 1000}}},
    {"a unique index over a moment and two references",
     "sqlite postgres",
     "CREATE TABLE inventory (id INTEGER PRIMARY KEY);\nCREATE TABLE customer (id INTEGER PRIMARY KEY);\n"
     "CREATE TABLE rental (id INTEGER PRIMARY KEY, rented TIMESTAMP NOT NULL,\n"
     "  inventory_id INTEGER NOT NULL REFERENCES inventory (id), customer_id INTEGER NOT NULL REFERENCES customer (id));\n"
     "CREATE UNIQUE INDEX rental_once ON rental (rented, inventory_id, customer_id);",
     {"Column=rented=%%UNIQUE%%202[0-5]-"},
     {{"rental", 1000}}},
    {"names that fit their table",
     "sqlite postgres",
     "CREATE TABLE category (id INTEGER PRIMARY KEY, name VARCHAR(25) NOT NULL);\n"
     "CREATE TABLE language (id INTEGER PRIMARY KEY, name CHAR(20) NOT NULL);\n"
     "CREATE TABLE customer (id INTEGER PRIMARY KEY, name VARCHAR(60) NOT NULL);",
     {"Column=name=(Action|", "Column=name=(English|", "Column=name=%FIRST% %LAST%\n"},
     {{"category", 1000}, {"language", 1000}, {"customer", 1000}}},
    {"a NOT NULL reference to its own table",
     "sqlite postgres",
     "CREATE TABLE emp (id INTEGER PRIMARY KEY, boss INTEGER NOT NULL REFERENCES emp (id));",
     {"Column=boss=%%REF:emp.id%%\n"},
     {{"emp", 1000}}},
    {"a foreign key of two columns, one of them a reference in its parent",
     "sqlite postgres",
     "CREATE TABLE grp (id INTEGER PRIMARY KEY);\n"
     "CREATE TABLE slot (grp_id INTEGER NOT NULL REFERENCES grp (id), n INTEGER NOT NULL, PRIMARY KEY (grp_id, n));\n"
     "CREATE TABLE booking (id INTEGER PRIMARY KEY, grp_id INTEGER NOT NULL, n INTEGER NOT NULL,\n"
     "  FOREIGN KEY (grp_id, n) REFERENCES slot (grp_id, n));",
     {"Column=grp_id=%%REF:slot.grp_id%%\n", "Column=n=%%REF:slot.n,with=grp_id%%\n"},
     {{"slot", 1000}, {"booking", 1000}}},
    {"a NOT NULL cycle",
     "sqlite postgres",
     "CREATE TABLE store (id INTEGER PRIMARY KEY, manager_id INTEGER NOT NULL UNIQUE);\n"
     "CREATE TABLE staff (id INTEGER PRIMARY KEY, store_id INTEGER NOT NULL REFERENCES store (id));\n"
     "ALTER TABLE store ADD FOREIGN KEY (manager_id) REFERENCES staff (id);",
     {"Deferred="},
     {{"store", 1000}, {"staff", 1000}},
     {},
     {},
     "CREATE TABLE store (id INTEGER PRIMARY KEY, manager_id INTEGER NOT NULL UNIQUE REFERENCES staff (id));\n"
     "CREATE TABLE staff (id INTEGER PRIMARY KEY, store_id INTEGER NOT NULL REFERENCES store (id));"},
    {"a table partitioned by a moment of its key, its foreign keys on the partitions",
     "postgres",
     "CREATE TABLE customer (id integer PRIMARY KEY);\n"
     "CREATE TABLE payment (id serial, customer_id integer NOT NULL, paid timestamptz NOT NULL, PRIMARY KEY (paid, id))\n"
     "  PARTITION BY RANGE (paid);\n"
     "CREATE TABLE payment_q1 PARTITION OF payment FOR VALUES FROM ('2022-01-01 00:00+00') TO ('2022-04-01 00:00+00');\n"
     "CREATE TABLE payment_q2 PARTITION OF payment FOR VALUES FROM ('2022-04-01 00:00+00') TO ('2022-07-01 00:00+00');\n"
     "ALTER TABLE payment_q1 ADD FOREIGN KEY (customer_id) REFERENCES customer (id);\n"
     "ALTER TABLE payment_q2 ADD FOREIGN KEY (customer_id) REFERENCES customer (id);\n"
     "CREATE TABLE sale (region text NOT NULL, amount numeric(6, 2)) PARTITION BY LIST (region);\n"
     "CREATE TABLE sale_north PARTITION OF sale FOR VALUES IN ('north', 'east');\n"
     "CREATE TABLE sale_south PARTITION OF sale FOR VALUES IN ('south');\n"
     "CREATE TABLE spread (id integer PRIMARY KEY) PARTITION BY HASH (id);\n"
     "CREATE TABLE spread_0 PARTITION OF spread FOR VALUES WITH (MODULUS 2, REMAINDER 0);\n"
     "CREATE TABLE spread_1 PARTITION OF spread FOR VALUES WITH (MODULUS 2, REMAINDER 1);",
     {"Column=customer_id=%%REF:customer.id%%\n", "Column=id=%%ROW%%\n", "Column=region=(north|east|south)\n"},
     {{"payment", 1000}, {"sale", 1000}, {"spread", 1000}}},
    {"PostgreSQL's own types: enums, domains within domains, arrays, ranges and the like",
     "postgres",
     "CREATE TYPE mood AS ENUM ('sad', 'ok', 'it''s \"fine\"', 'back\\slash', 'a)b');\n"
     "CREATE DOMAIN year AS integer CHECK (VALUE >= 1901 AND VALUE <= 2155);\n"
     "CREATE DOMAIN positive AS numeric(7, 2) CHECK (VALUE > 0);\n"
     "CREATE DOMAIN small_positive AS positive CHECK (VALUE < 100) NOT NULL;\n"
     "CREATE TABLE every_type (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, m mood NOT NULL, y year NOT NULL,\n"
     "  sp small_positive, tags text[] NOT NULL, moods mood[] NOT NULL, nums integer[] NOT NULL, days date[] NOT NULL,\n"
     "  stamps timestamptz[] NOT NULL, docs jsonb[] NOT NULL, blobs bytea[] NOT NULL, spans int4range[] NOT NULL,\n"
     "  doc json NOT NULL, docb jsonb NOT NULL, u uuid NOT NULL, ip inet NOT NULL, net cidr NOT NULL, mac macaddr NOT NULL,\n"
     "  mac8 macaddr8 NOT NULL, span interval NOT NULL, price money NOT NULL, blob bytea NOT NULL, flags bit(8) NOT NULL,\n"
     "  vflags bit varying(16) NOT NULL, words tsvector NOT NULL, x xml NOT NULL, n numeric NOT NULL, t timetz NOT NULL,\n"
     "  ts timestamptz NOT NULL, ts0 timestamp(0) NOT NULL, r int4range NOT NULL, dr daterange NOT NULL,\n"
     "  tr tstzrange NOT NULL, nr numrange NOT NULL, c \"char\" NOT NULL, nm name NOT NULL, f4 real NOT NULL,\n"
     "  f8 double precision NOT NULL, b boolean NOT NULL, i8 bigint NOT NULL, i2 smallint NOT NULL, v varchar(3) NOT NULL,\n"
     "  twice numeric GENERATED ALWAYS AS (sp * 2) STORED);\n"
     "CREATE TABLE keyed (ts timestamp PRIMARY KEY, d date UNIQUE NOT NULL, n numeric(6, 2) UNIQUE NOT NULL,\n"
     "  u uuid UNIQUE NOT NULL, t text UNIQUE NOT NULL, tz timestamptz UNIQUE NOT NULL, tm time UNIQUE NOT NULL,\n"
     "  ip inet UNIQUE NOT NULL, small numeric(3, 2) UNIQUE NOT NULL, arr integer[] UNIQUE NOT NULL,\n"
     "  bits bit(12) UNIQUE NOT NULL, blob bytea UNIQUE NOT NULL);\n"
     "CREATE TABLE keyed_enum (m mood PRIMARY KEY);\nCREATE TABLE keyed_bool (b boolean PRIMARY KEY);",
     {"Column=y=%%INT:1901,2155%%\n", "Column=sp=%%DECIMAL:0.01,99.99,2%%\n", "# id is numbered by the database\n"},
     {{"every_type", 1000}, {"keyed", 1000}, {"keyed_enum", 5}, {"keyed_bool", 2}}},
};

// Drafts from Source, checks the lines the draft holds and fills Target with it.
void DraftAndFill(const TFault& F, const std::string& File, const std::string& Source, const std::vector<std::string>& Target,
                  const std::function<TCliResult(const std::vector<std::string>&)>& Run) {
  // The draft is taken from standard output and its messages from standard error. If drafting
  // fails, the assertion leaves only this helper; the calling test goes on to its row counts.
  const TCliResult D = Run({"--draft-schema", Source});
  ASSERT_EQ(D.Exit, 0) << D.Err;
  // A copy, because the SQLite lines are added to it and the case itself is const and shared with
  // the PostgreSQL test.
  std::vector<const char*> Lines = F.Lines;
  // rfind with position 0 can match only at the start, so this asks whether Source begins with
  // "sqlite:".
  if (Source.rfind("sqlite:", 0) == 0) Lines.insert(Lines.end(), F.SQLiteLines.begin(), F.SQLiteLines.end());
  // Expectations rather than assertions: one run reports each missing or unwanted line, and the
  // fill is still tried.
  for (const char* Line : Lines) EXPECT_NE(D.Out.find(Line), std::string::npos) << Line << " in\n" << D.Out;
  for (const char* Line : F.Absent) EXPECT_EQ(D.Out.find(Line), std::string::npos) << Line << " in\n" << D.Out;
  for (const char* Line : F.Said) EXPECT_NE(D.Err.find(Line), std::string::npos) << Line << " in\n" << D.Err;
  // The stream is a temporary, closed and flushed at the end of this statement. A named stream
  // would still be open when the next run reads the file.
  std::ofstream(File) << D.Out;
  // The fixed seed makes the fill repeatable, which the exact counts in Rows depend on.
  std::vector<std::string> Args = {"--schema", File, "--seed", "3", "--no-progress"};
  Args.insert(Args.end(), Target.begin(), Target.end());
  const TCliResult R = Run(Args);
  EXPECT_EQ(R.Exit, 0) << F.What << ": " << R.Err << "\n" << D.Out;
}

// TCliTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DraftFaults : public TCliTest, public ::testing::WithParamInterface<TFault> {};

TEST_P(DraftFaults, SQLiteIsFilledByItsDraft) {
  const TFault& F = GetParam();
  const std::string Db = Path("fault.db");
  sqlite3* Conn = nullptr;
  // Creates the file, as no database exists at this path yet.
  ASSERT_EQ(sqlite3_open(Db.c_str(), &Conn), SQLITE_OK);
  char* Error = nullptr;
  // Runs the statements one after another and stops at the first that fails, so a half-made schema
  // never reaches the draft. Error is streamed only when the assertion fails; on success it stays
  // null.
  ASSERT_EQ(sqlite3_exec(Conn, F.SQLiteTables ? F.SQLiteTables : F.Tables, nullptr, nullptr, &Error), SQLITE_OK) << Error;
  sqlite3_close(Conn);
  // The same file is drafted from and then filled. The lambda lends the fixture's Run to a helper
  // that is not a member.
  DraftAndFill(F, Path("draft.schema"), "sqlite:" + Db, {"--sqlite", Db},
               [&](const std::vector<std::string>& A) { return Run(A); });
  ASSERT_EQ(sqlite3_open(Db.c_str(), &Conn), SQLITE_OK);
  // Table names go into the query unquoted, so a case must use names that need no quotes.
  for (const auto& [Table, Rows] : F.Rows)
    EXPECT_EQ(SqliteValue(Conn, std::string("SELECT count(*) FROM ") + Table), Rows) << Table;
  EXPECT_EQ(SqliteValue(Conn, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
  sqlite3_close(Conn);
}

// One cluster for every case: starting one takes longer than the cases.
class DraftFaultsPostgres : public TCliTest {
 protected:
  TPostgresCluster* Cluster = nullptr;
  void SetUp() override { QUARNEL_USE_POSTGRES(Cluster); }
  // Returns the value as text, so counts are compared as strings. Statements run only for their
  // effect ignore it.
  std::string Exec(const std::string& Db, const std::string& SQL) {
    return PostgresValue(*Cluster, Db, SQL);
  }
};

// A single test loops over the cases, so the trace below is what names the failing one.
TEST_F(DraftFaultsPostgres, PostgreSQLIsFilledByEachDraft) {
  for (const TFault& F : Faults) {
    if (std::string(F.Engines).find("postgres") == std::string::npos) continue;
    SCOPED_TRACE(F.What);
    // Each case starts from an empty database. The drop goes through "postgres" because PostgreSQL
    // will not drop the database a session is connected to, and drop and create are separate calls
    // because neither may run inside a transaction, which several statements in one query string
    // would form.
    Exec("postgres", "DROP DATABASE IF EXISTS fault");
    Exec("postgres", "CREATE DATABASE fault");
    Exec("fault", F.Tables);
    // The draft file has the same name for each case; opening it for writing empties it first, so
    // nothing of the previous draft remains.
    DraftAndFill(F, Path("draft.schema"), "postgres:" + Cluster->ConnInfo("fault"), {"--postgres", Cluster->ConnInfo("fault")},
                 [&](const std::vector<std::string>& A) { return Run(A); });
    for (const auto& [Table, Rows] : F.Rows)
      EXPECT_EQ(Exec("fault", std::string("SELECT count(*) FROM ") + Table), std::to_string(Rows)) << Table;
  }
}

// GoogleTest wants names of letters, digits and underscores. Each run of other characters becomes
// one underscore, with none at either end: "two columns, one of them" gives
// "two_columns_one_of_them", the comma and space together making one.
std::string FaultName(const ::testing::TestParamInfo<TFault>& Info) {
  std::string N;
  for (const char C : std::string(Info.param.What)) {
    // The cast matters because isalnum is undefined for a negative char.
    if (std::isalnum(static_cast<unsigned char>(C))) N += C;
    else if (!N.empty() && N.back() != '_') N += '_';
  }
  while (!N.empty() && N.back() == '_') N.pop_back();
  return N;
}

// The faults written for SQLite.
std::vector<TFault> ForSQLite() {
  // Filtering here, not inside the test, keeps the PostgreSQL-only cases from showing up as SQLite
  // tests.
  std::vector<TFault> R;
  for (const TFault& F : Faults)
    if (std::string(F.Engines).find("sqlite") != std::string::npos) R.push_back(F);
  return R;
}

// Gives each case its own test, such as
// Draft/DraftFaults.SQLiteIsFilledByItsDraft/a_NOT_NULL_cycle, which can be run alone with a
// filter.
INSTANTIATE_TEST_SUITE_P(Draft, DraftFaults, ::testing::ValuesIn(ForSQLite()), FaultName);

}  // namespace
