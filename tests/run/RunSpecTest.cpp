// The TRunSpec read from the settings file: every key that shapes a run reaches its field, the
// same for the window and quarnel-cli (both call RunSpecFromSettings).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "collections/VHashedStringList.h"
#include "run/RunPlan.h"
#include "run/RunSpec.h"
#include "settings/uMainSettings.h"
#include "settings/uStoredSettings.h"

using namespace quarnel;

namespace {

// The TRunSpec of a settings file made of Lines ("Key=Value" each); none: the design defaults.
TRunSpec SpecOf(std::initializer_list<const char16_t*> Lines) {
  TVHashedStringList List(64);
  for (const char16_t* L : Lines) List.Add(L);
  TMainSettings S;
  TStoredSettingsList Stored;
  // With no Lines the loader is not called at all, so the defaults row checks what a fresh
  // TMainSettings holds, not what loading an empty list would give.
  if (Lines.size() > 0) LoadSettingsFromList(List, S, Stored);
  return RunSpecFromSettings(S);
}

// Null when the output has no text file, as for the kept list. A file output whose name is missing
// gives a pointer to an empty string instead, so the rows below test the pointer before the text.
const UnicodeString* FileOf(const TRunSpec& Spec) { return TextFileOf(Spec.Output); }

}  // namespace

TEST(RunSpec, EveryKeyOfTheSettingsFileReachesItsField) {
  struct Case {
    const char* What;
    // An initializer_list does not own its elements. The arrays behind it last as long as Cases
    // because Cases is brace-initialized in place; a Case copied out of this function would be
    // left with dangling Lines.
    std::initializer_list<const char16_t*> Lines;
    std::function<bool(const TRunSpec&)> Holds;
  } Cases[] = {
      {"the design defaults: a kept list of the two columns, 1000 rows, a new seed",
       {},
       [](const TRunSpec& S) {
         return OutputKindOf(S.Output) == okList && !FileOf(S) && S.Rows == 1000 && !S.Seed && S.Columns.size() == 2 &&
                S.Columns[0].Name == u"Column1" && S.Columns[0].Pattern == u"[0-9]{6}" && S.Conventions.WriteHeader &&
                S.Conventions.QuoteValues && S.Conventions.Quote == u"\"" && S.Conventions.FileLineBreak == u"\n";
       }},
      {"Mode=1: delimited lines to OutputFile",
       {u"Mode=1", u"OutputFile=/tmp/o.csv"},
       [](const TRunSpec& S) { return OutputKindOf(S.Output) == okDelimitedFile && *FileOf(S) == u"/tmp/o.csv"; }},
      {"Mode=1, OutFileType=JSONLines: JSON Lines to OutputFile",
       {u"Mode=1", u"OutFileType=JSONLines", u"OutputFile=o.jsonl"},
       [](const TRunSpec& S) { return OutputKindOf(S.Output) == okJsonLines && *FileOf(S) == u"o.jsonl"; }},
      {"OutFileType belongs to the file page only",
       {u"Mode=0", u"OutFileType=JSONLines"},
       [](const TRunSpec& S) { return OutputKindOf(S.Output) == okList; }},
      {"Mode=1 without a file: a file all the same, refused before the run",
       {u"Mode=1"},
       [](const TRunSpec& S) { return FileOf(S) && FileOf(S)->empty(); }},
      {"Mode=2: SQL text with its rows per INSERT",
       {u"Mode=2", u"SQLRowsPerInsert=250"},
       [](const TRunSpec& S) {
         // get_if yields null when Output holds another alternative, so the pointer is tested
         // before its members. File is unset as no OutputFile was given; in Mode=1 the same lack
         // gives an empty name.
         const auto* SQL = std::get_if<TSQLTextOutput>(&S.Output);
         return SQL && !SQL->File && SQL->RowsPerInsert == 250;
       }},
      {"SQLTarget=SQLite: the rows into SQLiteFile",
       {u"Mode=2", u"SQLTarget=SQLite", u"SQLiteFile=t.db"},
       [](const TRunSpec& S) {
         const auto* D = std::get_if<TSQLiteOutput>(&S.Output);
         return D && D->File == u"t.db";
       }},
      {"SQLTarget=PostgreSQL: the rows into PostgresConnection",
       {u"Mode=2", u"SQLTarget=PostgreSQL", u"PostgresConnection=dbname=shop"},
       [](const TRunSpec& S) {
         // The value has an = of its own: the first one in the line parts key from value, so
         // ConnInfo gets the whole of dbname=shop.
         const auto* D = std::get_if<TPostgresOutput>(&S.Output);
         return D && D->ConnInfo == "dbname=shop";
       }},
      {"Seed", {u"Seed=18446744073709551615"}, [](const TRunSpec& S) { return S.Seed == UINT64_MAX; }},
      {"Rows", {u"Rows=9223372036854775807"}, [](const TRunSpec& S) { return S.Rows == INT64_MAX; }},
      {"the columns, hidden by the alias, lines without a name left out",
       {u"Columns1=@Id=%%ROW%%", u"Columns2=no name", u"Columns3==x", u"Columns4=Copy=%%=@Id%%", u"ColumnsN=4"},
       [](const TRunSpec& S) {
         // Two of the four lines remain: "no name" has no = and "=x" has nothing before it. The @
         // before Id sets Hidden, the @ inside Copy's pattern does not.
         return S.Columns.size() == 2 && S.Columns[0].Hidden && S.Columns[0].Pattern == u"%%ROW%%" &&
                !S.Columns[1].Hidden && S.Columns[1].Name == u"Copy";
       }},
      {"UseAliasSymbol=0 hides nothing",
       {u"Columns1=@Id=1", u"ColumnsN=1", u"UseAliasSymbol=0"},
       [](const TRunSpec& S) { return S.Columns.size() == 1 && !S.Columns[0].Hidden; }},
      {"macros, rotate lines and their switches",
       {u"Macroses1=%D%=[0-9]", u"MacrosesN=1", u"Rotates1=%C%=<cities>", u"RotatesN=1", u"RotateRegExp=1",
        u"PredefinedMacroses=0"},
       [](const TRunSpec& S) {
         return S.Macros.Count() == 1 && S.Rotates.Count() == 1 && S.Rotates[0] == u"%C%=<cities>" && S.RotateRegExp &&
                !S.PredefinedMacroses;
       }},
      {"the conventions",
       {u"Delimiter=^t", u"QuoteValues=0", u"QuoteChar='", u"WriteHeader=0", u"OutFileFormat=UTF8BOM",
        u"OutFileEndings=Windows", u"NullText=\\N", u"SQLTableName=dbo.T", u"SQLEscapeNames=1", u"SQLQuotes=2"},
       [](const TRunSpec& S) {
         // Some values are translated on the way: ^t becomes a tab, UTF8BOM sets WriteBOM and
         // Windows gives CR LF. SQLQuotes=2 picks square brackets while SQLEscapeNames is 1; the
         // next row turns that switch off and gets qNone although SQLQuotes is set.
         const TOutputConventions& C = S.Conventions;
         return C.Delimiter == u"\t" && !C.QuoteValues && C.Quote == u"'" && !C.WriteHeader && C.WriteBOM &&
                C.FileLineBreak == u"\r\n" && C.NullText == u"\\N" && C.Table == u"dbo.T" &&
                C.NameQuotes == qSquareBrackets;
       }},
      {"names unquoted", {u"SQLEscapeNames=0", u"SQLQuotes=1"},
       [](const TRunSpec& S) { return S.Conventions.NameQuotes == qNone; }},
  };
  for (const Case& C : Cases) EXPECT_TRUE(C.Holds(SpecOf(C.Lines))) << C.What;
}

// Each bad text must end in an ERowCountError that quotes it as written. The seeds are one below
// the range, one past its end (2^64), and a hexadecimal form.
TEST(RunSpec, ARowCountOrSeedThatIsNoNumberIsRefused) {
  struct Case {
    std::initializer_list<const char16_t*> Lines;
    UnicodeString Error;
  } Cases[] = {
      {{u"Seed=-1"}, u"Seed: \"-1\" is not a whole number from 0 to 18446744073709551615"},
      {{u"Seed=18446744073709551616"}, u"Seed: \"18446744073709551616\" is not a whole number from 0 to 18446744073709551615"},
      {{u"Seed=0x10"}, u"Seed: \"0x10\" is not a whole number from 0 to 18446744073709551615"},
  };
  for (const Case& C : Cases) {
    try {
      SpecOf(C.Lines);
      // Reached only when nothing was thrown. An exception of another type passes the catch below
      // and fails the test through the framework.
      ADD_FAILURE() << Utf16ToUtf8(C.Error);
    } catch (const ERowCountError& E) {
      EXPECT_EQ(E.Message(), C.Error);
    }
  }
  // The caller passes its own name for the source here, so the message starts with --rows instead
  // of a key. Rows is still text at this point, and the exponent form is refused although it
  // denotes a whole number.
  TMainSettings S;
  S.Rows = u"1e3";
  try {
    RunSpecFromSettings(S, u"--rows");
    ADD_FAILURE() << "1e3 was read";
  } catch (const ERowCountError& E) {
    EXPECT_EQ(E.Message(), u"--rows: \"1e3\" is not a whole number");
  }
}

// SQL text is sliced on whole statements: each slice starts a statement and the slices cover the
// run once.
TEST(RunSpec, SlicesOfSQLTextHoldWholeStatements) {
  // {7, 3, 5} has three statements for five slices, so at least two slices are empty; {0, 3, 2}
  // has no rows at all; with INT64_MAX rows a plain round-up such as Rows + PerInsert - 1 would
  // overflow.
  struct Case {
    int64_t Rows;
    int32_t PerInsert, Shards;
  } Cases[] = {{5, 3, 2}, {5, 1, 2}, {0, 3, 2}, {7, 3, 5}, {INT64_MAX, 1000000, 7}, {INT64_MAX, 2147483647, 3}};
  for (const Case& C : Cases) {
    TRunSpec Spec;
    Spec.Rows = C.Rows;
    Spec.Output = TSQLTextOutput{std::nullopt, C.PerInsert};
    Spec.Conventions.Table = u"t";
    Spec.Columns.push_back({u"A", u"1", false});
    Spec.ShardCount = C.Shards;
    int64_t Before = 0;  // the last row of the slices so far
    for (int32_t K = 1; K <= C.Shards; ++K) {
      Spec.ShardIndex = K;
      const TRunPlan Plan = MakeRunPlan(Spec, true, 0, 1);
      // Rows count from 1, so FirstRow - 1 is the number of rows before the slice. Equality with
      // Before rules out a gap as well as an overlap, and it must hold for an empty slice too.
      EXPECT_EQ(Plan.FirstRow - 1, Before) << C.Rows << " " << K;
      // An empty slice has LastRow below FirstRow and leaves Before where it was.
      if (Plan.LastRow >= Plan.FirstRow) {
        // A slice starts a statement when the rows before it fill whole ones: for {5, 3, 2} the
        // second slice starts at row 4, and 3 % 3 is 0.
        EXPECT_EQ((Plan.FirstRow - 1) % C.PerInsert, 0) << C.Rows << " " << K;
        Before = Plan.LastRow;
      }
    }
    EXPECT_EQ(Before, C.Rows) << C.Rows;
  }
  // {5, 3, 2}: rows 1-3 and 4-5.
  TRunSpec Spec;
  Spec.Rows = 5;
  Spec.Output = TSQLTextOutput{std::nullopt, 3};
  Spec.Conventions.Table = u"t";
  Spec.ShardCount = 2;
  // ShardIndex keeps its default here, which must mean the first slice.
  const TRunPlan First = MakeRunPlan(Spec, true, 0, 1);
  EXPECT_EQ(First.LastRow, 3);
}
