// A child table given as a number of rows for each row of its parent: the counts, where each
// parent's rows start, which parent a child row belongs to, and the parent's aggregates over its
// own children. The counts are drawn, one stream a parent row, so any child row is found again
// from (the table's seed, its row number) alone; nothing per row is kept, only the children
// before every block of parents.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "generator/ValueTags.h"
#include "platform/UnicodeString.h"

namespace quarnel {

// As a key source (a CHILDROW column's), row r gives its number within its parent, 1, 2, 3 ...
class TChildRows : public TKeySource {
 public:
  // Counts: "N", "Min-Max" or a value tag whose values are numbers (INT, WEIGHTED, POISSON,
  // NORMAL, ZIPF ...), drawn for each parent row and rounded to a whole number, negative ones to
  // 0. Raises EColumnError (message without the table) for counts it cannot read, and for a total
  // beyond the 64-bit range.
  TChildRows(UnicodeStringView Counts, UnicodeString AParent, int64_t AParentRows, uint64_t Seed);

  const UnicodeString& Parent() const { return FParent; }
  int64_t ParentRows() const { return FParentRows; }
  int64_t Total() const { return FTotal; }
  // Parent's rows: the first of them (Total() + 1 for ParentRows() + 1) and how many.
  void Locate(int64_t ParentRow, int64_t& First, int64_t& Count) const;
  int64_t FirstChild(int64_t ParentRow) const;
  // The parent of child row Row and its number there (from 1).
  int64_t ParentOf(int64_t Row, int64_t& Nth) const;

  int64_t Rows() const override { return FTotal; }
  void AppendKeyAt(int64_t Row, UnicodeString& Out) const override;
  size_t LongestKey() const override { return 20; }
  bool KeyCanProduce(char16_t C) const override { return C >= u'0' && C <= u'9'; }

 private:
  static constexpr int64_t Block = 256;
  UnicodeString FParent;
  int64_t FParentRows;
  uint64_t FSeed;
  uint64_t FId;  // tells this table's cursor from others' in a thread's cache
  int64_t FLow = 0, FHigh = 0;  // a range: its bounds
  bool FRange = true;
  TTagArgs FTag;  // a value tag
  std::vector<int64_t> FBefore;  // children before parent row b * Block + 1
  int64_t FTotal = 0;

  int64_t Count(int64_t ParentRow, TDraws& D, UnicodeString& Text) const;
};

// The key-source name under which a table's children per parent stand in its key sources.
UnicodeString ChildRowsSourceName();
// The key-source name of a parent's aggregate (COUNT, SUM, MIN, MAX) over column Column of its
// child table Table.
UnicodeString AggregateSourceName(TTagKind Kind, UnicodeStringView Table, UnicodeStringView Column);

// The aggregate Kind of each row of the parent of Children over the values of Column (null for
// COUNT) at the parent's child rows. COUNT counts the rows; SUM adds the values that are numbers,
// exactly, at the most places any of them has; MIN and MAX compare numbers by value, and all
// values by their text once one is no number (ISO dates and times so compare by time). NULLs are
// left out, and SUM, MIN and MAX of no value are NULL.
std::shared_ptr<const TKeySource> MakeAggregateSource(TTagKind Kind, std::shared_ptr<const TChildRows> Children,
                                                      std::shared_ptr<const TKeySource> Column);

}  // namespace quarnel
