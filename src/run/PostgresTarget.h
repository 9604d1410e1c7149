// Rows straight into PostgreSQL: one transaction for the whole load, COPY ... FROM STDIN in the
// text format through libpq, a COPY statement per fixed number of rows.
#pragma once

#include <cstdint>
#include <memory>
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
// A link that closes a cycle, whose foreign key PostgreSQL would check row by row.
inline constexpr char16_t SPostgresCycleRefused[] =
    u"Table \"%s\", column \"%s\": its reference to \"%s\" closes a cycle of references, so its foreign key \"%s\" can "
    u"hold only when the load commits; but it is not DEFERRABLE, and this user may not drop it for the load and add "
    u"it back. Make it deferrable (ALTER TABLE %s ALTER CONSTRAINT %s DEFERRABLE), or load as the owner of \"%s\".";

// The bytes of a row for COPY's text format: values joined by tabs, a line feed after the row;
// backslash, tab, line feed and carriage return inside a value written as \\, \t, \n, \r.
class TPostgresCopyEncoder : public TRowEncoder {
 public:
  void EncodeRow(int64_t Row, std::span<const UnicodeString* const> Values, TByteBuffer& Out) override;
};

// A load into PostgreSQL. The connection string is never part of a message: it may hold a
// password.
class TPostgresLoad final : public TDatabaseLoad {
 public:
  // Connects with the libpq connection string ConnInfo (key=value pairs or a URI; what it leaves
  // out comes from the PG* environment variables and ~/.pgpass) and starts the transaction;
  // raises EDatabaseError with the server's reason, before any row.
  explicit TPostgresLoad(const std::string& ConnInfo, int64_t ACopyRows = DefaultCopyRows);
  ~TPostgresLoad() override;
  TPostgresLoad(const TPostgresLoad&) = delete;
  TPostgresLoad& operator=(const TPostgresLoad&) = delete;

  void PrepareTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) override;
  // A DEFERRABLE foreign key is deferred; another is dropped for the load and added back, checked,
  // before the commit, when this user may (the table's owner); otherwise SPostgresCycleRefused.
  void DeferLinks(const std::vector<TDeferredLink>& Links) override;
  std::unique_ptr<TRowTarget> OpenTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) override;
  void Commit() override;
  void Rollback() override;

  // For the load's targets.
  pg_conn* Conn() const { return FConn; }
  // The rows of one COPY statement into Table (see DefaultCopyRows).
  int64_t CopyRowsOf(const UnicodeString& Table);
  // A table the load fills, and the columns it writes.
  void NoteTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns);
  // Ends the load (rolled back) and raises Reason as the server's error.
  [[noreturn]] void Fail(const UnicodeString& Reason);
  // Ends the load and raises the error of Result (freed), read as the error of the COPY whose
  // first row is CopyFirstRow (0: no COPY) when the server names its line.
  [[noreturn]] void FailWithResult(pg_result* Result, int64_t CopyFirstRow = 0);
  void Exec(const std::string& SQL);

 private:
  // A foreign key dropped for the load, to be added back before the commit.
  struct TDropped {
    std::string Table;  // quoted
    std::string Name;   // quoted
    std::string Definition;
  };
  // A loaded table and its columns, for their counters.
  struct TLoaded {
    UnicodeString Table;
    std::vector<UnicodeString> Columns;
  };

  pg_conn* FConn = nullptr;
  int64_t FCopyRows;
  bool FDeferred = false;
  std::vector<TDropped> FDropped;
  std::vector<TLoaded> FLoaded;

  // Moves the sequence of every loaded column that has one (serial, identity, a nextval default)
  // past the largest key of its table.
  void MoveCounters();
  void Release();
};

// One table's rows in a load. Made on its own (a connection string), it has a load of its own
// that its Close commits; opened by a load (TDatabaseLoad::OpenTable), its Close ends only the
// table.
class TPostgresTarget : public TRowTarget {
 public:
  // A load of its own: raises EDatabaseError before any row when the server, the table or the
  // columns cannot be loaded.
  TPostgresTarget(const std::string& ConnInfo, const UnicodeString& Table, const std::vector<UnicodeString>& Columns,
                  int64_t CopyRows = DefaultCopyRows);
  TPostgresTarget(std::shared_ptr<TPostgresLoad> ALoad, const UnicodeString& Table,
                  const std::vector<UnicodeString>& Columns, bool ACommits);
  // Without Close, a load of its own is rolled back.
  ~TPostgresTarget() override;
  TPostgresTarget(const TPostgresTarget&) = delete;
  TPostgresTarget& operator=(const TPostgresTarget&) = delete;

  // A row that the server refuses raises SRowNotLoaded with its number and the server's reason,
  // and ends the load: nothing of it is kept.
  void Write(const TRowBlock& Block) override;
  // A load of its own: the rows committed. Opened by a load: the rows of the COPY statements the
  // server reported done, none once the load failed.
  int64_t RowsDelivered() const override;
  void Close() override;

 private:
  std::shared_ptr<TPostgresLoad> FLoad;
  std::string FCopySQL;
  int64_t FCopyRows = 0;
  bool FCommits = false;
  int64_t FRows = 0;          // rows of the COPY statements done
  int64_t FPending = 0;       // rows sent in the open COPY
  int64_t FCopyFirstRow = 0;  // the run's number of the open COPY's first row
  bool FCopying = false;

  void StartCopy(int64_t FirstRow);
  void EndCopy();
};

}  // namespace quarnel
