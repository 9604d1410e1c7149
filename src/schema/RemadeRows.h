// A table's rows made again, one at a time: a column of another table copies a column of the row
// its reference chose by making that row again from the run's seed, the table and the row number,
// with the table's own columns, instead of keeping any row.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "generator/ValueTags.h"
#include "platform/RunContext.h"
#include "run/RunPlan.h"

namespace quarnel {

class TQuarnel;

// What makes the rows of one table again: its run plan and a generator set up as its run's
// (macros, rotate lines, seed, key sources, unique columns checked), shared by every worker that
// copies from it.
class TTableRows : public std::enable_shared_from_this<TTableRows> {
 public:
  TTableRows(const TRunPlan& APlan, std::unique_ptr<TQuarnel> ASource, const TRunContext& AContext);
  ~TTableRows();
  TTableRows(const TTableRows&) = delete;
  TTableRows& operator=(const TTableRows&) = delete;

  // The column Name of the table's rows as a reference's source: null when the table has no
  // column of that name. Raises EColumnError when its rows cannot be made one by one (rotate lines
  // whose use depends on the rows before).
  std::shared_ptr<const TKeySource> Column(UnicodeStringView Name) const;

 private:
  class TMaker;
  class TCopied;
  TRunPlan FPlan;
  std::unique_ptr<TQuarnel> FSource;
  TRunContext FContext;
  bool FRowsAlone;  // rotate lines positioned by arithmetic
  std::vector<int64_t> FRotatesPerRow;
  std::vector<size_t> FLongest;  // each column's longest value
};

}  // namespace quarnel
