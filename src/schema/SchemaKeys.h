// The keys of a schema: which columns other tables refer to, how a key's value follows from its
// row number, the order of the tables by their references, and the seed of each table.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "generator/ValueTags.h"
#include "platform/UnicodeString.h"
#include "schema/SchemaFile.h"

namespace quarnel {

class TChildRows;
class TTableRows;

// A column whose %%REF%% names another table's key column.
struct TSchemaRef {
  size_t Table = 0;           // the referencing table
  UnicodeString Column;       // its column
  size_t Parent = 0;          // the table referred to
  UnicodeString ParentColumn; // its key column, as the parent names it
  bool Nullable = false;      // the column carries %%NULL%%
  bool Deferred = false;      // the table names the column in a Deferred line
  // The parent is made after the table: the link closes a cycle, and the database can check it
  // only once the parent's rows are there, at the commit.
  bool Forward = false;
  // The parent refers back to the table, itself or through others (a reference to its own table
  // too): the tables of a cycle load their slices together, so the link keeps to the rows of the
  // same and earlier slices.
  bool InCycle = false;
  // The column copies a column of the parent's row that is no key: no foreign key, the parent's
  // row made again (its table is made before this one, but for nothing else it waits).
  bool Copy = false;
  // COUNT, SUM, MIN or MAX: the table's column is its aggregate over the rows of the child table
  // Parent (given per row of this one) and Column of theirs; a copy too, and no link.
  TTagKind Kind = TTagKind::tkRef;
  bool Aggregate() const { return IsAggregate(Kind); }
};

struct TSchemaPlan {
  std::vector<size_t> Order;  // the tables, each after the tables it refers to but for Forward links
  // The tables, each after those whose rows it makes again (copies and aggregates).
  std::vector<size_t> MakeOrder;
  std::vector<TSchemaRef> Refs;
  std::vector<int64_t> Rows;  // of each table, over the whole run
  // Of each table given as rows per row of a parent (null for the others): the counts.
  std::vector<std::shared_ptr<const TChildRows>> Children;
  std::vector<size_t> ParentOf;  // that parent's index; the table count for the others
};

// Reads a Rows line "COUNTS per TABLE" (letter case ignored): true, with the two parts.
bool ReadRowsPerParent(UnicodeStringView Rows, UnicodeString& Counts, UnicodeString& Parent);

// Checks the references of every table and orders the tables. Raises ESchemaError naming the
// table and the column: a reference to a table or column the schema has not, to a column of its
// own table that is not a key (a reference to another table's column that is no key copies it), a with= that names no earlier column holding a reference to the same table, a
// Deferred line that names no column with a reference, a row count that is not a whole number,
// and a cycle of references none of whose links is nullable or deferred. A cycle is broken at
// one such link, a deferred one first; a reference to its own table needs none (it points to its
// own or an earlier row).
// Seed: the run's, from which the counts of the tables given per parent row are drawn (their
// rows then follow from it).
TSchemaPlan PlanSchema(const TSchema& Schema, uint64_t Seed = 0);

// Slice K of N of table Table: a table given per parent row follows its parent's slice (its rows
// are grouped by parent), any other is cut as one table's run is. PerInsert: the rows of one SQL
// statement, when the slices hold whole statements.
void SliceTable(const TSchemaPlan& Plan, size_t Table, int32_t K, int32_t N, int32_t PerInsert, int64_t& First,
                int64_t& Last);

// The seed a table's rows are drawn from: a function of the run's seed and the table's name, so
// that two tables with the same columns do not repeat each other's values.
uint64_t TableSeed(uint64_t Seed, UnicodeStringView Table);

// A table's column lines with its macros put in, as a run reads them.
TStringList ColumnsWithMacros(const TSchemaTable& Table);

// The key of column Column of Table for a run with Seed: a %%ROW%% form (constant text around one
// %%ROW%% or %%ROW:First,Increment%% with an increment other than 0, within the 64-bit range), a
// %%UNIQUE%% column, or (with the schema: Schema and the rows of its tables) a copy
// %%REF:Other.Key,same%% of the key of another table's row of the same number. Null when the
// column is none of these; Why then says what it is.
std::shared_ptr<const TKeySource> MakeKeySource(const TSchemaTable& Table, UnicodeStringView Column, int64_t Rows,
                                                uint64_t Seed, UnicodeString& Why, const TSchema* Schema = nullptr,
                                                const std::vector<int64_t>* SchemaRows = nullptr);

// The keys that the references of table Table name, for a run with Seed: each draws among all
// its table's rows, but for a link within a cycle (InCycle), which draws among its table's rows up
// to the share of the run that the referring row has reached (TKeySource::ReferrerRows), so that
// the slices of a cycle's tables load one after the other under enforced foreign keys.
// Rows: each table's rows made again (RemadeRows.h), by the schema's order, for the columns
// that copy a column of a referenced row; without them such a column raises ESchemaError.
std::shared_ptr<const TKeySources> MakeKeySources(const TSchema& Schema, const TSchemaPlan& Plan, uint64_t Seed,
                                                  size_t Table,
                                                  const std::vector<std::shared_ptr<const TTableRows>>* Rows = nullptr);

}  // namespace quarnel
