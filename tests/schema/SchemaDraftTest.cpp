// The draft from a catalog: CHECK constraints read, and each column's pattern within its type,
// keys and references.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ColumnLine.h"
#include "schema/DraftValues.h"
#include "generator/UniqueValues.h"
#include "schema/SchemaDraft.h"
#include "schema/SchemaKeys.h"

using namespace quarnel;

namespace {

// Writes bounds as one line of text, so that a table row can hold its expected result as a plain
// string. The order is fixed: choices, low, high, notnull, then a semicolon per column; qty above
// 0 and up to 20 gives "QTY: >0 <=20;". An absent bound writes nothing. The name is written as it
// comes, so the capitals in the expected texts are the reader's work.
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
    if (B.NotNull) S += " notnull";
    S += ";";
  }
  return S;
}

// The forms people write, as SQLite keeps them and as PostgreSQL gives them back.
TEST(DraftChecks, ReadsTheSimpleForms) {
  // Things the rows pin down: "0 < qty" is turned round to a low bound; of two low bounds the
  // tighter one stays, whichever comes first (1 and 5 give >5); a number keeps its spelling, so
  // 1e3 stays 1e3, while 1e999, beyond the range of a double, is refused; a doubled quote inside a
  // string becomes one. IS NOT NULL is read but IS NULL is not, and a comparison between two
  // columns is not read either.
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
      {u"(d > '2030-01-01'::date)", "D: >2030-01-01;"},
      {u"d >= DATE '2030-01-01' AND d < DATE '2031-01-01' AND d > '2029-12-31'", "D: >=2030-01-01 <2031-01-01;"},
      {u"(VALUE IS NOT NULL) AND (VALUE >= 1901)", "VALUE: >=1901 notnull;"},
      {u"(features <@ ARRAY['Trailers'::text, 'Commentaries'::text])", "FEATURES: in Trailers Commentaries;"},
      {u"a IS NULL", nullptr},
  };
  for (const auto& C : Cases) {
    std::vector<std::pair<UnicodeString, TColumnBounds>> Bounds;
    const bool Read = ReadCheck(C.Check, Bounds);
    EXPECT_EQ(Read, C.Bounds != nullptr) << Utf16ToUtf8(C.Check);
    // Both sides are needed: comparing a std::string with a null Bounds would be undefined
    // behaviour if a check were read against expectation.
    if (Read && C.Bounds) {
      EXPECT_EQ(Show(Bounds), C.Bounds) << Utf16ToUtf8(C.Check);
    }
    if (!Read) {
      // A refused check must leave no partial result. In "a > 1 OR a < 0" the first comparison is
      // readable by itself, and keeping it would narrow the column wrongly.
      EXPECT_TRUE(Bounds.empty());
    }
  }
}

// Maps each column's name to its pattern, so the tests can ask by name whatever the order of the
// lines. The tests use at(), which throws for a missing column and so fails the test instead of
// comparing with an empty pattern. Of two lines with the same name the later one would win.
std::map<std::string, std::string> Patterns(const TSchemaTable& T) {
  std::map<std::string, std::string> M;
  for (int I = 0; I < T.Columns.Count(); ++I) {
    const UnicodeString& L = T.Columns[I];
    M[Utf16ToUtf8(ColumnLineName(L))] = Utf16ToUtf8(ColumnLineValue(L));
  }
  return M;
}

TEST(DraftSchema, FillsEachColumnWithinItsConstraints) {
  std::vector<TDraftTable> Tables(3);
  TDraftTable& Lines = Tables[0];  // listed first: the draft orders by references
  Lines.Name = u"order_lines";
  // The fields are name, declared type and NOT NULL. The flag shows in the result: a column with
  // false gets the %%NULL:5%% prefix, as discount does, and one with true does not.
  Lines.Columns = {{u"order_id", u"integer", true}, {u"line_no", u"integer", true}, {u"sku", u"char(8)", true},
                   {u"qty", u"smallint", true}, {u"discount", u"numeric(3,2)", false}};
  Lines.PrimaryKey = {u"order_id", u"line_no"};
  // A foreign key lists its own columns, the parent table and the parent's columns. The empty list
  // for products stands for the parent's primary key, so sku must come out as a reference to
  // products.sku.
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
  // Three of these are readable and shape a pattern; "end > start" compares two names, so it can
  // only end up as a note on the table.
  Orders.Checks = {u"status IN ('new', 'paid')", u"total > 0", u"id >= 1000", u"end > start"};
  TDraftTable& Products = Tables[2];
  Products.Name = u"products";
  Products.Columns = {{u"sku", u"char(8)", true}, {u"name", u"varchar(40)", true}, {u"city", u"varchar(5)", false},
                      {u"country", u"char(2)", true}, {u"phone", u"varchar(30)", false}, {u"born", u"date", true}};
  Products.PrimaryKey = {u"sku"};

  const TSchema S = DraftSchema(Tables, ddPostgres, 500);
  // An ASSERT, because the lines below index into Tables and would read past its end if a table
  // were lost.
  ASSERT_EQ(S.Tables.size(), 3u);
  // Parents come before the tables that refer to them, so order_lines moves from first to last;
  // orders and products do not depend on each other and keep their given order.
  EXPECT_EQ(Utf16ToUtf8(S.Tables[0].Name), "orders");
  EXPECT_EQ(Utf16ToUtf8(S.Tables[1].Name), "products");
  EXPECT_EQ(Utf16ToUtf8(S.Tables[2].Name), "order_lines");

  const auto O = Patterns(S.Tables[0]);
  // The key counts up by row number, and the CHECK id >= 1000 moves its start from 1 to 1000, with
  // a step of 1.
  EXPECT_EQ(O.at("id"), "%%ROW:1000,1%%");
  // The longest text is 10 + 1 + 8 + 9 + 3 = 31 characters, within varchar(60). The dots are
  // escaped because a bare one has a meaning of its own in a pattern.
  EXPECT_EQ(O.at("customer_email"), "%%NULL:5%%[a-z]{5,10}\\.[a-z]{3,8}@example\\.(com|org|net)");
  EXPECT_EQ(O.at("status"), "(new|paid)");
  EXPECT_EQ(O.at("placed"), "%%DATETIME:2020-01-01 00:00:00,2025-12-31 23:59:59%%");
  EXPECT_EQ(O.at("paid"), "(true|false)");
  EXPECT_EQ(O.at("total"), "%%DECIMAL:0.99,999.99,2%%");  // an amount, within total > 0
  EXPECT_EQ(O.at("note"), "%%NULL:5%%[A-Z][a-z]{2,11}");
  // UNIQUE comes from the constraint on code. Four characters out of 36 give 1679616 values, far
  // more than the 500 rows asked for.
  EXPECT_EQ(O.at("code"), "%%UNIQUE%%[A-Z0-9]{4}");
  // Exactly one note: the other three checks were read and must not be reported.
  ASSERT_EQ(S.Tables[0].Notes.size(), 1u);
  EXPECT_EQ(Utf16ToUtf8(S.Tables[0].Notes[0]), "CHECK (end > start) is not read: mind it when editing");

  const auto P = Patterns(S.Tables[1]);
  EXPECT_EQ(P.at("sku"), "%%UNIQUE%%[A-Z0-9]{8}");
  EXPECT_EQ(P.at("name"), "%WORD%");  // a product's name: no person's
  EXPECT_EQ(P.at("city"), "%%NULL:5%%[A-Z][a-z]{2,4}");  // no city name fits 5 characters
  EXPECT_EQ(P.at("country"), "(DE|FR|ES|IT|PT|AT|PL|IE|NO|JP|CA|PE|AU)");
  EXPECT_EQ(P.at("phone"), "%%NULL:5%%\\+1 [2-9][0-9]{2} [0-9]{3} [0-9]{4}");
  EXPECT_EQ(P.at("born"), "%%DATE:1940-01-01,2007-12-31%%");
  // The name pattern draws from %WORD%, so the draft has to give the table the rotate line that
  // defines it; one without the other would leave the macro unresolved.
  EXPECT_EQ(Utf16ToUtf8(S.Tables[1].Rotates.Text()), "%WORD%=<words>\r\n");

  // The composite key (order_id, line_no): lines given per order, numbered within it.
  const auto L = Patterns(S.Tables[2]);
  EXPECT_EQ(L.at("order_id"), "%%REF:orders.id,parent%%");
  // The number starts again with each parent row, so two lines of one order differ in line_no and
  // lines of different orders differ in order_id. This works only together with the parent form of
  // the reference above.
  EXPECT_EQ(L.at("line_no"), "%%CHILDROW%%");
  EXPECT_EQ(L.at("sku"), "%%REF:products.sku%%");
  EXPECT_EQ(L.at("qty"), "%%INT:1,20%%");
  // Two limits meet here: numeric(3,2) fixes the two decimals and the CHECK lowers the top to
  // 0.50. The null share stands in front of the value's own pattern.
  EXPECT_EQ(L.at("discount"), "%%NULL:5%%%%DECIMAL:0.00,0.50,2%%");
  EXPECT_EQ(Utf16ToUtf8(S.Tables[2].Rows), "1-5 per orders");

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
  // tags.id is its row number too, so the row number is the parent's key of the same row. Each tag
  // then occurs at most once, and the pair cannot repeat whatever post is drawn.
  EXPECT_EQ(J.at("tag"), "%%ROW%%");
  EXPECT_NO_THROW(PlanSchema(S));

  // A parent keyed by unique text: its key of the same row number is referred to, not copied
  // (the copy would make the values of another table's seed).
  Tables[0].Columns = {{u"code", u"char(3)", true}};
  // The key and the foreign key's parent column have to change along with the column, or the
  // reference would name an id that tags no longer has.
  Tables[0].PrimaryKey = {u"code"};
  Tables[2].ForeignKeys[1].ParentColumns = {u"code"};
  const TSchema T = DraftSchema(Tables, ddSQLite, 300);
  EXPECT_EQ(Patterns(T.Tables[2]).at("tag"), "%%REF:tags.code,same%%");
  // Row N refers to row N of tags, so the join table may not have more rows than the 300 of its
  // parent.
  EXPECT_EQ(Utf16ToUtf8(T.Tables[2].Rows), "300");
  EXPECT_NO_THROW(PlanSchema(T));
}

// The bounds of one partition: the values of the partition key's first column it takes.
TEST(DraftPartitions, ReadsEachBound) {
  // MINVALUE and MAXVALUE leave their end open, and a NULL in a list is dropped. A hash partition
  // and DEFAULT give pbAny, with no bounds to read, while a function call or a missing TO gives
  // pbUnread.
  const struct {
    const char16_t* Bound;
    // The number of columns in the partition key. With more than one, the low end becomes
    // exclusive: in FROM (1, 'a') a row with 1 belongs only if its second column is not below 'a',
    // so the first column alone is sure to fit only above 1.
    size_t Columns;
    TPartitionBound Read;
    const char* Values;
  } Cases[] = {
      {u"FOR VALUES FROM ('2024-01-01 00:00:00+00') TO ('2024-02-01 00:00:00+00')", 1, TPartitionBound::pbValues,
       "X: >=2024-01-01 00:00:00+00 <2024-02-01 00:00:00+00;"},
      {u"FOR VALUES FROM (MINVALUE) TO (100)", 1, TPartitionBound::pbValues, "X: <100;"},
      {u"FOR VALUES FROM (-5) TO (MAXVALUE)", 1, TPartitionBound::pbValues, "X: >=-5;"},
      {u"FOR VALUES FROM (1, 'a') TO (10, 'z')", 2, TPartitionBound::pbValues, "X: >1 <10;"},
      {u"FOR VALUES IN ('north', 'east')", 1, TPartitionBound::pbValues, "X: in north east;"},
      {u"FOR VALUES IN (NULL, 3)", 1, TPartitionBound::pbValues, "X: in 3;"},
      {u"FOR VALUES WITH (modulus 4, remainder 1)", 1, TPartitionBound::pbAny, ""},
      {u"DEFAULT", 1, TPartitionBound::pbAny, ""},
      {u"FOR VALUES FROM (now()) TO (1)", 1, TPartitionBound::pbUnread, ""},
      {u"FOR VALUES FROM (1)", 1, TPartitionBound::pbUnread, ""},
  };
  for (const auto& C : Cases) {
    TColumnBounds B;
    EXPECT_EQ(ReadPartitionBound(C.Bound, C.Columns, B), C.Read) << Utf16ToUtf8(C.Bound);
    // For pbAny and pbUnread the bounds are not compared, so the empty Values of those rows is
    // just a filler.
    if (C.Read == TPartitionBound::pbValues) {
      EXPECT_EQ(Show({{u"X", B}}), C.Values) << Utf16ToUtf8(C.Bound);
    }
  }
}

// Builds a column as a catalog would give it and has ColumnTypeOf read it by the rules of engine
// D. The type text serves as the column's name too, since these tests look at the type alone.
// Array, Range and Labels are set apart from the text, as properties that the declared type does
// not spell out.
TColumnType TypeOf(UnicodeStringView Declared, TDraftDialect D, bool Array = false, bool Range = false,
                   std::vector<UnicodeString> Labels = {}) {
  TDraftColumn C{UnicodeString(Declared), UnicodeString(Declared)};
  C.Array = Array;
  C.Range = Range;
  C.Labels = std::move(Labels);
  return ColumnTypeOf(C, D);
}

// Limits as a CHECK sets them; an end left as {} is open. Partitions stay empty, so tests that
// need them add them by hand.
TValueLimits Limits(std::optional<UnicodeString> Low, std::optional<UnicodeString> High, bool LowExclusive = false,
                    bool HighExclusive = false) {
  TValueLimits L;
  L.Check.Low = std::move(Low);
  L.Check.High = std::move(High);
  L.Check.LowExclusive = LowExclusive;
  L.Check.HighExclusive = HighExclusive;
  return L;
}

// Each engine's types by its own rules, within their bounds.
TEST(DraftValues, EachTypeWithinItsBounds) {
  // One row per rule of an engine. In SQLite the order of the rules decides: FLOATING POINT
  // becomes an integer because "POINT" contains INT. Without limits a number runs from 1 or 0 to
  // 1000 and a date over the six years 2020 to 2025. Text has three characters or more unless the
  // declared length is shorter, as in character(2).
  const struct {
    TDraftDialect Dialect;
    const char16_t* Type;
    // Limits cut the usual span or move it. A low end of -5 gives 1000 integers, -5 to 994; an
    // exclusive 2030-01-01 starts six years at 2030-01-02. The type has its say too: an unsigned
    // tinyint from 200 stops at 255. A time zone is reckoned in UTC: before 2000-01-01 00:00:00+02
    // means up to 1999-12-31 21:59:59. For real the ends move inwards, 0.001 to 0.0011, since
    // binary floating point cannot hold them exactly.
    TValueLimits Limits;
    // Empty when no value fits: an integer from 10 to 1, an unsigned int up to -1, or a range from
    // 1 to 1, which has no room for two separate ends.
    const char* Pattern;
    // An array holds one to four quoted elements, so the quotes and backslashes of an element are
    // escaped once more. A range splits its span in halves, 1 to 10 into 1 to 5 and 6 to 10, so
    // the lower end cannot exceed the upper.
    bool Array = false, Range = false;
  } Cases[] = {
      // SQLite's affinities, in the order its rules take them.
      {ddSQLite, u"INT", {}, "%%INT:1,1000%%"},
      {ddSQLite, u"UNSIGNED BIG INT", {}, "%%INT:1,1000%%"},
      {ddSQLite, u"FLOATING POINT", {}, "%%INT:1,1000%%"},  // "INT" comes first
      {ddSQLite, u"NCHAR(3)", {}, "[A-Z][a-z]{2,2}"},
      {ddSQLite, u"CLOB", {}, "[A-Z][a-z]{2,11}"},
      {ddSQLite, u"BLOB", {}, "([0-9a-f]{2}){1,16}"},
      {ddSQLite, u"", {}, "[A-Z][a-z]{2,11}"},
      {ddSQLite, u"DOUBLE PRECISION", {}, "%%DECIMAL:0.000,1000.000,3%%"},
      {ddSQLite, u"DECIMAL(10,5)", {}, "%%DECIMAL:0.00000,1000.00000,5%%"},
      {ddSQLite, u"BOOLEAN", {}, "[01]"},
      {ddSQLite, u"DATETIME", {}, "%%DATETIME:2020-01-01 00:00:00,2025-12-31 23:59:59%%"},
      {ddSQLite, u"DATE", Limits(u"2030-01-01", {}, true), "%%DATE:2030-01-02,2036-01-01%%"},
      {ddSQLite, u"STRING", {}, "[A-Z][a-z]{2,11}"},
      // PostgreSQL's.
      {ddPostgres, u"smallint", Limits(u"-5", {}), "%%INT:-5,994%%"},
      {ddPostgres, u"integer", Limits({}, u"20"), "%%INT:1,20%%"},
      {ddPostgres, u"numeric", Limits(u"0.001", u"0.002"), "%%DECIMAL:0.001,0.002,3%%"},
      {ddPostgres, u"numeric(3,2)", Limits(u"0", {}, true), "%%DECIMAL:0.01,9.99,2%%"},
      {ddPostgres, u"real", Limits(u"0.001", u"0.002"), "%%DECIMAL:0.0011,0.0019,4%%"},
      {ddPostgres, u"money", {}, "%%DECIMAL:0.00,1000.00,2%%"},
      {ddPostgres, u"time with time zone", {}, "([0-1][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\\+00"},
      {ddPostgres, u"time without time zone", Limits(u"08:00", u"17:00:00"), "%%TIME:08:00:00,17:00:00%%"},
      {ddPostgres, u"timestamp(3) with time zone", Limits({}, u"2000-01-01 00:00:00+02", false, true),
       "%%DATETIME:1994-01-01 21:59:59,1999-12-31 21:59:59%%\\+00"},
      {ddPostgres, u"date", Limits(u"2024-02-10", u"2024-02-20 12:00:00"), "%%DATE:2024-02-10,2024-02-20%%"},
      {ddPostgres, u"bit(4)", {}, "[01]{4}"},
      {ddPostgres, u"bit varying", {}, "[01]{1,16}"},
      {ddPostgres, u"character(2)", {}, "[A-Z][a-z]{1,1}"},
      {ddPostgres, u"\"char\"", {}, "[A-Z]"},
      {ddPostgres, u"public.citext", {}, "[A-Z][a-z]{2,11}"},
      {ddPostgres, u"integer", {}, "\\{\"%%INT:1,1000%%\"(,\"%%INT:1,1000%%\"){0,3}\\}", true},
      {ddPostgres, u"jsonb", {},
       "\\{\"\\{\\\\\"id\\\\\": %%INT:1,1000%%, \\\\\"name\\\\\": \\\\\"[A-Z][a-z]{2,11}\\\\\", \\\\\"active\\\\\": "
       "(true|false)\\}\"(,\"\\{\\\\\"id\\\\\": %%INT:1,1000%%, \\\\\"name\\\\\": \\\\\"[A-Z][a-z]{2,11}\\\\\", "
       "\\\\\"active\\\\\": (true|false)\\}\"){0,3}\\}",
       true},
      {ddPostgres, u"integer", Limits(u"1", u"10"), "\\[%%INT:1,5%%,%%INT:6,10%%\\]", false, true},
      {ddPostgres, u"date", {}, "\\[%%DATE:2020-01-01,2022-12-31%%,%%DATE:2023-01-01,2025-12-31%%\\]", false, true},
      {ddPostgres, u"integer", Limits(u"1", u"1"), "", false, true},
      {ddPostgres, u"integer", Limits(u"10", u"1"), ""},
      // MariaDB's and MySQL's, by information_schema's COLUMN_TYPE.
      {ddMySQL, u"tinyint(1)", {}, "[01]"},
      {ddMySQL, u"tinyint(1) unsigned", Limits(u"200", {}), "%%INT:200,255%%"},
      {ddMySQL, u"int(10) unsigned", Limits({}, u"-1"), ""},
      {ddMySQL, u"mediumint(8)", Limits(u"8388000", {}), "%%INT:8388000,8388607%%"},
      {ddMySQL, u"year(4)", Limits(u"2100", {}), "%%INT:2100,2155%%"},
      {ddMySQL, u"timestamp", Limits(u"2035-01-01", {}), "%%DATETIME:2035-01-01 00:00:00,2038-01-19 03:14:07%%"},
      {ddMySQL, u"timestamp", Limits({}, u"1970-06-01"), "%%DATETIME:1970-01-01 00:00:01,1970-06-01 00:00:00%%"},
      {ddMySQL, u"datetime(6)", {}, "%%DATETIME:2020-01-01 00:00:00,2025-12-31 23:59:59%%"},
      {ddMySQL, u"decimal(4,2) unsigned", {}, "%%DECIMAL:0.00,99.99,2%%"},
      {ddMySQL, u"double", {}, "%%DECIMAL:0.000,1000.000,3%%"},
      {ddMySQL, u"varchar(3)", {}, "[A-Z][a-z]{2,2}"},
      {ddMySQL, u"binary(4)", {}, "[0-9a-f]{1,4}"},
      {ddMySQL, u"longblob", {}, "([0-9a-f]{2}){1,16}"},
      {ddMySQL, u"json", {}, "\\{\"id\": %%INT:1,1000%%, \"name\": \"[A-Z][a-z]{2,11}\", \"active\": (true|false)\\}"},
      {ddMySQL, u"point", {}, "POINT\\(%%DECIMAL:-180,180,4%% %%DECIMAL:-90,90,4%%\\)"},
      {ddMySQL, u"bit(3)", {}, "[A-Z][a-z]{2,11}"},
  };
  for (const auto& C : Cases) {
    const TColumnType T = TypeOf(C.Type, C.Dialect, C.Array, C.Range);
    EXPECT_EQ(Utf16ToUtf8(TypedPattern(T, C.Limits)), C.Pattern) << Utf16ToUtf8(C.Type);
  }

  // Choices: an enum's labels within a CHECK's list and a list partition's; quoted in arrays, and
  // drawn by %%WEIGHTED where their parentheses would end the group early.
  const std::vector<UnicodeString> Labels = {u"sad", u"ok", u"it's \"fine\"", u"back\\slash"};
  // The result is what all three lists share: "gone" is no label of the enum and "sad" is missing
  // from the partition, which leaves three choices.
  TValueLimits L;
  L.Check.Choices = std::vector<UnicodeString>{u"sad", u"ok", u"it's \"fine\"", u"back\\slash", u"gone"};
  L.Partitions.push_back({});
  L.Partitions.back().Choices = std::vector<UnicodeString>{u"ok", u"it's \"fine\"", u"back\\slash"};
  // The backslash in the last label is doubled, because the text is a pattern and a single one
  // would escape the s.
  EXPECT_EQ(Utf16ToUtf8(TypedPattern(TypeOf(u"mood", ddPostgres, false, false, Labels), L)),
            "(ok|it's \"fine\"|back\\\\slash)");
  // Inside an array the label is escaped twice, first for the array's quotes and then for the
  // pattern, so its one backslash becomes four. With no limits, "sad" is back in the list.
  EXPECT_EQ(Utf16ToUtf8(TypedPattern(TypeOf(u"mood", ddPostgres, true, false, Labels), {})),
            "\\{\"(sad|ok|it's \\\\\"fine\\\\\"|back\\\\\\\\slash)\"(,\"(sad|ok|it's \\\\\"fine\\\\\"|back\\\\\\\\slash)\"){0,3}\\}");
  TValueLimits Odd;
  Odd.Check.Choices = std::vector<UnicodeString>{u"a)b", u"c,d"};
  // In the weighted list the comma separates the items, so the one inside "c,d" is escaped, while
  // the parenthesis may stand as it is.
  EXPECT_EQ(Utf16ToUtf8(TypedPattern(TypeOf(u"text", ddPostgres), Odd)), "%%WEIGHTED:a)b,c\\,d%%");
  // The unique form is a pattern again, so here the parenthesis is escaped and the comma is not.
  EXPECT_EQ(Utf16ToUtf8(KeyPattern(TypeOf(u"text", ddPostgres), Odd, 10).Pattern), "%%UNIQUE%%a\\)b|c,d");

  // A SET: distinct members in their order, within a CHECK's list.
  TColumnType Set = TypeOf(u"varchar", ddMySQL, false, false, {u"a", u"b.c", u"d"});
  Set.Set = true;
  // One branch for each possible first member, with the later ones optional. Three members give
  // seven sets: a alone or with b.c, d or both, then b.c alone or with d, then d. The empty set is
  // not made.
  EXPECT_EQ(Utf16ToUtf8(TypedPattern(Set, {})), "(a(,b\\.c)?(,d)?|b\\.c(,d)?|d)");
  TValueLimits Two;
  Two.Check.Choices = std::vector<UnicodeString>{u"d", u"a"};
  // The CHECK names d before a, yet the members keep the order of the type.
  EXPECT_EQ(Utf16ToUtf8(TypedPattern(Set, Two)), "(a(,d)?|d)");
}

// Every text of a unique pattern that the draft makes for a key, as a list.
std::vector<std::string> Texts(const UnicodeString& Unique) {
  // Cuts off the prefix %%UNIQUE%%, which is 10 characters long, because TUniqueSpace takes the
  // bare pattern. Unique must therefore be of that form; a row number pattern would be cut in the
  // wrong place.
  const TUniqueSpace Space(Unique.substr(10));
  std::vector<std::string> R;
  // Walks the whole space by index, so it suits only spaces small enough to list, such as those of
  // the tests below.
  for (uint64_t I = 0; I < Space.Count().ToUInt64(); ++I) {
    UnicodeString T;
    Space.AppendText(I, T);
    R.push_back(Utf16ToUtf8(T));
  }
  return R;
}

// A key's unique values keep within the bounds of its CHECK and its partitions, each value once:
// the whole numbers of several spans as they are written, the moments of a span (days 1 to 28).
TEST(DraftValues, KeysTakeEveryValueWithinTheirBoundsOnce) {
  TValueLimits L;
  // Two partitions with a gap between them. The upper ends are exclusive, so the values are -12 to
  // 6, which are 19, and 95 to 1202, which are 1108.
  for (const auto& [Lo, Hi] : std::vector<std::pair<const char16_t*, const char16_t*>>{{u"-12", u"7"}, {u"95", u"1203"}}) {
    L.Partitions.emplace_back();
    L.Partitions.back().Low = Lo;
    L.Partitions.back().High = Hi;  // exclusive in a partition's bound
    L.Partitions.back().HighExclusive = true;
  }
  const TKeyForm K = KeyPattern(TypeOf(u"integer", ddPostgres), L, 100);
  // Checked first, since Texts relies on the prefix.
  ASSERT_TRUE(IsUniqueForm(K.Pattern)) << Utf16ToUtf8(K.Pattern);
  EXPECT_EQ(K.Values, 19 + 1108);
  std::set<int64_t> Seen;
  for (const std::string& T : Texts(K.Pattern)) {
    const int64_t V = std::stoll(T);
    EXPECT_EQ(std::to_string(V), T);  // no leading zero, no "-0"
    EXPECT_TRUE((V >= -12 && V < 7) || (V >= 95 && V < 1203)) << T;
    // insert reports false in second when the number is already there, so a value made twice fails
    // here.
    EXPECT_TRUE(Seen.insert(V).second) << T;
  }

  // Moments from one odd second to another, across a year's end.
  const TKeyForm M = KeyPattern(TypeOf(u"timestamp", ddPostgres), Limits(u"2023-12-27 22:58:59", u"2024-01-02 00:00:30"), 10);
  ASSERT_TRUE(IsUniqueForm(M.Pattern)) << Utf16ToUtf8(M.Pattern);
  const std::vector<std::string> Moments = Texts(M.Pattern);
  // The count the draft reports must be the number of texts the pattern really makes. Both ends
  // count: 22:58:59 to 22:59:59 are 61 seconds, the hour from 23:00 has 3600, and 00:00:00 to
  // 00:00:30 are 31.
  EXPECT_EQ(int64_t(Moments.size()), M.Values);
  // 27 Dec from 22:58:59, 28 Dec, then 1 Jan and 2 Jan to 00:00:30 (29 to 31 Dec are left out).
  EXPECT_EQ(M.Values, (3600 + 61) + 86400 + 86400 + 31);
  for (const std::string& T : Moments) {
    // Comparing as text is enough here: the parts have a fixed width and run from year to second,
    // so the order of the texts is the order of the moments.
    EXPECT_GE(T, "2023-12-27 22:58:59");
    EXPECT_LE(T, "2024-01-02 00:00:30");
    // Characters 8 and 9 are the day of the month.
    EXPECT_LE(T.substr(8, 2), "28");
  }

  // Decimals on their grid, each written with as many digits, the row number where it fits.
  const TKeyForm D = KeyPattern(TypeOf(u"numeric(3,2)", ddPostgres), Limits(u"-0.5", u"1.2"), 1000);
  // From -0.50 to 1.20 in steps of 0.01 there are 170 steps and so 171 values, both ends included.
  EXPECT_EQ(D.Values, 171);
  for (const std::string& T : Texts(D.Pattern)) {
    const double V = std::atof(T.c_str());
    EXPECT_TRUE(V >= -0.5 && V <= 1.2) << T;
  }
  // Without a CHECK the decimal key counts whole numbers from 0; the next line counts from 1,
  // which is the plain form of the row number.
  EXPECT_EQ(Utf16ToUtf8(KeyPattern(TypeOf(u"numeric(8,2)", ddPostgres), {}, 1000).Pattern), "%%ROW:0,1%%");
  EXPECT_EQ(Utf16ToUtf8(KeyPattern(TypeOf(u"integer", ddPostgres), Limits(u"1", u"500"), 1000).Pattern), "%%ROW%%");
  // The form does not fail when 1000 rows are asked of a key with 500 values. Values tells the
  // caller how many rows the key can really serve.
  EXPECT_EQ(KeyPattern(TypeOf(u"integer", ddPostgres), Limits(u"1", u"500"), 1000).Values, 500);
}

// Every construct the draft knows, drafted and read back: each note a comment line of its own,
// every line one that a schema file holds, the references planned.
TEST(DraftSchema, EveryConstructReadsBack) {
  std::vector<TDraftTable> T(10);
  T[0].Name = u"hr.dept";
  // Two columns here cannot be kept as they are: a name with = would be split at the wrong place
  // in a Column line, and geometry is a type the draft does not know. Both must be reported.
  T[0].Columns = {{u"id", u"integer", true}, {u"head", u"integer", true}, {u"region", u"text", true},
                  {u"a=b", u"text"}, {u"shape", u"geometry", true}};
  T[0].Columns[0].Identity = true;
  T[0].PrimaryKey = {u"id"};
  // Half of a cycle: dept needs an emp and emp needs a dept, both NOT NULL, so neither table can
  // be filled first with its references checked at once.
  T[0].ForeignKeys = {{{u"head"}, u"hr.emp", {u"id"}}};
  // The line break inside the check is deliberate. The note has to continue on a second line with
  // its own #, or the rest would be read as a line of the schema.
  T[0].Checks = {u"length(region) > 1\n  OR region = 'x'"};
  // The values of region come from the bounds of both partitions together, hence (north|south).
  T[0].Partitions = TDraftPartitions{{u"region"}, {u"FOR VALUES IN ('north')", u"FOR VALUES IN ('south')"}, false};
  T[1].Name = u"hr.emp";
  T[1].Columns = {{u"id", u"integer", true}, {u"dept", u"integer", true}, {u"boss", u"integer", true},
                  {u"first_name", u"varchar(20)", true}, {u"last_name", u"varchar(20)", true},
                  {u"email", u"varchar(80)", true}, {u"year", u"integer"}, {u"log_id", u"bigint", true}};
  // A check on the column itself calls it VALUE. The usual years 1980 to 2025 lie within 1901 to
  // 2155, so they stay.
  T[1].Columns[6].Checks = {u"VALUE >= 1901 AND VALUE <= 2155"};
  T[1].Columns[7].Identity = true;
  T[1].PrimaryKey = {u"id"};
  // Names repeat, so the email pattern joins the row number to them to stay unique.
  T[1].Uniques = {{u"email"}};
  T[1].ForeignKeys = {{{u"dept"}, u"hr.dept", {}}, {{u"boss"}, u"hr.emp", {}}};
  T[2].Name = u"Grid";
  T[2].Columns = {{u"x", u"integer", true}, {u"y", u"integer", true}};
  T[2].PrimaryKey = {u"x", u"y"};
  // x is a reference and may repeat; y is the row number, which keeps the pair unique.
  T[2].ForeignKeys = {{{u"x"}, u"hr.emp", {u"id"}}};
  T[3].Name = u"Cell Mark";
  T[3].Columns = {{u"x", u"integer", true}, {u"y", u"integer", true}, {u"mark", u"char(1)"}};
  // Both columns refer to one parent key, so y is taken with=x, from the same row of Grid. Drawn
  // independently, they could form a pair that Grid does not hold.
  T[3].ForeignKeys = {{{u"x", u"y"}, u"Grid", {}}};
  T[4].Name = u"orphan";
  T[4].Columns = {{u"ghost_id", u"integer", true}};
  T[4].ForeignKeys = {{{u"ghost_id"}, u"ghost", {}}};
  T[5].Name = u"pair";
  T[5].Columns = {{u"a", u"integer", true}, {u"b", u"char(3)", true}};
  T[5].PrimaryKey = {u"a", u"b"};
  // A join table again: b takes the tag of the same row number, so the pair is unique even if a
  // repeats.
  T[5].ForeignKeys = {{{u"a"}, u"hr.emp", {}}, {{u"b"}, u"tag", {}}};
  T[6].Name = u"tag";
  T[6].Columns = {{u"code", u"char(3)", true}};
  T[6].PrimaryKey = {u"code"};
  // Differs from code only in case, which a schema file does not tell apart. The table Orphan
  // below is the same case for table names.
  T[6].Columns.push_back({u"CODE", u"text"});
  T[7] = T[4];
  T[7].Name = u"Orphan";
  T[8].Name = u"counter";  // nothing but an identity: it is written
  T[8].Columns = {{u"n", u"bigint", true}};
  T[8].Columns[0].Identity = true;
  T[9].Name = u"empty";

  std::vector<UnicodeString> Warnings;
  // The warnings come back through the optional last argument, which the earlier tests leave out.
  const TSchema S = DraftSchema(T, ddPostgres, 200, &Warnings);
  TStringList Lines;
  WriteSchema(S, Lines);
  TSchema Back;
  // An ASSERT, because the checks on the cycle further down use Back.
  ASSERT_NO_THROW(Back = ReadSchema(Lines, u"draft"));
  ASSERT_NO_THROW(PlanSchema(Back));
  // A break inside one entry would pass unseen here but become two lines once the text is joined.
  for (int I = 0; I < Lines.Count(); ++I) EXPECT_EQ(Lines[I].find_first_of(u"\r\n"), UnicodeString::npos);
  const std::string Text = Utf16ToUtf8(Lines.Text());
  // Each expected text ends with its line break, so a longer pattern with the same start does not
  // match. The one for [counter] spans three lines, which ties the column to its table.
  for (const char* Line : {
           "# CHECK (length(region) > 1\r\n#   OR region = 'x') is not read: mind it when editing\r\n",
           "Column=region=(north|south)\r\n",
           "Column=head=%%REF:hr.emp.id%%\r\n",
           "Column=id=%%ROW%%\r\n",
           "# log_id is numbered by the database\r\n",
           "Column=boss=%%REF:hr.emp.id%%\r\n",
           "Column=year=%%NULL:5%%%%INT:1980,2025%%\r\n",
           "Column=email=%%LOWER:%%ASCII:%%=first_name%%.%%=last_name%%%%%%%%ROW%%@example\\.com\r\n",
           "Column=y=%%ROW%%\r\n",
           "Column=y=%%REF:Grid.y,with=x%%\r\n",
           "Column=b=%%REF:tag.code,same%%\r\n",
           "[counter]\r\nRows=200\r\nColumn=n=%%INT:1,1000%%\r\n",
       })
    EXPECT_NE(Text.find(Line), std::string::npos) << Line << " in\n" << Text;
  // The cycle of NOT NULL references is checked at the commit, at one link.
  const TSchemaTable* Dept = Back.Find(u"hr.dept");
  const TSchemaTable* Emp = Back.Find(u"hr.emp");
  ASSERT_TRUE(Dept && Emp);
  // Only the sum is fixed, so either of the two tables may hold the deferred link. One is enough
  // to break the cycle, and the reference of emp to itself adds none.
  EXPECT_EQ(Dept->Deferred.size() + Emp->Deferred.size(), 1u);
  // What the draft cannot promise it says, naming the table and the column.
  const std::vector<std::string> Said = [&] {
    std::vector<std::string> R;
    for (const UnicodeString& W : Warnings) R.push_back(Utf16ToUtf8(W));
    return R;
  }();
  // Matched at the start of a warning only, so the wording after these texts may change freely as
  // long as table, column and reason stay.
  for (const char* W : {"Table \"hr.dept\", column \"a=b\": a schema file cannot name this column",
                        "Table \"hr.dept\", column \"shape\": the type geometry is not known",
                        "Table \"orphan\", column \"ghost_id\": refers to ghost, which the draft does not fill",
                        "Table \"Orphan\": a schema file cannot name this table beside the others",
                        "Table \"tag\", column \"CODE\": a schema file cannot name this column beside the others",
                        "Table \"empty\": it has no column that can be written"})
    EXPECT_TRUE(std::any_of(Said.begin(), Said.end(), [&](const std::string& S) { return S.rfind(W, 0) == 0; }))
        << W << " among " << ::testing::PrintToString(Said);
}

}  // namespace
