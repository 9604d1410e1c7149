// The SQL page's statements, run by the real engines, give back exactly the values of the list
// page: SQLite in process, PostgreSQL in a throwaway cluster.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/PostgresCluster.h"

using namespace quarnel::testing;

namespace {

using TTable = std::vector<std::vector<std::string>>;

// The count is built into the checks: list mode has to yield 10001 records, header included, and
// sql mode with one row per INSERT has to report 10000 statements.
constexpr int ProofRows = 10000;
// Every run gets this same seed. The list run and the sql runs are separate processes, and their
// values can be compared only because both generate the same ones.
constexpr char ProofSeed[] = "20240229";

// A value of every kind the generator makes: quotes of every kind, backslashes, line breaks and
// tabs, any printable character, non-ASCII in and beyond the BMP, lone surrogates (a class range
// across them), dates and date-times, empty values, percent signs that are no tag, a reference.
const std::vector<std::string> ProofColumns = {
    "id=%%ROW%%",
    "quotes=(O'Neil|\"q\"|`b`|\\[s]|'';|\\\\|\\\\'|x''y|\\\\\\\\n)",
    "printable=(.){0,12}",
    "controls=(\\t|\\n|\\r\\n|\\r|x\\ty)",
    "unicode=[\xC3\xA9\xE6\xBC\xA2\xE2\x82\xAC\xC3\x9F\xD0\x96]{1,3}(\xF0\x9F\x98\x80)?",
    "odd=[\xED\x9F\xBE-\xEE\x80\x81]{0,2}",
    "dates=%%DATE:2000-01-01,2030-12-31%%",
    "stamp=%%FORMATDT:yyyy-mm-dd hh:nn:ss,2000-01-01 00:00:00,2030-12-31 23:59:59%%",
    "empty=",
    "maybe=(a|)",
    "percent=(100%|%%|50%%x|%%ROW)",
    "ref=%%=quotes%%",
};

// Every field in double quotes, a double quote inside doubled, LF after each row.
TTable ParseQuotedCsv(const std::string& Text) {
  TTable Rows;
  size_t I = 0;
  while (I < Text.size()) {
    Rows.emplace_back();
    for (;;) {
      EXPECT_EQ(Text[I], '"') << "at byte " << I;
      std::string Field;
      for (++I; I < Text.size(); ++I) {
        // Commas and line breaks inside the quotes end up here as data, which the controls column
        // depends on.
        if (Text[I] != '"') {
          Field.push_back(Text[I]);
        } else if (I + 1 < Text.size() && Text[I + 1] == '"') {
          // The first quote of a doubled pair is kept and the second skipped, so the field goes
          // on.
          Field.push_back('"');
          ++I;
        } else {
          break;
        }
      }
      Rows.back().push_back(Field);
      I += 1;  // the closing quote
      // Only LF or the end of the text ends a row. A last row without LF is still returned.
      if (I >= Text.size() || Text[I] == '\n') break;
      ++I;  // the comma
    }
    ++I;
  }
  return Rows;
}

// Holds what the tests of both engines share. The values of list mode are the expectation; the
// output of sql mode is run against a table from CreateTable, read back and compared whole, cell
// by cell and in row order.
class EngineProof : public TCliTest {
 protected:
  // Both modes start from these options, so that they differ only in the output format. The order
  // of ProofColumns is the column order in the list, the statements and the table.
  std::vector<std::string> ColumnArgs() const {
    std::vector<std::string> Args{"--rows", std::to_string(ProofRows), "--seed", ProofSeed, "--predefined",
                                  "--delimiter", ",", "--line-endings", "unix"};
    for (const std::string& C : ProofColumns) Args.insert(Args.end(), {"--column", C});
    return Args;
  }

  // The rows of list mode, header left out.
  TTable ListValues() {
    std::vector<std::string> Args = ColumnArgs();
    // ParseQuotedCsv accepts only quoted fields, hence the explicit quote character.
    Args.insert(Args.end(), {"--mode", "list", "--quote", "\"", "--header"});
    const TCliResult R = Run(Args);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    TTable Rows = ParseQuotedCsv(R.Out);
    EXPECT_EQ(Rows.size(), ProofRows + 1u);
    // Erasing from an empty vector is undefined, and a failed run may leave no rows at all.
    if (!Rows.empty()) Rows.erase(Rows.begin());
    return Rows;
  }

  std::string Statements(const std::string& NameQuotes, int RowsPerInsert) {
    std::vector<std::string> Args = ColumnArgs();
    Args.insert(Args.end(), {"--mode", "sql", "--table", "proof", "--name-quotes", NameQuotes});
    // For 1 the option is left out, so that case checks the default.
    if (RowsPerInsert != 1) Args.insert(Args.end(), {"--sql-rows-per-insert", std::to_string(RowsPerInsert)});
    const TCliResult R = Run(Args);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // Rounds up, because a last INSERT with fewer rows still counts as a statement.
    const int Statements = (ProofRows + RowsPerInsert - 1) / RowsPerInsert;
    EXPECT_EQ(R.Err, std::to_string(Statements) + " SQL statements generated.\n");
    return R.Out;
  }

  // The name is the text before the first equals sign: "ref=%%=quotes%%" gives ref. The names are
  // lower-case, so unquoted names in the statements also match in PostgreSQL, which folds them to
  // lower case.
  static std::string CreateTable() {
    std::string SQL = "CREATE TABLE proof (";
    for (size_t I = 0; I < ProofColumns.size(); ++I)
      SQL += (I ? ", \"" : "\"") + ProofColumns[I].substr(0, ProofColumns[I].find('=')) + "\" TEXT";
    return SQL + ")";
  }
};

const int RowsPerInsertCases[] = {1};

TEST_F(EngineProof, SQLiteLoadsTheStatementsAndGivesBackTheListValues) {
  const TTable Expected = ListValues();
  ASSERT_EQ(Expected.size(), static_cast<size_t>(ProofRows));
  for (const char* NameQuotes : {"none", "double", "backticks", "brackets"})
    for (const int N : RowsPerInsertCases) {
      SCOPED_TRACE(std::string(NameQuotes) + ", rows per insert " + std::to_string(N));
      // One transaction around all the inserts spares SQLite a commit for each of them.
      const std::string Script = "BEGIN;\n" + Statements(NameQuotes, N) + "COMMIT;\n";
      sqlite3* Db = nullptr;
      ASSERT_EQ(sqlite3_open(":memory:", &Db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(Db, CreateTable().c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      char* Error = nullptr;
      EXPECT_EQ(sqlite3_exec(Db, Script.c_str(), nullptr, nullptr, &Error), SQLITE_OK) << (Error ? Error : "");
      sqlite3_free(Error);
      TTable Loaded;
      sqlite3_stmt* S = nullptr;
      // In a fresh table rowid follows the order of insertion, so the rows line up with those of
      // the list.
      ASSERT_EQ(sqlite3_prepare_v2(Db, "SELECT * FROM proof ORDER BY rowid", -1, &S, nullptr), SQLITE_OK);
      while (sqlite3_step(S) == SQLITE_ROW) {
        Loaded.emplace_back();
        for (int C = 0; C < sqlite3_column_count(S); ++C)
          Loaded.back().emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(S, C)), sqlite3_column_bytes(S, C));
      }
      // The statement has to be finalized first: sqlite3_close refuses to close a connection that
      // still has one.
      sqlite3_finalize(S);
      sqlite3_close(Db);
      EXPECT_TRUE(Loaded == Expected) << Loaded.size() << " rows loaded";
    }
}

class EnginePostgresProof : public EngineProof {
 protected:
  TPostgresCluster* Cluster = nullptr;
  void SetUp() override { QUARNEL_USE_POSTGRES(Cluster); }
};

TEST_F(EnginePostgresProof, PostgreSQLLoadsTheStatementsAndGivesBackTheListValues) {
  const TTable Expected = ListValues();
  ASSERT_EQ(Expected.size(), static_cast<size_t>(ProofRows));
  PGconn* Conn = PQconnectdb(Cluster->ConnInfo().c_str());
  ASSERT_EQ(PQstatus(Conn), CONNECTION_OK) << PQerrorMessage(Conn);
  PQsetClientEncoding(Conn, "UTF8");
  // Drops the server's notices, such as the one DROP TABLE IF EXISTS gives when there is no table
  // yet.
  PQsetNoticeProcessor(Conn, [](void*, const char*) {}, nullptr);
  // Backticks and square brackets are no quotes to PostgreSQL.
  for (const char* NameQuotes : {"none", "double"})
    for (const int N : RowsPerInsertCases) {
      SCOPED_TRACE(std::string(NameQuotes) + ", rows per insert " + std::to_string(N));
      // PQexec runs the whole string as one implicit transaction, so an error in any INSERT undoes
      // the rest too. The result is that of the last command.
      const std::string Script = "DROP TABLE IF EXISTS proof; " + CreateTable() + ";\n" + Statements(NameQuotes, N);
      PGresult* R = PQexec(Conn, Script.c_str());
      EXPECT_EQ(PQresultStatus(R), PGRES_COMMAND_OK) << PQresultErrorMessage(R);
      PQclear(R);
      // A table has no order of its own in PostgreSQL, and id is TEXT: without the cast "10" would
      // sort before "2".
      R = PQexec(Conn, "SELECT * FROM proof ORDER BY id::int");
      ASSERT_EQ(PQresultStatus(R), PGRES_TUPLES_OK) << PQresultErrorMessage(R);
      TTable Loaded;
      for (int Row = 0; Row < PQntuples(R); ++Row) {
        Loaded.emplace_back();
        for (int C = 0; C < PQnfields(R); ++C) Loaded.back().emplace_back(PQgetvalue(R, Row, C), PQgetlength(R, Row, C));
      }
      PQclear(R);
      EXPECT_TRUE(Loaded == Expected) << Loaded.size() << " rows loaded";
    }
  PQfinish(Conn);
}

}  // namespace
