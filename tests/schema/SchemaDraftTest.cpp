// The draft from a catalog: CHECK constraints read, and each column's pattern within its type,
// keys and references.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "schema/SchemaDraft.h"
#include "schema/SchemaKeys.h"

using namespace quarnel;

namespace {

std::string Show(const std::vector<std::pair<UnicodeString, TColumnBounds>>& Bounds) {
  std::string S;
  for (const auto& [Name, B] : Bounds) {
    S += Utf16ToUtf8(Name) + ":";
    if (B.Choices) {
      S += " in";
      for (const auto& C : *B.Choices) S += " " + Utf16ToUtf8(C);
    }
    if (B.Low) S += std::string(B.LowExclusive ? " >" : " >=") + Utf16ToUtf8(*B.Low);
    if (B.High) S += std::string(B.HighExclusive ? " <" : " <=") + Utf16ToUtf8(*B.High);
    S += ";";
  }
  return S;
}

// The forms people write, as SQLite keeps them and as PostgreSQL gives them back.
TEST(DraftChecks, ReadsTheSimpleForms) {
  const struct {
    const char16_t* Check;
    const char* Bounds;  // nullptr: not read
  } Cases[] = {
      {u"qty > 0", "QTY: >0;"},
      {u"0 < qty AND qty <= 20", "QTY: >0 <=20;"},
      {u"qty BETWEEN 1 AND 9", "QTY: >=1 <=9;"},
      {u"price >= -5.5 and \"price\" < 1e3", "PRICE: >=-5.5 <1e3;"},
      {u"status IN ('new', 'paid', 'it''s')", "STATUS: in new paid it's;"},
      {u"kind = 'a'", "KIND: in a;"},
      {u"((qty >= 1) AND (qty <= 20))", "QTY: >=1 <=20;"},
      {u"((discount >= (0)::numeric) AND (discount <= 0.5))", "DISCOUNT: >=0 <=0.5;"},
      {u"(category = ANY (ARRAY['book'::text, 'game'::text]))", "CATEGORY: in book game;"},
      {u"((status)::text = ANY ((ARRAY['new'::character varying, 'paid'::character varying])::text[]))",
       "STATUS: in new paid;"},
      {u"a > 1 AND b < 2", "A: >1;B: <2;"},
      {u"a > 1 AND a > 5", "A: >5;"},
      {u"a > 1 OR a < 0", nullptr},
      {u"end_date > start_date", nullptr},
      {u"length(name) > 2", nullptr},
      {u"a <> 3", nullptr},
      {u"a NOT IN (1, 2)", nullptr},
      {u"'unclosed", nullptr},
      {u"a > 1e999", nullptr},
  };
  for (const auto& C : Cases) {
    std::vector<std::pair<UnicodeString, TColumnBounds>> Bounds;
    const bool Read = ReadCheck(C.Check, Bounds);
    EXPECT_EQ(Read, C.Bounds != nullptr) << Utf16ToUtf8(C.Check);
    if (Read && C.Bounds) {
      EXPECT_EQ(Show(Bounds), C.Bounds) << Utf16ToUtf8(C.Check);
    }
    if (!Read) {
      EXPECT_TRUE(Bounds.empty());
    }
  }
}

std::map<std::string, std::string> Patterns(const TSchemaTable& T) {
  std::map<std::string, std::string> M;
  for (int I = 0; I < T.Columns.Count(); ++I) {
    const UnicodeString& L = T.Columns[I];
    M[Utf16ToUtf8(ColumnLineName(L))] = Utf16ToUtf8(ColumnLinePattern(L));
  }
  return M;
}

TEST(DraftSchema, FillsEachColumnWithinItsConstraints) {
  std::vector<TDraftTable> Tables(3);
  TDraftTable& Lines = Tables[0];  // listed first: the draft orders by references
  Lines.Name = u"order_lines";
  Lines.Columns = {{u"order_id", u"integer", true}, {u"line_no", u"integer", true}, {u"sku", u"char(8)", true},
                   {u"qty", u"smallint", true}, {u"discount", u"numeric(3,2)", false}};
  Lines.PrimaryKey = {u"order_id", u"line_no"};
  Lines.ForeignKeys = {{{u"order_id"}, u"orders", {u"id"}}, {{u"sku"}, u"products", {}}};
  Lines.Checks = {u"qty BETWEEN 1 AND 20", u"((discount >= (0)::numeric) AND (discount <= 0.5))"};
  TDraftTable& Orders = Tables[1];
  Orders.Name = u"orders";
  Orders.Columns = {{u"id", u"bigint", true},         {u"customer_email", u"varchar(60)", false},
                    {u"status", u"varchar(10)", true}, {u"placed", u"timestamp without time zone", true},
                    {u"paid", u"boolean", true},       {u"total", u"numeric(8,2)", true},
                    {u"note", u"text", false},          {u"code", u"varchar(4)", true}};
  Orders.PrimaryKey = {u"id"};
  Orders.Uniques = {{u"code"}};
  Orders.Checks = {u"status IN ('new', 'paid')", u"total > 0", u"id >= 1000", u"end > start"};
  TDraftTable& Products = Tables[2];
  Products.Name = u"products";
  Products.Columns = {{u"sku", u"char(8)", true}, {u"name", u"varchar(40)", true}, {u"city", u"varchar(5)", false},
                      {u"country", u"char(2)", true}, {u"phone", u"varchar(30)", false}, {u"born", u"date", true}};
  Products.PrimaryKey = {u"sku"};

  const TSchema S = DraftSchema(Tables, ddPostgres, 500);
  ASSERT_EQ(S.Tables.size(), 3u);
  EXPECT_EQ(Utf16ToUtf8(S.Tables[0].Name), "orders");
  EXPECT_EQ(Utf16ToUtf8(S.Tables[1].Name), "products");
  EXPECT_EQ(Utf16ToUtf8(S.Tables[2].Name), "order_lines");

  const auto O = Patterns(S.Tables[0]);
  EXPECT_EQ(O.at("id"), "%%ROW:1000,1%%");
  EXPECT_EQ(O.at("customer_email"), "%%NULL:5%%[a-z]{5,10}\\.[a-z]{3,8}@example\\.(com|org|net)");
  EXPECT_EQ(O.at("status"), "(new|paid)");
  EXPECT_EQ(O.at("placed"), "%%DATETIME:2020-01-01 00:00:00,2025-12-31 23:59:59%%");
  EXPECT_EQ(O.at("paid"), "(true|false)");
  EXPECT_EQ(O.at("total"), "%%DECIMAL:0.99,999.99,2%%");  // an amount, within total > 0
  EXPECT_EQ(O.at("note"), "%%NULL:5%%[A-Z][a-z]{2,11}");
  EXPECT_EQ(O.at("code"), "%%UNIQUE%%[A-Z0-9]{4}");
  ASSERT_EQ(S.Tables[0].Notes.size(), 1u);
  EXPECT_EQ(Utf16ToUtf8(S.Tables[0].Notes[0]), "CHECK (end > start) is not read: mind it when editing");

  const auto P = Patterns(S.Tables[1]);
  EXPECT_EQ(P.at("sku"), "%%UNIQUE%%[A-Z0-9]{8}");
  EXPECT_EQ(P.at("name"), "%WORD%");  // a product's name: no person's
  EXPECT_EQ(P.at("city"), "%%NULL:5%%[A-Z][a-z]{2,4}");  // no city name fits 5 characters
  EXPECT_EQ(P.at("country"), "(DE|FR|ES|IT|PT|AT|PL|IE|NO|JP|CA|PE|AU)");
  EXPECT_EQ(P.at("phone"), "%%NULL:5%%\\+1 [2-9][0-9]{2} [0-9]{3} [0-9]{4}");
  EXPECT_EQ(P.at("born"), "%%DATE:1940-01-01,2007-12-31%%");
  EXPECT_EQ(Utf16ToUtf8(S.Tables[1].Rotates.Text()), "%WORD%=<words>\r\n");

  // The composite key (order_id, line_no): the part that refers to no table follows the row number.
  const auto L = Patterns(S.Tables[2]);
  EXPECT_EQ(L.at("order_id"), "%%REF:orders.id%%");
  EXPECT_EQ(L.at("line_no"), "%%ROW%%");
  EXPECT_EQ(L.at("sku"), "%%REF:products.sku%%");
  EXPECT_EQ(L.at("qty"), "%%INT:1,20%%");
  EXPECT_EQ(L.at("discount"), "%%NULL:5%%%%DECIMAL:0.00,0.50,2%%");
  EXPECT_EQ(Utf16ToUtf8(S.Tables[2].Rows), "500");

  // Every line is one the user could have written: the schema plans as it is.
  EXPECT_NO_THROW(PlanSchema(S));
}

// A key whose parts all refer to other tables (a join table): the last part takes its parent's
// key of the same row number, and the table makes no more rows than that parent.
TEST(DraftSchema, AJoinTableKeyNeverRepeats) {
  std::vector<TDraftTable> Tables(3);
  Tables[0].Name = u"tags";
  Tables[0].Columns = {{u"id", u"integer", true}};
  Tables[0].PrimaryKey = {u"id"};
  Tables[1].Name = u"posts";
  Tables[1].Columns = {{u"id", u"integer", true}};
  Tables[1].PrimaryKey = {u"id"};
  Tables[2].Name = u"post_tags";
  Tables[2].Columns = {{u"post", u"integer", true}, {u"tag", u"integer", true}};
  Tables[2].PrimaryKey = {u"post", u"tag"};
  Tables[2].ForeignKeys = {{{u"post"}, u"posts", {u"id"}}, {{u"tag"}, u"tags", {u"id"}}};
  const TSchema S = DraftSchema(Tables, ddSQLite, 300);
  const auto J = Patterns(S.Tables[2]);
  EXPECT_EQ(J.at("post"), "%%REF:posts.id%%");
  EXPECT_EQ(J.at("tag"), "%%ROW%%");
  EXPECT_NO_THROW(PlanSchema(S));

  // A parent keyed by unique text: its key of the same row number is referred to, not copied
  // (the copy would make the values of another table's seed).
  Tables[0].Columns = {{u"code", u"char(3)", true}};
  Tables[0].PrimaryKey = {u"code"};
  Tables[2].ForeignKeys[1].ParentColumns = {u"code"};
  const TSchema T = DraftSchema(Tables, ddSQLite, 300);
  EXPECT_EQ(Patterns(T.Tables[2]).at("tag"), "%%REF:tags.code,same%%");
  EXPECT_EQ(Utf16ToUtf8(T.Tables[2].Rows), "300");
  EXPECT_NO_THROW(PlanSchema(T));
}

}  // namespace
