// A schema table's TRunSpec: what the table, the schema run's options and the settings each give; the
// table's columns read alike by its run and by the references to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/RunPlan.h"
#include "schema/SchemaKeys.h"
#include "schema/SchemaRun.h"

using namespace quarnel;

namespace {

TSchema People() {
  TSchema Schema;
  TSchemaTable& T = Schema.Tables.emplace_back();
  T.Name = u"people";
  T.Rows = u"12";
  T.Columns.Add(u"_id=%%ROW%%");
  T.Columns.Add(u"name=%L%{3}");
  T.Macros.Add(u"%L%=[a-z]");
  T.RotateRegExp = true;
  return Schema;
}

// Settings whose own run would be something else entirely: only their conventions may count.
TMainSettings Base() {
  TMainSettings S;
  S.Mode = mpSQLInsert;
  S.SQLTarget = 2;
  S.PostgresConnection = u"dbname=elsewhere";
  S.SQLTableName = u"other";
  S.Rows = u"not a number";
  S.Seed = u"5";
  S.Columns.Add(u"Other=x");
  S.PredefinedMacroses = false;
  S.Delimiter = u"^t";
  S.UseAliasSymbol = true;
  S.AliasSymbol = u"_";
  S.OutFileEndings = 1;
  return S;
}

}  // namespace

TEST(RunSpecForTable, TheTableTheRunsOptionsAndTheSettingsConventions) {
  TSchemaRunOptions O;
  O.OutputDir = u"out";
  O.Seed = 7;
  O.Threads = 3;
  O.ShardIndex = 2;
  O.ShardCount = 3;
  const TRunSpec Spec = RunSpecForTable(People(), 0, O, Base());

  ASSERT_EQ(Spec.Columns.size(), 2u);
  EXPECT_EQ(Spec.Columns[0].Name, u"_id");
  EXPECT_TRUE(Spec.Columns[0].Hidden);
  EXPECT_EQ(Spec.Columns[1].Pattern, u"%L%{3}");
  EXPECT_FALSE(Spec.Columns[1].Hidden);
  ASSERT_EQ(Spec.Macros.Count(), 1);
  EXPECT_EQ(Spec.Macros[0], u"%L%=[a-z]");
  EXPECT_TRUE(Spec.RotateRegExp);
  EXPECT_TRUE(Spec.PredefinedMacroses);
  EXPECT_EQ(Spec.Rows, 12);
  EXPECT_EQ(Spec.Seed, TableSeed(7, u"people"));
  EXPECT_EQ(Spec.Threads, 3);
  EXPECT_EQ(Spec.ShardIndex, 2);
  EXPECT_EQ(Spec.ShardCount, 3);
  EXPECT_EQ(Spec.Conventions.Delimiter, u"\t");
  EXPECT_EQ(Spec.Conventions.Table, u"people");
  EXPECT_EQ(OutputKindOf(Spec.Output), okDelimitedFile);
  EXPECT_EQ(*TextFileOf(Spec.Output), u"out/people.csv");
}

TEST(RunSpecForTable, EveryOutputOfASchema) {
  struct Case {
    TSchemaOutput Output;
    const char16_t* FileName;
    TOutputKind Kind;
    const char16_t* File;  // the text output's file, or none
    const char16_t* ScriptBreak;
  } Cases[] = {
      {soDelimitedFiles, u"", okDelimitedFile, u"out/people.csv", nullptr},
      {soJsonFiles, u"", okJsonLines, u"out/people.jsonl", nullptr},
      // The script's one stream, lent to each table: the host's ends lines as asked, a file as the
      // settings' files do.
      {soSQLText, u"", okSQLText, nullptr, u"\r\n"},
      {soSQLText, u"s.sql", okSQLText, nullptr, u"\n"},
      {soSQLite, u"t.db", okSQLite, nullptr, nullptr},
      {soPostgres, u"", okPostgres, nullptr, nullptr},
      {soMySQL, u"", okMySQL, nullptr, nullptr},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(int(C.Output));
    TSchemaRunOptions O;
    O.Output = C.Output;
    O.OutputDir = u"out/";
    O.FileName = C.FileName;
    O.ConnInfo = "dbname=test";
    O.SQLRowsPerInsert = 5;
    O.StreamLineBreak = u"\r\n";
    const TRunSpec Spec = RunSpecForTable(People(), 0, O, Base());
    EXPECT_EQ(OutputKindOf(Spec.Output), C.Kind);
    const UnicodeString* File = TextFileOf(Spec.Output);
    EXPECT_EQ(File ? *File : u"", C.File ? C.File : u"");
    if (C.ScriptBreak) {
      EXPECT_EQ(Spec.Conventions.StreamLineBreak, C.ScriptBreak);
    }
    if (const auto* SQL = std::get_if<TSQLTextOutput>(&Spec.Output)) {
      EXPECT_EQ(SQL->RowsPerInsert, 5);
    }
    if (const auto* DB = std::get_if<TSQLiteOutput>(&Spec.Output)) {
      EXPECT_EQ(DB->File, u"t.db");
    }
    std::string ConnInfo = "dbname=test";
    if (const auto* DB = std::get_if<TPostgresOutput>(&Spec.Output)) ConnInfo = DB->ConnInfo;
    if (const auto* DB = std::get_if<TMySQLOutput>(&Spec.Output)) ConnInfo = DB->ConnInfo;
    EXPECT_EQ(ConnInfo, "dbname=test");
  }
}

// A column line without "=" is no column: not for the table's run, nor for the references to it.
TEST(RunSpecForTable, ALineWithoutANameIsNoColumnForTheRunNorForItsReferences) {
  TSchema Schema;
  TSchemaTable& Customers = Schema.Tables.emplace_back();
  Customers.Name = u"customers";
  Customers.Rows = u"10";
  Customers.Columns.Add(u"id=%%ROW%%");
  Customers.Columns.Add(u"name");
  const TRunSpec Spec = RunSpecForTable(Schema, 0, TSchemaRunOptions(), TMainSettings());
  ASSERT_EQ(Spec.Columns.size(), 1u);
  EXPECT_EQ(Spec.Columns[0].Name, u"id");

  TSchemaTable& Orders = Schema.Tables.emplace_back();
  Orders.Name = u"orders";
  Orders.Rows = u"10";
  Orders.Columns.Add(u"customer=%%REF:customers.name%%");
  try {
    PlanSchema(Schema);
    ADD_FAILURE() << "a reference to a line without a name";
  } catch (const ESchemaError& E) {
    EXPECT_EQ(E.Message(), u"Table \"orders\", column \"customer\": %%REF:customers.name%%: the table \"customers\" "
                           u"has no column \"name\"");
  }
}
