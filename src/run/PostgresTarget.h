// Rows straight into PostgreSQL: COPY ... FROM STDIN in the text format through libpq, one COPY
// (one transaction) per fixed number of rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/UnicodeString.h"
#include "run/DatabaseTarget.h"
#include "run/RowOutput.h"

struct pg_conn;
struct pg_result;

namespace quarnel {

inline constexpr char16_t SPostgresBadConnInfo[] =
    u"The PostgreSQL connection string cannot be read: write key=value pairs (host=... dbname=... user=...) or a "
    u"postgresql:// URI.";
inline constexpr char16_t SPostgresConnectError[] = u"Cannot connect to PostgreSQL: %s";
inline constexpr char16_t SPostgresError[] = u"PostgreSQL: %s";

// The bytes of a row for COPY's text format: values joined by tabs, a line feed after the row;
// backslash, tab, line feed and carriage return inside a value written as \\, \t, \n, \r.
class TPostgresCopyEncoder : public TRowEncoder {
 public:
  void EncodeRow(int64_t Row, std::span<const UnicodeString* const> Values, TByteBuffer& Out) override;
};

class TPostgresTarget : public TRowTarget {
 public:
  // Connects with the libpq connection string ConnInfo (key=value pairs or a URI; what it leaves
  // out comes from the PG* environment variables and ~/.pgpass), creates Table with every column
  // TEXT when it does not exist and checks that COPY takes Columns; raises EDatabaseError with
  // the server's reason when any of that fails, before a row is sent. The connection string is
  // never part of a message: it may hold a password.
  TPostgresTarget(const std::string& ConnInfo, const UnicodeString& Table, const std::vector<UnicodeString>& Columns,
                  int64_t ACommitRows = DefaultCommitRows);
  // Without Close, the open COPY is cancelled: its rows are not loaded.
  ~TPostgresTarget() override;
  TPostgresTarget(const TPostgresTarget&) = delete;
  TPostgresTarget& operator=(const TPostgresTarget&) = delete;

  void Write(const TRowBlock& Block) override;
  // Rows of the COPY commands that the server reported done.
  int64_t RowsDelivered() const override { return FDelivered; }
  // Ends the open COPY (the server commits it) and closes the connection.
  void Close() override;

 private:
  pg_conn* FConn = nullptr;
  std::string FCopySQL;
  int64_t FCommitRows;
  int64_t FDelivered = 0;
  int64_t FPending = 0;       // rows sent in the open COPY
  int64_t FCopyFirstRow = 0;  // the run's number of the open COPY's first row
  bool FCopying = false;

  void StartCopy(int64_t FirstRow);
  void EndCopy();
  void Exec(const std::string& SQL);
  [[noreturn]] void FailWithResult(pg_result* Result);
  [[noreturn]] void Fail(const UnicodeString& Reason);
  void Release();
};

}  // namespace quarnel
