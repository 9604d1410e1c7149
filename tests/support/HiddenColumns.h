// Hides the columns of a plan made by hand whose name starts with Alias, as a TRunSpec's builder does.
#pragma once

#include "platform/ColumnLine.h"
#include "run/RunPlan.h"

namespace quarnel::testing {

inline void HideColumns(TRunPlan& Plan, UnicodeStringView Alias) {
  Plan.Hidden.assign(static_cast<size_t>(Plan.Columns.Count()), 0);
  if (Alias.empty()) return;
  for (int I = 0; I < Plan.Columns.Count(); ++I)
    Plan.Hidden[static_cast<size_t>(I)] = ColumnLineName(Plan.Columns[I]).substr(0, Alias.size()) == Alias;
}

}  // namespace quarnel::testing
