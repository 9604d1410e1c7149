// A draft schema from a database's catalog: each table's columns with their types, NOT NULL,
// primary and unique keys, foreign keys, simple CHECK constraints and partition bounds, turned
// into the lines of a schema file that fill the tables within those constraints. The draft is
// meant to be edited.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/UnicodeString.h"
#include "schema/SchemaFile.h"

namespace quarnel {

// A catalog that cannot be read: the engine's reason.
QUARNEL_EXCEPTION(EDraftError, Exception);

struct TDraftColumn {
  TDraftColumn() = default;
  TDraftColumn(UnicodeString AName, UnicodeString AType, bool ANotNull = false)
      : Name(std::move(AName)), Type(std::move(AType)), NotNull(ANotNull) {}
  UnicodeString Name;
  // As the catalog writes it: "varchar(40)", "numeric(10,2)", "integer". A domain's base type; the
  // element type of an array, the subtype of a range.
  UnicodeString Type;
  bool NotNull = false;
  bool Array = false;  // a one-dimensional array of Type
  bool Range = false;  // a range of Type
  std::vector<UnicodeString> Labels;  // an enum's labels, in their order; a SET's members
  bool Set = false;                   // a comma list of distinct Labels (MariaDB/MySQL's SET)
  std::vector<UnicodeString> Checks;  // a domain's CHECK expressions, the value named VALUE
  bool Identity = false;  // the database numbers it (GENERATED ... AS IDENTITY)
};

struct TDraftForeignKey {
  std::vector<UnicodeString> Columns;
  UnicodeString Parent;
  std::vector<UnicodeString> ParentColumns;  // empty: the parent's primary key
};

// How a partitioned table spreads its rows: the partition key and each partition's bound as the
// catalog writes it ("FOR VALUES FROM ('2024-01-01') TO ('2024-02-01')", "FOR VALUES IN (1, 2)",
// "FOR VALUES WITH (modulus 4, remainder 0)", "DEFAULT").
struct TDraftPartitions {
  std::vector<UnicodeString> Key;  // its columns; empty when an expression is part of it
  std::vector<UnicodeString> Bounds;
  bool Nested = false;  // a partition is partitioned in turn
};

struct TDraftTable {
  UnicodeString Name;  // schema-qualified where it is not in the default one
  std::vector<TDraftColumn> Columns;
  std::vector<UnicodeString> PrimaryKey;
  std::vector<std::vector<UnicodeString>> Uniques;
  std::vector<TDraftForeignKey> ForeignKeys;
  std::vector<UnicodeString> Checks;  // each CHECK's expression, without "CHECK"
  std::optional<TDraftPartitions> Partitions;
};

// Which engine's values the draft writes (booleans and types differ).
enum TDraftDialect : int { ddSQLite, ddPostgres, ddMySQL };

// The bounds and choices that CHECK constraints of the simple forms put on one column: a list
// (IN, = ANY (ARRAY[...]), <@ ARRAY[...] for an array's elements), and the lowest and highest
// values (BETWEEN, comparisons with a constant: a number, or a string such as a date), exclusive
// where the comparison is strict.
struct TColumnBounds {
  std::optional<std::vector<UnicodeString>> Choices;
  std::optional<UnicodeString> Low, High;
  bool LowExclusive = false, HighExclusive = false;
  bool NotNull = false;  // IS NOT NULL
};

// Reads one CHECK expression: the bounds it puts on each column it names, by column name in upper
// case; false when the expression is not of the simple forms (a conjunction of comparisons of a
// column with constants, BETWEEN, IN lists, IS NOT NULL).
bool ReadCheck(UnicodeStringView Expression, std::vector<std::pair<UnicodeString, TColumnBounds>>& Bounds);

enum class TPartitionBound { pbValues, pbAny, pbUnread };
// The values of its key's first column that one partition's bound lets in: a range or a list
// (pbValues), anything (pbAny: the default partition, a hash partition), or pbUnread.
TPartitionBound ReadPartitionBound(UnicodeStringView Bound, size_t KeyColumns, TColumnBounds& Values);

// The schema that fills Tables, ordered by their references, Rows rows a table. Warnings receives
// a line for each column the draft cannot promise to fill, naming its table and column.
TSchema DraftSchema(const std::vector<TDraftTable>& Tables, TDraftDialect Dialect, int64_t Rows = 1000,
                    std::vector<UnicodeString>* Warnings = nullptr);

// The tables of an SQLite database file / a PostgreSQL database / the database a MariaDB or MySQL
// connection string names. Raise EDraftError.
std::vector<TDraftTable> ReadSQLiteCatalog(const UnicodeString& FileName);
std::vector<TDraftTable> ReadPostgresCatalog(const std::string& ConnInfo);
std::vector<TDraftTable> ReadMySQLCatalog(const std::string& ConnInfo);

}  // namespace quarnel
