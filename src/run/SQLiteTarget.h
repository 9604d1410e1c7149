// Rows straight into an SQLite database file: one transaction for the whole load, one prepared
// INSERT a table, bound row by row from the block's bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/UnicodeString.h"
#include "run/DatabaseTarget.h"
#include "run/RowOutput.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quarnel {

inline constexpr char16_t SSQLiteOpenError[] = u"Cannot open the SQLite database \"%s\". %s";
inline constexpr char16_t SSQLiteError[] = u"SQLite database \"%s\": %s";

// The bytes of a row for TSQLiteTarget: each value as its length in UTF-8 bytes (32 bits, this
// machine's order) and its UTF-8 text, so that any value, a NUL included, goes in as it is; a
// NULL as the length SQLiteNullLength alone.
inline constexpr uint32_t SQLiteNullLength = 0xFFFFFFFFu;
class TSQLiteRecordEncoder : public TRowEncoder {
 public:
  void EncodeRow(int64_t Row, std::span<const UnicodeString* const> Values, TByteBuffer& Out) override;
};

// A load into an SQLite database file. Foreign keys are enforced, as PostgreSQL enforces its own;
// an AUTOINCREMENT table's counter follows the keys written by itself. A load with links that
// point forward has every foreign key checked at the commit instead, one pass over each table's
// new rows with the parents' indexes (SQLite's own deferred checks would search a child table
// without an index for every parent row inserted while a reference is open).
class TSQLiteLoad final : public TDatabaseLoad {
 public:
  // Opens (or creates) FileName and starts the transaction, holding the database's write lock
  // from now on; raises EDatabaseError with SQLite's reason, before any row.
  explicit TSQLiteLoad(const UnicodeString& AFileName);
  ~TSQLiteLoad() override;
  TSQLiteLoad(const TSQLiteLoad&) = delete;
  TSQLiteLoad& operator=(const TSQLiteLoad&) = delete;

  void PrepareTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) override;
  // Before any table is prepared.
  void DeferLinks(const std::vector<TDeferredLink>& Links) override;
  std::unique_ptr<TRowTarget> OpenTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) override;
  void Commit() override;
  void Rollback() override;

  // For the load's targets.
  sqlite3* Db() const { return FDb; }
  // Ends the load (rolled back) and raises Reason as the database's error.
  [[noreturn]] void Fail(const UnicodeString& Reason);
  // Ends the load (rolled back) and raises Message as it is.
  [[noreturn]] void FailWith(const UnicodeString& Message);
  // The INSERT of Columns into Table, prepared.
  sqlite3_stmt* PrepareInsert(const UnicodeString& Table, const std::vector<UnicodeString>& Columns);
  // Whether the foreign keys wait for the commit: the targets then note the rows they insert.
  bool Deferred() const { return FDeferred; }
  // Notes a table the load fills; the number to tell NoteRow of it.
  size_t NoteTable(const UnicodeString& Table);
  // Notes the rowid of a row inserted into table Index (a table without rowids has none).
  void NoteRow(size_t Index, int64_t Rowid) {
    TLoaded& T = FLoaded[Index];
    T.Low = std::min(T.Low, Rowid);
    T.High = std::max(T.High, Rowid);
  }

 private:
  // A table the load fills, and the range of rowids its rows took.
  struct TLoaded {
    UnicodeString Table;
    int64_t Low = INT64_MAX, High = INT64_MIN;
  };

  UnicodeString FFileName;
  sqlite3* FDb = nullptr;
  bool FDeferred = false;
  std::vector<TLoaded> FLoaded;

  void Exec(const char* SQL);
  void Release();
  // The first row of a table loaded whose reference finds no row, said in words; empty for none.
  UnicodeString FindBrokenReference();
};

// One table's rows in a load. Made on its own (a file name), it has a load of its own that its
// Close commits; opened by a load (TDatabaseLoad::OpenTable), its Close ends only the table.
class TSQLiteTarget : public TRowTarget {
 public:
  // A load of its own: raises EDatabaseError before any row when the file, the table or the
  // columns cannot be loaded.
  TSQLiteTarget(const UnicodeString& FileName, const UnicodeString& Table, const std::vector<UnicodeString>& Columns);
  TSQLiteTarget(std::shared_ptr<TSQLiteLoad> ALoad, const UnicodeString& Table, const std::vector<UnicodeString>& Columns,
                bool ACommits);
  // Without Close, a load of its own is rolled back.
  ~TSQLiteTarget() override;
  TSQLiteTarget(const TSQLiteTarget&) = delete;
  TSQLiteTarget& operator=(const TSQLiteTarget&) = delete;

  // A row that SQLite refuses raises SRowNotLoaded with its number and SQLite's reason, and ends
  // the load: nothing of it is kept.
  void Write(const TRowBlock& Block) override;
  // A load of its own: the rows committed. Opened by a load: the rows the table took, none once
  // the load failed.
  int64_t RowsDelivered() const override;
  void Close() override;

 private:
  std::shared_ptr<TSQLiteLoad> FLoad;
  sqlite3_stmt* FInsert = nullptr;
  int FColumnCount = 0;
  bool FCommits = false;
  int64_t FRows = 0;  // rows the table took
  size_t FIndex = 0;  // the table's number in the load
  bool FNoteRows = false;
};

}  // namespace quarnel
