// One statement on a database of the tests' PostgreSQL cluster, for the tests that check what a
// load left there.
#pragma once

#include <libpq-fe.h>

#include <string>

#include <gtest/gtest.h>

#include "support/PostgresCluster.h"

namespace quarnel::testing {

// Runs SQL on database Db of Cluster: the first value of its first row, or empty. A statement that
// fails fails the test, with the server's reason.
inline std::string PostgresValue(const TPostgresCluster& Cluster, const std::string& Db, const std::string& SQL) {
  PGconn* Conn = PQconnectdb(Cluster.ConnInfo(Db).c_str());
  EXPECT_EQ(PQstatus(Conn), CONNECTION_OK) << PQerrorMessage(Conn);
  PQsetNoticeProcessor(Conn, [](void*, const char*) {}, nullptr);
  PGresult* R = PQexec(Conn, SQL.c_str());
  EXPECT_TRUE(PQresultStatus(R) == PGRES_TUPLES_OK || PQresultStatus(R) == PGRES_COMMAND_OK)
      << SQL << ": " << PQresultErrorMessage(R);
  const std::string V = PQresultStatus(R) == PGRES_TUPLES_OK && PQntuples(R) > 0 ? PQgetvalue(R, 0, 0) : "";
  PQclear(R);
  PQfinish(Conn);
  return V;
}

}  // namespace quarnel::testing
