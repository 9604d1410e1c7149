// quarnel-cli runs that take their rotate lines from the ready lists of the build tree.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/CliRun.h"

namespace {

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> L;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) L.push_back(Line);
  return L;
}

class ReadyListRun : public quarnel::testing::TCliTest {};

}  // namespace

TEST_F(ReadyListRun, RowsTakeWholeEntriesTheSameOnAnyThreadCount) {
  std::ifstream F(std::string(QUARNEL_READY_LISTS_DIR) + "/cities.tsv");
  std::ostringstream S;
  S << F.rdbuf();
  const std::vector<std::string> Cities = Lines(S.str());
  const std::set<std::string> Entries(Cities.begin(), Cities.end());

  // More rows than a block, so that two threads share the list.
  const std::vector<std::string> Args{"--rows", "20000", "--seed", "7", "--no-header", "--no-quote",
                                      "--delimiter", ";", "--rotate", "%PLACE%=<cities>", "--column",
                                      "Id=%%ROW%%", "--column", "Place=%PLACE%"};
  auto WithThreads = [&](const char* N) {
    std::vector<std::string> A = Args;
    A.insert(A.end(), {"--threads", N});
    return Run(A);
  };
  const auto One = WithThreads("1");
  ASSERT_EQ(One.Exit, 0) << One.Err;
  const std::vector<std::string> Rows = Lines(One.Out);
  ASSERT_EQ(Rows.size(), 20000u);
  std::multiset<std::string> FirstRound;
  for (size_t I = 0; I < Rows.size(); ++I) {
    const std::string Place = Rows[I].substr(Rows[I].find(';') + 1);
    ASSERT_TRUE(Entries.count(Place)) << Rows[I];
    if (I < Cities.size()) FirstRound.insert(Place);
  }
  // The first round hands out every entry once.
  EXPECT_EQ(FirstRound, std::multiset<std::string>(Cities.begin(), Cities.end()));
  EXPECT_EQ(WithThreads("2").Out, One.Out);
}

TEST_F(ReadyListRun, AnUnknownListIsAnErrorThatNamesTheLists) {
  const auto R = Run({"--rows", "3", "--rotate", "%X%=<citys>", "--column", "X=%X%"});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err.rfind("Cannot open file \"<citys>\". There is no ready list of that name; the ready lists are: "
                        "airports, cities,",
                        0),
            0u)
      << R.Err;
  EXPECT_EQ(R.Out, "");
}
