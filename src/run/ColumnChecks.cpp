#include "run/ColumnChecks.h"

#include <string>

#include "generator/PatternCheck.h"
#include "generator/PatternEngine.h"
#include "generator/QuarnelUnit.h"
#include "generator/uStrUtils.h"

namespace quarnel {

namespace {

// Predefined tags that take arguments and have no closing "%%" after them stay in the value as
// they are written.
void CheckTags(UnicodeStringView Pattern, const TQuarnel& Source, TColumnCheck& Check) {
  for (int K = 0; K < PMacrosIndexCount; ++K) {
    const auto Index = static_cast<TPMacrosIndex>(K);
    const TPMacroTag Tag = PredefinedMacroTag(Index);
    if (!Tag.HasArgs || !Source.AllowedPMacroses().Contains(Index)) continue;
    const size_t At = PosText(Tag.Tag, Pattern, 0);
    if (At != UnicodeStringView::npos && Pattern.find(u"%%", At + Tag.Tag.size()) == UnicodeStringView::npos)
      Check.Warnings.push_back(u"the tag \"" + UnicodeString(Tag.Tag) +
                               u"\" has no closing \"%%\"; it stays in the value as written");
  }
}

}  // namespace

std::vector<TColumnCheck> CheckColumns(const TRunPlan& Plan, TQuarnel& Source, const TRunContext& Ctx) {
  std::vector<TColumnCheck> Checks;
  for (int I = 0; I < Plan.Columns.Count(); ++I) {
    const UnicodeString& Line = Plan.Columns[I];
    const size_t Eq = Line.find(u'=');
    TColumnCheck& Check = Checks.emplace_back();
    Check.Name = Line.substr(0, Eq);
    // The engine never reads the text of a value tag: what it reads is checked.
    const UnicodeString Pattern =
        Plan.PredefinedMacroses ? PatternAsEngineReads(Line.substr(Eq + 1)) : Line.substr(Eq + 1);

    TPatternCheck Found = CheckPattern(Pattern);
    Check.Warnings = std::move(Found.Warnings);
    if (Plan.PredefinedMacroses) CheckTags(Pattern, Source, Check);
    if (Found.MaxLength > MaxValueLength)
      Check.Errors.push_back(u"its values can be " + Utf8ToUtf16(std::to_string(Found.MaxLength)) +
                             u" characters long, more than the limit of " +
                             Utf8ToUtf16(std::to_string(MaxValueLength)) + u" characters of one value");
  }
  if (Plan.PredefinedMacroses) {
    const std::vector<UnicodeString> Found = Source.CheckColumns(Ctx, Plan.Columns, Plan.Rows, Plan.Rotates);
    for (size_t I = 0; I < Found.size(); ++I)
      if (!Found[I].empty()) Checks[I].Errors.push_back(Found[I]);
  }
  return Checks;
}

}  // namespace quarnel
