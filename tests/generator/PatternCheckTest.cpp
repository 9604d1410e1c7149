#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "generator/PatternCheck.h"
#include "generator/PatternEngine.h"
#include "generator/QuarnelUnit.h"
#include "platform/Random.h"
#include "platform/RunContext.h"

using namespace quarnel;

namespace {

// The context of every draw of these tests; a test that changes its limit or scripts its draws
// puts them back.
TRunContext& TestContext() {
  static TRunContext Context;
  return Context;
}

}  // namespace

namespace {

std::vector<std::string> Warnings(const char16_t* Pattern) {
  std::vector<std::string> W;
  for (const TPatternWarning& T : CheckPattern(Pattern).Warnings) W.push_back(Utf16ToUtf8(T.Text));
  return W;
}

}  // namespace

// Every place where the engine recovers silently is named, and patterns that mean what they say
// give no warning.
TEST(PatternCheck, EveryRecoveryIsNamed) {
  struct Case {
    const char16_t* Pattern;
    std::vector<std::string> Expected;
  } Cases[] = {
      {u"[0-9]{6}", {}},
      {u"(Mr|Mrs|Ms)\\. [A-Z][a-z]{2,6}", {}},
      {u"x{0}y{,2}z?\\|[-]", {}},
      {u"[a-", {"\"[\" is never closed; it produces nothing"}},
      {u"ab(cd", {"\"(\" is never closed; it produces nothing"}},
      {u"(a[b)", {"\"[\" is never closed; it produces nothing"}},
      {u"ab{3", {"\"{\" is never closed; it and the item before it produce nothing"}},
      {u"[z-a]x", {"the range \"z-a\" is reversed; it adds nothing"}},
      {u"[a-c9-0]", {"the range \"9-0\" is reversed; it adds nothing"}},
      {u"x{5,2}", {"the count \"{5,2}\" is reversed; it is read as \"{5}\""}},
      {u"x{2,}", {"the count \"{2,}\" has no upper bound; it is read as \"{2}\""}},
      {u"x{99999999999}", {"the count \"{99999999999}\" is above the engine's limit of 2147483647; it is read as \"{0}\""}},
      {u"x{1,99999999999}",
       {"the count \"{1,99999999999}\" is above the engine's limit of 2147483647; it is read as \"{1}\""}},
      {u"x{abc}", {"the count \"{abc}\" is not a whole number; it is read as \"{0}\""}},
      {u"x{2 }", {"the count \"{2 }\" is not a whole number; it is read as \"{0}\""}},
      {u"x{}", {"the count \"{}\" is empty; it is read as \"{0}\""}},
      {u"x{-2}", {"the count \"{-2}\" is below 0; it gives nothing"}},
      {u"a\\", {"\"\\\" at the end escapes nothing; it stands for itself"}},
      {u"(a\\)", {"\"\\\" at the end escapes nothing; it stands for itself"}},
      {u"a|", {"the alternative after the last \"|\" is empty; it gives an empty text"}},
      {u"(a|)b", {"the alternative after the last \"|\" is empty; it gives an empty text"}},
      {u"a||b", {}},  // the second "|" is a literal character
      {u"()[]", {"\"()\" is empty; it stands for \"(\"", "\"[]\" is empty; it stands for \"[\""}},
      // In reading order, inside groups too.
      {u"[z-a]((b{3,1})|)c{x",
       {"the range \"z-a\" is reversed; it adds nothing", "the count \"{3,1}\" is reversed; it is read as \"{3}\"",
        "the alternative after the last \"|\" is empty; it gives an empty text",
        "\"{\" is never closed; it and the item before it produce nothing"}},
  };
  for (const Case& C : Cases) EXPECT_EQ(Warnings(C.Pattern), C.Expected) << Utf16ToUtf8(C.Pattern);
}

// The longest text a pattern can give: never below what the engine makes with every count at its
// top, and exactly the sum of the longest choices.
TEST(PatternCheck, TheLongestTextIsTheEnginesLongest) {
  const char16_t* Patterns[] = {u"", u"[0-9]{6}", u"[A-Z]{5,10}", u"(Mr|Mrs|Ms)\\. [A-Z][a-z]{2,6}",
                                u"(a|bb(c{2,4}|dd){3})?x", u"\U0001F600{3}[\U0001F600a]{2}", u"ab{3", u"a{5,2}",
                                u"()[]x{-1}", u"[z-a]{9}", u".{4}", u"x{,3}"};
  TestContext().Draws.SetScript([](int64_t N) { return N - 1; });
  for (const char16_t* P : Patterns) EXPECT_GE(CheckPattern(P).MaxLength, GeneratePattern(TestContext(), P).size()) << Utf16ToUtf8(P);
  TestContext().Draws.SetScript({});
  struct Case {
    const char16_t* Pattern;
    uint64_t Max;
  } Cases[] = {
      {u"", 0},
      {u"[0-9]{6}", 6},
      {u"[A-Z]{5,10}", 10},
      {u"(Mr|Mrs|Ms)\\. [A-Z][a-z]{2,6}", 3 + 2 + 1 + 6},
      {u"(a|bb(c{2,4}|dd){3})?x", 2 + 12 + 1},
      {u"\U0001F600{3}[\U0001F600a]{2}", 6 + 4},
      {u"ab{3", 1},
      {u"a{5,2}", 5},
      {u"[z-a]{9}", 0},
      {u"((x){10000}){10000}", 100000000},
      {u"[a]{2147483647}", 2147483647},
  };
  for (const Case& C : Cases) EXPECT_EQ(CheckPattern(C.Pattern).MaxLength, C.Max) << Utf16ToUtf8(C.Pattern);
  EXPECT_EQ(CheckPattern(u"(((x{2147483647}){2147483647}){2147483647}){2147483647}").MaxLength,
            std::numeric_limits<uint64_t>::max());
}

// Deep nesting is read with a flat stack, as the engine reads it.
TEST(PatternCheck, DeepNestingIsRead) {
  const UnicodeString Deep = UnicodeString(200000, u'(') + u"x" + UnicodeString(200000, u')');
  EXPECT_EQ(CheckPattern(Deep).MaxLength, 1u);
  EXPECT_EQ(CheckPattern(UnicodeString(200000, u'(')).Warnings.size(), 1u);
}

// The warnings of a column with value tags quote what the user wrote and point at it, not at the
// stand-ins the engine reads in the tags' places.
TEST(PatternCheck, WarningsQuoteTheTagsAsWritten) {
  struct Case {
    const char16_t* Pattern;
    std::string Warning;
    size_t At;
  } Cases[] = {
      {u"x{%%INT:1,3%%}", "the count \"{%%INT:1,3%%}\" is not a whole number; it is read as \"{0}\"", 1},
      {u"%%UUID%%%%LUHN%%(ab", "\"(\" is never closed; it produces nothing", 16},
      {u"%%WEIGHTED:a=1%%[z-a]", "the range \"z-a\" is reversed; it adds nothing", 17},
      {u"%%unique%%[a-z]{2,}", "the count \"{2,}\" has no upper bound; it is read as \"{2}\"", 15},
      {u"%%FIELD:B,1%%{x}", "the count \"{x}\" is not a whole number; it is read as \"{0}\"", 13},
  };
  for (const Case& C : Cases) {
    std::vector<TStandIn> StandIns;
    const UnicodeString Written = C.Pattern;  // the stand-ins point into it
    const UnicodeString Engine = PatternAsEngineReads(Written, &StandIns);
    const TPatternCheck Found = CheckPattern(Engine, StandIns);
    ASSERT_EQ(Found.Warnings.size(), 1u) << Utf16ToUtf8(C.Pattern);
    EXPECT_EQ(Utf16ToUtf8(Found.Warnings[0].Text), C.Warning);
    EXPECT_EQ(Found.Warnings[0].At, C.At) << Utf16ToUtf8(C.Pattern);
  }
}

// The ten tags of the first version keep their reading; what it does not say is warned of.
TEST(PatternCheck, PredefinedTagArgumentsThatMeanOtherThanTheySay) {
  struct Case {
    const char16_t* Pattern;
    int64_t Rows;
    std::vector<std::string> Expected;
  } Cases[] = {
      {u"%%ROW:100,10%% %%DATE:2020-01-01,30%% %%TIME:08:00,17:00%% %%FORMATDT:yyyy,2020-01-01,9%%", 1000, {}},
      {u"%%ROW:9223372036854775806,1%%", 2, {}},
      {u"%%ROW:9223372036854775806,1%%", 3,
       {"\"%%ROW:9223372036854775806,1%%\": from row 3 on its values pass 9223372036854775807 and wrap round"}},
      {u"%%ROW:-5,-4611686018427387904%%", 4,
       {"\"%%ROW:-5,-4611686018427387904%%\": from row 3 on its values pass -9223372036854775808 and wrap round"}},
      {u"%%ROW:abc%%", 1, {"\"%%ROW:abc%%\": \"abc\" is not a whole number; it counts as 0"}},
      {u"%%ROW:1e3,x%%", 1,
       {"\"%%ROW:1e3,x%%\": \"1e3\" is not a whole number; it counts as 0",
        "\"%%ROW:1e3,x%%\": \"x\" is not a whole number; it counts as 0"}},
      {u"%%row:0xff%%", 1, {"\"%%row:0xff%%\": \"0xff\" is not a decimal whole number; it is read as 255"}},
      {u"%%ROW:9223372036854775808%%", 1,
       {"\"%%ROW:9223372036854775808%%\": \"9223372036854775808\" is not a whole number; it counts as 0"}},
      {u"%%ROW:1[0-9],5%%", 1000, {}},  // the engine makes the number
      // Tags filled before them make their arguments.
      {u"%%DATE:%%=Ordered%%,14%% %%DATE:%%ROW%%,5%% %%ROW:%%FIELD:A,1%%%%", 1000, {}},
      {u"%%DATE:foo,3%%", 1, {"\"%%DATE:foo,3%%\": \"foo\" is not a date; the tag gives an empty value"}},
      {u"%%DATETIME:2020-01-01 00:00,soon%%", 1,
       {"\"%%DATETIME:2020-01-01 00:00,soon%%\": \"soon\" is neither a date and time nor a whole number; the tag "
        "gives an empty value"}},
      {u"%%FORMATDT:yyyy,2020-01-01,$10%%", 1,
       {"\"%%FORMATDT:yyyy,2020-01-01,$10%%\": \"$10\" is not a decimal whole number; it is read as 16"}},
      {u"%%ROW:1,2", 1, {"the tag \"%%ROW:\" has no closing \"%%\"; it stays in the value as written"}},
  };
  for (const Case& C : Cases) {
    std::vector<std::string> Got;
    for (const UnicodeString& W : PredefinedTagWarnings(C.Pattern, TPMacrosIndexSet::All(), C.Rows, RunFormatSettings()))
      Got.push_back(Utf16ToUtf8(W));
    EXPECT_EQ(Got, C.Expected) << Utf16ToUtf8(C.Pattern);
  }
  TPMacrosIndexSet NoRowRange = TPMacrosIndexSet::All();
  NoRowRange.Exclude(pmiRowRange);
  EXPECT_TRUE(PredefinedTagWarnings(u"%%ROW:abc%%", NoRowRange, 1, RunFormatSettings()).empty());
}
