#include "run/SQLiteTarget.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "platform/Encoding.h"

namespace quarnel {

namespace {

// A lock held by another connection is waited for this long before the write fails.
constexpr int BusyTimeoutMs = 10000;

UnicodeString ReasonOf(sqlite3* Db) {
  UnicodeString Reason = Utf8ToUtf16(Db ? sqlite3_errmsg(Db) : sqlite3_errstr(SQLITE_NOMEM));
  // For a file that cannot be opened or read, the system's reason says why (no such folder, no
  // right); after other errors the system's last error may be an old one.
  const int Code = Db ? sqlite3_errcode(Db) & 0xFF : SQLITE_NOMEM;
  if (const int Errno = Db ? sqlite3_system_errno(Db) : 0; Errno != 0 && (Code == SQLITE_CANTOPEN || Code == SQLITE_IOERR))
    Reason += u" (" + SysErrorMessage(Errno) + u")";
  return Reason;
}

}  // namespace

void TSQLiteRecordEncoder::EncodeRow(int64_t, std::span<const UnicodeString* const> Values, TByteBuffer& Out) {
  for (const UnicodeString* Value : Values) {
    if (!Value) {
      std::memcpy(Out.Reserve(sizeof(uint32_t)), &SQLiteNullLength, sizeof(uint32_t));
      Out.Commit(sizeof(uint32_t));
      continue;
    }
    char* const D = Out.Reserve(sizeof(uint32_t) + Value->size() * 3);
    const uint32_t Length =
        static_cast<uint32_t>(TUTF8Encoding::EncodeUnchecked(*Value, reinterpret_cast<uint8_t*>(D + sizeof(uint32_t))));
    std::memcpy(D, &Length, sizeof(Length));
    Out.Commit(sizeof(Length) + Length);
  }
}

TSQLiteTarget::TSQLiteTarget(const UnicodeString& AFileName, const UnicodeString& Table,
                             const std::vector<UnicodeString>& Columns, int64_t ACommitRows)
    : FFileName(AFileName), FColumnCount(static_cast<int>(Columns.size())), FCommitRows(std::max<int64_t>(1, ACommitRows)) {
  // Built first: names that cannot be loaded are refused before the file is touched.
  const std::string Create = BuildCreateTableSQL(Table, Columns);
  std::string Insert = "INSERT INTO " + DatabaseTableName(Table) + " " + BuildColumnListSQL(Columns) + " VALUES (";
  for (int I = 0; I < FColumnCount; ++I) Insert += I == 0 ? "?" : ",?";
  Insert.push_back(')');

  const std::string Path = Utf16ToUtf8(FFileName);
  // A NUL would end the name early and open another file than the one asked for.
  if (Path.find('\0') != std::string::npos)
    throw EDatabaseError(Format(SSQLiteOpenError, {FFileName, UnicodeString(u"The name holds a NUL character.")}));
  // No mutex on each call: the connection is used by one thread at a time, handed over through
  // the run's completion event.
  if (sqlite3_open_v2(Path.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    const UnicodeString Reason = ReasonOf(FDb);
    Release();
    throw EDatabaseError(Format(SSQLiteOpenError, {FFileName, Reason}));
  }
  // SQLite opens a file it may not write for reading only, and would say so only at the first row.
  if (sqlite3_db_readonly(FDb, "main") == 1) Fail(Utf8ToUtf16(sqlite3_errstr(SQLITE_READONLY)));
  sqlite3_busy_timeout(FDb, BusyTimeoutMs);
  // SQLite checks a table's foreign keys only when asked, per connection; the loaded rows are
  // held to them as PostgreSQL holds its rows.
  Exec("PRAGMA foreign_keys = ON");
  Exec(Create.c_str());
  if (sqlite3_prepare_v2(FDb, Insert.data(), static_cast<int>(Insert.size()), &FInsert, nullptr) != SQLITE_OK)
    Fail(ReasonOf(FDb));
}

TSQLiteTarget::~TSQLiteTarget() { Release(); }

void TSQLiteTarget::Release() {
  sqlite3_finalize(FInsert);
  FInsert = nullptr;
  // Closing with a transaction open rolls it back.
  sqlite3_close_v2(FDb);
  FDb = nullptr;
  FInTransaction = false;
  FPending = 0;
}

void TSQLiteTarget::Fail(const UnicodeString& Reason) {
  Release();
  throw EDatabaseError(Format(SSQLiteError, {FFileName, Reason}));
}

void TSQLiteTarget::Exec(const char* SQL) {
  if (sqlite3_exec(FDb, SQL, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(ReasonOf(FDb));
}

void TSQLiteTarget::Commit() {
  if (!FInTransaction) return;
  if (sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // The rows of a transaction that did not commit are not loaded, whatever the reason.
    const UnicodeString Reason = ReasonOf(FDb);
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    FInTransaction = false;
    FPending = 0;
    Fail(Reason);
  }
  FDelivered += FPending;
  FPending = 0;
  FInTransaction = false;
}

void TSQLiteTarget::Write(const TRowBlock& Block) {
  if (!FDb) throw EDatabaseError(Format(SSQLiteError, {FFileName, UnicodeString(u"the database is closed.")}));
  const size_t Rows = static_cast<size_t>(Block.RowCount());
  for (size_t I = 0; I < Rows; ++I) {
    if (!FInTransaction) {
      Exec("BEGIN");
      FInTransaction = true;
    }
    const std::string_view Row = Block.Row(I);
    const char* P = Row.data();
    const char* const End = P + Row.size();
    for (int C = 1; C <= FColumnCount; ++C) {
      uint32_t Length = 0;
      if (End - P >= static_cast<ptrdiff_t>(sizeof(Length))) {
        std::memcpy(&Length, P, sizeof(Length));
        P += sizeof(Length);
        if (Length == SQLiteNullLength) {
          sqlite3_bind_null(FInsert, C);
          continue;
        }
        Length = static_cast<uint32_t>(std::min<ptrdiff_t>(Length, End - P));
      }
      // The block outlives the step: SQLite need not copy the text.
      sqlite3_bind_text(FInsert, C, P, static_cast<int>(Length), SQLITE_STATIC);
      P += Length;
    }
    if (sqlite3_step(FInsert) != SQLITE_DONE) {
      const UnicodeString Reason = ReasonOf(FDb);
      sqlite3_reset(FInsert);
      const int64_t RowNumber = Block.FirstRow() + static_cast<int64_t>(I);
      // The rows before keep their place when the transaction survived the failed row (SQLite
      // rolls back the whole transaction itself after some errors, a full disk among them).
      if (sqlite3_get_autocommit(FDb) != 0) {
        FInTransaction = false;
        FPending = 0;
      } else {
        // Whatever the commit of the rows before says, the row's own error is the one reported.
        try {
          Commit();
        } catch (const EDatabaseError&) {
        }
      }
      throw EDatabaseError(Format(SRowNotLoaded, {RowNumber, Reason}));
    }
    sqlite3_reset(FInsert);
    ++FPending;
  }
  if (FPending >= FCommitRows) Commit();
}

void TSQLiteTarget::Close() {
  if (!FDb) return;
  Commit();
  Release();
}

}  // namespace quarnel
