// The ready column sets: their file, how one goes into a run's inputs, and how the user's own sets
// hide them in the list.
#include <gtest/gtest.h>

#include "platform/SysUtils.h"
#include "settings/uReadySets.h"
#include "settings/uStoredSettings.h"

using namespace quarnel;

namespace {

std::string Dump(const TStringList& L) {
  std::string R;
  for (int I = 0; I < L.Count(); ++I) R += "[" + Utf16ToUtf8(L[I]) + "]";
  return R;
}

// Rotate lines come before the column lines with a blank between them, so a set without rotate
// lines shows two blanks after its colon.
std::string Dump(const TReadySets& Sets) {
  std::string R;
  for (int I = 0; I < Sets.Count(); ++I)
    R += Utf16ToUtf8(Sets.Sets(I).Name) + ": " + Dump(Sets.Sets(I).Rotates) + " " + Dump(Sets.Sets(I).Columns) + "; ";
  return R;
}

TReadySets FromText(const char16_t* Text) {
  TStringList Lines;
  Lines.SetText(Text);
  TReadySets Sets;
  Sets.LoadFromLines(Lines);
  return Sets;
}

}  // namespace

TEST(ReadySets, FileLinesAreTakenAsWrittenAfterTheirKeyword) {
  // A keyword counts only in lower case and with a blank after it, and that one blank is all that
  // is removed. "set  Order line" therefore names the set " Order line", and a column ahead of the
  // first set belongs to none and is dropped.
  const TReadySets Sets = FromText(
      u"# comment\n"
      u"column Before=any set\n"
      u"set Person\n"
      u"rotate %A%=<given-names>\n"
      u"column Id=%%ROW%%\n"
      u"\n"
      u"column Pad=  two blanks kept \n"
      u"Column Wrong=keyword case\n"
      u"columnX=no blank\n"
      u"set  Order line\n"
      u"column Line=1\n");
  EXPECT_EQ(Dump(Sets),
            "Person: [%A%=<given-names>] [Id=%%ROW%%][Pad=  two blanks kept ]; "
            " Order line:  [Line=1]; ");
  EXPECT_EQ(Sets.IndexOfName(u"PERSON"), 0);
  EXPECT_EQ(Sets.IndexOfName(u"Person "), -1);

  // A file that is not there gives an empty list, not an exception.
  TReadySets None;
  None.LoadFromFile(u"/nonexistent/column-sets.txt");
  EXPECT_EQ(None.Count(), 0);
}

TEST(ReadySets, LoadingOneReplacesTheColumnsAndTheRotateLinesOfItsTags) {
  const TReadySets Sets = FromText(u"set S\nrotate %GIVEN%=<given-names>\nrotate %NEW%=<words>\ncolumn A=%GIVEN%\n");
  TStringList Columns, Rotates;
  Columns.SetText(u"Old=1\nOlder=2\n");
  Rotates.SetText(u"%CITY%=cities.txt\n%given%=mine.txt\nno tag\n");
  // Tags match in any case: the %GIVEN% line takes the place of %given%, %NEW% finds no match and
  // goes to the end, and the other rotate lines stay where they were.
  ApplyReadySet(Sets.Sets(0), Columns, Rotates);
  EXPECT_EQ(Dump(Columns), "[A=%GIVEN%]");
  EXPECT_EQ(Dump(Rotates), "[%CITY%=cities.txt][%GIVEN%=<given-names>][no tag][%NEW%=<words>]");
}

TEST(ReadySets, TheUsersOwnComeFirstAndHideReadySetsOfTheirNames) {
  const TReadySets Ready = FromText(u"set Person\nset Address\nset Company\n");
  TStoredSettingsList Own;
  // Made while Own is still empty, yet the sets added later show up: it reads Own at each call, so
  // Own has to outlive it.
  const TColumnSetRows Rows(Own, Ready);
  auto Names = [&] {
    std::string R;
    for (int I = 0; I < Rows.Count(); ++I) R += Utf16ToUtf8(Rows.Name(I)) + ";";
    return R;
  };
  EXPECT_EQ(Names(), "Person;Address;Company;");
  Own.Add(std::make_unique<TStoredSettings>(u"Mine"));
  Own.Add(std::make_unique<TStoredSettings>(u"ADDRESS"));
  EXPECT_EQ(Names(), "Mine;ADDRESS;Person;Company;");
  // An index past the end gives an empty name and does not raise.
  EXPECT_EQ(Rows.Name(4), u"");
  // Hidden by the user's ADDRESS, so it is not found as a ready set either.
  EXPECT_EQ(Rows.ReadySet(u"address"), nullptr);
  ASSERT_NE(Rows.ReadySet(u"company"), nullptr);
  EXPECT_EQ(Rows.ReadySet(u"company")->Name, u"Company");
  EXPECT_EQ(Rows.ReadySet(u"Mine"), nullptr);
}
