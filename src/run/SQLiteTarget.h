// Rows straight into an SQLite database file: one prepared INSERT, bound row by row from the
// block's bytes, in transactions of a fixed number of rows.
#pragma once

#include <cstdint>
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

class TSQLiteTarget : public TRowTarget {
 public:
  // Opens (or creates) FileName, creates Table with every column TEXT when it does not exist and
  // prepares the INSERT of Columns; raises EDatabaseError with SQLite's reason when any of that
  // fails, before a row is written.
  TSQLiteTarget(const UnicodeString& AFileName, const UnicodeString& Table, const std::vector<UnicodeString>& Columns,
                int64_t ACommitRows = DefaultCommitRows);
  // Without Close, the rows of the open transaction are rolled back.
  ~TSQLiteTarget() override;
  TSQLiteTarget(const TSQLiteTarget&) = delete;
  TSQLiteTarget& operator=(const TSQLiteTarget&) = delete;

  // A row that SQLite refuses raises SRowNotLoaded with its number and SQLite's reason, once the
  // rows before it are committed (or not: the commit's own failure is not reported over it).
  void Write(const TRowBlock& Block) override;
  int64_t RowsDelivered() const override { return FDelivered; }
  // Commits the open transaction and closes the database.
  void Close() override;

 private:
  UnicodeString FFileName;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FInsert = nullptr;
  int FColumnCount = 0;
  int64_t FCommitRows;
  int64_t FDelivered = 0;
  int64_t FPending = 0;  // rows inserted in the open transaction
  bool FInTransaction = false;

  [[noreturn]] void Fail(const UnicodeString& Reason);
  void Exec(const char* SQL);
  void Commit();
  void Release();
};

}  // namespace quarnel
