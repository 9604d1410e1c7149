// The ready column sets run by quarnel-cli (--load-set) into SQLite, each row checked for what its
// columns promise: fields of one entry together, e-mails made from the names, valid check digits.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/CliRun.h"

namespace {

using TRow = std::vector<std::string>;
// The leading byte 1 keeps a NULL apart from a cell that holds the text NULL. Comparing it with a
// std::string goes by content, not by pointer.
constexpr char Null[] = "\x01NULL";

// The rows of Query on the SQLite database File; a NULL as Null.
std::vector<TRow> Query(const std::string& File, const std::string& SQL) {
  sqlite3* Db = nullptr;
  EXPECT_EQ(sqlite3_open(File.c_str(), &Db), SQLITE_OK);
  sqlite3_stmt* S = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(Db, SQL.c_str(), -1, &S, nullptr), SQLITE_OK) << sqlite3_errmsg(Db);
  std::vector<TRow> Rows;
  // EXPECT does not end the function, so S can still be null here after a failed prepare; the
  // caller then gets no rows.
  while (S && sqlite3_step(S) == SQLITE_ROW) {
    Rows.emplace_back();
    for (int C = 0; C < sqlite3_column_count(S); ++C) {
      // The text is fetched before its byte count, because the count belongs to the converted
      // text. A NULL column gives a null pointer, while building the string by length keeps zero
      // bytes inside a value.
      const auto* Text = reinterpret_cast<const char*>(sqlite3_column_text(S, C));
      Rows.back().push_back(Text ? std::string(Text, static_cast<size_t>(sqlite3_column_bytes(S, C))) : Null);
    }
  }
  sqlite3_finalize(S);
  sqlite3_close(Db);
  return Rows;
}

// The entries of a ready list of the build tree.
std::set<std::string> ListEntries(const std::string& Name) {
  std::ifstream F(std::string(QUARNEL_READY_LISTS_DIR) + "/" + Name + ".tsv");
  std::set<std::string> Entries;
  // A whole line is one entry, tabs included. A list file that cannot be opened gives an empty
  // set, on which the membership checks of the tests fail.
  for (std::string Line; std::getline(F, Line);) Entries.insert(Line);
  return Entries;
}

std::string Lower(std::string S) {
  // The cast matters: tolower is undefined for a negative char, which the bytes of an accented
  // letter can be.
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

// ISO 13616: the first four characters moved to the end, letters as 10 to 35, modulo 97 is 1.
bool ValidIban(const std::string& Iban) {
  // substr(4) throws on a text shorter than four characters, so callers check the length first.
  const std::string Moved = Iban.substr(4) + Iban.substr(0, 4);
  int Mod = 0;
  for (char C : Moved) {
    if (std::isdigit(static_cast<unsigned char>(C)))
      Mod = (Mod * 10 + (C - '0')) % 97;
    else if (C >= 'A' && C <= 'Z')
      Mod = (Mod * 100 + (C - 'A' + 10)) % 97;
    else
      return false;
  }
  return Mod == 1;
}

// Whether S matches Pattern whole; each pattern compiled once, as the rows are many.
bool Matches(const std::string& S, const std::string& Pattern) {
  // Kept for the whole program and keyed by the pattern's text, so a pattern built at run time,
  // such as the VAT one with its country code, adds one entry for each code.
  static std::map<std::string, std::regex> Compiled;
  auto It = Compiled.find(Pattern);
  if (It == Compiled.end()) It = Compiled.emplace(Pattern, std::regex(Pattern)).first;
  return std::regex_match(S, It->second);
}

// GS1: the digits weighted 1 and 3 from the left (EAN-13), the sum a multiple of 10.
bool ValidEan13(const std::string& Ean) {
  if (!Matches(Ean, "[0-9]{13}")) return false;
  int Sum = 0;
  for (size_t I = 0; I < 13; ++I) Sum += (Ean[I] - '0') * (I % 2 ? 3 : 1);
  return Sum % 10 == 0;
}

int Days(const std::string& Date) {
  // Zeroed because get_time fills in only the date fields; the time of day must stay midnight.
  std::tm T{};
  std::istringstream(Date) >> std::get_time(&T, "%Y-%m-%d");
  // Read as UTC, where a day has 86400 seconds throughout. Local time could lose an hour to
  // daylight saving and with it a day in the division.
  return static_cast<int>(timegm(&T) / 86400);
}

class ReadySetRun : public quarnel::testing::TCliTest {
 protected:
  // The set's rows loaded into SQLite by two threads; the header of the table first.
  std::vector<TRow> Load(const std::string& Set) {
    const std::string Db = Path("sets.db");
    const auto R = Run({"--load-set", Set, "--rows", "10000", "--seed", "19", "--threads", "2", "--sqlite", Db, "--table",
                        "t", "--no-progress"});
    EXPECT_EQ(R.Exit, 0) << R.Err;
    // The whole error output is compared, so a warning from the set fails the test too.
    EXPECT_EQ(R.Err, "Completed. 10000 rows loaded into \"t\".\n");
    // Starts with one empty row, which the next line fills with the column names; data rows
    // therefore begin at index 1.
    std::vector<TRow> Rows{{}};
    for (const TRow& C : Query(Db, "SELECT name FROM pragma_table_info('t')")) Rows[0].push_back(C[0]);
    for (TRow& Row : Query(Db, "SELECT * FROM t ORDER BY rowid")) Rows.push_back(std::move(Row));
    // EXPECT, since ASSERT cannot be used in a function that returns a value. The count is 10000
    // rows and the header.
    EXPECT_EQ(Rows.size(), 10001u) << Set;
    return Rows;
  }
};

// How many rows have a NULL in column C.
size_t Nulls(const std::vector<TRow>& Rows, size_t C) {
  size_t N = 0;
  for (size_t I = 1; I < Rows.size(); ++I) N += Rows[I][C] == Null;
  return N;
}

}  // namespace

TEST_F(ReadySetRun, PersonMakesItsEmailFromItsNames) {
  const auto Rows = Load("Person");
  ASSERT_EQ(Rows[0], (TRow{"Id", "First", "Last", "Email", "Born", "Phone"}));
  const auto Given = ListEntries("given-names"), Family = ListEntries("family-names");
  std::set<std::string> Ids;
  for (size_t I = 1; I < Rows.size(); ++I) {
    const TRow& R = Rows[I];
    ASSERT_TRUE(Ids.insert(R[0]).second) << "Id " << R[0] << " twice";
    ASSERT_TRUE(Given.count(R[1]) && Family.count(R[2])) << R[1] << " " << R[2];
    ASSERT_EQ(R[3], Lower(R[1] + "." + R[2]) + "@example.com");
    // Dates written year first with fixed widths sort as text in the order of time.
    ASSERT_TRUE(R[4] >= "1940-01-01" && R[4] <= "2007-12-31") << R[4];
    ASSERT_TRUE(R[5] == Null || Matches(R[5], "\\+1 [2-9][0-9]{2} [2-9][0-9]{2} [0-9]{4}")) << R[5];
  }
  // 15 percent of 10000 rows. With independent draws the standard deviation is about 36, so 200
  // leaves ample room for chance.
  EXPECT_NEAR(static_cast<double>(Nulls(Rows, 5)), 1500, 200);
}

TEST_F(ReadySetRun, AddressTakesCitySubdivisionAndCountryFromOnePlace) {
  const auto Rows = Load("Address");
  ASSERT_EQ(Rows[0], (TRow{"Street", "Postcode", "City", "Subdivision", "Country"}));
  // The places without their subdivision codes, which the set leaves out.
  std::set<std::string> Places;
  for (const std::string& E : ListEntries("places")) {
    // A, B and C are the first three tabs. The text before B and the text from C on are joined,
    // which drops the third field; C's own tab stays as the separator. With tabs at 1, 4 and 7,
    // characters 4 to 6 go.
    const size_t A = E.find('\t'), B = E.find('\t', A + 1), C = E.find('\t', B + 1);
    Places.insert(E.substr(0, B) + E.substr(C));
  }
  std::set<std::string> Seen;
  for (size_t I = 1; I < Rows.size(); ++I) {
    const TRow& R = Rows[I];
    ASSERT_TRUE(Matches(R[0], "[1-9][0-9]{0,2} [A-Z][A-Za-z]+ (Street|Road|Avenue|Lane)")) << R[0];
    ASSERT_TRUE(Matches(R[1], "[0-9]{5}")) << R[1];
    const std::string Place = R[2] + "\t" + R[3] + "\t" + R[4];
    ASSERT_TRUE(Places.count(Place)) << Place;
    Seen.insert(Place);
  }
  // Each place seen was found in Places above, so equal sizes mean equal sets.
  EXPECT_EQ(Seen.size(), Places.size());  // every place comes round
}

TEST_F(ReadySetRun, CompanyHasValidIbansOfItsOwnCountry) {
  const auto Rows = Load("Company");
  ASSERT_EQ(Rows[0], (TRow{"Id", "Name", "Country", "Currency", "IBAN", "VAT"}));
  const std::map<std::string, std::pair<std::string, std::string>> Countries = {
      {"Germany", {"DE", "EUR"}}, {"Austria", {"AT", "EUR"}},     {"Belgium", {"BE", "EUR"}},
      {"Switzerland", {"CH", "CHF"}}, {"Denmark", {"DK", "DKK"}}, {"Spain", {"ES", "EUR"}},
      {"France", {"FR", "EUR"}},  {"United Kingdom", {"GB", "GBP"}}, {"Italy", {"IT", "EUR"}},
      {"Netherlands", {"NL", "EUR"}}, {"Poland", {"PL", "PLN"}},   {"Sweden", {"SE", "SEK"}}};
  // The IBAN's length in each country.
  const std::map<std::string, size_t> Lengths = {{"DE", 22}, {"AT", 20}, {"BE", 16}, {"CH", 21}, {"DK", 18}, {"ES", 24},
                                                 {"FR", 27}, {"GB", 22}, {"IT", 27}, {"NL", 18}, {"PL", 28}, {"SE", 24}};
  std::set<std::string> Ids;
  for (size_t I = 1; I < Rows.size(); ++I) {
    const TRow& R = Rows[I];
    ASSERT_TRUE(Ids.insert(R[0]).second) << "Id " << R[0] << " twice";
    ASSERT_TRUE(Matches(R[1], "[A-Z][A-Za-z]+ (& Sons|Group|Holding|Partners|Trading)")) << R[1];
    ASSERT_TRUE(Countries.count(R[2])) << R[2];
    const auto& [Code, Currency] = Countries.at(R[2]);
    ASSERT_EQ(R[3], Currency);
    ASSERT_EQ(R[4].substr(0, 2), Code);
    // Checked before ValidIban, which needs at least four characters.
    ASSERT_EQ(R[4].size(), Lengths.at(Code)) << R[4];
    ASSERT_TRUE(ValidIban(R[4])) << R[4];
    ASSERT_TRUE(Matches(R[5], Code + "[0-9]{9}")) << R[5];
  }
}

TEST_F(ReadySetRun, OrderLineHasValidEansAndShipsAfterItsOrder) {
  const auto Rows = Load("Order line");
  ASSERT_EQ(Rows[0], (TRow{"Order", "Line", "EAN", "Product", "Quantity", "Price", "Ordered", "Shipped"}));
  const auto Words = ListEntries("words");
  for (size_t I = 1; I < Rows.size(); ++I) {
    const TRow& R = Rows[I];
    ASSERT_TRUE(Matches(R[0], "SO-[1-9][0-9]{5}")) << R[0];
    // The size check is needed: compared as text, "10" also lies between "1" and "9".
    ASSERT_TRUE(R[1].size() == 1 && R[1] >= "1" && R[1] <= "9") << R[1];
    ASSERT_TRUE(ValidEan13(R[2]) && R[2].substr(0, 2) == "40") << R[2];
    ASSERT_TRUE(Words.count(R[3])) << R[3];
    ASSERT_TRUE(std::stoi(R[4]) >= 1 && std::stoi(R[4]) <= 12) << R[4];
    // The pattern comes first, so stod gets only plain decimal numbers.
    ASSERT_TRUE(Matches(R[5], "[0-9]{1,3}\\.[0-9]{2}") && std::stod(R[5]) >= 0.99 &&
                std::stod(R[5]) <= 499.99)
        << R[5];
    ASSERT_TRUE(R[6] >= "2024-01-01" && R[6] <= "2024-12-31") << R[6];
    if (R[7] != Null) {
      // Counted in days because an order late in December may ship in the next year: 2024-12-28 to
      // 2025-01-05 is 8. Shipping on the day of the order counts as 0.
      const int After = Days(R[7]) - Days(R[6]);
      ASSERT_TRUE(After >= 0 && After <= 14) << R[6] << " " << R[7];
    }
  }
  EXPECT_NEAR(static_cast<double>(Nulls(Rows, 7)), 2000, 250);
}

TEST_F(ReadySetRun, ASetOfTheUsersOwnHidesTheReadyOneOfItsName) {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // run reads it. The name is stored as PERSON and asked for as person, which also tests that case
  // is ignored.
  std::ofstream(Dir / "quarnel.ini") << "StoredColumnsN=1\r\nStoredColumns1.Name=PERSON\r\nStoredColumns1.Count=1\r\n"
                                        "StoredColumns1.Column1=Mine=1\r\n";
  auto R = Run({"--load-set", "person", "--rows", "2", "--no-quote", "--no-progress"});
  EXPECT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out, "Mine\n1\n1\n");
  // One letter more than a known name must not match it.
  R = Run({"--load-set", "Persons", "--rows", "2"});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err, "Settings \"Persons\" not found\n");
}

// The IBANs of the "Company" set hold their countries' national check digits too: 200,000 rows
// through python-stdnum and the national checks of tests/fixtures/iban.
TEST_F(ReadySetRun, CompanyIbansPassTheirCountriesOwnChecks) {
  const char* Python = "/usr/bin/python3";
  // The shell also returns nonzero when the interpreter itself is absent, so that case skips the
  // test as well.
  if (std::system((std::string(Python) + " -c 'import stdnum' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "python3-stdnum is not installed (scripts/setup installs it)";
  const std::string File = Path("ibans.txt");
  const auto R = Run({"--load-set", "Company", "--rows", "200000", "--seed", "29", "--mode", "file", "--output", File,
                      "--no-quote", "--no-header", "--delimiter", ";", "--line-endings", "unix", "--no-progress"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  std::ifstream In(File);
  std::ofstream Out(Path("iban-column.txt"));
  size_t Lines = 0;
  for (std::string Line; std::getline(In, Line); ++Lines) {
    std::vector<std::string> Fields;
    std::istringstream Split(Line);
    for (std::string F; std::getline(Split, F, ';');) Fields.push_back(F);
    // Six fields make sure that index 4 is the IBAN; a semicolon inside a value would shift it.
    ASSERT_EQ(Fields.size(), 6u) << Line;
    Out << Fields[4] << '\n';
  }
  // Flushes the last rows to disk before another process reads the file.
  Out.close();
  // Without this count, a short file could pass the check on fewer rows.
  ASSERT_EQ(Lines, 200000u);
  const auto Check = quarnel::testing::RunProcess(
      {Python, QUARNEL_FIXTURES_DIR "/iban/check_ibans.py", Path("iban-column.txt")});
  EXPECT_EQ(Check.Exit, 0) << Check.Out.substr(0, 2000);
}
