#include "run/SQLiteTarget.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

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

TSQLiteLoad::TSQLiteLoad(const UnicodeString& AFileName) : FFileName(AFileName) {
  // SQLite's count of its memory takes a lock of the whole process at every allocation, and so
  // at every row: nothing here reads it. It can be turned off only before SQLite's first use.
  static std::once_flag NoMemoryCount;
  std::call_once(NoMemoryCount, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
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
  // SQLite checks a table's foreign keys only when asked, per connection and outside a
  // transaction; the loaded rows are held to them as PostgreSQL holds its rows.
  Exec("PRAGMA foreign_keys = ON");
  // A foreign key looks its parent up at random: a cache that holds the parents' pages spares a
  // read of the file for most rows (SQLite's default holds 2 MiB). Bounded whatever the rows.
  Exec("PRAGMA cache_size = -16384");
  // The write lock is taken now: another writer makes the load wait, or fail before any row.
  Exec("BEGIN IMMEDIATE");
}

TSQLiteLoad::~TSQLiteLoad() { Release(); }

void TSQLiteLoad::Release() {
  // Closing with the transaction open rolls it back; statements not yet finalized keep the
  // connection until they are.
  sqlite3_close_v2(FDb);
  FDb = nullptr;
}

void TSQLiteLoad::Fail(const UnicodeString& Reason) { FailWith(Format(SSQLiteError, {FFileName, Reason})); }

void TSQLiteLoad::FailWith(const UnicodeString& Message) {
  FFailed = true;
  Release();
  throw EDatabaseError(Message);
}

void TSQLiteLoad::Exec(const char* SQL) {
  if (sqlite3_exec(FDb, SQL, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(ReasonOf(FDb));
}

sqlite3_stmt* TSQLiteLoad::PrepareInsert(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) {
  std::string Insert = "INSERT INTO " + DatabaseTableName(Table) + " " + BuildColumnListSQL(Columns) + " VALUES (";
  for (size_t I = 0; I < Columns.size(); ++I) Insert += I == 0 ? "?" : ",?";
  Insert.push_back(')');
  if (!FDb || FFailed) Fail(u"the load has ended.");
  sqlite3_stmt* Statement = nullptr;
  if (sqlite3_prepare_v2(FDb, Insert.data(), static_cast<int>(Insert.size()), &Statement, nullptr) != SQLITE_OK)
    Fail(ReasonOf(FDb));
  return Statement;
}

void TSQLiteLoad::PrepareTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) {
  // Built first: names that cannot be loaded are refused before the file is touched.
  const std::string Create = BuildCreateTableSQL(Table, Columns);
  BuildColumnListSQL(Columns);
  if (!FDb || FFailed) Fail(u"the load has ended.");
  Exec(Create.c_str());
  sqlite3_finalize(PrepareInsert(Table, Columns));
}

void TSQLiteLoad::DeferLinks(const std::vector<TDeferredLink>& Links) {
  if (Links.empty() || FDeferred) return;
  if (!FDb || FFailed) Fail(u"the load has ended.");
  // SQLite's switch works only outside a transaction; nothing is in this one yet.
  Exec("ROLLBACK");
  Exec("PRAGMA foreign_keys = OFF");
  Exec("BEGIN IMMEDIATE");
  FDeferred = true;
}

std::unique_ptr<TRowTarget> TSQLiteLoad::OpenTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) {
  auto Self = std::static_pointer_cast<TSQLiteLoad>(shared_from_this());
  return std::make_unique<TSQLiteTarget>(std::move(Self), Table, Columns, false);
}

size_t TSQLiteLoad::NoteTable(const UnicodeString& Table) {
  FLoaded.push_back({Table});
  return FLoaded.size() - 1;
}

UnicodeString TSQLiteLoad::FindBrokenReference() {
  for (const TLoaded& T : FLoaded) {
    if (T.Low > T.High) continue;
    // "schema.table" names a table of an attached database.
    const size_t Dot = T.Table.find(u'.');
    const std::string Table = Utf16ToUtf8(Dot == UnicodeString::npos ? T.Table : T.Table.substr(Dot + 1));
    const std::string Schema = Utf16ToUtf8(Dot == UnicodeString::npos ? UnicodeString(u"main") : T.Table.substr(0, Dot));
    sqlite3_stmt* Check = nullptr;
    if (sqlite3_prepare_v2(FDb,
                           "SELECT \"table\", rowid, parent FROM pragma_foreign_key_check(?1, ?2) "
                           "WHERE rowid IS NULL OR rowid BETWEEN ?3 AND ?4 LIMIT 1",
                           -1, &Check, nullptr) != SQLITE_OK)
      Fail(ReasonOf(FDb));
    sqlite3_bind_text(Check, 1, Table.data(), static_cast<int>(Table.size()), SQLITE_STATIC);
    sqlite3_bind_text(Check, 2, Schema.data(), static_cast<int>(Schema.size()), SQLITE_STATIC);
    sqlite3_bind_int64(Check, 3, T.Low);
    sqlite3_bind_int64(Check, 4, T.High);
    UnicodeString What;
    const int Step = sqlite3_step(Check);
    if (Step == SQLITE_ROW) {
      const auto Text = [&](int C) { return Utf8ToUtf16(reinterpret_cast<const char*>(sqlite3_column_text(Check, C))); };
      What = u"FOREIGN KEY constraint failed (a row of \"" + Text(0) + u"\", rowid " + Text(1) + u", refers to a row of \"" +
             Text(2) + u"\" that is not there)";
    }
    sqlite3_finalize(Check);
    if (Step != SQLITE_ROW && Step != SQLITE_DONE) Fail(ReasonOf(FDb));
    if (!What.empty()) return What;
  }
  return UnicodeString();
}

void TSQLiteLoad::Commit() {
  if (FCommitted) return;
  if (!FDb || FFailed) Fail(u"the load has ended.");
  if (FDeferred)
    if (const UnicodeString Broken = FindBrokenReference(); !Broken.empty()) Fail(Broken);
  if (sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) Fail(ReasonOf(FDb));
  FCommitted = true;
  Release();
}

void TSQLiteLoad::Rollback() {
  if (FCommitted) return;
  Release();
}

TSQLiteTarget::TSQLiteTarget(const UnicodeString& FileName, const UnicodeString& Table,
                             const std::vector<UnicodeString>& Columns)
    : TSQLiteTarget(
          [&] {
            // Names that cannot be loaded are refused before the file is touched.
            BuildCreateTableSQL(Table, Columns);
            auto Load = std::make_shared<TSQLiteLoad>(FileName);
            Load->PrepareTable(Table, Columns);
            return Load;
          }(),
          Table, Columns, true) {}

TSQLiteTarget::TSQLiteTarget(std::shared_ptr<TSQLiteLoad> ALoad, const UnicodeString& Table,
                             const std::vector<UnicodeString>& Columns, bool ACommits)
    : FLoad(std::move(ALoad)), FColumnCount(static_cast<int>(Columns.size())), FCommits(ACommits) {
  FInsert = FLoad->PrepareInsert(Table, Columns);
  FIndex = FLoad->NoteTable(Table);
  if (FLoad->Deferred()) {
    // The rows of a table without rowids are all checked.
    const std::string Probe = "SELECT rowid FROM " + DatabaseTableName(Table) + " LIMIT 0";
    sqlite3_stmt* Statement = nullptr;
    FNoteRows = sqlite3_prepare_v2(FLoad->Db(), Probe.c_str(), -1, &Statement, nullptr) == SQLITE_OK;
    sqlite3_finalize(Statement);
    if (!FNoteRows) {
      FLoad->NoteRow(FIndex, INT64_MIN);
      FLoad->NoteRow(FIndex, INT64_MAX);
    }
  }
}

TSQLiteTarget::~TSQLiteTarget() { sqlite3_finalize(FInsert); }

int64_t TSQLiteTarget::RowsDelivered() const {
  if (FCommits) return FLoad->Committed() ? FRows : 0;
  return FLoad->Failed() ? 0 : FRows;
}

void TSQLiteTarget::Write(const TRowBlock& Block) {
  if (!FInsert || FLoad->Failed() || !FLoad->Db()) FLoad->Fail(u"the load has ended.");
  const size_t Rows = static_cast<size_t>(Block.RowCount());
  for (size_t I = 0; I < Rows; ++I) {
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
      const UnicodeString Reason = ReasonOf(FLoad->Db());
      sqlite3_reset(FInsert);
      // The whole load goes with the row: a load is all or nothing.
      FLoad->FailWith(Format(SRowNotLoaded, {Block.FirstRow() + static_cast<int64_t>(I), Reason}));
    }
    sqlite3_reset(FInsert);
    if (FNoteRows) FLoad->NoteRow(FIndex, sqlite3_last_insert_rowid(FLoad->Db()));
    ++FRows;
  }
}

void TSQLiteTarget::Close() {
  sqlite3_finalize(FInsert);
  FInsert = nullptr;
  if (FCommits && !FLoad->Failed()) FLoad->Commit();
}

}  // namespace quarnel
