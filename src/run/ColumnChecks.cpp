/*
 * Gathers warnings and errors per column in two passes. The first takes each column alone and
 * checks its pattern; the second, only with predefined macros on, has the generator check the
 * columns together. Both write into one list, indexed like the plan's columns.
 */
#include "run/ColumnChecks.h"

#include <string>

#include "generator/PatternCheck.h"
#include "generator/PatternEngine.h"
#include "generator/QuarnelUnit.h"
#include "generator/uStrUtils.h"
#include "platform/ColumnLine.h"

namespace quarnel {

std::vector<TColumnCheck> CheckColumns(const TRunPlan& Plan, TQuarnel& Source, const TRunContext& Ctx) {
  std::vector<TColumnCheck> Checks;
  for (int I = 0; I < Plan.Columns.Count(); ++I) {
    const UnicodeStringView Line = Plan.Columns[I];
    // The reference holds for the whole iteration, since the vector grows only here.
    TColumnCheck& Check = Checks.emplace_back();
    Check.Name = UnicodeString(ColumnLineName(Line));
    // The engine never reads the text of a value tag: what it reads is checked, and the warnings
    // quote what the user wrote.
    const UnicodeString Written(ColumnLineValue(Line));
    // Stays empty when predefined macros are off; CheckPattern then gets the text as written.
    std::vector<TStandIn> StandIns;
    const UnicodeString Pattern = Plan.PredefinedMacroses ? PatternAsEngineReads(Written, &StandIns) : Written;

    const TPatternCheck Found = CheckPattern(Pattern, StandIns);
    for (const TPatternWarning& W : Found.Warnings) Check.Warnings.push_back(W.Text);
    if (Plan.PredefinedMacroses) {
      const std::vector<UnicodeString> Tags =
          PredefinedTagWarnings(Written, Source.AllowedPMacroses(), Plan.Rows, Ctx.Formats());
      Check.Warnings.insert(Check.Warnings.end(), Tags.begin(), Tags.end());
    }
    // A length equal to the limit still passes.
    if (Found.MaxLength > MaxValueLength)
      Check.Errors.push_back(u"its values can be " + Utf8ToUtf16(std::to_string(Found.MaxLength)) +
                             u" characters long, more than the limit of " +
                             Utf8ToUtf16(std::to_string(MaxValueLength)) + u" characters of one value");
  }
  if (Plan.PredefinedMacroses) {
    const std::vector<UnicodeString> Found = Source.CheckColumns(Ctx, Plan.Columns, Plan.Rows, Plan.Rotates);
    // Findings are matched to columns by index; an empty string means nothing was found for that
    // column.
    for (size_t I = 0; I < Found.size(); ++I)
      if (!Found[I].empty()) Checks[I].Errors.push_back(Found[I]);
  }
  return Checks;
}

}  // namespace quarnel
