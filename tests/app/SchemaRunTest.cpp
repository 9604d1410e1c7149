// quarnel-cli --schema: several tables whose references are keys of their parents, the same bytes
// for any threads and shards, into files, one SQL script and SQLite.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/CycleSchema.h"
#include "support/SqliteQuery.h"

using namespace quarnel::testing;
namespace fs = std::filesystem;

namespace {

// Two tables over more than one block of rows: keys of both kinds, a skewed and an optional link.
constexpr char TwoTables[] =
    "[orders]\n"
    "Rows=20000\n"
    "Column=id=%%ROW:1000,1%%\n"
    "Column=customer=%%REF:customers.id,zipf=1.1%%\n"
    "Column=email=%%NULL:10%%%%REF:customers.email%%\n"
    "Column=total=%%DECIMAL:1,500,2%%\n"
    "\n"
    "[customers]\n"
    "Rows=9000\n"
    "Macro=%L%=[a-z]\n"
    "Column=id=C%%ROW%%\n"
    "Column=email=%%UNIQUE%%%L%{6}@example\\.org\n"
    "Column=name=[A-Z][a-z]{2,8}\n";

// Columns copied from the rows their references chose, made again: a NULL copied, a copy within
// text, a copy of a table that draws its own references (and that skewed), the rows of one order
// shared by two columns.
constexpr char Copies[] =
    "[invoices]\n"
    "Rows=4000\n"
    "Column=order=%%REF:orders.id%%\n"
    "Column=total=%%REF:orders.total,with=order%%\n"
    "Column=mail=%%REF:orders.email,with=order%%\n"
    "Column=name=%%REF:customers.name%%\n"
    "Column=shift=<%%REF:shifts.code%%>\n";

// Tables given per parent row: a basket's items grouped by basket, numbered within it, the basket
// adding them up.
constexpr char Grouped[] =
    "[baskets]\n"
    "Rows=%%WEIGHTED:0=1,1=2,2=1%% per customers\n"
    "Column=id=%%ROW%%\n"
    "Column=customer=%%REF:customers.id,parent%%\n"
    "Column=mail=%%REF:customers.email,parent%%\n"
    "Column=items=%%COUNT:basket_items%%\n"
    "Column=total=%%SUM:basket_items.price%%\n"
    "Column=dearest=%%MAX:basket_items.price%%\n"
    "[basket_items]\n"
    "Rows=1-3 per baskets\n"
    "Column=basket=%%REF:baskets.id,parent%%\n"
    "Column=no=%%CHILDROW%%\n"
    "Column=price=%%NULL:10%%%%DECIMAL:0.5,99,2%%\n";

// Values computed from the row's own columns and from columns copied from the rows its references
// chose: a date moved, an amount multiplied out.
constexpr char Computed[] =
    "[sales]\n"
    "Rows=3000\n"
    "Column=id=%%ROW%%\n"
    "Column=placed=%%DATETIME:2024-01-01 00:00:00,2024-12-31 23:59:59%%\n"
    "Column=due=%%AFTER:placed,-48,48,hours%%\n"
    "\n"
    "[items]\n"
    "Rows=9000\n"
    "Column=sale=%%REF:sales.id%%\n"
    "Column=@placed=%%REF:sales.placed,with=sale%%\n"
    "Column=shipped=%%AFTER:@placed,1,30%%\n"
    "Column=due=%%REF:sales.due,with=sale%%\n"
    "Column=order=%%REF:orders.id%%\n"
    "Column=price=%%REF:orders.total,with=order%%\n"
    "Column=qty=%%NULL:5%%%%INT:1,7%%\n"
    "Column=amount=%%CALC:qty*price,2%%\n"
    "Column=share=%%CALC:amount/(qty+1),4%%\n";

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> L;
  size_t From = 0;
  while (From < Text.size()) {
    const size_t End = Text.find('\n', From);
    L.push_back(Text.substr(From, End - From));
    From = End == std::string::npos ? Text.size() : End + 1;
  }
  return L;
}

std::vector<std::string> Fields(const std::string& Line) {
  std::vector<std::string> F(1);
  for (char C : Line) {
    if (C == ',') {
      F.emplace_back();
    } else {
      F.back().push_back(C);
    }
  }
  return F;
}

class SchemaRun : public TCliTest {
 protected:
  std::string Schema(const std::string& Text) {
    const std::string P = Path("shop.schema");
    std::ofstream(P) << Text;
    return P;
  }
  std::string Folder(const char* Name) {
    fs::create_directories(Dir / Name);
    return Path(Name);
  }
  // The options every run of a test shares.
  std::vector<std::string> Common(const std::string& SchemaFile) {
    return {"--schema", SchemaFile, "--seed", "99", "--no-quote", "--line-endings", "unix", "--no-progress"};
  }
  TCliResult RunSchema(const std::string& SchemaFile, std::vector<std::string> More) {
    std::vector<std::string> Args = Common(SchemaFile);
    Args.insert(Args.end(), More.begin(), More.end());
    return Run(Args);
  }
};

TEST_F(SchemaRun, ReferencesAreKeysOfTheirParents) {
  const std::string S = Schema(TwoTables);
  const TCliResult R = RunSchema(S, {"--output-dir", Folder("out")});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Err,
            "Table \"customers\": Completed. 9000 rows generated.\n"
            "Table \"orders\": Completed. 20000 rows generated.\n");
  const auto Customers = Lines(ReadWholeFile(Dir / "out" / "customers.csv"));
  const auto Orders = Lines(ReadWholeFile(Dir / "out" / "orders.csv"));
  ASSERT_EQ(Customers.size(), 9001u);
  ASSERT_EQ(Orders.size(), 20001u);
  EXPECT_EQ(Orders[0], "id,customer,email,total");
  std::set<std::string> Ids, Emails;
  for (size_t I = 1; I < Customers.size(); ++I) {
    const auto F = Fields(Customers[I]);
    Ids.insert(F[0]);
    Emails.insert(F[1]);
  }
  EXPECT_EQ(Emails.size(), 9000u);
  std::map<std::string, int> PerCustomer;
  int Nulls = 0;
  for (size_t I = 1; I < Orders.size(); ++I) {
    const auto F = Fields(Orders[I]);
    ASSERT_EQ(F.size(), 4u);
    EXPECT_TRUE(Ids.count(F[1])) << "row " << I << ": " << F[1];
    ++PerCustomer[F[1]];
    if (F[2].empty()) {
      ++Nulls;
    } else {
      EXPECT_TRUE(Emails.count(F[2])) << "row " << I << ": " << F[2];
    }
  }
  // Skewed: the first customer has the most orders, far more than an even share (about 2).
  int Most = 0;
  for (const auto& [Id, N] : PerCustomer) Most = std::max(Most, N);
  EXPECT_EQ(PerCustomer["C1"], Most);
  EXPECT_GT(Most, 1000);
  EXPECT_NEAR(Nulls, 2000, 300);
}

// A drawn reference chooses among all the rows of its table alike, whatever the position of the
// row that draws: the orders of the README's shop spread evenly over the customers (chi-square
// over 1,000 customers, 999 degrees of freedom: 1,138 is its 99.9th percentile), the last tenth of
// the customers as well served as the first.
TEST_F(SchemaRun, DrawnReferencesSpreadEvenlyOverTheirTable) {
  const std::string S = Schema("[customers]\nRows=1000\nColumn=id=%%ROW%%\n"
                               "[orders]\nRows=10000\nColumn=id=%%ROW%%\nColumn=customer_id=%%REF:customers.id%%\n");
  const TCliResult R = Run({"--schema", S, "--seed", "1", "--output-dir", Folder("out"), "--no-quote", "--no-progress"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  const auto Orders = Lines(ReadWholeFile(Dir / "out" / "orders.csv"));
  ASSERT_EQ(Orders.size(), 10001u);
  std::vector<int> PerCustomer(1001, 0);
  for (size_t I = 1; I < Orders.size(); ++I) ++PerCustomer.at(std::stoul(Fields(Orders[I])[1]));
  double ChiSquare = 0;
  int Without = 0, FirstTenth = 0, LastTenth = 0;
  for (int C = 1; C <= 1000; ++C) {
    ChiSquare += (PerCustomer[C] - 10.0) * (PerCustomer[C] - 10.0) / 10.0;
    Without += PerCustomer[C] == 0;
    if (C <= 100) FirstTenth += PerCustomer[C];
    if (C > 900) LastTenth += PerCustomer[C];
  }
  EXPECT_LT(ChiSquare, 1138) << "orders per customer are not even";
  EXPECT_GT(ChiSquare, 870) << "too even to be drawn";  // the 0.1th percentile
  EXPECT_LT(Without, 5);  // e^-10 of 1,000 customers: none expected
  EXPECT_NEAR(FirstTenth, 1000, 100);
  EXPECT_NEAR(LastTenth, 1000, 100);
}

// The slices of every table, made on any number of threads, concatenate to the one run: files,
// JSON Lines and the SQL script's statements of each table alike, cycles, shared rows and copied
// columns too.
TEST_F(SchemaRun, ThreadsAndShardsGiveTheSameBytes) {
  const std::string S = Schema(std::string(TwoTables) + CyclesSchema + Copies + Grouped + Computed);
  const struct {
    std::vector<std::string> Output;  // {} for the script on stdout
    const char* Ext;
  } Kinds[] = {{{"--output-dir"}, ".csv"}, {{"--mode", "json", "--output-dir"}, ".jsonl"}, {{"--mode", "sql", "--create-tables"}, ""}};
  for (const auto& K : Kinds) {
    std::map<std::string, std::string> Whole, Joined;
    const auto Make = [&](const std::string& Threads, const std::string& Shard, std::map<std::string, std::string>& Into) {
      std::vector<std::string> More = K.Output;
      const bool Files = *K.Ext != 0;
      std::string Out;
      if (Files) {
        Out = Folder(("out" + Threads + Shard.substr(0, 1) + K.Ext).c_str());
        More.push_back(Out);
      }
      More.insert(More.end(), {"--threads", Threads, "--shard", Shard});
      const TCliResult R = RunSchema(S, More);
      ASSERT_EQ(R.Exit, 0) << R.Err;
      if (!Files) {
        // A slice's script is one transaction that holds its slice of every table in order: each
        // table's statements concatenate to the one run's, and the CREATE statements come once.
        const std::vector<std::string> L = Lines(R.Out);
        ASSERT_GT(L.size(), 2u);
        EXPECT_EQ(L.front(), "BEGIN;");
        EXPECT_EQ(L.back(), "COMMIT;");
        for (size_t I = 1; I + 1 < L.size(); ++I)
          Into[L[I].rfind("INSERT", 0) == 0 ? L[I].substr(0, L[I].find(" (")) : "create"] += L[I] + "\n";
        return;
      }
      for (const char* T : {"customers", "orders", "dept", "emp", "store", "staff", "shifts", "invoices", "baskets",
                            "basket_items", "sales", "items"})
        Into[T] += ReadWholeFile(fs::path(Out) / (std::string(T) + K.Ext));
    };
    Make("1", "1/1", Whole);
    Make("3", "1/2", Joined);
    Make("2", "2/2", Joined);
    ASSERT_FALSE(Whole.empty());
    for (const auto& [Name, Text] : Whole) {
      if (Name != "create") {
        EXPECT_GT(Text.size(), 200u) << Name;
      }
      EXPECT_TRUE(Text == Joined[Name]) << Name << K.Ext;
    }
  }
}

// The slices loaded into the database Sliced hold the very rows of the whole run in Db.
void ExpectSameRows(sqlite3* Db, const std::string& Sliced, std::initializer_list<const char*> Tables) {
  ASSERT_EQ(sqlite3_exec(Db, ("ATTACH '" + Sliced + "' AS s").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  for (const char* T : Tables) {
    EXPECT_EQ(SqliteValue(Db, std::string("SELECT count(*) FROM s.") + T), SqliteValue(Db, std::string("SELECT count(*) FROM main.") + T)) << T;
    EXPECT_EQ(SqliteValue(Db, std::string("SELECT count(*) FROM (SELECT * FROM main.") + T + " EXCEPT SELECT * FROM s." + T + ")"), 0) << T;
  }
}

int SqliteExec(sqlite3* Db, const std::string& SQL, std::string& Error) {
  char* Message = nullptr;
  const int Rc = sqlite3_exec(Db, SQL.c_str(), nullptr, nullptr, &Message);
  Error = Message ? Message : "";
  sqlite3_free(Message);
  return Rc;
}

// Every column an order copies from its customer equals the customer's own, by a join of the
// loaded tables: a rotate line, a unique column, a weighted choice, a date, a NULL, and a column
// hidden from the output; whole, and in slices loaded parents first.
TEST_F(SchemaRun, CopiedColumnsEqualTheirSourceRows) {
  const std::string S = Schema(
      "[customers]\nRows=3000\nRotate=%FIRST%=<given-names>\nRotate=%LAST%=<family-names>\n"
      "Column=id=C%%ROW%%\n"
      "Column=email=%%UNIQUE%%[a-z]{6,10}@example\\.org\n"
      "Column=name=%FIRST% %LAST%\n"
      "Column=country=%%WEIGHTED:DE=3,FR=2,NL=1%%\n"
      "Column=since=%%DATE:2015-01-01,2024-12-31%%\n"
      "Column=vip=%%NULL:40%%(yes|no)\n"
      "Column=@code=[A-Z]{3}\n"
      "Column=label=%%FIELD:email,1%%/%%FIELD:@code,1%%\n"
      "[orders]\nRows=20000\n"
      "Column=id=%%ROW%%\n"
      "Column=customer_id=%%REF:customers.id,zipf=0.5%%\n"
      "Column=email=%%REF:customers.email,with=customer_id%%\n"
      "Column=name=%%REF:customers.name,with=customer_id%%\n"
      "Column=country=%%REF:customers.country,with=customer_id%%\n"
      "Column=since=%%REF:customers.since,with=customer_id%%\n"
      "Column=vip=%%REF:customers.vip,with=customer_id%%\n"
      "Column=code=%%REF:customers.@code,with=customer_id%%\n"
      "Column=label=%%REF:customers.label,with=customer_id%%\n"
      "Column=total=%%DECIMAL:1,500,2%%\n");
  const std::string Whole = Path("whole.db"), Sliced = Path("sliced.db");
  TCliResult R = RunSchema(S, {"--sqlite", Whole});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  for (const char* Tables : {"customers", "orders"})
    for (const char* Shard : {"1/3", "2/3", "3/3"}) {
      R = RunSchema(S, {"--sqlite", Sliced, "--tables", Tables, "--shard", Shard});
      ASSERT_EQ(R.Exit, 0) << R.Err;
    }
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open(Whole.c_str(), &Db), SQLITE_OK);
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM orders"), 20000);
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM orders o JOIN customers c ON c.id = o.customer_id WHERE "
                            "o.email IS c.email AND o.name IS c.name AND o.country IS c.country AND o.since IS c.since "
                            "AND o.vip IS c.vip AND o.label = c.label AND substr(o.label, -3) = o.code"),
            20000);
  // A NULL is copied as NULL, and the copies are not all of a few customers.
  EXPECT_NEAR(SqliteValue(Db, "SELECT count(*) FROM orders WHERE vip IS NULL"), 8000, 600);
  EXPECT_GT(SqliteValue(Db, "SELECT count(DISTINCT email) FROM orders"), 2500);
  ExpectSameRows(Db, Sliced, {"customers", "orders"});
  sqlite3_close(Db);
}

// A shop whose orders are given per customer and whose lines per order, loaded into SQLite with
// its keys and foreign keys enforced, whole and shard by shard (each shard's tables parents first,
// the shards one after the other): the counts follow their forms, every order's lines are
// numbered 1..k, and the orders' aggregates equal what SQL makes of their lines.
TEST_F(SchemaRun, ChildrenPerParentAddUpInSqlite) {
  const std::string S = Schema(
      "[customers]\nRows=2000\nColumn=id=%%ROW%%\nColumn=name=[A-Z][a-z]{3,8}\n"
      "[orders]\nRows=%%WEIGHTED:0=1,1=3,2=3,3=2,4=1%% per customers\n"
      "Column=id=%%ROW:1000,1%%\n"
      "Column=customer_id=%%REF:customers.id,parent%%\n"
      "Column=n=%%CHILDROW%%\n"
      "Column=lines=%%COUNT:order_lines%%\n"
      "Column=total=%%SUM:order_lines.amount%%\n"
      "Column=cheapest=%%MIN:order_lines.price%%\n"
      "Column=dearest=%%MAX:order_lines.price%%\n"
      "Column=first_ship=%%MIN:order_lines.shipped%%\n"
      "[order_lines]\nRows=1-7 per orders\n"
      "Column=order_id=%%REF:orders.id,parent%%\n"
      "Column=line_no=%%CHILDROW%%\n"
      "Column=price=%%DECIMAL:0.5,250,2%%\n"
      "Column=amount=%%NULL:5%%%%DECIMAL:1,900,1%%\n"
      "Column=shipped=%%DATE:2024-01-01,2024-12-31%%\n");
  const char* Create =
      "PRAGMA foreign_keys = ON;"
      "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
      "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL REFERENCES customers (id), "
      "n INTEGER NOT NULL, lines INTEGER NOT NULL, total NUMERIC, cheapest NUMERIC, dearest NUMERIC, first_ship TEXT, "
      "UNIQUE (customer_id, n));"
      "CREATE TABLE order_lines (order_id INTEGER NOT NULL REFERENCES orders (id), line_no INTEGER NOT NULL, "
      "price NUMERIC NOT NULL, amount NUMERIC, shipped TEXT NOT NULL, PRIMARY KEY (order_id, line_no));";
  const std::string Whole = Path("whole.db"), Sliced = Path("sliced.db");
  for (const std::string& F : {Whole, Sliced}) {
    sqlite3* Db = nullptr;
    ASSERT_EQ(sqlite3_open(F.c_str(), &Db), SQLITE_OK);
    std::string Error;
    ASSERT_EQ(SqliteExec(Db, Create, Error), SQLITE_OK) << Error;
    sqlite3_close(Db);
  }
  TCliResult R = RunSchema(S, {"--sqlite", Whole});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  // The totals are said before the run.
  EXPECT_NE(R.Err.find("Table \"orders\": "), std::string::npos) << R.Err;
  EXPECT_LT(R.Err.find(" per customers row"), R.Err.find("Completed")) << R.Err;
  for (const char* Shard : {"1/3", "2/3", "3/3"})
    for (const char* Tables : {"customers", "orders", "order_lines"}) {
      R = RunSchema(S, {"--sqlite", Sliced, "--tables", Tables, "--shard", Shard, "--threads", "2"});
      ASSERT_EQ(R.Exit, 0) << Tables << " " << Shard << ": " << R.Err;
    }
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open(Whole.c_str(), &Db), SQLITE_OK);
  const int64_t Orders = SqliteValue(Db, "SELECT count(*) FROM orders");
  // Orders per customer: 0 to 4 in the weights' shares (chi-square, 4 degrees of freedom).
  const double Share[] = {0.1, 0.3, 0.3, 0.2, 0.1};
  double Chi = 0;
  for (int K = 0; K <= 4; ++K) {
    const int64_t Seen = SqliteValue(Db, "SELECT count(*) FROM customers c WHERE (SELECT count(*) FROM orders o WHERE "
                                         "o.customer_id = c.id) = " + std::to_string(K));
    Chi += (Seen - Share[K] * 2000) * (Seen - Share[K] * 2000) / (Share[K] * 2000);
  }
  EXPECT_LT(Chi, 25);
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM orders WHERE customer_id NOT IN (SELECT id FROM customers) OR n < 1"), 0);
  // Lines per order 1..7 evenly, numbered 1..k within their order.
  for (int K = 1; K <= 7; ++K)
    EXPECT_NEAR(SqliteValue(Db, "SELECT count(*) FROM orders WHERE lines = " + std::to_string(K)), Orders / 7.0, Orders / 7.0 * 0.15) << K;
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM (SELECT order_id, min(line_no) a, max(line_no) b, count(*) c "
                            "FROM order_lines GROUP BY order_id) WHERE a <> 1 OR b <> c"),
            0);
  // The aggregates are SQL's over the lines (NULL amounts left out; a SUM of none is NULL).
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM orders o WHERE o.lines <> (SELECT count(*) FROM order_lines l WHERE l.order_id = o.id) "
                            "OR round(o.total, 1) IS NOT (SELECT round(sum(amount), 1) FROM order_lines l WHERE l.order_id = o.id) "
                            "OR o.cheapest IS NOT (SELECT min(price) FROM order_lines l WHERE l.order_id = o.id) "
                            "OR o.dearest IS NOT (SELECT max(price) FROM order_lines l WHERE l.order_id = o.id) "
                            "OR o.first_ship IS NOT (SELECT min(shipped) FROM order_lines l WHERE l.order_id = o.id)"),
            0);
  EXPECT_GT(SqliteValue(Db, "SELECT count(*) FROM orders WHERE total IS NULL"), 0);
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM order_lines"), SqliteValue(Db, "SELECT sum(lines) FROM orders"));
  ExpectSameRows(Db, Sliced, {"customers", "orders", "order_lines"});
  sqlite3_close(Db);
}

// Shards of a script of several rows a statement, of tables given per parent row: a child's shard
// follows its parent's and need not start on a whole statement of the one run, yet every shard's
// statements are whole, and the shards run one after the other under enforced foreign keys.
TEST_F(SchemaRun, ShardsOfAGroupedScriptHoldWholeStatements) {
  const std::string S =
      Schema(std::string("[customers]\nRows=3000\nColumn=id=C%%ROW%%\nColumn=email=%%UNIQUE%%[a-z]{6}@example\\.org\n") + Grouped);
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &Db), SQLITE_OK);
  std::string Error;
  int64_t Items = 0;
  for (const char* Shard : {"1/3", "2/3", "3/3"}) {
    const TCliResult R = RunSchema(S, {"--mode", "sql", "--create-tables", "--sql-rows-per-insert", "7", "--shard", Shard});
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(SqliteExec(Db, "PRAGMA foreign_keys = ON;" + R.Out, Error), SQLITE_OK) << Shard << ": " << Error;
    if (Items == 0) Items = std::stoll(R.Err.substr(R.Err.find("Table \"basket_items\": ") + 22));
  }
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM basket_items"), Items);
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM baskets b WHERE b.items <> (SELECT count(*) FROM basket_items i "
                            "WHERE i.basket = b.id)"),
            0);
  sqlite3_close(Db);
}

// A line ships 1 to 30 days after its order was placed, a date copied from the order into a hidden
// column, and its amount is its quantity times the price copied from its product, to the cent; a
// computed column copied from its row made again is the row's own: by joins of the loaded tables.
TEST_F(SchemaRun, ComputedColumnsAgreeWithTheirSources) {
  const std::string S = Schema(
      "[orders]\nRows=2000\nColumn=id=%%ROW%%\nColumn=placed=%%DATE:2020-01-01,2025-12-31%%\n"
      "Column=due=%%AFTER:placed,20,40%%\n"
      "[products]\nRows=300\nColumn=id=%%ROW%%\nColumn=price=%%DECIMAL:0.5,999.99%%\n"
      "[lines]\nRows=20000\nColumn=order_id=%%REF:orders.id%%\n"
      "Column=@placed=%%REF:orders.placed,with=order_id%%\nColumn=shipped=%%AFTER:@placed,1,30%%\n"
      "Column=product_id=%%REF:products.id%%\nColumn=@price=%%REF:products.price,with=product_id%%\n"
      "Column=qty=%%INT:1,12%%\nColumn=amount=%%CALC:qty*@price,2%%\n"
      "Column=order_due=%%REF:orders.due,with=order_id%%\n");
  const std::string DbFile = Path("shop.db");
  const TCliResult R = RunSchema(S, {"--sqlite", DbFile, "--threads", "2"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open(DbFile.c_str(), &Db), SQLITE_OK);
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM lines l JOIN orders o ON o.id = l.order_id "
                            "WHERE julianday(l.shipped) - julianday(o.placed) BETWEEN 1 AND 30 "
                            "AND l.shipped = date(l.shipped) AND l.order_due = o.due"),
            20000);
  EXPECT_EQ(SqliteValue(Db, "SELECT count(DISTINCT julianday(l.shipped) - julianday(o.placed)) FROM lines l "
                            "JOIN orders o ON o.id = l.order_id"),
            30);
  // In cents, as integers: the products' prices have two places.
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM lines l JOIN products p ON p.id = l.product_id "
                            "WHERE CAST(replace(l.amount, '.', '') AS INTEGER) = "
                            "l.qty * CAST(replace(p.price, '.', '') AS INTEGER) AND l.amount LIKE '%_.__'"),
            20000);
  sqlite3_close(Db);
}

// The script creates its tables with their keys and references, and SQLite, holding it to its
// foreign keys, takes every statement.
TEST_F(SchemaRun, TheSqlScriptCreatesItsTablesAndKeepsItsForeignKeys) {
  const std::string S = Schema(TwoTables);
  const TCliResult R = RunSchema(S, {"--mode", "sql", "--create-tables", "--name-quotes", "double",
                                     "--sql-rows-per-insert", "500", "--output", Path("shop.sql")});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  const std::string Script = ReadWholeFile(Dir / "shop.sql");
  EXPECT_EQ(Script.substr(0, Script.find("INSERT")),
            "BEGIN;\n"
            "CREATE TABLE IF NOT EXISTS \"customers\" (\"id\" TEXT UNIQUE, \"email\" TEXT UNIQUE, \"name\" TEXT);\n"
            "CREATE TABLE IF NOT EXISTS \"orders\" (\"id\" TEXT, \"customer\" TEXT REFERENCES \"customers\" (\"id\"), "
            "\"email\" TEXT REFERENCES \"customers\" (\"email\"), \"total\" TEXT);\n");
  EXPECT_EQ(Script.substr(Script.size() - 8), "COMMIT;\n");
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &Db), SQLITE_OK);
  std::string Error;
  EXPECT_EQ(SqliteExec(Db, "PRAGMA foreign_keys = ON;" + Script, Error), SQLITE_OK) << Error;
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM orders"), 20000);
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM orders WHERE email IS NULL"),
            SqliteValue(Db, "SELECT count(*) FROM orders") - SqliteValue(Db, "SELECT count(email) FROM orders"));
  sqlite3_close(Db);
}

// Into tables that exist, with their constraints and foreign keys enforced, in two slices one after
// the other, the parent's before the child's; every referencing value is a key of its parent.
TEST_F(SchemaRun, LoadsSqliteInSlicesUnderItsConstraints) {
  const std::string S = Schema(TwoTables);
  const std::string DbFile = Path("shop.db");
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open(DbFile.c_str(), &Db), SQLITE_OK);
  std::string Error;
  ASSERT_EQ(SqliteExec(Db,
                       "CREATE TABLE customers (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
                       "name TEXT NOT NULL CHECK (length(name) BETWEEN 3 AND 9));"
                       "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer TEXT NOT NULL REFERENCES customers (id), "
                       "email TEXT REFERENCES customers (email), total NUMERIC CHECK (total BETWEEN 1 AND 500));",
                       Error),
            SQLITE_OK)
      << Error;
  // A child's slice refers to all the parent's rows: before the parent's slices it is refused,
  // and nothing of it is loaded.
  TCliResult Early = RunSchema(S, {"--sqlite", DbFile, "--tables", "orders", "--shard", "1/2"});
  EXPECT_EQ(Early.Exit, 1);
  EXPECT_NE(Early.Err.find("FOREIGN KEY constraint failed"), std::string::npos) << Early.Err;
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM orders"), 0);
  for (const char* Tables : {"customers", "orders"})
    for (const char* Shard : {"1/2", "2/2"}) {
      const TCliResult R = RunSchema(S, {"--sqlite", DbFile, "--tables", Tables, "--shard", Shard, "--threads", "2"});
      ASSERT_EQ(R.Exit, 0) << R.Err;
    }
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM customers"), 9000);
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM orders"), 20000);
  // --tables names tables of the schema, and only for a database or a script.
  Early = RunSchema(S, {"--sqlite", DbFile, "--tables", "customers,clients"});
  EXPECT_EQ(Early.Exit, 1);
  EXPECT_NE(Early.Err.find("No table \"clients\" in the schema."), std::string::npos) << Early.Err;
  Early = RunSchema(S, {"--output-dir", Folder("out"), "--tables", "customers"});
  EXPECT_EQ(Early.Exit, 2);
  EXPECT_NE(Early.Err.find("--tables: only for a database or --mode sql"), std::string::npos) << Early.Err;
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM customers"), 9000);
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM orders WHERE customer NOT IN (SELECT id FROM customers)"), 0);
  EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM orders WHERE email NOT IN (SELECT email FROM customers)"), 0);

  // A row the foreign keys refuse is named: a reference to a table that is emptied in between.
  ASSERT_EQ(SqliteExec(Db, "DELETE FROM orders; DELETE FROM customers;", Error), SQLITE_OK) << Error;
  sqlite3_close(Db);
  std::ofstream(Path("orders.schema")) << "[orders]\nRows=3\nColumn=id=%%ROW%%\nColumn=customer=%%REF:c.id%%\n"
                                          "Column=email=\nColumn=total=5\n[c]\nRows=2\nColumn=id=%%ROW%%\n";
  const TCliResult R = RunSchema(Path("orders.schema"), {"--sqlite", DbFile});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_NE(R.Err.find("Table \"orders\": "), std::string::npos) << R.Err;
  EXPECT_NE(R.Err.find("FOREIGN KEY constraint failed"), std::string::npos) << R.Err;
}

// Whatever is wrong with one table is found before any table's file is touched; the files there
// stay as they were.
TEST_F(SchemaRun, RefusesABadTableBeforeAnyFileChanges) {
  const std::string Out = Folder("out");
  std::ofstream(fs::path(Out) / "customers.csv") << "old";
  const struct {
    const char* Extra;  // a third table
    const char* Error;
  } Cases[] = {
      {"[z]\nRows=1\nColumn=p=%%DECIMAL:1,x%%\n", "Table \"z\": Column \"p\": %%DECIMAL:1,x%%: Max is not a number"},
      {"[z]\nRows=1\nColumn=q=1\nColumn=p=%%REF:z.q%%\n", "Table \"z\", column \"p\": %%REF:z.q%%: z.q is not a key"},
      {"[z]\nRows=1\nColumn=p=%%UNIQUE%%[ab]\n[x]\nRows=3\nColumn=u=%%UNIQUE%%[ab]\n",
       "Table \"x\": Column \"u\": [ab] has 2 distinct values, fewer than the 3 rows"},
      {"[z]\nRows=1\nRotate=%X%=/nonexistent/file\nColumn=p=%X%\n", "Table \"z\": "},
      {"[../z]\nRows=1\nColumn=p=1\n", "Table \"../z\": the name cannot be a file name in the output folder"},
      {"[z]\nRows=-\nColumn=p=1\n", "Table \"z\": Rows: \"-\" is not a whole number"},
  };
  for (const auto& C : Cases) {
    const TCliResult R = RunSchema(Schema(std::string(TwoTables) + C.Extra), {"--output-dir", Out});
    EXPECT_EQ(R.Exit, 1) << C.Extra;
    EXPECT_EQ(R.Err.substr(0, std::string(C.Error).size()), C.Error) << C.Extra;
    std::vector<std::string> Files;
    for (const auto& E : fs::directory_iterator(Out)) Files.push_back(E.path().filename().string());
    EXPECT_EQ(Files, std::vector<std::string>{"customers.csv"}) << C.Extra;
    EXPECT_EQ(ReadWholeFile(fs::path(Out) / "customers.csv"), "old");
  }
}

// The names of the files in a folder, hidden ones too.
std::vector<std::string> FilesIn(const fs::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// Whether a hidden temporary file of Table's in Folder has grown past Bytes.
bool Growing(const fs::path& Folder, const std::string& Table, uintmax_t Bytes) {
  std::error_code Ec;
  for (const auto& E : fs::directory_iterator(Folder, Ec))
    if (E.path().filename().string().rfind("." + Table + ".csv", 0) == 0 && E.file_size(Ec) > Bytes && !Ec) return true;
  return false;
}

// A Break keeps what was made, every file of the folder new: the tables made whole, the broken one
// with its rows so far, the tables not reached without rows; no file is left half made. A second
// signal ends the process at once, and still leaves the folder all old or all new, without a
// temporary file.
TEST_F(SchemaRun, ABreakLeavesEveryFileOfTheFolderNew) {
  const std::string S = Schema(
      "[customers]\nRows=9000\nColumn=id=%%ROW%%\n"
      "[orders]\nRows=2000000000\nColumn=id=%%ROW%%\nColumn=customer=%%REF:customers.id%%\n"
      "[later]\nRows=100\nColumn=id=%%ROW%%\nColumn=order=%%REF:orders.id%%\n");
  const fs::path Out = Folder("out");
  const std::vector<std::string> Tables = {"customers", "later", "orders"};
  for (const int Signals : {1, 2}) {
    SCOPED_TRACE(Signals);
    for (const std::string& T : Tables) std::ofstream(Out / (T + ".csv")) << "old";
    std::thread Watcher;
    std::atomic<bool> Done{false};
    const TCliResult R = Run({"--schema", S, "--seed", "3", "--output-dir", Out.string(), "--no-progress", "--no-quote",
                              "--line-endings", "unix"},
                             {},
                             [&](pid_t Pid) {
                               Watcher = std::thread([&Done, &Out, Pid, Signals] {
                                 const auto Deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
                                 while (!Done && !Growing(Out, "orders", 1 << 20) &&
                                        std::chrono::steady_clock::now() < Deadline)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 for (int I = 0; I < Signals && !Done; ++I) kill(Pid, SIGINT);
                               });
                             });
    Done = true;
    Watcher.join();
    EXPECT_EQ(R.Exit, 130) << R.Err;
    EXPECT_EQ(FilesIn(Out), (std::vector<std::string>{"customers.csv", "later.csv", "orders.csv"}));
    const std::string Later = ReadWholeFile(Out / "later.csv");
    if (Signals == 2 && Later == "old") {
      for (const std::string& T : Tables) EXPECT_EQ(ReadWholeFile(Out / (T + ".csv")), "old") << T;
      continue;
    }
    EXPECT_EQ(Later, "id,order\n");
    EXPECT_EQ(Lines(ReadWholeFile(Out / "customers.csv")).size(), 9001u);
    const size_t Orders = Lines(ReadWholeFile(Out / "orders.csv")).size();
    EXPECT_GT(Orders, 1000u);
    if (Signals == 1) {
      EXPECT_EQ(R.Err, "Table \"customers\": Completed. 9000 rows generated.\nTable \"orders\": Stopped: " +
                           std::to_string(Orders - 1) + " rows generated.\nTable \"later\": Completed. 0 rows generated.\n");
    }
  }
}

// The output folder is made when it is missing, and goes again with a run that fails; a table that
// fails while it is made leaves the folder's files as they were, with nothing beside them.
TEST_F(SchemaRun, MakesTheMissingFolderAndAFailedRunLeavesNoTrace) {
  const std::string Good = Schema(TwoTables);
  TCliResult R = RunSchema(Good, {"--output-dir", Path("new/deep/er")});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(FilesIn(Dir / "new/deep/er"), (std::vector<std::string>{"customers.csv", "orders.csv"}));

  // The second table's values grow past the limit of one value on its first row.
  const std::string Bad = Schema(std::string(TwoTables) +
                                 "[z]\nRows=1\nColumn=a=[x]{1000000}\nColumn=b=(%%=a%%){70}\nColumn=c=%%REF:orders.id%%\n");
  R = RunSchema(Bad, {"--output-dir", Path("other/deep")});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_NE(R.Err.find("Table \"z\": Column \"b\": the value of row 1 would be longer"), std::string::npos) << R.Err;
  EXPECT_FALSE(fs::exists(Dir / "other"));
  // Here the second table's file cannot be made: a folder stands where it is made first.
  const fs::path Old = Folder("old");
  for (const char* T : {"customers.csv", "orders.csv"}) std::ofstream(Old / T) << "old";
  fs::create_directory(Old / "orders.csv.quarnel-part");
  R = RunSchema(Good, {"--output-dir", Old.string()});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_NE(R.Err.find("Table \"orders\": Cannot create file"), std::string::npos) << R.Err;
  fs::remove(Old / "orders.csv.quarnel-part");
  EXPECT_EQ(FilesIn(Old), (std::vector<std::string>{"customers.csv", "orders.csv"}));
  for (const char* T : {"customers.csv", "orders.csv"}) EXPECT_EQ(ReadWholeFile(Old / T), "old") << T;
  // A folder that cannot be made is named.
  std::ofstream(Path("file")) << "x";
  R = RunSchema(Good, {"--output-dir", Path("file/sub")});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err.rfind("Cannot create the folder \"" + Path("file/sub") + "\". Not a directory", 0), 0u) << R.Err;
}

TEST_F(SchemaRun, RefusesOptionsThatDoNotApply) {
  const std::string S = Schema(TwoTables);
  const struct {
    std::vector<std::string> Args;
    const char* Error;
  } Cases[] = {
      {{"--schema", S}, "--schema needs an output"},
      {{"--schema", S, "--output-dir", Dir.string(), "--rows", "5"}, "--schema: the schema file gives the tables"},
      {{"--schema", S, "--mode", "sql", "--output-dir", Dir.string()}, "--output-dir: a schema's tables go to one output"},
      {{"--schema", S, "--output-dir", Dir.string(), "--create-tables"}, "--create-tables: only with --mode sql"},
      {{"--output-dir", Dir.string()}, "--output-dir needs --schema"},
  };
  for (const auto& C : Cases) {
    const TCliResult R = Run(C.Args);
    EXPECT_EQ(R.Exit, 2) << C.Error;
    EXPECT_EQ(R.Err.substr(0, std::string(C.Error).size()), C.Error);
  }
  TCliResult R = Run({"--schema", Path("missing.schema"), "--output-dir", Dir.string()});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_NE(R.Err.find("missing.schema"), std::string::npos) << R.Err;
  // A catalog that cannot be read, and a connection string that is never shown.
  R = Run({"--draft-schema", "sqlite:" + Path("none.db")});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err, "SQLite: cannot open \"" + Path("none.db") + "\": unable to open database file\n");
  EXPECT_FALSE(fs::exists(Path("none.db")));
  R = Run({"--draft-schema", "postgres:host=" + Path("nowhere") + " password=secret123 dbname=x"});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err.find("secret123"), std::string::npos) << R.Err;
  EXPECT_EQ(Run({"--draft-schema", "oracle:x"}).Exit, 2);
  // A reference outside a schema has nothing to refer to.
  R = Run({"--rows", "2", "--column", "a=%%REF:t.c%%"});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err, "Column \"a\": %%REF:t.c%%: refers to a table of a schema (--schema), and this run has none\n");
}

}  // namespace
