// What the database targets share: the load (one connection, one transaction for every table of
// a run), the error they raise, the quoting of the names that come from the user (table and
// columns) and the statement that creates a missing table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/UnicodeString.h"

namespace quarnel {

QUARNEL_EXCEPTION(EDatabaseError, Exception);

inline constexpr char16_t SNoColumnToLoad[] = u"There is no column to load: every column is hidden.";
inline constexpr char16_t SNulInName[] = u"The name \"%s\" holds a NUL character, which no database name can hold.";
// After a load that failed: its transaction left nothing behind.
inline constexpr char16_t SNothingLoaded[] = u"Nothing was loaded: every table is as it was.";
// A row that did not reach the table: its number in the run and the engine's reason.
inline constexpr char16_t SRowNotLoaded[] = u"Row %d could not be loaded: %s";

// A link of a schema whose rows refer to rows loaded after them (it closes a cycle): its foreign
// key can hold only at the commit.
struct TDeferredLink {
  UnicodeString Table;   // the referring table, as the schema names it
  UnicodeString Column;  // its column
  UnicodeString Parent;  // the table referred to
};

class TRowTarget;

// One load into a database: one connection and one transaction, through which every table of a
// run is filled (one table, or each of a schema's in turn), committed once after the last. A load
// that is not committed changes nothing: its tables, rows and counters are as they were, tables
// it created included. Used by one thread at a time.
class TDatabaseLoad : public std::enable_shared_from_this<TDatabaseLoad> {
 public:
  virtual ~TDatabaseLoad() = default;
  // Creates Table when it does not exist (every column TEXT) and checks that it takes Columns;
  // raises EDatabaseError with the engine's reason.
  virtual void PrepareTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) = 0;
  // Has the foreign keys of Links checked at the commit; before any table is prepared. Raises
  // EDatabaseError, naming the link and the way out, when the database offers no way to.
  virtual void DeferLinks(const std::vector<TDeferredLink>& Links) = 0;
  // The target of one table's rows in this load (PrepareTable first). Its Close ends the table;
  // the load's Commit ends the load.
  virtual std::unique_ptr<TRowTarget> OpenTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) = 0;
  // Checks what was deferred, moves the counters of the columns loaded past the keys written and
  // commits. Raises EDatabaseError when any of that fails; nothing is loaded then.
  virtual void Commit() = 0;
  // Ends the load without a trace; also what the destructor does to a load not committed.
  virtual void Rollback() = 0;
  // Whether an error ended the load: nothing of it can be committed.
  bool Failed() const { return FFailed; }
  bool Committed() const { return FCommitted; }

 protected:
  bool FFailed = false;
  bool FCommitted = false;
};

// Rows a PostgreSQL load sends in one COPY statement into a table whose inserts fire triggers (its
// foreign keys' checks among them) before it starts the next, in the same transaction: the events
// that the server queues until a statement ends stay few. Another table takes one COPY: a COPY's
// end holds the rows back until the server is through.
inline constexpr int64_t DefaultCopyRows = 100000;

// A column name as both engines read it whatever the text: the SQL text's identifier quoter in
// double quotes (dots and all), UTF-8. Raises EDatabaseError for a NUL, which would end the
// statement's text early.
std::string DatabaseIdentifier(UnicodeStringView Name);

// A table name: each part between full stops quoted on its own, so that "schema.table" names a
// table in a schema (PostgreSQL) or an attached database (SQLite).
std::string DatabaseTableName(UnicodeStringView Name);

// "CREATE TABLE IF NOT EXISTS t (c1 TEXT, c2 TEXT)" and "(c1,c2)" with the names quoted; Columns
// must not be empty (EDatabaseError otherwise).
std::string BuildCreateTableSQL(UnicodeStringView Table, const std::vector<UnicodeString>& Columns);
std::string BuildColumnListSQL(const std::vector<UnicodeString>& Columns);

}  // namespace quarnel
