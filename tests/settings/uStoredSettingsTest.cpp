/*
 * Saves and loads the list of named column sets as numbered entries in a key=value list, and
 * checks the list's own lookups. The helpers build sets or load them from text, and Dump turns a
 * whole list into one string for comparison. Loading merges into the sets already present, so the
 * cases for malformed text each start from an empty list, and a separate test covers filled ones.
 * The last test checks the search for entry numbers on its own.
 */
#include <gtest/gtest.h>

#include "collections/VHashedStringList.h"
#include "platform/SysUtils.h"
#include "settings/uStoredSettings.h"

using namespace quarnel;

namespace {

// The list takes over the set, so the reference returned is to the set inside the list, found by
// the index that Add gives back.
TStoredSettings& AddSet(TStoredSettingsList& L, const UnicodeString& Name, std::initializer_list<const char16_t*> Lines) {
  auto Set = std::make_unique<TStoredSettings>(Name);
  for (const char16_t* Line : Lines) Set->Settings().Add(Line);
  return L.Settings(L.Add(std::move(Set)));
}

std::string Dump(const TStoredSettingsList& L) {
  std::string R;
  for (int I = 0; I < L.Count(); ++I) {
    R += Utf16ToUtf8(L.Settings(I).Name()) + ":";
    for (int J = 0; J < L.Settings(I).Settings().Count(); ++J) R += "[" + Utf16ToUtf8(L.Settings(I).Settings()[J]) + "]";
    R += ";";
  }
  return R;
}

void LoadText(TStoredSettingsList& L, const char16_t* Text) {
  TVHashedStringList Lst(256);
  Lst.SetText(Text);
  L.LoadFromList(Lst, u"StoredColumns", u"Column");
}

}  // namespace

TEST(StoredSettings, LayoutAndRoundTrip) {
  TStoredSettingsList L;
  // Lines keep their positions here: the empty second line writes no entry, but Count stays 4 and
  // the last line is still Column4.
  AddSet(L, u"Ids", {u"Id=[0-9]{4}", u"", u"  ", u"Name=[A-Z]"});
  AddSet(L, u"Empty", {});
  TVHashedStringList Lst(256);
  Lst.Add(u"Rows=5");
  L.SaveToList(Lst, u"StoredColumns", u"Column");
  EXPECT_EQ(Lst.Text(),
            u"Rows=5\r\nStoredColumnsN=2\r\n"
            u"StoredColumns1.Name=Ids\r\nStoredColumns1.Count=4\r\n"
            u"StoredColumns1.Column1=Id=[0-9]{4}\r\n"  // the set line stays whole
            u"StoredColumns1.Column3=  \r\nStoredColumns1.Column4=Name=[A-Z]\r\n"
            u"StoredColumns2.Name=Empty\r\nStoredColumns2.Count=0\r\n");

  TStoredSettingsList Back;
  Back.LoadFromList(Lst, u"StoredColumns", u"Column");
  EXPECT_EQ(Dump(Back), "Ids:[Id=[0-9]{4}][  ][Name=[A-Z]];Empty:;");  // the empty line is gone

  // Saving again over the same list replaces the entries in place and deletes emptied ones.
  L.Settings(0).Settings().Put(0, u"");
  L.Delete(1);
  L.SaveToList(Lst, u"StoredColumns", u"Column");
  EXPECT_EQ(Lst.GetValue(u"StoredColumnsN"), u"1");
  EXPECT_EQ(Lst.IndexOfName(u"StoredColumns1.Column1"), -1);
}

TEST(StoredSettings, LoadingSkipsWhatIsMalformed) {
  // Sets is the Dump of what should load. In the case that gives "A:[a2];" the count is 3: Column1
  // is empty, Column3 is missing, Column4 lies beyond the count, and Column02 is not read as
  // number 2, which leaves a2 alone.
  struct Case {
    const char16_t* Text;
    std::string Sets;
  } Cases[] = {
      {u"StoredColumns1.Name=A\r\nStoredColumns1.Count=1\r\nStoredColumns1.Column1=x", ""},  // no count entry
      {u"StoredColumnsN=abc\r\nStoredColumns1.Name=A", ""},
      {u"StoredColumnsN=-1\r\nStoredColumns1.Name=A", ""},
      {u"StoredColumnsN=3\r\nStoredColumns1.Count=1\r\nStoredColumns1.Column1=lost\r\n"
       u"StoredColumns2.Name=\r\nStoredColumns2.Count=1\r\nStoredColumns2.Column1=lost\r\n"
       u"StoredColumns3.Name=C\r\nStoredColumns3.Count=2\r\nStoredColumns3.Column1=c1\r\nStoredColumns3.Column2=c2",
       "C:[c1][c2];"},
      // counts that do not match the entries: missing lines skipped, lines beyond the count ignored
      {u"StoredColumnsN=1\r\nStoredColumns1.Name=A\r\nStoredColumns1.Count=3\r\n"
       u"StoredColumns1.Column2=a2\r\nStoredColumns1.Column4=a4\r\nStoredColumns1.Column1=\r\nStoredColumns1.Column02=zero",
       "A:[a2];"},
      {u"StoredColumnsN=1\r\nStoredColumns1.Name=A\r\nStoredColumns1.Count=x\r\nStoredColumns1.Column1=a", "A:;"},
      // names that differ only in the case of A..Z load as one set: first position and spelling, last lines
      {u"StoredColumnsN=3\r\nStoredColumns1.Name=Abc\r\nStoredColumns1.Count=1\r\nStoredColumns1.Column1=one\r\n"
       u"StoredColumns2.Name=Other\r\nStoredColumns2.Count=0\r\n"
       u"STOREDCOLUMNS3.NAME=aBC\r\nStoredColumns3.Count=1\r\nstoredcolumns3.column1=three",
       "Abc:[three];Other:;"},
      // other letters keep their case: two sets
      {u"StoredColumnsN=2\r\nStoredColumns1.Name=\u00c9t\u00e9\r\nStoredColumns1.Count=0\r\n"
       u"StoredColumns2.Name=\u00e9t\u00e9\r\nStoredColumns2.Count=0",
       "\xc3\x89t\xc3\xa9:;\xc3\xa9t\xc3\xa9:;"},
      // a huge count over a few entries is cheap
      {u"StoredColumnsN=99999999\r\nStoredColumns99999999.Name=Z\r\nStoredColumns99999999.Count=2147483647\r\n"
       u"StoredColumns99999999.Column2147483647=last\r\nStoredColumns100000000.Name=beyond",
       "Z:[last];"},
  };
  for (const auto& C : Cases) {
    TStoredSettingsList L;
    LoadText(L, C.Text);
    EXPECT_EQ(Dump(L), C.Sets) << Utf16ToUtf8(C.Text);
  }
}

TEST(StoredSettings, LoadingIntoExistingSets) {
  TStoredSettingsList L;
  AddSet(L, u"Keep", {u"k"});
  // The name "refill" matches this set in any case, so its lines are replaced while its place and
  // spelling stay. Keep is not named in the text and stays whole.
  AddSet(L, u"REFILL", {u"old1", u"old2"});
  LoadText(L, u"StoredColumnsN=2\r\nStoredColumns1.Name=refill\r\nStoredColumns1.Count=1\r\nStoredColumns1.Column1=new\r\n"
              u"StoredColumns2.Name=Added\r\nStoredColumns2.Count=0");
  EXPECT_EQ(Dump(L), "Keep:[k];REFILL:[new];Added:;");
  LoadText(L, u"Rows=1");  // no count: nothing changes
  EXPECT_EQ(Dump(L), "Keep:[k];REFILL:[new];Added:;");
}

TEST(StoredSettings, ListOperations) {
  TStoredSettingsList L;
  AddSet(L, u"a-b", {});
  AddSet(L, u"Second", {});
  EXPECT_EQ(L.IndexOfName(u"A-B"), 0);
  EXPECT_EQ(L.IndexOfName(u"second"), 1);
  // Only the case of letters is overlooked; "-" and "_" remain different.
  EXPECT_EQ(L.IndexOfName(u"a_b"), -1);
  EXPECT_EQ(L.GetSettingsByName(u"none"), nullptr);
  // The pointer is to the set in the list itself, not to a copy, so changes made through it reach
  // the list.
  EXPECT_EQ(L.GetSettingsByName(u"SECOND"), &L.Settings(1));
  // With two sets the last index is 1, so 2 is the first one out of range.
  EXPECT_THROW(L.Delete(2), EListError);
  EXPECT_THROW(L.Settings(-1), EListError);
  L.Delete(0);
  EXPECT_EQ(L.Count(), 1);
  EXPECT_EQ(L.Settings(0).Name(), u"Second");
}

TEST(StoredSettings, NumbersPresent) {
  TStringList Lst;
  Lst.SetText(u"Columns3=c\r\ncolumns1=a\r\nColumns01=z\r\nColumns=x\r\nColumns2\r\nColumns4x=y\r\nColumns9=n\r\nColumns3=dup");
  // The numbers come sorted and once each, though 3 stands first and twice. Left out are Columns01
  // for its leading zero, Columns without a number, Columns2 without "=", Columns4x for the extra
  // letter and Columns9 for being above 5.
  EXPECT_EQ(NumbersPresent(Lst, u"Columns", u"", 5), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(NumbersPresent(Lst, u"Columns", u"", 0), (std::vector<int32_t>{}));
  // With the suffix X only Columns4x fits, since the suffix matches in any case too.
  EXPECT_EQ(NumbersPresent(Lst, u"Columns", u"X", 9), (std::vector<int32_t>{4}));
}
