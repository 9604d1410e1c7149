// The proof against the real engines: a shop with NOT NULL, UNIQUE, CHECK and FOREIGN KEY
// constraints in SQLite and PostgreSQL, a schema drafted from its catalog, filled with 100,000
// orders, whole and in two slices loaded one after the other (every slice of the parents before
// the children's), foreign keys enforced.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/SliceGroups.h"
#include "support/SqliteQuery.h"
#include "support/PostgresCluster.h"
#include "support/PostgresQuery.h"

using namespace quarnel::testing;
namespace fs = std::filesystem;

namespace {

constexpr char ShopTables[] =
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, email VARCHAR(60) NOT NULL UNIQUE, name VARCHAR(40) NOT NULL, "
    "city VARCHAR(30), country VARCHAR(30) NOT NULL, phone VARCHAR(20), created DATE NOT NULL);\n"
    "CREATE TABLE products (sku CHAR(8) PRIMARY KEY, title VARCHAR(50) NOT NULL, "
    "price NUMERIC(8,2) NOT NULL CHECK (price > 0 AND price <= 5000), "
    "category VARCHAR(10) NOT NULL CHECK (category IN ('book', 'game', 'tool')), active BOOLEAN NOT NULL);\n"
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL REFERENCES customers (id), "
    "status VARCHAR(10) NOT NULL CHECK (status IN ('new', 'paid', 'shipped')), placed TIMESTAMP NOT NULL, note TEXT);\n"
    "CREATE TABLE order_lines (order_id INTEGER NOT NULL REFERENCES orders (id), "
    "line_no INTEGER NOT NULL CHECK (line_no BETWEEN 1 AND 1000000), sku CHAR(8) NOT NULL REFERENCES products (sku), "
    "qty INTEGER NOT NULL CHECK (qty >= 1 AND qty <= 20), discount NUMERIC(3,2) CHECK (discount BETWEEN 0 AND 0.5), "
    "PRIMARY KEY (order_id, line_no));\n"
    "CREATE TABLE wishes (customer_id INTEGER NOT NULL REFERENCES customers (id), "
    "sku CHAR(8) NOT NULL REFERENCES products (sku), PRIMARY KEY (customer_id, sku));\n";

// The rows of each table, set in the draft as a user would edit it: the order lines, which the
// draft gives per order (keyed by order and number), 1 or 2 an order, about 150,000.
const std::vector<std::pair<std::string, std::string>> ShopEdits = {
    {"customers", "10000"}, {"products", "500"}, {"orders", "100000"}, {"order_lines", "1-2 per orders"}, {"wishes", "500"}};

// Each table's rows once filled: the order lines as many as the run said before it made them.
std::vector<std::pair<std::string, int64_t>> ShopRows(const std::string& Said) {
  std::vector<std::pair<std::string, int64_t>> Rows;
  for (const auto& [Table, Edit] : ShopEdits) {
    const size_t At = Said.find("Table \"" + Table + "\": ");
    const bool PerParent = Edit.find(" per ") != std::string::npos;
    Rows.emplace_back(Table, PerParent && At != std::string::npos ? std::stoll(Said.substr(At + Table.size() + 10)) : std::stoll(Edit));
  }
  EXPECT_NEAR(Rows[3].second, 150000, 1500) << Said;
  return Rows;
}

// Every referencing value is a key of its parent; 0 rows each.
const std::vector<std::string> OrphanQueries = {
    "SELECT count(*) FROM orders WHERE customer_id NOT IN (SELECT id FROM customers)",
    "SELECT count(*) FROM order_lines WHERE order_id NOT IN (SELECT id FROM orders)",
    "SELECT count(*) FROM orders WHERE id NOT IN (SELECT order_id FROM order_lines)",
    "SELECT count(*) FROM order_lines WHERE sku NOT IN (SELECT sku FROM products)",
    "SELECT count(*) FROM wishes WHERE sku NOT IN (SELECT sku FROM products)",
};

// The draft with each table's rows set.
std::string EditRows(std::string Draft) {
  for (const auto& [Table, Rows] : ShopEdits) {
    const size_t Section = Draft.find("[" + Table + "]\n");
    EXPECT_NE(Section, std::string::npos) << Table << " in\n" << Draft;
    if (Section == std::string::npos) continue;
    const size_t At = Draft.find("Rows=", Section), End = Draft.find('\n', At);
    Draft.replace(At, End - At, "Rows=" + Rows);
  }
  return Draft;
}

class SchemaProof : public TCliTest {
 protected:
  // Drafts from Source, checks what the draft says of the shop, and writes it with the rows set.
  std::string Draft(const std::string& Source) {
    const TCliResult R = Run({"--draft-schema", Source});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    const std::string& D = R.Out;
    // Parents first, and the constraints in the patterns.
    EXPECT_LT(D.find("[customers]"), D.find("[orders]")) << D;
    EXPECT_LT(D.find("[orders]"), D.find("[order_lines]")) << D;
    for (const char* Line :
         {"Column=id=%%ROW%%\n", "Column=customer_id=%%REF:customers.id%%\n", "Column=status=(new|paid|shipped)\n",
          "Column=category=(book|game|tool)\n", "Column=price=%%DECIMAL:0.99,999.99,2%%\n",
          "Column=sku=%%UNIQUE%%[A-Z0-9]{8}\n", "Rows=1-5 per orders\n", "Column=order_id=%%REF:orders.id,parent%%\n",
          "Column=line_no=%%CHILDROW%%\n",
          "Column=qty=%%INT:1,20%%\n", "Column=sku=%%REF:products.sku,same%%\n", "Column=name=%FIRST% %LAST%\n", "Rotate=%FIRST%=<given-names>\n"})
      EXPECT_NE(D.find(Line), std::string::npos) << Line << " in\n" << D;
    const std::string File = Path("shop.schema");
    std::ofstream(File) << EditRows(D);
    return File;
  }
  TCliResult Fill(const std::string& SchemaFile, const std::vector<std::string>& Output,
                  const std::vector<std::string>& Slice = {}) {
    std::vector<std::string> Args = {"--schema", SchemaFile, "--seed", "2024", "--no-progress"};
    Args.insert(Args.end(), Slice.begin(), Slice.end());
    Args.insert(Args.end(), Output.begin(), Output.end());
    return Run(Args);
  }
  // Fills Output in two slices, every slice of the parent tables before their children's.
  void FillSliced(const std::string& SchemaFile, const std::vector<std::string>& Output) {
    for (const std::vector<std::string>& Slice : SlicedLoadArgs(SchemaFile, 2)) {
      const TCliResult R = Fill(SchemaFile, Output, Slice);
      ASSERT_EQ(R.Exit, 0) << Slice[1] << " " << Slice[3] << ": " << R.Err;
    }
  }
};

TEST_F(SchemaProof, SQLiteTakesEveryRowOfItsDraftWholeAndInSlices) {
  const auto MakeShop = [&](const std::string& File) {
    sqlite3* Db = nullptr;
    EXPECT_EQ(sqlite3_open(File.c_str(), &Db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(Db, ShopTables, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(Db);
    sqlite3_close(Db);
  };
  const std::string Whole = Path("whole.db"), Sliced = Path("sliced.db");
  MakeShop(Whole);
  MakeShop(Sliced);
  const std::string Schema = Draft("sqlite:" + Whole);

  TCliResult R = Fill(Schema, {"--sqlite", Whole});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  const auto Rows = ShopRows(R.Err);
  EXPECT_NE(R.Err.find("Table \"order_lines\": Completed. " + std::to_string(Rows[3].second) + " rows loaded into \"order_lines\"."),
            std::string::npos)
      << R.Err;
  FillSliced(Schema, {"--sqlite", Sliced});
  if (HasFatalFailure()) return;
  for (const std::string& File : {Whole, Sliced}) {
    sqlite3* Db = nullptr;
    ASSERT_EQ(sqlite3_open(File.c_str(), &Db), SQLITE_OK);
    for (const auto& [Table, N] : Rows) EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM " + Table), N) << Table;
    for (const std::string& Q : OrphanQueries) EXPECT_EQ(SqliteValue(Db, Q), 0) << Q;
    EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
    sqlite3_close(Db);
  }
  // The slices load the very rows of the whole run.
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open(Whole.c_str(), &Db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(Db, ("ATTACH '" + Sliced + "' AS s").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  for (const auto& [Table, N] : Rows)
    EXPECT_EQ(SqliteValue(Db, "SELECT count(*) FROM (SELECT * FROM " + Table + " EXCEPT SELECT * FROM s." + Table + ")"), 0)
        << Table;
  sqlite3_close(Db);
}

class SchemaProofPostgres : public SchemaProof {
 protected:
  TPostgresCluster* Cluster = nullptr;
  void SetUp() override { QUARNEL_USE_POSTGRES(Cluster); }

  std::string Exec(const std::string& Db, const std::string& SQL) {
    return PostgresValue(*Cluster, Db, SQL);
  }
};

TEST_F(SchemaProofPostgres, PostgreSQLTakesEveryRowOfItsDraftWholeAndInSlices) {
  for (const char* Db : {"shop_whole", "shop_sliced"}) {
    Exec("postgres", std::string("DROP DATABASE IF EXISTS ") + Db);
    Exec("postgres", std::string("CREATE DATABASE ") + Db);
    Exec(Db, ShopTables);
  }
  const std::string Schema = Draft("postgres:" + Cluster->ConnInfo("shop_whole"));
  TCliResult R = Fill(Schema, {"--postgres", Cluster->ConnInfo("shop_whole")});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  const auto Rows = ShopRows(R.Err);
  FillSliced(Schema, {"--postgres", Cluster->ConnInfo("shop_sliced")});
  if (HasFatalFailure()) return;
  for (const char* Db : {"shop_whole", "shop_sliced"}) {
    for (const auto& [Table, N] : Rows) EXPECT_EQ(Exec(Db, "SELECT count(*) FROM " + Table), std::to_string(N)) << Table;
    for (const std::string& Q : OrphanQueries) EXPECT_EQ(Exec(Db, Q), "0") << Q;
  }
  // No message shows the connection string, its password included.
  EXPECT_EQ(R.Err.find("password"), std::string::npos) << R.Err;
}

// The columns an order copies from its customer equal the customer's own in PostgreSQL too, NULLs
// and a hidden column's among them.
TEST_F(SchemaProofPostgres, CopiedColumnsEqualTheirSourceRows) {
  Exec("postgres", "DROP DATABASE IF EXISTS copies");
  Exec("postgres", "CREATE DATABASE copies");
  const std::string Schema = Path("copies.schema");
  std::ofstream(Schema) << "[customers]\nRows=500\nColumn=id=%%ROW%%\nColumn=@code=[A-Z]{4}\n"
                           "Column=country=%%WEIGHTED:DE=3,FR=2,NL=1%%\nColumn=vip=%%NULL:40%%(yes|no)\n"
                           "Column=tag=%%FIELD:@code,1%%-%%INT:1,99%%\n"
                           "[orders]\nRows=5000\nColumn=id=%%ROW%%\nColumn=customer_id=%%REF:customers.id%%\n"
                           "Column=country=%%REF:customers.country,with=customer_id%%\n"
                           "Column=vip=%%REF:customers.vip,with=customer_id%%\n"
                           "Column=tag=%%REF:customers.tag,with=customer_id%%\n";
  const TCliResult R = Fill(Schema, {"--postgres", Cluster->ConnInfo("copies")});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(Exec("copies", "SELECT count(*) FROM orders o JOIN customers c ON c.id = o.customer_id WHERE o.country = "
                           "c.country AND o.vip IS NOT DISTINCT FROM c.vip AND o.tag = c.tag"),
            "5000");
  EXPECT_NE(Exec("copies", "SELECT count(*) FROM orders WHERE vip IS NULL"), "0");
}

// The README's worked shop in PostgreSQL: orders per customer, lines per order numbered within it,
// an amount computed from quantity and the product's copied price, and each order's count and
// total equal to what SQL makes of its own lines; whole, and shard by shard (each shard's tables
// parents first) into tables whose foreign keys are enforced.
TEST_F(SchemaProofPostgres, TheWorkedShopAddsUp) {
  const std::string Schema = Path("shop.schema");
  {
    const std::string Readme = ReadWholeFile(fs::path(QUARNEL_FIXTURES_DIR) / ".." / ".." / "README.md");
    const size_t Begin = Readme.find("# shop.schema\n"), End = Readme.find("```", Begin);
    ASSERT_NE(Begin, std::string::npos);
    std::ofstream(Schema) << Readme.substr(Begin, End - Begin);
  }
  const char* Tables =
      "CREATE TABLE customers (id integer PRIMARY KEY, email text NOT NULL UNIQUE, name text NOT NULL, country text NOT NULL);\n"
      "CREATE TABLE products (code text PRIMARY KEY, price numeric(8,2) NOT NULL);\n"
      "CREATE TABLE orders (id integer PRIMARY KEY, customer_id integer NOT NULL REFERENCES customers (id), email text NOT NULL, "
      "country text NOT NULL, placed date NOT NULL, shipped date NOT NULL CHECK (shipped - placed BETWEEN 1 AND 30), "
      "lines integer NOT NULL, total numeric(12,2) NOT NULL);\n"
      "CREATE TABLE order_lines (order_id integer NOT NULL REFERENCES orders (id), line integer NOT NULL, "
      "product text NOT NULL REFERENCES products (code), price numeric(8,2) NOT NULL, coupon text REFERENCES products (code), "
      "qty integer NOT NULL, amount numeric(10,2) NOT NULL, PRIMARY KEY (order_id, line));\n";
  for (const char* Db : {"readme_whole", "readme_sliced"}) {
    Exec("postgres", std::string("DROP DATABASE IF EXISTS ") + Db);
    Exec("postgres", std::string("CREATE DATABASE ") + Db);
    Exec(Db, Tables);
  }
  TCliResult R = Fill(Schema, {"--postgres", Cluster->ConnInfo("readme_whole")});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  // The lines draw their products among all of them: every slice of the products first; the orders
  // and their lines follow their customers' slice.
  const std::vector<std::pair<const char*, const char*>> Loads = {
      {"products", "1/2"}, {"products", "2/2"}, {"customers", "1/2"}, {"orders", "1/2"}, {"order_lines", "1/2"},
      {"customers", "2/2"}, {"orders", "2/2"}, {"order_lines", "2/2"}};
  for (const auto& [Table, Shard] : Loads) {
    R = Fill(Schema, {"--postgres", Cluster->ConnInfo("readme_sliced")}, {"--tables", Table, "--shard", Shard});
    ASSERT_EQ(R.Exit, 0) << Table << " " << Shard << ": " << R.Err;
  }
  for (const char* Db : {"readme_whole", "readme_sliced"}) {
    SCOPED_TRACE(Db);
    EXPECT_NEAR(std::stod(Exec(Db, "SELECT avg(n) FROM (SELECT count(o.id) n FROM customers c LEFT JOIN orders o ON "
                                   "o.customer_id = c.id GROUP BY c.id) x")),
                10, 0.5);
    EXPECT_EQ(Exec(Db, "SELECT count(*) FROM orders o JOIN customers c ON c.id = o.customer_id "
                       "WHERE o.email <> c.email OR o.country <> c.country"),
              "0");
    EXPECT_EQ(Exec(Db, "SELECT count(*) FROM order_lines l JOIN products p ON p.code = l.product "
                       "WHERE l.price <> p.price OR l.amount <> round(l.qty * l.price, 2)"),
              "0");
    EXPECT_EQ(Exec(Db, "SELECT count(*) FROM orders o WHERE o.total <> (SELECT sum(amount) FROM order_lines l WHERE "
                       "l.order_id = o.id) OR o.lines <> (SELECT count(*) FROM order_lines l WHERE l.order_id = o.id)"),
              "0");
    EXPECT_EQ(Exec(Db, "SELECT count(*) FROM (SELECT order_id FROM order_lines GROUP BY order_id "
                       "HAVING min(line) <> 1 OR max(line) <> count(*) OR count(*) > 7) x"),
              "0");
  }
  EXPECT_EQ(Exec("readme_whole", "SELECT count(*) FROM order_lines"), Exec("readme_sliced", "SELECT count(*) FROM order_lines"));
}

}  // namespace
