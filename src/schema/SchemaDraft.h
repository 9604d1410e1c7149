// A draft schema from a database's catalog: each table's columns with their types, NOT NULL,
// primary and unique keys, foreign keys and simple CHECK constraints, turned into the lines of a
// schema file that fill the tables within those constraints. The draft is meant to be edited.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/UnicodeString.h"
#include "schema/SchemaFile.h"

namespace quarnel {

// A catalog that cannot be read: the engine's reason.
QUARNEL_EXCEPTION(EDraftError, Exception);

struct TDraftColumn {
  UnicodeString Name;
  UnicodeString Type;  // as the catalog writes it: "varchar(40)", "numeric(10,2)", "integer"
  bool NotNull = false;
};

struct TDraftForeignKey {
  std::vector<UnicodeString> Columns;
  UnicodeString Parent;
  std::vector<UnicodeString> ParentColumns;  // empty: the parent's primary key
};

struct TDraftTable {
  UnicodeString Name;  // schema-qualified where it is not in the default one
  std::vector<TDraftColumn> Columns;
  std::vector<UnicodeString> PrimaryKey;
  std::vector<std::vector<UnicodeString>> Uniques;
  std::vector<TDraftForeignKey> ForeignKeys;
  std::vector<UnicodeString> Checks;  // each CHECK's expression, without "CHECK"
};

// Which engine's values the draft writes (booleans differ).
enum TDraftDialect : int { ddSQLite, ddPostgres };

// The bounds and choices that CHECK constraints of the simple forms put on one column: a list
// (IN, = ANY (ARRAY[...])), and the lowest and highest values (BETWEEN, comparisons with a
// constant), exclusive where the comparison is strict.
struct TColumnBounds {
  std::optional<std::vector<UnicodeString>> Choices;
  std::optional<UnicodeString> Low, High;
  bool LowExclusive = false, HighExclusive = false;
};

// Reads one CHECK expression: the bounds it puts on each column it names, by column name in upper
// case; false when the expression is not of the simple forms (a conjunction of comparisons of a
// column with constants, BETWEEN, IN lists).
bool ReadCheck(UnicodeStringView Expression, std::vector<std::pair<UnicodeString, TColumnBounds>>& Bounds);

// The schema that fills Tables, ordered by their references, Rows rows a table.
TSchema DraftSchema(const std::vector<TDraftTable>& Tables, TDraftDialect Dialect, int64_t Rows = 1000);

// The tables of an SQLite database file / a PostgreSQL database. Raise EDraftError.
std::vector<TDraftTable> ReadSQLiteCatalog(const UnicodeString& FileName);
std::vector<TDraftTable> ReadPostgresCatalog(const std::string& ConnInfo);

}  // namespace quarnel
