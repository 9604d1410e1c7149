#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "run/LineRowEncoder.h"
#include "run/Quoting.h"

using namespace quarnel;

namespace {

// Runs SQL on Db; the error text, empty when it ran.
std::string Exec(sqlite3* Db, const std::string& SQL) {
  char* Error = nullptr;
  sqlite3_exec(Db, SQL.c_str(), nullptr, nullptr, &Error);
  const std::string Text = Error ? Error : "";
  sqlite3_free(Error);
  return Text;
}

std::vector<std::string> Column(sqlite3* Db, const std::string& Query) {
  std::vector<std::string> Values;
  sqlite3_stmt* S = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(Db, Query.c_str(), -1, &S, nullptr), SQLITE_OK) << sqlite3_errmsg(Db);
  while (S && sqlite3_step(S) == SQLITE_ROW) Values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(S, 0)));
  sqlite3_finalize(S);
  return Values;
}

// A name as an SQLite string literal, written here independently of the quoter under test.
std::string Literal(const std::string& Name) {
  std::string L = "'";
  for (char C : Name) L += C == '\'' ? std::string("''") : std::string(1, C);
  return L + "'";
}

}  // namespace

TEST(Quoting, EveryStyleDoublesItsClosingCharacter) {
  struct Case {
    UnicodeString Name;
    TSQLNameQuotes Q;
    UnicodeString Identifier, Table;
  } Cases[] = {
      {u"dbo.Users", qNone, u"dbo.Users", u"dbo.Users"},
      {u"dbo.Users", qDoubleQuotes, u"\"dbo.Users\"", u"\"dbo\".\"Users\""},
      {u"dbo.Users", qBackticks, u"`dbo.Users`", u"`dbo`.`Users`"},
      {u"dbo.Users", qSquareBrackets, u"[dbo.Users]", u"[dbo].[Users]"},
      {u"a]b.c", qSquareBrackets, u"[a]]b.c]", u"[a]]b].[c]"},
      {u"a\"b", qDoubleQuotes, u"\"a\"\"b\"", u"\"a\"\"b\""},
      {u"a`b", qBackticks, u"`a``b`", u"`a``b`"},
      {u"[x]", qSquareBrackets, u"[[x]]]", u"[[x]]]"},  // only the closing character is doubled
      {u"", qDoubleQuotes, u"\"\"", u"\"\""},
      {u"a..b", qSquareBrackets, u"[a..b]", u"[a].[].[b]"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(QuoteSQLIdentifier(C.Name, C.Q), C.Identifier) << Utf16ToUtf8(C.Name) << " " << C.Q;
    EXPECT_EQ(QuoteSQLTableName(C.Name, C.Q), C.Table) << Utf16ToUtf8(C.Name) << " " << C.Q;
  }
}

// The statements of the SQL text, run by SQLite (which reads all three styles), reach the table
// and the column of exactly the names given, and a table made with the same quoting holds them.
// SQLite's brackets take no "]" inside at all: a name with one, doubled as the style asks (and as
// the engines of that style read it), is refused there as a whole statement, never run as
// something else.
TEST(Quoting, HostileNamesInEveryStyleReachSQLiteAsTheyAre) {
  const std::vector<std::string> Names = {"t]x", "a\"b", "a`b", "a;b", "a b", "c.d", "x\"); DROP TABLE keep; --"};
  for (TSQLNameQuotes Q : {qDoubleQuotes, qBackticks, qSquareBrackets}) {
    for (const std::string& Name : Names) {
      SCOPED_TRACE(Name + " in style " + std::to_string(Q));
      sqlite3* Db = nullptr;
      ASSERT_EQ(sqlite3_open(":memory:", &Db), SQLITE_OK);
      ASSERT_EQ(Exec(Db, "CREATE TABLE keep (k TEXT)"), "");
      // The column is one name, dots and all; a table name with a dot would name a schema.
      const UnicodeString Table = Utf8ToUtf16(Name.find('.') == std::string::npos ? Name : "t");
      const UnicodeString ColumnName = Utf8ToUtf16(Name);
      const std::string Create = "CREATE TABLE " + Utf16ToUtf8(QuoteSQLTableName(Table, Q)) + " (" +
                                 Utf16ToUtf8(QuoteSQLIdentifier(ColumnName, Q)) + " TEXT)";
      if (Q == qSquareBrackets && Name.find(']') != std::string::npos) {
        EXPECT_EQ(Create, "CREATE TABLE [t]]x] ([t]]x] TEXT)");
        EXPECT_NE(Exec(Db, Create), "");
        EXPECT_EQ(Column(Db, "SELECT name FROM sqlite_schema"), (std::vector<std::string>{"keep"}));
        sqlite3_close(Db);
        continue;
      }
      ASSERT_EQ(Exec(Db, Create), "");

      TRunPlan Plan;
      Plan.Output = okSQLText;
      Plan.Table = Table;
      Plan.NameQuotes = Q;
      Plan.Columns.Add(ColumnName + u"=v");
      Plan.QuoteValues = true;
      Plan.Quote = u"'";
      Plan.DoubledQuote = u"''";
      Plan.Rows = 1;
      TLineRowEncoder Encoder(Plan, u"\n");
      const UnicodeString Value = u"v";
      const UnicodeString* Values[] = {&Value};
      TByteBuffer Out;
      Encoder.EncodeRow(1, Values, Out);
      ASSERT_EQ(Exec(Db, std::string(Out.View())), "") << Out.View();

      EXPECT_EQ(Column(Db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name = 'keep'"),
                (std::vector<std::string>{Utf16ToUtf8(Table), "keep"}));
      EXPECT_EQ(Column(Db, "SELECT name FROM pragma_table_info(" + Literal(Utf16ToUtf8(Table)) + ")"),
                (std::vector<std::string>{Name}));
      sqlite3_stmt* S = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(Db, ("SELECT count(*) FROM " + Utf16ToUtf8(QuoteSQLTableName(Table, qDoubleQuotes))).c_str(),
                                   -1, &S, nullptr),
                SQLITE_OK);
      ASSERT_EQ(sqlite3_step(S), SQLITE_ROW);
      EXPECT_EQ(sqlite3_column_int(S, 0), 1);
      sqlite3_finalize(S);
      sqlite3_close(Db);
    }
  }
}

TEST(Quoting, WithoutQuotesOnlyPlainNamesAreTaken) {
  for (const char16_t* Plain : {u"Users", u"_a1", u"Gr\u00F6\u00DFe", u"dbo.Users"})
    EXPECT_NO_THROW(CheckSQLNames(Plain, {u"Column1", u"x_2"}, qNone)) << Utf16ToUtf8(Plain);
  for (const char16_t* Bad : {u"t]x", u"a\"b", u"a`b", u"a;b", u"a b", u"1a", u"", u"a..b", u"a-b"}) {
    try {
      CheckSQLNames(u"t", {u"ok", Bad}, qNone);
      ADD_FAILURE() << Utf16ToUtf8(Bad) << " was taken";
    } catch (const ESQLNameError& E) {
      EXPECT_EQ(E.Message(), Format(SNameNeedsQuotes, {UnicodeString(Bad)}));
    }
    EXPECT_THROW(CheckSQLNames(Bad, {u"ok"}, qNone), ESQLNameError) << Utf16ToUtf8(Bad);
    // With a quoting style any name is safe.
    EXPECT_NO_THROW(CheckSQLNames(Bad, {Bad}, qSquareBrackets));
  }
}
