// The schema file, the key columns and the order of tables by their references.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "generator/ChildRows.h"
#include "generator/QuarnelUnit.h"
#include "platform/Random.h"
#include "platform/RunContext.h"
#include "schema/SchemaFile.h"
#include "schema/SchemaKeys.h"

using namespace quarnel;

namespace {

TSchema Read(const std::string& Text) {
  TStringList Lines;
  Lines.LoadFromText(Utf8ToUtf16(Text));
  return ReadSchema(Lines, u"test.schema");
}

std::string ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const Exception& E) {
    return Utf16ToUtf8(E.Message());
  }
  return "";
}

TEST(SchemaFile, ReadsSectionsWithTheirLinesAsWritten) {
  const TSchema S = Read(
      "# a comment\n"
      "[customers]\n"
      "Rows = 10\n"
      "column=id=%%ROW%%\n"
      "Column=name= [A-Z][a-z]{3} \n"
      "; another\n"
      "\n"
      "[ orders ]\n"
      "Macro=%D%=[0-9]\n"
      "Rotate=%C%=<cities>\n"
      "RotateRegExp=1\n"
      "Column=code=%D%{3}\n"
      "Deferred = code\n");
  ASSERT_EQ(S.Tables.size(), 2u);
  const TSchemaTable& C = S.Tables[0];
  EXPECT_EQ(Utf16ToUtf8(C.Name), "customers");
  EXPECT_EQ(Utf16ToUtf8(C.Rows), "10");
  ASSERT_EQ(C.Columns.Count(), 2);
  EXPECT_EQ(Utf16ToUtf8(C.Columns[1]), "name= [A-Z][a-z]{3} ");  // a pattern's blanks count
  const TSchemaTable& O = S.Tables[1];
  EXPECT_EQ(Utf16ToUtf8(O.Name), "orders");
  EXPECT_TRUE(O.RotateRegExp);
  EXPECT_EQ(Utf16ToUtf8(O.Macros[0]), "%D%=[0-9]");
  EXPECT_EQ(Utf16ToUtf8(O.Rotates[0]), "%C%=<cities>");
  EXPECT_EQ(S.Find(u"ORDERS"), &S.Tables[1]);
  EXPECT_EQ(O.Deferred, std::vector<UnicodeString>{u"code"});

  // What WriteSchema writes reads back the same.
  TStringList Lines;
  WriteSchema(S, Lines);
  const TSchema Again = ReadSchema(Lines, u"again");
  ASSERT_EQ(Again.Tables.size(), 2u);
  for (size_t I = 0; I < 2; ++I) {
    EXPECT_EQ(Again.Tables[I].Name, S.Tables[I].Name);
    EXPECT_EQ(Again.Tables[I].Rows, S.Tables[I].Rows);
    EXPECT_EQ(Again.Tables[I].RotateRegExp, S.Tables[I].RotateRegExp);
    EXPECT_EQ(Again.Tables[I].Columns.Text(), S.Tables[I].Columns.Text());
    EXPECT_EQ(Again.Tables[I].Macros.Text(), S.Tables[I].Macros.Text());
    EXPECT_EQ(Again.Tables[I].Rotates.Text(), S.Tables[I].Rotates.Text());
    EXPECT_EQ(Again.Tables[I].Deferred, S.Tables[I].Deferred);
  }
}

TEST(SchemaFile, RefusesWhatIsNoSchemaNamingTheLine) {
  const struct {
    const char* Text;
    const char* Error;
  } Cases[] = {
      {"Rows=1\n[t]\nColumn=a=b\n", "test.schema, line 1: a line before the first [table]"},
      {"[t]\nColumn=a=b\nColour=red\n", "test.schema, line 3: unknown key \"Colour\""},
      {"[t]\nColumn=a=b\n[T]\nColumn=a=b\n", "test.schema, line 3: the table \"T\" is named twice"},
      {"[t]\nRows=3\n[u]\nColumn=a=b\n", "test.schema, line 1: the table \"t\" has no Column lines"},
      {"[t\nColumn=a=b\n", "test.schema, line 1: a table's section is written [name]"},
      {"[ ]\nColumn=a=b\n", "test.schema, line 1: a table needs a name"},
      {"[t]\nColumn=ab\n", "test.schema, line 2: Column takes Name=..."},
      {"[t]\nColumn==b\n", "test.schema, line 2: Column takes Name=..."},
      {"[t]\nColumn=a=b\nsomething\n", "test.schema, line 3: a line is Key=Value"},
      {"[t]\nColumn=a=b\nRotateRegExp=yes\n", "test.schema, line 3: RotateRegExp is 0 or 1"},
      {"[t]\nColumn=a=b\nDeferred= \n", "test.schema, line 3: Deferred takes the name of a column"},
      {"[t]\nColumn=a=b\nDeferred=a\nDeferred=A\n", "test.schema, line 4: the column \"A\" is deferred twice"},
      {"# nothing\n", "test.schema: no [table] in the schema"},
  };
  for (const auto& C : Cases) {
    const std::string Error = ErrorOf([&] { Read(C.Text); });
    EXPECT_EQ(Error.substr(0, std::string(C.Error).size()), C.Error) << C.Text;
  }
}

TSchemaTable Table(const char16_t* Name, const std::vector<UnicodeString>& Columns,
                   const std::vector<UnicodeString>& Macros = {}) {
  TSchemaTable T;
  T.Name = Name;
  for (const auto& C : Columns) T.Columns.Add(C);
  for (const auto& M : Macros) T.Macros.Add(M);
  return T;
}

// A key's value at a row is the value the key's own table makes in that row: the reference and
// the table it names agree for every kind of key, at the first row, across a block and at the end.
TEST(SchemaKeys, AKeyIsTheValueItsTableMakesInThatRow) {
  const uint64_t Seed = 424242;
  const int64_t Rows = 20000;
  const struct {
    const char16_t* Pattern;
    std::vector<UnicodeString> Macros;
  } Cases[] = {
      {u"%%ROW%%", {}},
      {u"%%row:100,-7%%", {}},
      {u"C\\-%%ROW:5000000000,3%%/x", {}},
      {u"%ID%", {u"%ID%=K%%ROW%%"}},
      {u"%%UNIQUE%%[A-Z]{2}[0-9]{4}", {}},
      {u"%%UNIQUE%%(%P%)", {u"%P%=[a-z]{6}@example\\.org"}},
  };
  for (const auto& C : Cases) {
    const TSchemaTable T = Table(u"parent", {u"other=[0-9]{3}", u"key=" + UnicodeString(C.Pattern)}, C.Macros);
    UnicodeString Why;
    const auto Key = MakeKeySource(T, u"KEY", Rows, Seed, Why);
    ASSERT_TRUE(Key) << Utf16ToUtf8(C.Pattern) << ": " << Utf16ToUtf8(Why);
    EXPECT_EQ(Key->Rows(), Rows);

    // The table's own run: its seed, its macros put in.
    TQuarnel Q;
    Q.SetRunSeed(TableSeed(Seed, u"parent"));
    const TStringList Columns = ColumnsWithMacros(T);
    for (const int64_t Row : {int64_t(1), int64_t(2), int64_t(8193), Rows}) {
      TRunContext Context;
      Context.Draws.Enter(Seed, 0);
      const UnicodeString Made = Q.GenerateRow(Context, Row, Columns, false)[1];
      UnicodeString Computed;
      Key->AppendKeyAt(Row, Computed);
      EXPECT_EQ(Utf16ToUtf8(Computed), Utf16ToUtf8(Made)) << Utf16ToUtf8(C.Pattern) << " row " << Row;
      EXPECT_LE(Computed.size(), Key->LongestKey());
      for (char16_t Ch : Computed) EXPECT_TRUE(Key->KeyCanProduce(Ch));
    }
  }
}

TEST(SchemaKeys, AColumnThatIsNoKeySaysWhy) {
  const struct {
    const char16_t* Pattern;
    int64_t Rows;
    const char* Why;
  } Cases[] = {
      {u"[0-9]{6}", 10, "parent.key is not a key (a %%ROW%% form or a %%UNIQUE%% column): its pattern draws"},
      {u"%%ROW%%[0-9]", 10, "parent.key is not a key (a %%ROW%% form or a %%UNIQUE%% column): its pattern draws"},
      {u"%%ROW:5,0%%", 10, "parent.key is not a key (a %%ROW%% form or a %%UNIQUE%% column): an increment of 0 repeats its value"},
      {u"%%ROW:x,y%%", 10, "parent.key is not a key (a %%ROW%% form or a %%UNIQUE%% column): an increment of 0 repeats its value"},
      {u"%%ROW:9223372036854775806,1%%", 3, "parent.key is not a key (a %%ROW%% form or a %%UNIQUE%% column): its values leave the 64-bit range over 3 rows"},
      {u"%%ROW%%-%%ROW%%", 10, "parent.key is not a key (a %%ROW%% form or a %%UNIQUE%% column): it holds another tag"},
      {u"%%DATE%%", 10, "parent.key is not a key (a %%ROW%% form or a %%UNIQUE%% column)"},
      {u"constant", 10, "parent.key is not a key (a %%ROW%% form or a %%UNIQUE%% column)"},
      {u"%%INT:1,9%%", 10, "parent.key is not a key (a %%ROW%% form or a %%UNIQUE%% column): it holds %%INT:1,9%%"},
      {u"%%NULL:5%%%%ROW%%", 10, "parent.key is not a key (a %%ROW%% form or a %%UNIQUE%% column): it holds %%NULL:5%%"},
  };
  for (const auto& C : Cases) {
    UnicodeString Why;
    EXPECT_FALSE(MakeKeySource(Table(u"parent", {u"key=" + UnicodeString(C.Pattern)}), u"key", C.Rows, 1, Why));
    EXPECT_EQ(Utf16ToUtf8(Why), C.Why) << Utf16ToUtf8(C.Pattern);
  }
  UnicodeString Why;
  EXPECT_FALSE(MakeKeySource(Table(u"parent", {u"key=%%ROW%%"}), u"id", 1, 1, Why));
  EXPECT_EQ(Utf16ToUtf8(Why), "the table \"parent\" has no column \"id\"");
}

TSchema Shop() {
  TSchema S;
  // Children first: the order comes from the references, not from the file.
  S.Tables.push_back(Table(u"lines", {u"id=%%ROW%%", u"order=%%REF:Orders.ID%%", u"item=%%REF:items.code,zipf=1.1%%"}));
  S.Tables.push_back(Table(u"orders", {u"id=%%ROW%%", u"customer=%%REF:customers.id%%"}));
  S.Tables.push_back(Table(u"items", {u"code=%%UNIQUE%%[A-Z]{4}"}));
  S.Tables.push_back(Table(u"customers", {u"id=%%ROW:1000,1%%", u"boss=%%NULL:50%%%%REF:customers.id%%"}));
  for (auto& T : S.Tables) T.Rows = u"100";
  return S;
}

TEST(SchemaPlan, OrdersTablesAfterTheTablesTheyReferTo) {
  const TSchema S = Shop();
  const TSchemaPlan P = PlanSchema(S);
  std::vector<std::string> Names;
  for (const size_t I : P.Order) Names.push_back(Utf16ToUtf8(S.Tables[I].Name));
  EXPECT_EQ(Names, (std::vector<std::string>{"items", "customers", "orders", "lines"}));
  ASSERT_EQ(P.Refs.size(), 4u);
  EXPECT_EQ(Utf16ToUtf8(P.Refs[0].ParentColumn), "id");  // as the parent names it
  EXPECT_FALSE(P.Refs[0].Nullable);
  EXPECT_TRUE(P.Refs[3].Nullable);  // the self reference with %%NULL%%

  // A reference draws among all its table's rows; only a link within a cycle (here the self
  // reference) keeps to the rows up to its own row's share of the run.
  const auto Keys = MakeKeySources(S, P, 7, 0);
  EXPECT_EQ(Keys->size(), 2u);
  ASSERT_TRUE(Keys->count(KeySourceName(u"orders", u"id")));
  EXPECT_EQ(Keys->at(KeySourceName(u"ORDERS", u"Id"))->ReferrerRows(), 0);
  EXPECT_EQ(MakeKeySources(S, P, 7, 3)->at(KeySourceName(u"customers", u"id"))->ReferrerRows(), 100);
  EXPECT_FALSE(P.Refs[0].InCycle);
  EXPECT_TRUE(P.Refs[3].InCycle);

  // Two tables that refer to each other form a cycle; a third that refers to one of them does not.
  TSchema C;
  C.Tables.push_back(Table(u"store", {u"id=%%ROW%%", u"boss=%%NULL:10%%%%REF:staff.id%%"}));
  C.Tables.push_back(Table(u"staff", {u"id=%%ROW%%", u"store=%%REF:store.id%%"}));
  C.Tables.push_back(Table(u"sales", {u"staff=%%REF:staff.id%%"}));
  for (auto& T : C.Tables) T.Rows = u"10";
  const TSchemaPlan CP = PlanSchema(C);
  ASSERT_EQ(CP.Refs.size(), 3u);
  EXPECT_TRUE(CP.Refs[0].InCycle);
  EXPECT_TRUE(CP.Refs[1].InCycle);
  EXPECT_FALSE(CP.Refs[2].InCycle);
}

TEST(SchemaPlan, RefusesBadReferencesNamingTableAndColumn) {
  const struct {
    int Table;
    const char16_t* Column;
    const char* Error;
  } Cases[] = {
      {1, u"customer=%%REF:clients.id%%", "Table \"orders\", column \"customer\": %%REF:clients.id%%: no table \"clients\" in the schema"},
      {1, u"customer=%%REF:customers.name%%", "Table \"orders\", column \"customer\": %%REF:customers.name%%: the table \"customers\" has no column \"name\""},
      {1, u"customer=%%REF:items.code%%x", ""},
      // A column that is no key is copied from another table's row, never from its own table's.
      {1, u"customer=%%REF:orders.id%%", ""},
      {1, u"customer=%%REF:Orders.Customer%%", "Table \"orders\", column \"customer\": %%REF:Orders.Customer%%: orders.customer is not a key (a %%ROW%% form or a %%UNIQUE%% column): it holds %%REF:Orders.Customer%% (a row copies columns of other tables' rows only, not of its own table's)"},
      {1, u"customer=%%REF:customers%%", "Table \"orders\", column \"customer\": takes Table.Column[,zipf=S|,same|,with=Column|,parent]"},
      {1, u"customer=%%REF:customers.id,zipf=-1%%", "Table \"orders\", column \"customer\": S must not be negative"},
      {1, u"customer=%%REF:customers.id,skew=2%%", "Table \"orders\", column \"customer\": takes Table.Column[,zipf=S|,same|,with=Column|,parent]"},
      {1, u"customer=%%REF:customers.id,with=%%", "Table \"orders\", column \"customer\": takes Table.Column[,zipf=S|,same|,with=Column|,parent]"},
      // with= takes the row an earlier column's one reference to the same table chose.
      {1, u"customer=%%REF:customers.id,with=zz%%", "Table \"orders\", column \"customer\": %%REF:customers.id,with=zz%%: with= names no other column of the table"},
      {1, u"customer=%%REF:customers.id,with=Customer%%", "Table \"orders\", column \"customer\": %%REF:customers.id,with=Customer%%: with= names no other column"},
      {1, u"customer=%%REF:customers.id,with=id%%", "Table \"orders\", column \"customer\": %%REF:customers.id,with=id%%: with= names the column \"id\", which holds no reference to \"customers\""},
      {0, u"order=%%REF:orders.id,with=item%%", "Table \"lines\", column \"order\": %%REF:orders.id,with=item%%: with= names the column \"item\", which comes after this one"},
      {1, u"customer=%%REF:customers.id,with=customer%%", "Table \"orders\", column \"customer\": %%REF:customers.id,with=customer%%: with= names no other column"},
      // A cycle none of whose links may point forward.
      {3, u"boss=%%REF:lines.id%%", "Table \"lines\", column \"order\": its reference to \"orders\" closes a cycle of references that no link may break (give one of them %%NULL:Percent%%, or name its column in a Deferred line"},
  };
  for (const auto& C : Cases) {
    TSchema S = Shop();
    S.Tables[static_cast<size_t>(C.Table)].Columns.Put(1, C.Column);
    const std::string Error = ErrorOf([&] { PlanSchema(S); });
    EXPECT_EQ(Error.substr(0, std::string(C.Error).size()), C.Error) << Utf16ToUtf8(C.Column);
  }
  TSchema S = Shop();
  S.Tables[1].Rows = u"1e3";
  EXPECT_EQ(ErrorOf([&] { PlanSchema(S); }), "Table \"orders\": Rows: \"1e3\" is not a whole number");
  // ",same" takes the key of the row with the referring row's number: the parent needs as many.
  S = Shop();
  S.Tables[1].Columns.Put(1, u"customer=%%REF:customers.id,same%%");
  S.Tables[3].Rows = u"99";
  EXPECT_EQ(ErrorOf([&] { PlanSchema(S); }),
            "Table \"orders\", column \"customer\": %%REF:customers.id,same%%: \"same\" needs a row of "
            "\"customers\" for each row of this table: it makes 99 rows, this table 100");
  S.Tables[3].Rows = u"100";
  EXPECT_NO_THROW(PlanSchema(S));
  // A Deferred line names a column with a reference.
  for (const auto& [Column, Error] : std::vector<std::pair<const char16_t*, std::string>>{
           {u"id", "Table \"orders\", column \"id\": Deferred names a column that holds no reference"},
           {u"nope", "Table \"orders\", column \"nope\": Deferred names no column of the table"}}) {
    S = Shop();
    S.Tables[1].Deferred = {Column};
    EXPECT_EQ(ErrorOf([&] { PlanSchema(S); }), Error);
  }
  S = Shop();
  S.Tables[3].Rows = u"0";
  EXPECT_EQ(ErrorOf([&] { PlanSchema(S); }),
            "Table \"orders\", column \"customer\": %%REF:customers.id%%: the table \"customers\" makes no rows to refer to");
}

// A cycle is broken at one link that may point forward, a deferred one before a nullable one; the
// other links still order the tables, and only the link let go points forward. A table's
// references to itself need neither.
TEST(SchemaPlan, BreaksACycleAtOneNullableOrDeferredLink) {
  const struct {
    std::vector<std::vector<UnicodeString>> Columns;  // of tables a, b, c
    std::vector<UnicodeString> DeferredInC;
    std::vector<size_t> Order;
    std::vector<std::string> Forward;  // "table.column"
  } Cases[] = {
      {{{u"id=%%ROW%%", u"b=%%NULL:10%%%%REF:b.id%%"}, {u"id=%%ROW%%", u"c=%%REF:c.id%%"}, {u"id=%%ROW%%", u"a=%%REF:a.id%%"}},
       {}, {0, 2, 1}, {"a.b"}},
      {{{u"id=%%ROW%%", u"b=%%NULL:10%%%%REF:b.id%%"}, {u"id=%%ROW%%", u"c=%%REF:c.id%%"}, {u"id=%%ROW%%", u"a=%%REF:a.id%%"}},
       {u"A"}, {2, 1, 0}, {"c.a"}},
      // Only the cycle's link points forward: an optional link off the cycle keeps its order.
      {{{u"id=%%ROW%%", u"c=%%NULL:5%%%%REF:c.id%%"}, {u"id=%%ROW%%", u"b=%%REF:b.id%%", u"c=%%REF:c.id%%"},
        {u"id=%%ROW%%", u"b=%%REF:b.id%%"}},
       {u"b"}, {2, 0, 1}, {"c.b"}},
      {{{u"id=%%ROW%%", u"boss=%%REF:a.id%%"}, {u"id=%%ROW%%", u"a=%%REF:a.id%%,zipf=1"}, {u"id=%%UNIQUE%%[a-z]{4}", u"twin=%%REF:c.id,same%%"}},
       {}, {0, 1, 2}, {}},
  };
  for (const auto& C : Cases) {
    TSchema S;
    const char16_t* Names[] = {u"a", u"b", u"c"};
    for (size_t T = 0; T < 3; ++T) S.Tables.push_back(Table(Names[T], C.Columns[T]));
    S.Tables[2].Deferred = C.DeferredInC;
    for (auto& T : S.Tables) T.Rows = u"5";
    const TSchemaPlan P = PlanSchema(S);
    EXPECT_EQ(P.Order, C.Order);
    std::vector<std::string> Forward;
    for (const TSchemaRef& R : P.Refs)
      if (R.Forward) Forward.push_back(Utf16ToUtf8(S.Tables[R.Table].Name + u"." + R.Column));
    EXPECT_EQ(Forward, C.Forward);
  }
}

// A column that copies another table's key row for row is a key in its turn, for a reference or
// for the part of a key that a with= reference takes from the same row.
TEST(SchemaKeys, ACopyOfAKeyRowForRowIsAKey) {
  TSchema S;
  S.Tables.push_back(Table(u"tags", {u"code=%%UNIQUE%%[A-Z]{3}"}));
  S.Tables.push_back(Table(u"posts", {u"id=%%ROW:100,1%%", u"tag=%%REF:tags.code,same%%"}));
  S.Tables.push_back(Table(u"notes", {u"post=%%REF:posts.id%%", u"tag=%%REF:posts.tag,with=post%%"}));
  S.Tables[0].Rows = u"50";
  S.Tables[1].Rows = u"40";
  S.Tables[2].Rows = u"200";
  const TSchemaPlan P = PlanSchema(S);
  EXPECT_EQ(P.Order, (std::vector<size_t>{0, 1, 2}));
  UnicodeString Why;
  const auto Tag = MakeKeySource(S.Tables[1], u"tag", 40, 9, Why, &S, &P.Rows);
  const auto Code = MakeKeySource(S.Tables[0], u"code", 50, 9, Why, &S, &P.Rows);
  ASSERT_TRUE(Tag && Code) << Utf16ToUtf8(Why);
  EXPECT_EQ(Tag->Rows(), 40);
  for (const int64_t Row : {1, 17, 40}) {
    UnicodeString A, B;
    Tag->AppendKeyAt(Row, A);
    Code->AppendKeyAt(Row, B);
    EXPECT_EQ(A, B);
  }
  // Without its schema the copy is no key; nor is a copy of a copy that goes round, whose rows
  // could be made only from each other's.
  EXPECT_FALSE(MakeKeySource(S.Tables[1], u"tag", 40, 9, Why));
  S.Tables[0].Columns.Put(0, u"code=%%REF:posts.tag,same%%");
  S.Tables[0].Rows = u"40";
  EXPECT_EQ(ErrorOf([&] { PlanSchema(S); }),
            "Table \"tags\", column \"code\": its copy of a column of \"posts\" closes a cycle of tables whose rows are "
            "made from each other's");
}

}  // namespace

namespace {

// Customers, their orders given per customer and the orders' lines per order; the orders add up
// their lines.
TSchema Grouped() {
  TSchema S;
  S.Tables.push_back(Table(u"lines", {u"order=%%REF:orders.id,parent%%", u"no=%%CHILDROW%%", u"amount=%%DECIMAL:1,9,2%%"}));
  S.Tables.push_back(Table(u"orders", {u"id=%%ROW%%", u"customer=%%REF:customers.id,parent%%",
                                       u"total=%%SUM:lines.amount%%", u"count=%%COUNT:lines%%"}));
  S.Tables.push_back(Table(u"customers", {u"id=%%ROW%%"}));
  S.Tables[0].Rows = u"1-7 per orders";
  S.Tables[1].Rows = u"%%POISSON:3%% PER Customers";
  S.Tables[2].Rows = u"700";
  return S;
}

}  // namespace

// Rows per parent row: the totals follow from the counts, the child comes after its parent to be
// loaded but before it to be made again for the parent's sums, and every slice of a child holds
// the children of its parent's slice.
TEST(SchemaPlan, RowsPerParentFollowTheirParentInOrderAndSlices) {
  const TSchema S = Grouped();
  const TSchemaPlan P = PlanSchema(S, 5);
  EXPECT_EQ(P.Order, (std::vector<size_t>{2, 1, 0}));
  EXPECT_EQ(P.MakeOrder, (std::vector<size_t>{2, 0, 1}));
  ASSERT_TRUE(P.Children[0] && P.Children[1]);
  EXPECT_FALSE(P.Children[2]);
  EXPECT_EQ(P.Rows[1], P.Children[1]->Total());
  EXPECT_EQ(P.Children[0]->ParentRows(), P.Rows[1]);
  EXPECT_NEAR(P.Rows[1], 2100, 150);
  EXPECT_NEAR(static_cast<double>(P.Rows[0]) / P.Rows[1], 4, 0.2);
  EXPECT_NE(PlanSchema(S, 6).Rows[0], P.Rows[0]);
  for (const TSchemaRef& R : P.Refs) EXPECT_FALSE(R.Forward) << Utf16ToUtf8(R.Column);
  for (int32_t PerInsert : {1, 100}) {
    int64_t Customer = 0, Order = 0, Line = 0;
    for (int32_t K = 1; K <= 3; ++K) {
      int64_t First[3], Last[3];
      for (size_t T = 0; T < 3; ++T) SliceTable(P, T, K, 3, PerInsert, First[T], Last[T]);
      EXPECT_EQ(First[2], Customer + 1);
      EXPECT_EQ(First[1], Order + 1);
      EXPECT_EQ(First[0], Line + 1);
      Customer = Last[2];
      Order = Last[1];
      Line = Last[0];
      // The slice's orders are those of its customers, its lines those of its orders.
      int64_t Nth;
      EXPECT_EQ(P.Children[1]->ParentOf(Last[1], Nth), Last[2]);
      EXPECT_EQ(P.Children[0]->ParentOf(Last[0], Nth), Last[1]);
    }
    EXPECT_EQ(Customer, 700);
    EXPECT_EQ(Order, P.Rows[1]);
    EXPECT_EQ(Line, P.Rows[0]);
  }
}

TEST(SchemaPlan, RefusesRowsPerParentThatCannotBe) {
  const struct {
    size_t Table;
    const char16_t* Rows;     // null: as Grouped() has it
    const char16_t* Column;   // null: none put
    const char* Error;
  } Cases[] = {
      {0, u"1-7 per invoices", nullptr, "Table \"lines\": Rows: no table \"invoices\" in the schema"},
      {0, u"many per orders", nullptr, "Table \"lines\": Rows: \"many\" is no count of rows"},
      {2, u"2 per lines", nullptr, "Table \"lines\": Rows: its rows are given per row of \"orders\", whose rows are given per row of this table or of a table given so (a cycle)"},
      {2, u"2 per customers", nullptr, "Table \"lines\": Rows: its rows are given per row of \"orders\", whose"},
      {2, nullptr, u"n=%%CHILDROW%%", "Table \"customers\", column \"n\": %%CHILDROW%%: the rows of this table are not given per row of a parent table"},
      {2, nullptr, u"p=%%REF:orders.id,parent%%", "Table \"customers\", column \"p\": %%REF:orders.id,parent%%: \"parent\" needs the rows of this table given per row of \"orders\""},
      {0, nullptr, u"p=%%REF:customers.id,parent%%", "Table \"lines\", column \"p\": %%REF:customers.id,parent%%: \"parent\" needs the rows of this table given per row of \"customers\""},
      {2, nullptr, u"t=%%SUM:lines.amount%%", "Table \"customers\", column \"t\": %%SUM:lines.amount%%: the rows of \"lines\" are not given per row of this table"},
      {1, nullptr, u"t=%%MAX:lines.price%%", "Table \"orders\", column \"t\": %%MAX:lines.price%%: the table \"lines\" has no column \"price\""},
      {1, nullptr, u"t=%%MIN:lines%%", "Table \"orders\", column \"t\": takes Table.Column"},
      {1, nullptr, u"t=%%COUNT:items%%", "Table \"orders\", column \"t\": %%COUNT:items%%: no table \"items\" in the schema"},
      // A line that copies a column of its order, which adds up its lines: made from each other.
      {0, nullptr, u"t=%%REF:orders.total,parent%%", "Table \"lines\", column \"t\": its copy of the rows of \"orders\" closes a cycle of tables whose rows are made from each other's"},
  };
  for (const auto& C : Cases) {
    TSchema S = Grouped();
    if (C.Rows) S.Tables[C.Table].Rows = C.Rows;
    if (C.Column) S.Tables[C.Table].Columns.Add(C.Column);
    const std::string Error = ErrorOf([&] { PlanSchema(S); });
    EXPECT_EQ(Error.substr(0, std::string(C.Error).size()), C.Error) << Error;
  }
}
