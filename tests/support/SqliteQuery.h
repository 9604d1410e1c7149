// The first column of the first row of a query, read back from an SQLite database.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace quarnel::testing {

// -1 when the query gives no row.
inline int64_t SqliteValue(sqlite3* Db, const std::string& SQL) {
  sqlite3_stmt* St = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(Db, SQL.c_str(), -1, &St, nullptr), SQLITE_OK) << sqlite3_errmsg(Db);
  int64_t V = -1;
  if (sqlite3_step(St) == SQLITE_ROW) V = sqlite3_column_int64(St, 0);
  sqlite3_finalize(St);
  return V;
}

}  // namespace quarnel::testing
