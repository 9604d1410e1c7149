// The checks of a run's columns before it starts, in one place: the places where a pattern
// cannot mean what it says (warnings: the run goes on and makes what the engine makes of it), and
// patterns whose values can be longer than one value may be (errors: the run does not start).
// Other checks of the columns add their findings to the same lists.
#pragma once

#include <vector>

#include "run/RunPlan.h"

namespace quarnel {

class TQuarnel;
class TRunContext;

// One entry per line of Plan.Columns, in order; Source holds the run's definitions and keeps what
// the unique columns need for the run; the tags' arguments are read with Ctx's conventions.
std::vector<TColumnCheck> CheckColumns(const TRunPlan& Plan, TQuarnel& Source, const TRunContext& Ctx);

}  // namespace quarnel
