/*
 * Checks a list of 32-bit integers: storage growth, index errors, sorted and duplicate-free modes,
 * sorting, change callbacks and binary streams. The helpers build a list from literals, copy it
 * into a vector for comparison, and turn an expected exception into its message. Sorting is
 * compared with std::sort, while the other tests use fixed results. Several tests build on the
 * state left by their earlier steps, so the order of calls within them matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "collections/uIntList.h"
#include "platform/FileOps.h"

using namespace quarnel;

namespace {

TIntList Make(std::initializer_list<int32_t> Values) {
  TIntList L;
  for (int32_t V : Values) L.Add(V);
  return L;
}

std::vector<int32_t> Values(const TIntList& L) {
  std::vector<int32_t> R;
  for (int32_t I = 0; I < L.Count(); ++I) R.push_back(L[I]);
  return R;
}

// Runs Fn and returns the text of its EIntListError. The marker text makes a missing exception
// show up as a mismatch, and exceptions of other types pass through and fail the test.
template <typename F>
std::u16string MessageOf(F&& Fn) {
  try {
    Fn();
  } catch (const EIntListError& E) {
    return E.Message();
  }
  return u"<no error>";
}

}  // namespace

TEST(IntList, GrowthSequence) {
  TIntList L;
  std::vector<int32_t> Caps;
  // 120 additions are just enough to outgrow a capacity of 118 and reach the last step.
  for (int I = 0; I < 120; ++I) {
    L.Add(I);
    if (Caps.empty() || Caps.back() != L.Capacity()) Caps.push_back(L.Capacity());
  }
  // The steps fit growth by 4 up to a capacity of 8, by 16 up to 64, and by a quarter rounded down
  // above that: 76 + 19 = 95, 95 + 23 = 118, 118 + 29 = 147.
  EXPECT_EQ(Caps, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147}));
  L.Delete(0);
  EXPECT_EQ(L.Capacity(), 147);  // deleting keeps the storage
  L.Clear();
  EXPECT_EQ(L.Capacity(), 0);
  L.Add(1);
  EXPECT_EQ(L.Capacity(), 4);
  L.SetCapacity(10);
  // Empties the list by deletion, which keeps the storage, so that Clear meets an empty list with
  // capacity 10.
  L.Delete(0);
  L.Clear();  // an empty list keeps its capacity
  EXPECT_EQ(L.Capacity(), 10);
}

TEST(IntList, Errors) {
  TIntList L = Make({5, 6});
  EXPECT_EQ(MessageOf([&] { L.Insert(3, 1); }), u"List index out of bounds (3)");
  EXPECT_EQ(MessageOf([&] { L.GetValue(-1); }), u"List index out of bounds (-1)");
  EXPECT_EQ(MessageOf([&] { L.SetValue(2, 0); }), u"List index out of bounds (2)");
  EXPECT_EQ(MessageOf([&] { L.Delete(2); }), u"List index out of bounds (2)");
  EXPECT_EQ(MessageOf([&] { L.Exchange(7, 9); }), u"List index out of bounds (7)");  // first index first
  // The upper bound is inclusive, so 2 is already outside a list of two values.
  EXPECT_EQ(MessageOf([&] { L.SortRange(0, 2); }), u"List index out of bounds (2)");
  // A capacity below the current count of 2 is refused rather than cutting values off.
  EXPECT_EQ(MessageOf([&] { L.SetCapacity(1); }), u"List capacity out of bounds (1)");
  EXPECT_EQ(Values(L), (std::vector<int32_t>{5, 6}));  // unchanged by the failures
  L.Insert(2, 7);  // Count appends
  L.SetSorted(true);
  // Putting 1 in front of 5, 6, 7 would even keep the order, but a sorted list refuses any chosen
  // position.
  EXPECT_EQ(MessageOf([&] { L.Insert(0, 1); }), u"Operation not allowed on sorted list");
}

TEST(IntList, SortedModeAndBinarySearch) {
  TIntList L = Make({3, 1, 2, 2, 2});
  L.SetSorted(true);
  EXPECT_EQ(Values(L), (std::vector<int32_t>{1, 2, 2, 2, 3}));
  // Among equal values the first index is returned, here 1 out of 1 to 3.
  EXPECT_EQ(L.FindSorted(2), 1);
  EXPECT_EQ(L.Find(3), 4);
  EXPECT_EQ(L.FindSorted(0), -1);
  EXPECT_EQ(L.FindSorted(4), -1);
  EXPECT_EQ(L.Add(2), 2);  // before the equal value it met first (the middle one)
  EXPECT_EQ(L.Add(10), 6);
  EXPECT_EQ(L.Add(-10), 0);
  // Switching this on removes duplicates already present: the four 2s shrink to one.
  L.SetNoDuplicates(true);
  EXPECT_EQ(Values(L), (std::vector<int32_t>{-10, 1, 2, 3, 10}));
  EXPECT_EQ(L.Add(2), -1);
  EXPECT_EQ(Values(L), (std::vector<int32_t>{-10, 1, 2, 3, 10}));
  // Writes in place even in sorted mode, so the values are now out of order. Sorting is switched
  // off before the next search, which could otherwise halve its way past the value.
  L.SetValue(0, 99);  // no re-sort
  EXPECT_EQ(L[0], 99);
  L.SetSorted(false);
  EXPECT_EQ(L.Find(3), 3);
  EXPECT_EQ(L.IndexOf(77), -1);

  TIntList Empty;
  Empty.SetSorted(true);
  EXPECT_EQ(Empty.FindSorted(1), -1);
  EXPECT_EQ(Empty.Add(5), 0);
}

TEST(IntList, SortMatchesStdSortOnAwkwardInputs) {
  // A fixed seed gives the same inputs on each run.
  std::mt19937 Rng(7);
  std::vector<std::vector<int32_t>> Inputs = {
      {}, {1}, {2, 1}, {1, 1, 1, 1}, {INT32_MIN, INT32_MAX, 0, -1, 1, INT32_MIN}};
  std::vector<int32_t> Asc(5000), Desc(5000), Organ(5000), Few(5000), Rand(5000);
  for (int I = 0; I < 5000; ++I) {
    Asc[I] = I;
    Desc[I] = -I;
    // Rises to 2500 and then falls again, a shape that can drive a simple pivot choice into very
    // uneven splits.
    Organ[I] = I < 2500 ? I : 5000 - I;
    Few[I] = static_cast<int32_t>(Rng() % 3);
    Rand[I] = static_cast<int32_t>(Rng());
  }
  for (auto* V : {&Asc, &Desc, &Organ, &Few, &Rand}) Inputs.push_back(*V);
  for (bool NoDup : {false, true}) {
    for (const auto& In : Inputs) {
      TIntList L;
      for (int32_t V : In) L.Add(V);
      L.SetNoDuplicates(NoDup);
      L.Sort();
      auto Expected = In;
      std::sort(Expected.begin(), Expected.end());
      // std::unique drops equal neighbours only, so it has to come after the sort.
      if (NoDup) Expected.erase(std::unique(Expected.begin(), Expected.end()), Expected.end());
      EXPECT_EQ(Values(L), Expected) << In.size();
    }
  }
  TIntList L = Make({9, 8, 7, 6, 5});
  // Both bounds are included: 8, 7, 6 at indexes 1 to 3 are sorted, and the outer 9 and 5 stay
  // put.
  L.SortRange(1, 3);
  EXPECT_EQ(Values(L), (std::vector<int32_t>{9, 6, 7, 8, 5}));
}

TEST(IntList, ExchangeIncDecAssign) {
  TIntList L = Make({1, 2, 3});
  std::vector<std::pair<int, int>> Told;
  L.OnExchangeItems = [&](int32_t A, int32_t B) { Told.emplace_back(A, B); };
  // Swapping an index with itself does not call the handler, so Told ends with one pair.
  L.Exchange(1, 1);
  L.Exchange(0, 2);
  EXPECT_EQ(Values(L), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(Told, (std::vector<std::pair<int, int>>{{0, 2}}));
  L.SetValue(0, INT32_MAX);
  // Arithmetic wraps at 32 bits: the largest value plus 1 becomes the smallest, and the decrement
  // below goes back.
  L.IncValue(0, 1);
  EXPECT_EQ(L[0], INT32_MIN);
  L.DecValue(0, 1);
  EXPECT_EQ(L[0], INT32_MAX);

  TIntList Copy;
  Copy.SetSorted(true);
  // The values arrive in the source's order, 2147483647, 2, 1, although the target is marked
  // sorted. Its flag stays and no sort takes place.
  Copy.Assign(L);
  EXPECT_TRUE(Copy.Sorted());
  EXPECT_EQ(Values(Copy), Values(L));
  EXPECT_EQ(Copy.Capacity(), L.Capacity());
}

TEST(IntList, StreamsAndFiles) {
  TIntList L = Make({1, -1});
  TMemoryStream M;
  L.SaveToStream(M);
  // Four little-endian bytes per value, with no count in front, so a reader takes the number of
  // values from the bytes that remain.
  EXPECT_EQ(M.Data(), (std::vector<uint8_t>{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  M.Write("\x07", 1);  // 9 bytes: the last one is not a value
  M.SetPosition(0);
  TIntList R;
  R.LoadFromStream(M);
  EXPECT_EQ(Values(R), (std::vector<int32_t>{1, -1}));
  EXPECT_EQ(M.Position(), 8);

  M.SetPosition(4);  // from the position on
  // Loading replaces the old contents. Four bytes remain, which make the single value -1.
  R.LoadFromStream(M);
  EXPECT_EQ(Values(R), (std::vector<int32_t>{-1}));

  TMemoryStream Empty;
  TIntList().SaveToStream(Empty);
  EXPECT_EQ(Empty.Size(), 0);

  const UnicodeString Dir = Utf8ToUtf16(testing::TempDir()) + u"intlist_test";
  ForceDirectories(Dir);
  const UnicodeString File = Dir + u"/w.bin";
  Make({7, 8, 9}).SaveToFile(File);
  R.LoadFromFile(File);
  EXPECT_EQ(Values(R), (std::vector<int32_t>{7, 8, 9}));
  EXPECT_THROW(R.LoadFromFile(Dir + u"/missing.bin"), EFOpenError);
  EXPECT_THROW(R.LoadFromFile(Dir), EFOpenError);  // a folder is not a file
  // Both failed loads must leave the earlier values in place.
  EXPECT_EQ(Values(R), (std::vector<int32_t>{7, 8, 9}));
  DeleteFile(File);
}
