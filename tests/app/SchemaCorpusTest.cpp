// The corpus of schemas in tests/fixtures/schemas, each in SQLite and PostgreSQL: drafted from
// its database, the draft read back by --schema and filled with every constraint enforced, whole
// and as two shards loaded one after the other. Each run prints the rows of every table and the
// time of the fill.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/CliRun.h"
#include "support/SliceGroups.h"
#include "support/PostgresCluster.h"
#include "support/PostgresQuery.h"
#include "support/SqliteQuery.h"

using namespace quarnel::testing;

namespace {

constexpr int CorpusRows = 200;
const char* const Corpus[] = {"shop", "media", "hr", "names"};

std::string Fixture(const std::string& Name) {
  return ReadWholeFile(std::filesystem::path(QUARNEL_FIXTURES_DIR) / "schemas" / Name);
}

// Each table's name and rows as the draft sets them.
std::vector<std::pair<std::string, int64_t>> DraftedRows(const std::string& Draft) {
  std::vector<std::pair<std::string, int64_t>> Tables;
  std::istringstream In(Draft);
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.size() > 2 && Line.front() == '[' && Line.back() == ']') Tables.emplace_back(Line.substr(1, Line.size() - 2), -1);
    // A table given per parent row gets as many rows as its parents' counts: -1, seen once loaded.
    else if (Line.rfind("Rows=", 0) == 0 && !Tables.empty())
      Tables.back().second = Line.find(" per ") == std::string::npos ? std::stoll(Line.substr(5)) : -1;
  }
  return Tables;
}

// A table's name as SQL: its namespace apart where it has one.
std::string Quoted(const std::string& Name, bool Namespaces) {
  const auto Ident = [](const std::string& S) {
    std::string R = "\"";
    for (const char C : S) R += C == '"' ? std::string("\"\"") : std::string(1, C);
    return R + "\"";
  };
  const size_t Dot = Namespaces ? Name.find('.') : std::string::npos;
  return Dot == std::string::npos ? Ident(Name) : Ident(Name.substr(0, Dot)) + "." + Ident(Name.substr(Dot + 1));
}

void Report(const std::string& Schema, const char* Engine, const std::vector<std::pair<std::string, int64_t>>& Tables,
            double Seconds) {
  std::string Line = "corpus " + Schema + " (" + Engine + "):";
  for (const auto& [Table, Rows] : Tables) Line += " " + Table + " " + std::to_string(Rows) + ",";
  Line.back() = ';';
  char Time[64];
  std::snprintf(Time, sizeof Time, " filled in %.2f s", Seconds);
  std::printf("%s%s\n", Line.c_str(), Time);
}

class SchemaCorpusBase : public TCliTest {
 protected:
  // The draft, checked for what it must always be, written where --schema reads it.
  std::string Draft(const std::string& Source, std::string& Text) {
    const TCliResult R = Run({"--draft-schema", Source, "--rows", std::to_string(CorpusRows)});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Err, "") << "the draft says it cannot fill a column";
    Text = R.Out;
    const std::string File = Path("corpus.schema");
    std::ofstream(File) << Text;
    return File;
  }
  // Fills whole into the first target and in two shards into the second, every slice of the
  // parent tables before their children's; the seconds of the whole.
  double Fill(const std::string& Schema, const std::vector<std::string>& Whole, const std::vector<std::string>& Sliced) {
    const auto Args = [&](const std::vector<std::string>& Target, const std::vector<std::string>& Slice) {
      std::vector<std::string> A = {"--schema", Schema, "--seed", "27", "--no-progress"};
      A.insert(A.end(), Slice.begin(), Slice.end());
      A.insert(A.end(), Target.begin(), Target.end());
      return A;
    };
    const auto Start = std::chrono::steady_clock::now();
    TCliResult R = Run(Args(Whole, {}));
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_EQ(R.Exit, 0) << R.Err;
    for (const std::vector<std::string>& Slice : SlicedLoadArgs(Schema, 2)) {
      R = Run(Args(Sliced, Slice));
      EXPECT_EQ(R.Exit, 0) << Slice[1] << " " << Slice[3] << ": " << R.Err;
    }
    return Seconds;
  }
};

class SchemaCorpus : public SchemaCorpusBase, public ::testing::WithParamInterface<const char*> {};

TEST_P(SchemaCorpus, SQLiteTakesItsDraftWholeAndInShards) {
  const std::string Name = GetParam();
  const std::string Whole = Path("whole.db"), Sliced = Path("sliced.db");
  for (const std::string& File : {Whole, Sliced}) {
    sqlite3* Db = nullptr;
    ASSERT_EQ(sqlite3_open(File.c_str(), &Db), SQLITE_OK);
    char* Error = nullptr;
    EXPECT_EQ(sqlite3_exec(Db, Fixture(Name + ".sqlite.sql").c_str(), nullptr, nullptr, &Error), SQLITE_OK) << Error;
    sqlite3_free(Error);
    sqlite3_close(Db);
  }
  std::string Text;
  const std::string Schema = Draft("sqlite:" + Whole, Text);
  auto Tables = DraftedRows(Text);
  ASSERT_FALSE(Tables.empty()) << Text;
  const double Seconds = Fill(Schema, {"--sqlite", Whole}, {"--sqlite", Sliced});
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open(Whole.c_str(), &Db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(Db, ("ATTACH '" + Sliced + "' AS s").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  for (auto& [Table, Rows] : Tables) {
    const std::string T = Quoted(Table, false);
    if (Rows < 0) Rows = SqliteValue(Db, "SELECT count(*) FROM main." + T);
    EXPECT_GT(Rows, 0) << Table;
    EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM main." + T), Rows) << Table << " in\n" << Text;
    EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM s." + T), Rows) << Table;
    // The shards load the very rows of the whole run.
    EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM (SELECT * FROM main." + T + " EXCEPT SELECT * FROM s." + T + ")"), 0)
        << Table;
  }
  for (const char* Schema : {"main", "s"}) {
    EXPECT_EQ(SqliteValue(Db, std::string("SELECT count(*) FROM ") + Schema + ".pragma_foreign_key_check"), 0) << Schema;
    EXPECT_EQ(SqliteValue(Db, std::string("SELECT count(*) FROM ") + Schema + ".pragma_integrity_check WHERE integrity_check <> 'ok'"), 0);
  }
  sqlite3_close(Db);
  Report(Name, "SQLite", Tables, Seconds);
}

class SchemaCorpusPostgres : public SchemaCorpusBase {
 protected:
  TPostgresCluster* Cluster = nullptr;
  void SetUp() override { QUARNEL_USE_POSTGRES(Cluster); }
  void DraftAndFillPostgres(const std::string& Name);

  std::string Exec(const std::string& Db, const std::string& SQL) {
    return PostgresValue(*Cluster, Db, SQL);
  }
};

// One cluster for every schema: starting one takes longer than a schema's fills.
TEST_F(SchemaCorpusPostgres, PostgreSQLTakesEachDraftWholeAndInShards) {
  for (const char* Name : Corpus) {
    SCOPED_TRACE(Name);
    DraftAndFillPostgres(Name);
  }
}

void SchemaCorpusPostgres::DraftAndFillPostgres(const std::string& Name) {
  const std::string Whole = Name + "_whole", Sliced = Name + "_sliced";
  for (const std::string& Db : {Whole, Sliced}) {
    Exec("postgres", "DROP DATABASE IF EXISTS " + Db);
    Exec("postgres", "CREATE DATABASE " + Db);
    Exec(Db, Fixture(Name + ".pg.sql"));
  }
  const std::string Constraints = "SELECT count(*) FROM pg_constraint c JOIN pg_namespace n ON n.oid = c.connamespace "
                                  "WHERE n.nspname NOT IN ('pg_catalog', 'information_schema')";
  const std::string Before = Exec(Whole, Constraints);
  std::string Text;
  const std::string Schema = Draft("postgres:" + Cluster->ConnInfo(Whole), Text);
  auto Tables = DraftedRows(Text);
  ASSERT_FALSE(Tables.empty()) << Text;
  const double Seconds = Fill(Schema, {"--postgres", Cluster->ConnInfo(Whole)}, {"--postgres", Cluster->ConnInfo(Sliced)});
  for (auto& [Table, Rows] : Tables)
    if (Rows < 0) Rows = std::stoll(Exec(Whole, "SELECT count(*) FROM " + Quoted(Table, true)));
  for (const std::string& Db : {Whole, Sliced}) {
    for (const auto& [Table, Rows] : Tables)
      EXPECT_EQ(Exec(Db, "SELECT count(*) FROM " + Quoted(Table, true)), std::to_string(Rows)) << Db << ": " << Table;
    // Every constraint is there and holds: none was left out or left unchecked by the load.
    EXPECT_EQ(Exec(Db, Constraints), Before) << Db;
    EXPECT_EQ(Exec(Db, Constraints + " AND NOT c.convalidated"), "0") << Db;
  }
  Report(Name, "PostgreSQL", Tables, Seconds);
}

INSTANTIATE_TEST_SUITE_P(Corpus, SchemaCorpus, ::testing::ValuesIn(Corpus));

}  // namespace
