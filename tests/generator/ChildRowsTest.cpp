// A child table's rows per parent row: the counts follow their form, each parent's rows are found
// again in any order, and a row's parent and number within it agree with the counts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "generator/ChildRows.h"
#include "platform/UnicodeString.h"

using namespace quarnel;

namespace {

std::string ErrorOf(UnicodeStringView Counts) {
  try {
    TChildRows C(Counts, u"orders", 10, 1);
  } catch (const Exception& E) {
    return Utf16ToUtf8(E.Message());
  }
  return "";
}

TEST(ChildRows, CountsFollowTheirFormAndEveryRowFindsItsParent) {
  const int64_t Parents = 3000;  // several blocks of parents
  const struct {
    const char16_t* Counts;
    std::vector<double> Shares;  // of the counts 0, 1, 2 ... (empty: no check of the shares)
    double Mean;
  } Cases[] = {
      {u"3", {0, 0, 0, 1}, 3},
      {u"1-7", {0, 1.0 / 7, 1.0 / 7, 1.0 / 7, 1.0 / 7, 1.0 / 7, 1.0 / 7, 1.0 / 7}, 4},
      {u"5 \u2013 2", {0, 0, 0.25, 0.25, 0.25, 0.25}, 3.5},
      {u"%%WEIGHTED:0=1,1=3,2=3,3=2,4=1%%", {0.1, 0.3, 0.3, 0.2, 0.1}, 1.9},
      {u"%%POISSON:2%%", {}, 2},
      {u"%%NORMAL:6,2,0,0,12%%", {}, 6},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Counts));
    const TChildRows Rows(C.Counts, u"orders", Parents, 77);
    std::vector<int64_t> Counts(Parents + 1), Firsts(Parents + 1);
    std::vector<double> Seen(C.Shares.size(), 0);
    int64_t Next = 1;
    for (int64_t P = 1; P <= Parents; ++P) {
      Rows.Locate(P, Firsts[P], Counts[P]);
      ASSERT_EQ(Firsts[P], Next);
      Next += Counts[P];
      if (!C.Shares.empty()) {
        ASSERT_LT(static_cast<size_t>(Counts[P]), Seen.size());
        ++Seen[static_cast<size_t>(Counts[P])];
      }
    }
    ASSERT_EQ(Next - 1, Rows.Total());
    EXPECT_NEAR(static_cast<double>(Rows.Total()) / Parents, C.Mean, C.Mean * 0.06 + 0.01);
    // Chi-square over the counts that may occur (fixed seed; the bound is far above its degrees of freedom).
    double Chi = 0;
    for (size_t K = 0; K < Seen.size(); ++K)
      if (C.Shares[K] > 0) Chi += std::pow(Seen[K] - C.Shares[K] * Parents, 2) / (C.Shares[K] * Parents);
      else EXPECT_EQ(Seen[K], 0) << K;
    EXPECT_LT(Chi, 30);
    // Every child row in order: its parent's rows numbered 1..k; then in reverse and from a
    // fresh cursor, as another worker or a copy would ask.
    int64_t Row = 1;
    for (int64_t P = 1; P <= Parents; ++P)
      for (int64_t N = 1; N <= Counts[P]; ++N, ++Row) {
        int64_t Nth = 0;
        ASSERT_EQ(Rows.ParentOf(Row, Nth), P);
        ASSERT_EQ(Nth, N);
      }
    const TChildRows Again(C.Counts, u"orders", Parents, 77);
    for (int64_t P = Parents; P >= 1; P -= 7)
      if (Counts[P] > 0) {
        int64_t Nth = 0;
        EXPECT_EQ(Again.ParentOf(Firsts[P] + Counts[P] - 1, Nth), P);
        EXPECT_EQ(Nth, Counts[P]);
        EXPECT_EQ(Again.FirstChild(P), Firsts[P]);
      }
    EXPECT_EQ(Again.FirstChild(Parents + 1), Rows.Total() + 1);
  }
  // Another seed, other counts; the same seed, the same.
  EXPECT_NE(TChildRows(u"1-7", u"orders", 100, 1).Total(), TChildRows(u"1-7", u"orders", 100, 2).Total());
  EXPECT_EQ(TChildRows(u"1-7", u"orders", 100, 1).Total(), TChildRows(u"1-7", u"orders", 100, 1).Total());
  EXPECT_EQ(TChildRows(u"1-7", u"orders", 0, 1).Total(), 0);
}

TEST(ChildRows, RefusesWhatIsNoCount) {
  for (const char16_t* Bad : {u"x", u"3-", u"1-7 lines", u"%%UUID%%", u"%%WEIGHTED:a=1,2=1%%", u"%%INT:1,7%%x"})
    EXPECT_NE(ErrorOf(Bad).find("is no"), std::string::npos) << Utf16ToUtf8(Bad) << ": " << ErrorOf(Bad);
  EXPECT_EQ(ErrorOf(u"%%INT:0,7%%"), "");
  EXPECT_EQ(ErrorOf(u"0-3000000000"), "\"0-3000000000\": a count of rows is 0 to 2147483648");
  EXPECT_EQ(ErrorOf(u"-3"), "\"-3\": a count of rows is 0 to 2147483648");
}

}  // namespace
