// What the database targets share: the error they raise, the quoting of the names that come
// from the user (table and columns) and the statement that creates a missing table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/UnicodeString.h"

namespace quarnel {

QUARNEL_EXCEPTION(EDatabaseError, Exception);

inline constexpr char16_t SNoColumnToLoad[] = u"There is no column to load: every column is hidden.";
inline constexpr char16_t SNulInName[] = u"The name \"%s\" holds a NUL character, which no database name can hold.";
// A row that did not reach the table: its number in the run and the engine's reason.
inline constexpr char16_t SRowNotLoaded[] = u"Row %d could not be loaded: %s";

// Rows a database target sends in one transaction before it commits: few enough that a Break or
// an error keeps most of the rows, many enough that commits cost little.
inline constexpr int64_t DefaultCommitRows = 100000;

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
