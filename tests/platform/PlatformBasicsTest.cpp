#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/Classes.h"
#include "platform/Random.h"
#include "platform/SysUtils.h"

using namespace quarnel;

TEST(Utf, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string In;
    std::u16string Out;
  } Cases[] = {
      {"abc", u"abc"},
      {"a\xFF" "b", u"a\uFFFD" "b"},
      {"\xE2\x82", u"\uFFFD"},                 // truncated three-byte sequence: one replacement
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},     // outside the BMP: a surrogate pair
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate is not UTF-8
      {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong
  };
  for (const auto& C : Cases) EXPECT_EQ(Utf8ToUtf16(C.In), C.Out) << C.In;
}

TEST(Utf, RoundTripAndLoneSurrogates) {
  const std::u16string S = u"Z\u00FCrich \U0001F600 \u20AC";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(S)), S);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf, DefaultCodePageFallsBackToWindows1252) {
  EXPECT_EQ(DefaultCodePageToUtf16("caf\xC3\xA9"), u"caf\u00E9");
  EXPECT_EQ(DefaultCodePageToUtf16("caf\xE9 \x80"), u"caf\u00E9 \u20AC");
}

TEST(IntReading, Table) {
  struct Case {
    std::u16string S;
    bool Ok;
    int32_t V;
  } Cases[] = {
      {u"12", true, 12},       {u"  12", true, 12},        {u"-7", true, -7},   {u"+7", true, 7},
      {u"$1F", true, 31},      {u"0x1f", true, 31},        {u"-$10", true, -16}, {u"", false, 0},
      {u"12 ", false, 0},      {u"1,2", false, 0},         {u"abc", false, 0},  {u"1e3", false, 0},
      {u"2147483647", true, 2147483647}, {u"2147483648", false, 0}, {u"-2147483648", true, INT32_MIN},
      {u"$FFFFFFFF", true, -1}, {u"$100000000", false, 0}, {u"-", false, 0},    {u"$", false, 0},
  };
  for (const auto& C : Cases) {
    int32_t V = 0;
    EXPECT_EQ(TryStrToInt(C.S, V), C.Ok) << Utf16ToUtf8(C.S);
    if (C.Ok) {
      EXPECT_EQ(V, C.V) << Utf16ToUtf8(C.S);
    }
  }
  int64_t V64 = 0;
  EXPECT_TRUE(TryStrToInt64(u"99999999999", V64));
  EXPECT_EQ(V64, 99999999999LL);
  EXPECT_FALSE(TryStrToInt64(u"9223372036854775808", V64));
}

TEST(IntReading, StrToIntRaisesTheConversionMessage) {
  try {
    StrToInt(u"abc");
    FAIL();
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), u"''abc'' is not a valid integer value");
  }
}

TEST(FormatText, Specifiers) {
  EXPECT_EQ(Format(u"Cannot open file \"%s\". %s", {UnicodeString(u"a.txt"), UnicodeString(u"No such file")}),
            u"Cannot open file \"a.txt\". No such file");
  EXPECT_EQ(Format(u"List index out of bounds (%d)", {int64_t(-1)}), u"List index out of bounds (-1)");
  EXPECT_EQ(Format(u"%.4d-%.2d %% %x", {int64_t(13), int64_t(5), int64_t(255)}), u"0013-05 % FF");
}

TEST(StringList, NamesValuesAndCaseInsensitiveLookup) {
  TStringList L;
  L.Add(u"Rows=100");
  L.Add(u"noseparator");
  L.Add(u" Name = x=y");
  L.Add(u"=empty name");
  EXPECT_EQ(L.IndexOfName(u"ROWS"), 0);
  EXPECT_EQ(L.Names(1), u"");
  EXPECT_EQ(L.Names(2), u" Name ");
  EXPECT_EQ(L.ValueFromIndex(2), u" x=y");
  EXPECT_EQ(L.GetValue(u" name "), u" x=y");
  EXPECT_EQ(L.IndexOfName(u""), 3);
  L.SetValue(u"rows", u"");
  EXPECT_EQ(L.IndexOfName(u"Rows"), -1);
  L.SetValue(u"New", u"1");
  EXPECT_EQ(L[L.Count() - 1], u"New=1");
  EXPECT_THROW(L.Strings(99), EListError);
}

TEST(StringList, ChangeNotificationRespectsUpdateBlocks) {
  TStringList L;
  int Changes = 0;
  L.OnChange = [&](TObject*) { ++Changes; };
  L.Add(u"a");
  L.BeginUpdate();
  L.Add(u"b");
  L.Add(u"c");
  L.EndUpdate();
  EXPECT_EQ(Changes, 2);
}

// Readers keep what they derived from a list while its stamp stays: every change of the lines
// must move it, nothing else may, and no two lists may share one unless one is a copy.
TEST(StringList, ChangeStampMovesWithEveryChangeOfTheLines) {
  struct Case {
    const char* What;
    std::function<void(TStringList&)> Change;
  } Changes[] = {
      {"Put", [](TStringList& L) { L.Put(0, u"a=9"); }},
      {"Put same text", [](TStringList& L) { L.Put(0, u"a=1"); }},
      {"Add", [](TStringList& L) { L.Add(u"d=4"); }},
      {"Insert", [](TStringList& L) { L.Insert(1, u"x"); }},
      {"Delete", [](TStringList& L) { L.Delete(2); }},
      {"Clear", [](TStringList& L) { L.Clear(); }},
      {"Exchange", [](TStringList& L) { L.Exchange(0, 2); }},
      {"Move", [](TStringList& L) { L.Move(2, 0); }},
      {"Sort", [](TStringList& L) { L.Sort(); }},
      {"SetSorted", [](TStringList& L) { L.SetSorted(true); }},
      {"SetValue", [](TStringList& L) { L.SetValue(u"b", u"7"); }},
      {"SetText", [](TStringList& L) { L.SetText(u"a=1\r\nc=3\r\nb=2"); }},
      {"Assign", [](TStringList& L) { L.Assign(TStringList(L)); }},
      {"separator", [](TStringList& L) { L.SetNameValueSeparator(u':'); }},
  };
  for (const auto& C : Changes) {
    TStringList L;
    L.SetText(u"a=1\r\nc=3\r\nb=2");
    const uint64_t Before = L.ChangeStamp();
    C.Change(L);
    EXPECT_NE(L.ChangeStamp(), Before) << C.What;
  }
  TStringList L;
  L.SetText(u"a=1\r\nb=2");
  const uint64_t Stamp = L.ChangeStamp();
  TObject Obj;
  L.PutObject(0, &Obj);
  L.BeginUpdate();
  L.EndUpdate();
  L.SetCaseSensitive(true);
  EXPECT_EQ(L.ChangeStamp(), Stamp);
  const TStringList Copy(L);
  EXPECT_EQ(Copy.ChangeStamp(), Stamp);
  // Lists made apart, on this thread or another, never share a stamp.
  std::set<uint64_t> Seen{Stamp};
  for (int I = 0; I < 1000; ++I) EXPECT_TRUE(Seen.insert(TStringList().ChangeStamp()).second);
  uint64_t Other = 0;
  std::thread([&] { Other = TStringList().ChangeStamp(); }).join();
  EXPECT_TRUE(Seen.insert(Other).second);
  EXPECT_NE(Other, 0u);
}

TEST(StringList, TextSplitsAtEveryKindOfLineBreak) {
  TStringList L;
  L.SetText(u"a\r\nb\rc\n\nd\r\n");
  ASSERT_EQ(L.Count(), 5);
  EXPECT_EQ(L[1], u"b");
  EXPECT_EQ(L[3], u"");
  EXPECT_EQ(L.Text(), u"a\r\nb\r\nc\r\n\r\nd\r\n");
}

TEST(StringList, DecodesByteOrderMarks) {
  EXPECT_EQ(DecodeTextFileBytes("\xEF\xBB\xBFx"), u"x");
  EXPECT_EQ(DecodeTextFileBytes(std::string("\xFF\xFEx\0", 4)), u"x");
  EXPECT_EQ(DecodeTextFileBytes(std::string("\xFE\xFF\0x", 4)), u"x");
  EXPECT_EQ(DecodeTextFileBytes("\xE9t\xE9"), u"\u00E9t\u00E9");
}

TEST(StringList, LoadFromMissingFileRaisesOpenErrorWithReason) {
  TStringList L;
  try {
    L.LoadFromFile(u"/nonexistent/dir/file.txt");
    FAIL();
  } catch (const EFOpenError& E) {
    EXPECT_EQ(E.Message(), u"Cannot open file \"/nonexistent/dir/file.txt\". No such file or directory");
  }
}

// The numbers of a seed are part of the program's promise (same seed, same output): these were
// drawn with the way of drawing of 1.18 and must never change. The ranges include ones where the
// bounded draw rejects a quarter of the raw numbers.
TEST(RandomDraws, SeededSequenceIsPinned) {
  TDraws D(20240501, 0);
  std::vector<int64_t> First;
  for (int32_t N : {2, 10, 26, 1000, 2147483647}) First.push_back(D.Random(N));
  for (int64_t N : {int64_t(1) << 40, (int64_t(3) << 61) + 1, INT64_MAX}) First.push_back(D.Random64(N));
  EXPECT_EQ(First, (std::vector<int64_t>{1, 5, 0, 283, 458666100, 848868938070, 1382358724649313935,
                                         6284383884724199597}));
  D.Enter(20240501, 7);
  uint64_t H = 1469598103934665603ull;
  for (int R = 0; R < 1000; ++R) {
    for (int32_t N : {2, 10, 26, 1000, 2147483647}) H = (H ^ uint64_t(D.Random(N))) * 1099511628211ull;
    for (int64_t N : {int64_t(1) << 40, (int64_t(3) << 61) + 1, INT64_MAX})
      H = (H ^ uint64_t(D.Random64(N))) * 1099511628211ull;
  }
  EXPECT_EQ(H, 11587469972609207449ull);
}

// Any stream of a seed is entered on its own, whatever was drawn before: a run's row is made again
// from the seed and its number alone. Streams and seeds that lie next to each other share nothing.
TEST(RandomDraws, EveryStreamIsEnteredOnItsOwn) {
  const auto Take = [](TDraws& D) {
    std::vector<int64_t> V;
    for (int I = 0; I < 20; ++I) V.push_back(D.Random64(INT64_MAX));
    return V;
  };
  TDraws Fresh(7, 1000), Used(7, 0);
  for (int I = 0; I < 50; ++I) Used.Random(1000);
  Used.EnterStream(3);
  Used.Random(10);
  Used.EnterStream(1000);
  EXPECT_EQ(Take(Used), Take(Fresh));
  std::set<uint64_t> Firsts;
  for (uint64_t K = 0; K < 5000; ++K) {
    TDraws Row(7, K), Seed(K, 123456);
    Firsts.insert(static_cast<uint64_t>(Row.Random64(INT64_MAX)));
    Firsts.insert(static_cast<uint64_t>(Seed.Random64(INT64_MAX)));
  }
  EXPECT_EQ(Firsts.size(), 10000u);
}

// The first draws of neighbouring rows are independent and uniform: counts of (row r's digit, row
// r + 1's digit) over 100,000 rows against a chi-square bound (99 degrees of freedom; 160 is
// passed by chance once in about 20,000 seeds).
TEST(RandomDraws, NeighbouringRowsAreIndependent) {
  TDraws D(1, 0);
  int Counts[10][10] = {};
  int Last = -1;
  for (uint64_t Row = 1; Row <= 100001; ++Row) {
    D.EnterStream(Row);
    const int Digit = D.Random(10);
    if (Last >= 0) ++Counts[Last][Digit];
    Last = Digit;
  }
  double Chi = 0;
  for (const auto& Line : Counts)
    for (const int C : Line) Chi += (C - 1000.0) * (C - 1000.0) / 1000.0;
  EXPECT_LT(Chi, 160.0);
}

// Fill makes the draws that as many calls of Random make, scripted or not.
TEST(RandomDraws, FillDrawsAsRandomDoes) {
  TDraws A(3, 9), B(3, 9);
  char16_t Filled[300], Drawn[300];
  A.Fill(Filled, 300, u'a', 26);
  for (char16_t& C : Drawn) C = static_cast<char16_t>(u'a' + B.Random(26));
  EXPECT_TRUE(std::equal(Filled, Filled + 300, Drawn));
  EXPECT_EQ(A.Random64(INT64_MAX), B.Random64(INT64_MAX));
  std::vector<int64_t> Seen;
  A.SetScript([&](int64_t N) {
    Seen.push_back(N);
    return N - 1;
  });
  A.Fill(Filled, 3, u'0', 10);
  A.Fill(Filled + 3, 2, u'x', 1);
  EXPECT_EQ(std::u16string(Filled, 5), u"999xx");
  EXPECT_EQ(Seen, (std::vector<int64_t>{10, 10, 10, 1, 1}));
}

// A scripted source sees every draw with n >= 1, n = 1 included; n < 1 gives 0 without a draw.
TEST(RandomDraws, ScriptedSourceSeesEveryRealDraw) {
  std::vector<int64_t> Seen;
  TDraws D;
  D.SetScript([&](int64_t n) {
    Seen.push_back(n);
    return n - 1;
  });
  EXPECT_EQ(D.Random(0), 0);
  EXPECT_EQ(D.Random(-3), 0);
  EXPECT_EQ(D.Random64(0), 0);
  EXPECT_EQ(D.Random(1), 0);
  EXPECT_EQ(D.Random(7), 6);
  EXPECT_EQ(D.Random64(int64_t(1) << 50), (int64_t(1) << 50) - 1);
  D.SetScript({});
  EXPECT_EQ(Seen, (std::vector<int64_t>{1, 7, int64_t(1) << 50}));
  // Without the source again: n = 1 gives 0 and does not move the sequence.
  D.Enter(5, 0);
  const int32_t A = D.Random(1000);
  D.Enter(5, 0);
  EXPECT_EQ(D.Random(1), 0);
  EXPECT_EQ(D.Random(1000), A);
}

TEST(RandomDraws, ScriptedSourceAndBounds) {
  TDraws D;
  D.SetScript([](int64_t n) { return n - 1; });
  EXPECT_EQ(D.Random(10), 9);
  EXPECT_EQ(D.Random(1), 0);
  D.SetScript({});
  D.Enter(42, 0);
  const int32_t A = D.Random(1000);
  D.Enter(42, 0);
  EXPECT_EQ(D.Random(1000), A);
  int Counts[3] = {};
  for (int I = 0; I < 30000; ++I) ++Counts[D.Random(3)];
  for (int C : Counts) EXPECT_NEAR(C, 10000, 500);
  for (int I = 0; I < 1000; ++I) {
    const int64_t R = D.Random64(int64_t(1) << 40);
    EXPECT_GE(R, 0);
    EXPECT_LT(R, int64_t(1) << 40);
  }
}

