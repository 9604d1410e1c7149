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

// The entries of the cities list of the build tree.
std::vector<std::string> Cities() {
  std::ifstream F(std::string(QUARNEL_READY_LISTS_DIR) + "/cities.tsv");
  std::ostringstream S;
  S << F.rdbuf();
  return Lines(S.str());
}

class ReadyListRun : public quarnel::testing::TCliTest {
 protected:
  // The output lines of a run on one thread, checked to be those of two threads too. The runs
  // have more rows than a block, so that two threads share the list.
  std::vector<std::string> OnOneAndTwoThreads(std::vector<std::string> Args) {
    Args.insert(Args.end(), {"--threads", "1"});
    const auto One = Run(Args);
    EXPECT_EQ(One.Exit, 0) << One.Err;
    Args.back() = "2";
    EXPECT_EQ(Run(Args).Out, One.Out);
    return Lines(One.Out);
  }
};

}  // namespace

TEST_F(ReadyListRun, RowsTakeWholeEntriesTheSameOnAnyThreadCount) {
  const std::vector<std::string> Cities = ::Cities();
  const std::set<std::string> Entries(Cities.begin(), Cities.end());
  const std::vector<std::string> Rows =
      OnOneAndTwoThreads({"--rows", "20000", "--seed", "7", "--no-header", "--no-quote", "--delimiter", ";", "--rotate",
                          "%PLACE%=<cities>", "--column", "Id=%%ROW%%", "--column", "Place=%PLACE%"});
  ASSERT_EQ(Rows.size(), 20000u);
  std::multiset<std::string> FirstRound;
  for (size_t I = 0; I < Rows.size(); ++I) {
    const std::string Place = Rows[I].substr(Rows[I].find(';') + 1);
    ASSERT_TRUE(Entries.count(Place)) << Rows[I];
    if (I < Cities.size()) FirstRound.insert(Place);
  }
  // The first round hands out every entry once.
  EXPECT_EQ(FirstRound, std::multiset<std::string>(Cities.begin(), Cities.end()));
}

TEST_F(ReadyListRun, AHiddenEntryGivesTheCityAndTheCountryOfOneEntryOnEveryRow) {
  const std::vector<std::string> Cities = ::Cities();
  const std::set<std::string> Entries(Cities.begin(), Cities.end());
  const std::vector<std::string> Rows = OnOneAndTwoThreads(
      {"--rows", "20000", "--seed", "3", "--no-quote", "--delimiter", "^t", "--rotate", "%CITY%=<cities>", "--column",
       "@Place=%CITY%", "--column", "City=%%FIELD:@Place,1%%", "--column", "Country=%%FIELD:@Place,2%%"});
  ASSERT_EQ(Rows.size(), 20001u);
  EXPECT_EQ(Rows[0], "City\tCountry");
  for (size_t I = 1; I < Rows.size(); ++I) ASSERT_TRUE(Entries.count(Rows[I])) << Rows[I];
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
