/*
 * Checks a string hash that maps keys to integers and a string list that finds entries by whole
 * text or by name through hashes. A test fills a list, changes it and looks entries up again,
 * comparing the result with fixed values or a linear scan. A lookup leaves its hash valid. Later
 * changes either carry the hash along or drop it until the next lookup, so the order of lookups
 * and changes decides which path a test takes.
 */
#include <gtest/gtest.h>

#include "collections/VHashedStringList.h"
#include "platform/SysUtils.h"

using namespace quarnel;

namespace {

// Counts its own destructions, to check what an owning list frees.
struct TCounted : TObject {
  explicit TCounted(int& ADeaths) : Deaths(ADeaths) {}
  ~TCounted() override { ++Deaths; }
  // Refers to the test's own counter, which must outlive the object because the destructor writes
  // to it.
  int& Deaths;
};

// Every entry's whole string and name must be found at its own index (last duplicate wins).
void ExpectLookupsMatchList(TVHashedStringList& L) {
  // The scan ignores case and splits at '=', so the list passed in must still use those same
  // rules.
  for (int I = 0; I < L.Count(); ++I) {
    const UnicodeString S = L[I];
    // The inner loop runs forwards and overwrites these, so they end at the highest matching
    // index. An entry without '=' has no name and leaves LastName alone.
    int Last = -1, LastName = -1;
    const size_t P = S.find(u'=');
    for (int K = 0; K < L.Count(); ++K) {
      if (AnsiSameText(L[K], S)) Last = K;
      if (P != UnicodeString::npos) {
        const size_t Q = L[K].find(u'=');
        if (Q != UnicodeString::npos && AnsiSameText(L[K].substr(0, Q), S.substr(0, P))) LastName = K;
      }
    }
    EXPECT_EQ(L.IndexOf(S), Last) << Utf16ToUtf8(S);
    if (P != UnicodeString::npos) {
      EXPECT_EQ(L.IndexOfName(S.substr(0, P)), LastName) << Utf16ToUtf8(S);
    }
  }
}

}  // namespace

TEST(VStringHash, KeyHashAndChain) {
  TVStringHash H(256);
  EXPECT_EQ(H.KeyHash(u""), 0u);
  EXPECT_EQ(H.KeyHash(u"A"), 65u);
  // Each step rotates the hash left by two bits and xors in the next unit: 65 becomes 260, and 260
  // xor 66 is 326.
  EXPECT_EQ(H.KeyHash(u"AB"), 326u);
  EXPECT_EQ(H.KeyHash(u"ROWS"), 4479u);
  // With 256 buckets, 4479 mod 256 is 127.
  EXPECT_EQ(H.BucketOf(u"ROWS"), 127u);
  // Rotation, not shift: the top bits come back at the bottom.
  UnicodeString Long(17, u'\xFFFF');
  // The hash widens by two bits per unit, so nine units of 16 bits fill all 32 and the tenth is
  // the first to wrap.
  uint32_t Expected = 0;
  for (char16_t C : Long) Expected = ((Expected << 2) | (Expected >> 30)) ^ C;
  EXPECT_EQ(H.KeyHash(Long), Expected);
  // A size of 0 is raised to one bucket, so a key still has a bucket to go to.
  EXPECT_EQ(TVStringHash(0).BucketCount(), 1u);
}

TEST(VStringHash, DuplicatesDeleteAndShift) {
  TVStringHash H(4);
  H.Add(u"K", 1);
  H.Add(u"K", 5);
  EXPECT_EQ(H.ValueOf(u"K"), 5);  // added last, found first
  // Delete needs both key and value to match. No K carries 7, so nothing goes, and removing the
  // pair with 5 then uncovers the older 1.
  EXPECT_FALSE(H.Delete(u"K", 7));
  EXPECT_TRUE(H.Delete(u"K", 5));
  EXPECT_EQ(H.ValueOf(u"K"), 1);
  EXPECT_EQ(H.ValueOf(u"k"), -1);  // exact comparison
  H.Add(u"M", 3);
  // Lowers the values above 1, as when index 1 leaves a list: M drops from 3 to 2 while K stays at
  // 1.
  H.DecValues(1);
  EXPECT_EQ(H.ValueOf(u"M"), 2);
  EXPECT_EQ(H.ValueOf(u"K"), 1);
  H.IncValues(1);
  EXPECT_EQ(H.ValueOf(u"M"), 3);
  H.Clear();
  EXPECT_EQ(H.ValueOf(u"K"), -1);
  EXPECT_EQ(H.NodeCount(), 0u);
}

TEST(VStringHash, GrowingKeepsLastAddedFirst) {
  TVStringHash H(2);
  for (int I = 0; I < 1000; ++I) H.Add(u"Key" + IntToStr(I % 300), I);
  EXPECT_GT(H.BucketCount(), 2u);
  // Key0 to Key99 are added four times, last with 900 + I, and the others three times, last with
  // 600 + I. Growth must therefore keep equal keys in their order: Key99 gives 999, Key100 gives
  // 700.
  for (int I = 0; I < 300; ++I) EXPECT_EQ(H.ValueOf(u"Key" + IntToStr(I)), I < 100 ? 900 + I : 600 + I);
}

TEST(VHashedStringList, FreshListAndDuplicates) {
  TVHashedStringList L(256);
  // Makes the name hash valid for an empty list, so the load below must not leave it answering for
  // the old contents.
  EXPECT_EQ(L.IndexOfName(u"Rows"), -1);
  EXPECT_TRUE(L.NameHashValid());
  L.LoadFromText(u"Rows=100\r\nrows=200\r\n");
  EXPECT_EQ(L.GetValue(u"ROWS"), u"200");
  EXPECT_EQ(L.IndexOf(u"ROWS=100"), 0);
}

TEST(VHashedStringList, SetValueAppendsReplacesAndDeletes) {
  TVHashedStringList L(256);
  int Changes = 0;
  L.OnChange = [&](TObject*) { ++Changes; };
  L.SetValue(u"Missing", u"");  // nothing to delete
  EXPECT_EQ(L.Count(), 0);
  EXPECT_EQ(Changes, 0);

  L.SetValue(u"A", u"1");
  // The name ends at the first separator, so the second '=' belongs to the value.
  L.SetValue(u"B", u"x=y");
  EXPECT_EQ(L.Text(), u"A=1\r\nB=x=y\r\n");
  EXPECT_TRUE(L.NameHashValid());  // appended in place, no rebuild needed
  EXPECT_EQ(L.IndexOfName(u"b"), 1);
  EXPECT_EQ(L.GetValue(u"b"), u"x=y");

  L.SetValue(u"a", u"2");  // the line is replaced whole, name spelling included
  EXPECT_EQ(L[0], u"a=2");
  EXPECT_TRUE(L.NameHashValid());
  // An empty value deletes the line. B moves from index 1 to 0, and the name hash has to follow.
  L.SetValue(u"A", u"");
  EXPECT_EQ(L.Text(), u"B=x=y\r\n");
  EXPECT_TRUE(L.NameHashValid());
  EXPECT_EQ(L.IndexOfName(u"B"), 0);
  EXPECT_EQ(L.GetValue(u"A"), u"");
  // Two appends, one replacement and one deletion. The call for the missing name is not counted.
  EXPECT_EQ(Changes, 4);
}

TEST(VHashedStringList, SeparatorRules) {
  TVHashedStringList L(256);
  L.LoadFromText(u"plain\r\n=empty name\r\nk=v\r\n");
  EXPECT_EQ(L.IndexOf(u"PLAIN"), 0);
  EXPECT_EQ(L.IndexOfName(u"plain"), -1);
  // A line that starts with the separator has an empty name, unlike "plain", which has no name at
  // all.
  EXPECT_EQ(L.IndexOfName(u""), 1);
  EXPECT_EQ(L.GetValue(u""), u"empty name");
  // The lookups above ignored case, so their results must not survive this switch.
  L.SetCaseSensitive(true);
  EXPECT_EQ(L.IndexOf(u"PLAIN"), -1);
  EXPECT_EQ(L.IndexOfName(u"K"), -1);
  EXPECT_EQ(L.IndexOfName(u"k"), 2);
  // "k=v" holds no ':', so it loses its name.
  L.SetNameValueSeparator(u':');
  EXPECT_EQ(L.IndexOfName(u"k"), -1);
}

TEST(VHashedStringList, UpperCasingIsLocaleAware) {
  TVHashedStringList L(256);
  // Stored with small accented letters and looked up with capitals, which folding of ASCII letters
  // alone would miss.
  L.Add(u"\u00E9t\u00E9=summer");
  EXPECT_EQ(L.GetValue(u"\u00C9T\u00C9"), u"summer");
}

// Deleting, replacing and inserting at every position, with and without in-place upkeep and
// with entries that have no separator, must leave lookups that agree with a linear scan.
TEST(VHashedStringList, LookupsFollowEveryChange) {
  for (bool Auto : {true, false}) {
    for (int Pos = 0; Pos < 6; ++Pos) {
      TVHashedStringList L(4);
      L.SetAutoUpdateHash(Auto);
      L.LoadFromText(u"a=1\r\nnosep\r\nb=2\r\nA=3\r\nc=4\r\nlast");
      // These two lookups make both hashes valid, so the deletion below has something to keep or
      // drop.
      L.IndexOf(u"x");
      L.IndexOfName(u"x");
      TVHashedStringList Copy(4);
      Copy.Assign(L);

      L.Delete(Pos);
      EXPECT_EQ(L.ValueHashValid(), Auto);
      EXPECT_EQ(L.NameHashValid(), Auto);
      ExpectLookupsMatchList(L);

      // Five entries remain after the deletion, so the remainder turns position 5 into 0.
      L.Put(Pos % L.Count(), u"new=" + IntToStr(Pos));
      ExpectLookupsMatchList(L);
      L.Put(0, u"nosep2");
      ExpectLookupsMatchList(L);
      L.Insert(Pos % L.Count(), u"ins=1");  // not an append: rebuilt at the next lookup
      EXPECT_FALSE(L.NameHashValid());
      ExpectLookupsMatchList(L);
      L.Exchange(0, L.Count() - 1);
      ExpectLookupsMatchList(L);
      // Appended last, so it wins over the earlier entries named a or A.
      L.Add(u"a=9");
      ExpectLookupsMatchList(L);
      EXPECT_EQ(L.GetValue(u"A"), u"9");
    }
  }
}

TEST(VHashedStringList, PutSameTextIsNoChange) {
  TVHashedStringList L(256);
  L.Add(u"k=v");
  int Changes = 0;
  L.OnChange = [&](TObject*) { ++Changes; };
  L.Put(0, u"k=v");
  EXPECT_EQ(Changes, 0);
  L.Put(0, u"K=v");  // exact comparison: a letter case change is a change
  EXPECT_EQ(Changes, 1);
  EXPECT_THROW(L.Put(5, u"x"), EListError);
  try {
    L.Delete(-1);
  } catch (const EListError& E) {
    EXPECT_EQ(E.Message(), u"List index out of bounds (-1)");
  }
}

TEST(VHashedStringList, OwnsObjects) {
  int Deaths = 0;
  {
    TVHashedStringList L(256);
    L.SetOwnsObjects(true);
    L.AddObject(u"a", new TCounted(Deaths));
    L.AddObject(u"b", new TCounted(Deaths));
    L.AddObject(u"c", new TCounted(Deaths));
    L.AddObject(u"d", new TCounted(Deaths));
    auto* Same = static_cast<TCounted*>(L.Objects(0));
    L.PutObject(0, Same);  // the same object is kept, not freed
    EXPECT_EQ(Deaths, 0);
    L.PutObject(0, new TCounted(Deaths));
    EXPECT_EQ(Deaths, 1);
    // Makes the value hash valid, so that the deletion below has to update it in place.
    L.IndexOf(u"x");
    L.Delete(1);
    EXPECT_EQ(Deaths, 2);
    EXPECT_TRUE(L.ValueHashValid());
    EXPECT_EQ(L.IndexOf(u"d"), 2);
    L.SetValueObject(u"c", nullptr);
    EXPECT_EQ(Deaths, 3);
    L.SetValueObject(u"e", new TCounted(Deaths));
    EXPECT_NE(L.GetValueObject(u"E"), nullptr);
    EXPECT_EQ(L.GetValueObject(u"zz"), nullptr);
  }
  // Six objects were created. Three died above, and the list's destructor frees the three it still
  // held.
  EXPECT_EQ(Deaths, 6);

  TCounted Borrowed(Deaths);
  {
    TVHashedStringList L(256);
    // Ownership is off by default. Freeing this object would be an error, since it lives on the
    // stack.
    L.AddObject(u"a", &Borrowed);
    L.Clear();
  }
  EXPECT_EQ(Deaths, 6);
}
