// The ready lists of the build tree, read back as a rotate list reads them and compared with the
// package files they were built from; the "<name>" rotate lines that name them.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "generator/QuarnelUnit.h"
#include "generator/ReadyLists.h"
#include "platform/Classes.h"
#include "platform/Random.h"
#include "platform/RunContext.h"
#include "platform/SysUtils.h"

using namespace quarnel;

namespace {

// The context of every draw of these tests; a test that changes its limit or scripts its draws
// puts them back.
TRunContext& TestContext() {
  static TRunContext Context;
  return Context;
}

}  // namespace
namespace fs = std::filesystem;

namespace {

std::string U8(UnicodeStringView S) { return Utf16ToUtf8(S); }

// A package file as text; a gzip file through gzip, as the system reads it.
std::string ReadSource(const std::string& Path) {
  std::string Text;
  if (Path.ends_with(".gz")) {
    FILE* P = popen(("gzip -dc '" + Path + "'").c_str(), "r");
    if (!P) return Text;
    char Buf[65536];
    size_t N;
    while ((N = fread(Buf, 1, sizeof Buf, P)) > 0) Text.append(Buf, N);
    pclose(P);
  } else {
    std::ifstream F(Path, std::ios::binary);
    std::ostringstream S;
    S << F.rdbuf();
    Text = S.str();
  }
  return Text;
}

std::vector<std::string> SourceLines(const std::string& Path) {
  std::vector<std::string> Lines;
  std::istringstream In(ReadSource(Path));
  for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
  return Lines;
}

int CountOf(const std::string& Text, const std::string& Needle) {
  int N = 0;
  for (size_t P = Text.find(Needle); P != std::string::npos; P = Text.find(Needle, P + 1)) ++N;
  return N;
}

int CountLines(const std::string& Path, const std::function<bool(const std::string&)>& Counts) {
  int N = 0;
  for (const std::string& Line : SourceLines(Path)) N += Counts(Line) ? 1 : 0;
  return N;
}

std::vector<std::string> SplitOn(const std::string& Text, const std::string& Sep) {
  std::vector<std::string> Parts;
  size_t From = 0;
  for (size_t P; (P = Text.find(Sep, From)) != std::string::npos; From = P + Sep.size())
    Parts.push_back(Text.substr(From, P - From));
  Parts.push_back(Text.substr(From));
  return Parts;
}

std::vector<std::string> Split(const std::string& Line, char Sep) {
  std::vector<std::string> Fields;
  std::string Field;
  std::istringstream In(Line);
  while (std::getline(In, Field, Sep)) Fields.push_back(Field);
  if (!Line.empty() && Line.back() == Sep) Fields.push_back({});
  return Fields;
}

// A list's entries, split into their fields, read as a rotate list reads its file.
std::vector<std::vector<std::string>> ReadList(const std::string& Name) {
  TStringList Lines;
  Lines.LoadFromFile(Utf8ToUtf16(std::string(QUARNEL_READY_LISTS_DIR) + "/" + Name + ".tsv"));
  std::vector<std::vector<std::string>> Entries;
  for (int I = 0; I < Lines.Count(); ++I) Entries.push_back(Split(U8(Lines[I]), '\t'));
  return Entries;
}

std::set<std::string> CountryCodes() {
  std::set<std::string> Codes;
  for (const auto& E : ReadList("countries")) Codes.insert(E.at(1));
  return Codes;
}

// A field's form; an empty text means any text.
struct TField {
  const char* Form;
  // Whether the field must name a country of the countries list.
  bool Country = false;
};

struct TListCase {
  const char* Name;
  std::vector<TField> Fields;
  std::function<int()> SourceCount;
};

const std::vector<TListCase>& ListCases() {
  static const std::vector<TListCase> Cases = {
      {"countries", {{""}, {"[A-Z]{2}"}, {"[A-Z]{3}"}, {"[0-9]{3}"}},
       [] { return CountOf(ReadSource(QUARNEL_SOURCE_ISO3166_1), "\"alpha_2\""); }},
      {"subdivisions", {{""}, {"[A-Z]{2}-[A-Z0-9]{1,3}"}, {""}, {"[A-Z]{2}", true}},
       [] { return CountOf(ReadSource(QUARNEL_SOURCE_ISO3166_2), "\"code\""); }},
      {"currencies", {{"[A-Z]{3}"}, {""}, {"[0-9]{3}"}},
       [] { return CountOf(ReadSource(QUARNEL_SOURCE_ISO4217), "\"alpha_3\""); }},
      // Only the languages with a two-letter code.
      {"languages", {{"[^;]+"}, {"[a-z]{2}"}, {"[a-z]{3}"}},
       [] { return CountOf(ReadSource(QUARNEL_SOURCE_ISO639_2), "\"alpha_2\""); }},
      {"time-zones", {{"[A-Za-z_]+(/[A-Za-z0-9_+-]+)+"}, {"[^_/]+"}, {"[A-Z]{2}", true}},
       [] { return CountLines(QUARNEL_SOURCE_ZONE1970, [](auto& L) { return !L.empty() && L[0] != '#'; }); }},
      // Cities, not islands or mountains, and only those that name their country.
      {"cities", {{""}, {"[A-Z]{2}", true}},
       [] {
         int N = 0;
         const std::regex City("(^|\n)Type *: City\n"), Country("\n Country *: *[^ \n]");
         for (const std::string& Record : SplitOn(ReadSource(QUARNEL_SOURCE_CITIES), "//\n"))
           N += std::regex_search(Record, City) && std::regex_search(Record, Country) ? 1 : 0;
         return N;
       }},
      // A join of two lists: checked entry by entry against them below.
      {"places", {{""}, {""}, {"[A-Z]{2}-[A-Z0-9]{1,3}"}, {"[A-Z]{2}", true}}, nullptr},
      // Airports that name their country.
      {"airports", {{"[A-Z]{3}"}, {""}, {"[A-Z]{2}", true}},
       [] {
         return CountLines(QUARNEL_SOURCE_AIRPORTS, [](auto& L) { return !L.empty() && L[0] != '#' && Split(L, ':').at(2) != ""; });
       }},
      {"given-names", {{"[A-Z].*"}}, [] { return CountLines(QUARNEL_SOURCE_PROPERNAMES, [](auto& L) { return !L.empty(); }); }},
      // The census surnames come in upper case, ranked; McDonald keeps its second capital.
      {"family-names", {{"(Mc)?[A-Z][a-z]+"}},
       [] {
         const std::string Text = ReadSource(QUARNEL_SOURCE_SURNAMES);
         const size_t Start = Text.find("$COMMON_SURNAMES = <<ENDNAMES;");
         const std::string Block = Text.substr(Start, Text.find("\nENDNAMES", Start) - Start);
         const std::regex Entry("[0-9]+\\.[0-9]+ +[0-9]+\\.[0-9]+ +[0-9]+");
         return static_cast<int>(std::distance(std::sregex_iterator(Block.begin(), Block.end(), Entry), {}));
       }},
      // Words in lower case, without names or possessives.
      {"words", {{"[^'A-Z]+"}},
       [] {
         return CountLines(QUARNEL_SOURCE_WORDS, [](auto& L) {
           const UnicodeString W = Utf8ToUtf16(L);
           bool Lower = false;
           for (char16_t C : W) {
             if (u_isupper(C) || u_istitle(C)) return false;
             Lower |= u_islower(C) != 0;
           }
           return Lower && L.find('\'') == std::string::npos;
         });
       }},
  };
  return Cases;
}

}  // namespace

TEST(ReadyLists, EachListHasItsSourcesEntriesWithTheDocumentedFields) {
  const std::set<std::string> Countries = CountryCodes();
  std::set<std::string> Names;
  for (const TListCase& C : ListCases()) {
    SCOPED_TRACE(C.Name);
    Names.insert(C.Name);
    const auto Entries = ReadList(C.Name);
    if (C.SourceCount) {
      EXPECT_EQ(static_cast<int>(Entries.size()), C.SourceCount());
    }
    std::vector<std::regex> Forms;
    for (const TField& F : C.Fields) Forms.emplace_back(*F.Form ? F.Form : ".*");
    int Bad = 0;
    for (const auto& Fields : Entries) {
      bool Ok = Fields.size() == C.Fields.size();
      for (size_t F = 0; Ok && F < Fields.size(); ++F) {
        const std::string& V = Fields[F];
        Ok = !V.empty() && V.front() != ' ' && V.back() != ' ' && std::regex_match(V, Forms[F]) &&
             (!C.Fields[F].Country || Countries.count(V) == 1);
      }
      // A few examples are enough to see what went wrong.
      if (!Ok && ++Bad <= 5) ADD_FAILURE() << "entry: " << ::testing::PrintToString(Fields);
    }
  }
  // No list left untested, none missing.
  std::set<std::string> Built;
  for (const UnicodeString& N : ReadyListNames(Utf8ToUtf16(QUARNEL_READY_LISTS_DIR))) Built.insert(U8(N));
  EXPECT_EQ(Built, Names);
}

TEST(ReadyLists, FieldsBelongToOneEntryAndNonAsciiTextSurvives) {
  // The list is read as UTF-8 (not as Windows-1252, which an invalid byte would cause), and a
  // country's codes stay with its name.
  const auto Countries = ReadList("countries");
  EXPECT_NE(std::find(Countries.begin(), Countries.end(), std::vector<std::string>{"Côte d'Ivoire", "CI", "CIV", "384"}),
            Countries.end());
  // A subdivision's country is the start of its own code; a time zone's city its last part.
  for (const auto& S : ReadList("subdivisions")) EXPECT_EQ(S.at(1).substr(0, 3), S.at(3) + "-");
  // A place is a city of the cities list and a subdivision of the subdivisions list, of one
  // country; most cities of the source that name a region are places.
  std::set<std::vector<std::string>> Cities, Subdivisions;
  for (const auto& C : ReadList("cities")) Cities.insert(C);
  for (const auto& S : ReadList("subdivisions")) Subdivisions.insert({S.at(0), S.at(1), S.at(3)});
  const auto Places = ReadList("places");
  EXPECT_GT(Places.size(), 200u);
  for (const auto& P : Places) {
    EXPECT_EQ(Cities.count({P.at(0), P.at(3)}), 1u) << P.at(0);
    EXPECT_EQ(Subdivisions.count({P.at(1), P.at(2), P.at(3)}), 1u) << P.at(0);
  }
  const std::vector<std::string> Albany{"Albany", "New York", "US-NY", "US"}, Erfurt{"Erfurt", "Thüringen", "DE-TH", "DE"};
  EXPECT_NE(std::find(Places.begin(), Places.end(), Albany), Places.end());
  EXPECT_NE(std::find(Places.begin(), Places.end(), Erfurt), Places.end());
  bool BuenosAires = false;
  for (const auto& Z : ReadList("time-zones"))
    BuenosAires |= Z == std::vector<std::string>{"America/Argentina/Buenos_Aires", "Buenos Aires", "AR"};
  EXPECT_TRUE(BuenosAires);
}

TEST(ReadyLists, ARotateValueNamesAListOrStaysAPath) {
  const UnicodeString Folder = Utf8ToUtf16(QUARNEL_READY_LISTS_DIR);
  const UnicodeString Countries = Folder + u"/countries.tsv";
  struct Case {
    const char16_t* Value;
    UnicodeString File;
  } Cases[] = {
      {u"<countries>", Countries},
      {u"<Countries>", Countries},  // names ignore letter case, as tags do
      {u"<family-names>", Folder + u"/family-names.tsv"},
      // Anything else is a path, also what only looks like a name.
      {u"./<countries>", u"./<countries>"},
      {u"countries", u"countries"},
      {u"<countries", u"<countries"},
      {u"<>", u"<>"},
      {u"<../countries>", u"<../countries>"},
      {u"<countries> ", u"<countries> "},
      {u"", u""},
  };
  for (const Case& C : Cases) EXPECT_EQ(U8(RotateFileName(C.Value, Folder)), U8(C.File)) << U8(C.Value);
  // The running program finds the build tree's lists.
  EXPECT_TRUE(fs::equivalent(U8(RotateFileName(u"<countries>")), U8(Countries)));

  try {
    RotateFileName(u"<country>", Folder);
    FAIL() << "no error";
  } catch (const EFOpenError& E) {
    const std::string M = U8(E.Message());
    EXPECT_EQ(M.rfind("Cannot open file \"<country>\". There is no ready list of that name; the ready lists are: "
                      "airports, cities, countries, ",
                      0),
              0u)
        << M;
  }
}

TEST(ReadyLists, FoundNextToTheInstalledProgramOrInTheBuildTree) {
  const fs::path Root = fs::path(QUARNEL_BINARY_DIR) / "ready_lists_layouts";
  fs::remove_all(Root);
  const fs::path Installed = Root / "prefix/share/quarnel/lists", BuildTree = Root / "build/share/quarnel/lists";
  for (const fs::path& P : {Installed, BuildTree, Root / "prefix/bin", Root / "build/src/app", Root / "elsewhere/bin"})
    fs::create_directories(P);
  auto Found = [](const fs::path& Program) { return fs::path(U8(FindReadyListsFolder(Utf8ToUtf16(Program.string())))); };
  EXPECT_TRUE(fs::equivalent(Found(Root / "prefix/bin"), Installed));
  EXPECT_TRUE(fs::equivalent(Found(Root / "build/src/app"), BuildTree));
  EXPECT_EQ(Found(Root / "elsewhere/bin"), fs::path());
  fs::remove_all(Root);
}

TEST(ReadyLists, ARotateTagHandsOutEveryEntryOnceARound) {
  TestContext().Draws.Enter(1, 0);  // the shuffle's draws
  TQuarnel Q;
  TStringList Rotates;
  Rotates.Add(u"%COUNTRY%=<countries>");
  Q.LoadRotates(Rotates, TestContext().Draws);
  const auto Countries = ReadList("countries");
  TStringList Columns, Values;
  Columns.Add(u"Country=%COUNTRY%");
  std::multiset<std::string> Got;
  for (size_t Row = 1; Row <= Countries.size(); ++Row) {
    Q.GenerateValues(TestContext(), static_cast<int64_t>(Row), Columns, Values, false);
    Got.insert(U8(Values[0]));
  }
  std::multiset<std::string> Want;
  for (const auto& E : Countries) Want.insert(E[0] + "\t" + E[1] + "\t" + E[2] + "\t" + E[3]);
  EXPECT_EQ(Got, Want);

  // A name no list has fails as a missing file does: the lists before it stay loaded.
  Rotates.Add(u"%X%=<no-such-list>");
  EXPECT_THROW(Q.LoadRotates(Rotates, TestContext().Draws), EFOpenError);
  ASSERT_EQ(Q.RotateCount(), 2);
  EXPECT_EQ(static_cast<size_t>(Q.Rotates(0).Lines().Count()), Countries.size());
  EXPECT_EQ(Q.Rotates(1).Lines().Count(), 0);
}
