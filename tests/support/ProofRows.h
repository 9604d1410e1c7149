// The rows that every loading test compares: a value of every kind the generator makes, the list
// output that they are checked against, and a column with NULLs.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/CliRun.h"

namespace quarnel::testing {

using TTable = std::vector<std::vector<std::string>>;

inline constexpr int ProofRows = 10000;
inline constexpr char ProofSeed[] = "20240229";

// A value of every kind the generator makes: quotes of every kind, backslashes, line breaks and
// tabs, the other control characters, any printable character, non-ASCII in and beyond the BMP, lone surrogates (a class range
// across them), dates and date-times, empty values, percent signs that are no tag, a reference.
inline const std::vector<std::string> ProofColumns = {
    "id=%%ROW%%",
    "quotes=(O'Neil|\"q\"|`b`|\\[s]|'';|\\\\|\\\\'|x''y|\\\\\\\\n)",
    "printable=(.){0,12}",
    "controls=(\\t|\\n|\\r\\n|\\r|x\\ty)",
    "ctl=[\x01-\x1f\x7f]{0,2}",
    "unicode=[\xC3\xA9\xE6\xBC\xA2\xE2\x82\xAC\xC3\x9F\xD0\x96]{1,3}(\xF0\x9F\x98\x80)?",
    "odd=[\xED\x9F\xBE-\xEE\x80\x81]{0,2}",
    "dates=%%DATE:2000-01-01,2030-12-31%%",
    "stamp=%%FORMATDT:yyyy-mm-dd hh:nn:ss,2000-01-01 00:00:00,2030-12-31 23:59:59%%",
    "empty=",
    "maybe=(a|)",
    "percent=(100%|%%|50%%x|%%ROW)",
    "ref=%%=quotes%%",
};

// What quarnel-cli says of the proof columns before each run: "maybe" gives an empty text on
// purpose.
inline const std::string ProofWarnings =
    "warning: column \"maybe\": the alternative after the last \"|\" is empty; it gives an empty text\n";

// Every field in double quotes, a double quote inside doubled, LF after each row.
inline TTable ParseQuotedCsv(const std::string& Text) {
  TTable Rows;
  size_t I = 0;
  while (I < Text.size()) {
    Rows.emplace_back();
    for (;;) {
      EXPECT_EQ(Text[I], '"') << "at byte " << I;
      std::string Field;
      for (++I; I < Text.size(); ++I) {
        if (Text[I] != '"') {
          Field.push_back(Text[I]);
        } else if (I + 1 < Text.size() && Text[I + 1] == '"') {
          Field.push_back('"');
          ++I;
        } else {
          break;
        }
      }
      Rows.back().push_back(Field);
      I += 1;  // the closing quote
      if (I >= Text.size() || Text[I] == '\n') break;
      ++I;  // the comma
    }
    ++I;
  }
  return Rows;
}

// A column with NULLs: the list output shows the null text in exactly the rows that each other
// output holds as NULL.
inline const std::vector<std::string> NullArgs = {"--rows", "3000", "--seed", "7", "--column", "id=%%ROW%%", "--column",
                                           "opt=%%NULL:30%%[a-z]{3}", "--column", "ref=<%%=opt%%>"};

// The ids of the rows whose opt the list output shows as the null text "\N"; a reference to a
// NULL is an empty text.
inline std::string ListNullIds(const TCliResult& R) {
  EXPECT_EQ(R.Exit, 0) << R.Err;
  std::string Ids;
  std::istringstream Lines(R.Out);
  int Rows = 0;
  for (std::string Line; std::getline(Lines, Line); ++Rows) {
    const size_t A = Line.find(','), B = Line.rfind(',');
    if (Line.substr(A + 1, B - A - 1) != "\\N") continue;
    EXPECT_EQ(Line.substr(B + 1), "<>") << Line;
    Ids += (Ids.empty() ? "" : ",") + Line.substr(0, A);
  }
  EXPECT_EQ(Rows, 3000);
  return Ids;
}

inline std::string JoinIds(const TTable& Rows) {
  std::string Ids;
  for (const auto& Row : Rows) Ids += (Ids.empty() ? "" : ",") + Row.at(0);
  return Ids;
}

// The options that make the proof rows.
inline std::vector<std::string> ProofColumnArgs(int Rows = ProofRows) {
  std::vector<std::string> Args{"--rows", std::to_string(Rows), "--seed", ProofSeed, "--predefined",
                                "--delimiter", ",", "--line-endings", "unix"};
  for (const std::string& C : ProofColumns) Args.insert(Args.end(), {"--column", C});
  return Args;
}

}  // namespace quarnel::testing
