/*
 * Takes a settings record through its key=value text in both directions and checks what comes out.
 * The load tests start from fixture files, scratch files or a list built in memory, and compare
 * the loaded record with an expected one by turning both into text. The save tests compare the
 * exact text or bytes, then look at what a failed or redirected save leaves on disk. Loading fills
 * a record that already has values, so several tests choose the starting values with care to tell
 * a loaded value from one left alone.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include "collections/VHashedStringList.h"
#include "platform/FileOps.h"
#include "platform/SysUtils.h"
#include "settings/uMainSettings.h"
#include "settings/uStoredSettings.h"
#include "SettingsTestUtil.h"

using namespace quarnel;
using namespace quarnel::testing_util;

namespace {

// Brackets keep line borders and blanks visible: a list of "A=1" and an empty line gives
// "[A=1][]", while an empty list gives "".
std::string Lines(const TStringList& L) {
  std::string R;
  for (int I = 0; I < L.Count(); ++I) R += "[" + Utf16ToUtf8(L[I]) + "]";
  return R;
}

// Every field, so that one comparison shows any difference between two records.
std::string Dump(const TMainSettings& S) {
  // The names in front of the values let a failed comparison show which setting differs.
  auto B = [](bool V) { return V ? "1" : "0"; };
  auto U = [](const UnicodeString& V) { return Utf16ToUtf8(V); };
  return "Columns=" + Lines(S.Columns) + "\nMacros=" + Lines(S.Macros) + "\nRotates=" + Lines(S.Rotates) +
         "\nUseAliasSymbol=" + B(S.UseAliasSymbol) + "\nAliasSymbol=" + U(S.AliasSymbol) +
         "\nRotateRegExp=" + B(S.RotateRegExp) + "\nPredefinedMacroses=" + B(S.PredefinedMacroses) +
         "\nRows=" + U(S.Rows) + "\nDelimiter=" + U(S.Delimiter) + "\nQuoteValues=" + B(S.QuoteValues) +
         "\nQuoteChar=" + U(S.QuoteChar) + "\nWriteHeader=" + B(S.WriteHeader) + "\nMode=" + std::to_string(S.Mode) +
         "\nOutputFile=" + U(S.OutputFile) + "\nOutFileFormat=" + std::to_string(S.OutFileFormat) +
         "\nOutFileEndings=" + std::to_string(S.OutFileEndings) + "\nSQLTableName=" + U(S.SQLTableName) +
         "\nSQLEscapeNames=" + B(S.SQLEscapeNames) + "\nSQLQuotes=" + std::to_string(S.SQLQuotes) + "\n";
}

// A set with no lines still shows, as "Empty:;", so it cannot be mistaken for a set that is
// missing.
std::string DumpSets(const TStoredSettingsList& L) {
  std::string R;
  for (int I = 0; I < L.Count(); ++I) R += Utf16ToUtf8(L.Settings(I).Name()) + ":" + Lines(L.Settings(I).Settings()) + ";";
  return R;
}

// Clears first, so the list ends up holding exactly Items; an empty pair of braces just empties
// it.
void SetLines(TStringList& L, std::initializer_list<const char16_t*> Items) {
  L.Clear();
  for (const char16_t* Item : Items) L.Add(Item);
}

UnicodeString Fixture(const std::string& Name) { return Utf8ToUtf16(std::string(QUARNEL_FIXTURES_DIR) + "/settings/" + Name); }

// Gives back the message so that a test can compare it whole. A call that raises nothing yields
// "<no error>", which fails such a comparison with a readable text. Exceptions not derived from
// Exception pass through to the test framework.
template <typename F>
UnicodeString ErrorOf(F&& Fn) {
  try {
    Fn();
  } catch (const Exception& E) {
    return E.Message();
  }
  return u"<no error>";
}

}  // namespace

TEST(MainSettings, DesignDefaults) {
  const TMainSettings S;
  // Text() ends the last line with CR LF as well, hence the pair at the very end.
  EXPECT_EQ(S.Columns.Text(), u"Column1=[0-9]{6}\r\nColumn2=[A-Z]{5,10}\r\n");
  EXPECT_EQ(S.Macros.Count(), 0);
  EXPECT_EQ(S.Rotates.Count(), 0);
  EXPECT_EQ(S.Rows, u"1000");
  EXPECT_EQ(S.QuoteChar, u"\"");
  EXPECT_EQ(S.Mode, mpResultList);
}

// The default file shipped next to the programs holds exactly what the defaults save as.
TEST(MainSettings, ShippedDefaultFileMatchesTheDefaults) {
  TVHashedStringList Lst(256);
  SaveSettingsToList(Lst, TMainSettings(), TStoredSettingsList());
  const std::string Shipped = ReadBytes(std::string(QUARNEL_FIXTURES_DIR) + "/../../data/quarnel.ini");
  EXPECT_EQ(Shipped, SettingsFileBytes(Lst));
  // The copy in the build tree is compared too, so a copy that was not refreshed after a change of
  // the defaults fails here.
  EXPECT_EQ(ReadBytes(std::string(QUARNEL_BINARY_DIR) + "/src/app/quarnel.ini"), Shipped);
}

// File in, record out: each case states how the loaded record differs from the defaults.
TEST(MainSettings, LoadingFixtures) {
  // The same settings saved in each encoding a file may come in.
  const auto SameTextAnyEncoding = [](TMainSettings& S) {
    SetLines(S.Columns, {u"Caf\u00e9=[a-z]"});
    S.Delimiter = u"\u00a7";
  };
  // Expect edits a default record into the one the file should give; Sets is the DumpSets text,
  // empty where the file should bring no stored sets.
  struct Case {
    std::string File;
    std::function<void(TMainSettings&)> Expect;
    std::string Sets = "";
  } Cases[] = {
      {"full.ini",
       [](TMainSettings& S) {
         SetLines(S.Columns, {u"Id=[0-9]{4}", u"Name=[A-Z][a-z]{3,8}"});
         SetLines(S.Macros, {u"Digit=[0-9]"});
         SetLines(S.Rotates, {u"City=/tmp/cities.txt"});
         S.UseAliasSymbol = false;
         S.AliasSymbol = u"#";
         S.RotateRegExp = true;
         S.PredefinedMacroses = false;
         S.Rows = u"250";
         S.Delimiter = u";";
         S.QuoteValues = false;
         S.QuoteChar = u"'";
         S.WriteHeader = false;
         S.Mode = mpSQLInsert;
         S.OutputFile = u"/tmp/out.csv";
         S.OutFileFormat = 1;
         S.OutFileEndings = 1;
         S.SQLTableName = u"People";
         S.SQLEscapeNames = true;
         S.SQLQuotes = 1;
       },
       "Small:[A=[a-z]];"},
      {"odd_values.ini",  // keys in any case; "true", "utf8bom", "unix", 5 and 7 are not the values that count
       [](TMainSettings& S) {
         // Loading replaces the three lists instead of adding to them, so a file without usable
         // entries leaves Columns empty and not with its two default lines.
         S.Columns.Clear();
         S.Macros.Clear();
         S.Rotates.Clear();
         // A value that does not count turns this switch off; it does not fall back to the
         // default, which is on.
         S.UseAliasSymbol = false;
       }},
      {"rows_negative.ini",
       [](TMainSettings& S) {
         S.Columns.Clear();
         S.Rows = u"-5";
         S.SQLQuotes = 2;
       }},
      {"rows_leading_zeros.ini",
       [](TMainSettings& S) {
         S.Columns.Clear();
         // Rows is text in the record, yet a loaded number comes back in its plain form, without
         // the zeros in front.
         S.Rows = u"7";
         S.Mode = mpResultFile;
       }},
      {"no_columns_count.ini",
       [](TMainSettings& S) {
         // Without the count entry no column line is taken, whatever numbered lines the file has.
         S.Columns.Clear();
         S.Rows = u"5";
       }},
      {"count_zero.ini", [](TMainSettings& S) { S.Columns.Clear(); }},
      {"count_minus_one.ini", [](TMainSettings& S) { S.Columns.Clear(); }},
      {"count_huge.ini", [](TMainSettings& S) { SetLines(S.Columns, {u"A=[0-9]", u"C=x"}); }, "S:[L=1];"},
      {"memo_holes.ini", [](TMainSettings& S) { SetLines(S.Columns, {u"A=1", u"C=3"}); }},
      // the later of two equal names wins a lookup; the line after the previous entry is taken first
      {"duplicates.ini",
       [](TMainSettings& S) {
         SetLines(S.Columns, {u"A=1", u"B=2"});
         S.Rows = u"200";
       }},
      {"utf8_bom.ini", SameTextAnyEncoding},
      {"utf16le_bom.ini", SameTextAnyEncoding},
      {"utf16be_bom.ini", SameTextAnyEncoding},
      {"windows1252.ini", SameTextAnyEncoding},
      {"invalid_utf8.ini",  // one bad byte: the whole file is Windows-1252
       [](TMainSettings& S) {
         S.Columns.Clear();
         S.Delimiter = u"\u00c3\u00a9";
         S.QuoteChar = u"\u00ff";
       }},
      {"utf16le_no_bom.ini", [](TMainSettings& S) { S.Columns.Clear(); }},  // no names match: defaults
      {"garbage.ini",
       [](TMainSettings& S) {
         S.Columns.Clear();
         S.Rows = u"12";
       }},
      {"empty.ini", [](TMainSettings& S) { S.Columns.Clear(); }},
  };
  for (const auto& C : Cases) {
    TMainSettings Loaded;
    // Loading leaves SQLQuotes alone when it finds no value in range, so the starting value shows
    // through and has to agree with the one Expected starts from.
    Loaded.SQLQuotes = 0;
    TStoredSettingsList Sets;
    ASSERT_TRUE(LoadSettings(Fixture(C.File), Loaded, Sets)) << C.File;
    TMainSettings Expected;
    C.Expect(Expected);
    EXPECT_EQ(Dump(Loaded), Dump(Expected)) << C.File;
    EXPECT_EQ(DumpSets(Sets), C.Sets) << C.File;
  }
}

// A file made on Linux ends its lines with LF; a file that says Windows keeps CR LF.
TEST(MainSettings, LineEndingsAreUnixUnlessTheFileSaysWindows) {
  EXPECT_EQ(TMainSettings().OutFileEndings, 1);
  // Only the exact spelling "Windows" gives 0. Lower case, an empty value and a list without the
  // key all give 1.
  const struct {
    const char16_t* Line;
    int Endings;
  } Cases[] = {{u"Rows=5", 1}, {u"OutFileEndings=Windows", 0}, {u"OutFileEndings=Unix", 1},
               {u"OutFileEndings=windows", 1}, {u"OutFileEndings=", 1}};
  for (const auto& C : Cases) {
    TVHashedStringList Lst(256);
    Lst.Add(C.Line);
    TMainSettings S;
    // Starts at the opposite of the default, so a 1 afterwards must have been set by the load and
    // cannot be a value left over.
    S.OutFileEndings = 0;
    TStoredSettingsList Sets;
    LoadSettingsFromList(Lst, S, Sets);
    EXPECT_EQ(S.OutFileEndings, C.Endings) << Utf16ToUtf8(C.Line);
  }
}

TEST(MainSettings, SQLQuotesOutOfRangeLeavesTheSelection) {
  // The values in use run from 0 to 2, so 3 and -1 lie just outside on either side; the other two
  // are not numbers at all.
  for (const char16_t* V : {u"3", u"-1", u"x", u""}) {
    TVHashedStringList Lst(256);
    Lst.SetValue(u"SQLQuotes", V);
    TMainSettings S;
    // Starts at 2 so that a fall back to 0 would be noticed.
    S.SQLQuotes = 2;
    TStoredSettingsList Sets;
    LoadSettingsFromList(Lst, S, Sets);
    EXPECT_EQ(S.SQLQuotes, 2) << Utf16ToUtf8(V);
  }
}

TEST(MainSettings, SaveWritesEveryKeyInOrder) {
  TMainSettings S;
  // Four lines give three keys: the empty one is passed over and the numbers close up, so "B=x=y"
  // becomes Columns3 and ColumnsN is 3. The line of two blanks counts as a line, and only the
  // first "=" of an entry ends its key.
  SetLines(S.Columns, {u"A=1", u"", u"  ", u"B=x=y"});
  S.Delimiter = u"";  // an emptied input writes no key
  S.Rows = u"";
  S.OutputFile = u"/o.csv";
  // With -1 the expected text has no OutFileFormat key.
  S.OutFileFormat = -1;
  S.SQLQuotes = 2;
  // Written by its name, as SQLTarget=PostgreSQL, whereas SQLQuotes above is written as its
  // number.
  S.SQLTarget = 2;
  S.Seed = u"9";
  S.NullText = u"\\N";
  S.WindowLeft = -10;
  S.WindowTop = 5;
  S.WindowWidth = 1200;
  S.WindowHeight = 800;
  S.ColumnsSplitter = 40;
  TStoredSettingsList Sets;
  TVHashedStringList Lst(256);
  SaveSettingsToList(Lst, S, Sets);
  // The whole text is compared, so the order of the keys and the absence of Rows and Delimiter are
  // checked as well. A key added to the saved settings has to be added here at its place.
  EXPECT_EQ(Lst.Text(),
            u"Columns1=A=1\r\nColumns2=  \r\nColumns3=B=x=y\r\nColumnsN=3\r\nMacrosesN=0\r\nRotatesN=0\r\n"
            u"UseAliasSymbol=1\r\nAliasSymbol=@\r\nRotateRegExp=0\r\nPredefinedMacroses=1\r\n"
            u"QuoteValues=1\r\nQuoteChar=\"\r\nWriteHeader=1\r\nMode=0\r\nOutputFile=/o.csv\r\n"
            u"OutFileEndings=Unix\r\nSQLEscapeNames=0\r\nSQLQuotes=2\r\nOutFileType=Delimited\r\n"
            u"SQLTarget=PostgreSQL\r\nSQLRowsPerInsert=1\r\nSeed=9\r\nWindowLeft=-10\r\nWindowTop=5\r\n"
            u"WindowWidth=1200\r\nWindowHeight=800\r\nWindowMaximized=0\r\nColumnsSplitter=40\r\n"
            u"RotatesSplitter=0\r\nNullText=\\N\r\nStoredColumnsN=0\r\n");
}

TEST(MainSettings, SaveLoadRoundTrip) {
  TScratchDir Dir;
  const UnicodeString File = Dir.U("quarnel.ini");
  TMainSettings S;
  // Takes in a letter of two UTF-8 bytes, a character that needs a surrogate pair in UTF-16, an
  // empty line and a line of blanks, since each can get lost on the way in a different manner.
  SetLines(S.Columns, {u"Id=[0-9]{4}", u"", u"N\u00e4me=\U0001F600[a-z]", u"  "});
  SetLines(S.Macros, {u"M=[0-9]"});
  S.UseAliasSymbol = false;
  S.AliasSymbol = u"";
  S.Rows = u"-5";
  S.Delimiter = u"";
  S.QuoteChar = u"";
  S.Mode = mpSQLInsert;
  S.OutFileFormat = 1;
  S.OutFileEndings = 1;
  S.SQLTableName = u"T";
  S.SQLEscapeNames = true;
  S.SQLQuotes = 2;
  TStoredSettingsList Sets;
  auto Set = std::make_unique<TStoredSettings>(u"One");
  Set->Settings().Add(u"X=[a-z]");
  Set->Settings().Add(u"");
  Sets.Add(std::move(Set));
  // A set without lines must survive too; only its name and a count of 0 stand for it in the file.
  Sets.Add(std::make_unique<TStoredSettings>(u"Empty"));
  SaveSettings(File, S, Sets);

  const std::string Bytes = ReadBytes(Dir.Str("quarnel.ini"));
  // The line has 20 characters and its CR LF makes 22. Comparing from offset 0 means that a
  // byte-order mark would push the text along and fail the test.
  EXPECT_EQ(Bytes.substr(0, 22), "Columns1=Id=[0-9]{4}\r\n");  // UTF-8, no byte-order mark, CR LF
  // The pair D83D DE00 has to come out as the four bytes F0 9F 98 80, not as two separately
  // encoded halves.
  EXPECT_NE(Bytes.find("N\xc3\xa4me=\xf0\x9f\x98\x80"), std::string::npos);

  TMainSettings Back;
  TStoredSettingsList BackSets;
  ASSERT_TRUE(LoadSettings(File, Back, BackSets));
  // Emptied inputs come back as defaults (their keys were not written); empty lines are gone.
  TMainSettings Expected = S;
  SetLines(Expected.Columns, {u"Id=[0-9]{4}", u"N\u00e4me=\U0001F600[a-z]", u"  "});
  Expected.AliasSymbol = u"@";
  Expected.Delimiter = u",";
  Expected.QuoteChar = u"\"";
  EXPECT_EQ(Dump(Back), Dump(Expected));
  EXPECT_EQ(DumpSets(BackSets), "One:[X=[a-z]];Empty:;");

  // From then on saving and loading is a fixed point.
  SaveSettings(File, Back, BackSets);
  // The second save writes keys that the first left out, such as AliasSymbol=@, because loading
  // filled in the defaults. The bytes to hold on to are therefore these and not the first ones.
  const std::string Again = ReadBytes(Dir.Str("quarnel.ini"));
  TMainSettings Third;
  TStoredSettingsList ThirdSets;
  LoadSettings(File, Third, ThirdSets);
  SaveSettings(File, Third, ThirdSets);
  EXPECT_EQ(ReadBytes(Dir.Str("quarnel.ini")), Again);
}

TEST(MainSettings, NoFileOrAFolderKeepsTheRecord) {
  TScratchDir Dir;
  TMainSettings S;
  S.Rows = u"42";
  TStoredSettingsList Sets;
  // A missing file and a folder in its place are answered with false, not with an exception as for
  // the unreadable files below.
  EXPECT_FALSE(LoadSettings(Dir.U("missing.ini"), S, Sets));
  EXPECT_FALSE(LoadSettings(Dir.U(), S, Sets));
  EXPECT_EQ(S.Rows, u"42");
  // The two default columns are still there; a load that had begun would have replaced them.
  EXPECT_EQ(S.Columns.Count(), 2);
}

TEST(MainSettings, UnreadableFilesRaiseBeforeAnythingChanges) {
  TScratchDir Dir;
  TMainSettings S;
  TStoredSettingsList Sets;
  // An ordinary open of a FIFO for reading waits for a writer, and none comes here. The loader has
  // to turn it down without such a wait, or the test would hang.
  const std::string Fifo = Dir.Str("fifo.ini");
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  EXPECT_EQ(ErrorOf([&] { LoadSettings(Utf8ToUtf16(Fifo), S, Sets); }),
            u"Cannot open file \"" + Utf8ToUtf16(Fifo) + u"\". Not a regular file");
  if (::geteuid() != 0) {  // root reads whatever the permission bits say
    // Both entries differ from the defaults, so had any of the file been loaded, the comparison of
    // the records at the end would show it.
    WriteBytes(Dir.Str("locked.ini"), "Rows=5\r\nColumnsN=0\r\n");
    ::chmod(Dir.Str("locked.ini").c_str(), 0);
    EXPECT_EQ(ErrorOf([&] { LoadSettings(Dir.U("locked.ini"), S, Sets); }),
              u"Cannot open file \"" + Dir.U("locked.ini") + u"\". Permission denied");
  }
  EXPECT_EQ(Dump(S), Dump(TMainSettings()));
}

TEST(MainSettings, FiftyMegabytesOfGarbage) {
  TScratchDir Dir;
  std::string Block(1 << 16, '\0');
  // The fixed seed gives the same garbage on every run, so a failure can be repeated.
  std::mt19937 Rng(11);
  // About one byte in 64 is made a line feed, and a few more come by chance, so the garbage falls
  // into a great many short lines instead of one huge one.
  for (auto& C : Block) C = static_cast<char>(Rng() % 64 == 0 ? '\n' : Rng());
  std::string Bytes;
  while (Bytes.size() < (50u << 20)) Bytes += Block;
  // The leading CR LF ends the last garbage line, so Columns1 starts a line of its own. Of the
  // 99999999 numbers announced only number 1 has an entry, and the rest must be passed over.
  Bytes += "\r\nColumns1=A=1\r\nColumnsN=99999999\r\n";
  WriteBytes(Dir.Str("big.ini"), Bytes);
  TMainSettings S;
  TStoredSettingsList Sets;
  ASSERT_TRUE(LoadSettings(Dir.U("big.ini"), S, Sets));
  EXPECT_EQ(Lines(S.Columns), "[A=1]");
}

// A failed save leaves the old file as it was and no temporary file behind.
TEST(MainSettings, FailedSavesKeepTheOldFile) {
  TScratchDir Dir;
  TMainSettings S;
  TStoredSettingsList Sets;
  // Counts the entries directly in Folder whose names contain ".tmp-"; it does not go down into
  // subfolders.
  auto Leftovers = [&](const std::string& Folder) {
    int N = 0;
    for (const auto& E : std::filesystem::directory_iterator(Folder))
      if (E.path().filename().string().find(".tmp-") != std::string::npos) ++N;
    return N;
  };

  // A folder where the file should be.
  std::filesystem::create_directories(Dir.Str("dir.ini"));
  EXPECT_EQ(ErrorOf([&] { SaveSettings(Dir.U("dir.ini"), S, Sets); }),
            u"Cannot create file \"" + Dir.U("dir.ini") + u"\". Is a directory");

  // A folder that does not exist.
  EXPECT_EQ(ErrorOf([&] { SaveSettings(Dir.U("none/q.ini"), S, Sets); }),
            u"Cannot create file \"" + Dir.U("none/q.ini") + u"\". No such file or directory");

  // The disk fills up while writing (a file size limit stands in for it).
  WriteBytes(Dir.Str("q.ini"), "Rows=5\r\n");
  SetLines(S.Columns, {});
  // Each column takes at least 27 bytes in the file, so 2000 of them come to 54000 or more, far
  // above the limit of 4096 set below, and the write has to fail partway.
  for (int I = 0; I < 2000; ++I) S.Columns.Add(u"Column" + IntToStr(I) + u"=[0-9]{6}");
  {
    rlimit Old;
    ::getrlimit(RLIMIT_FSIZE, &Old);
    // By default SIGXFSZ ends the process. When it is ignored, the write fails with an error
    // instead, and the save can report it.
    const auto OldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit Small = Old;
    // Only the soft limit is lowered, so it can be raised again without privileges. It holds for
    // the whole process and has to be put back before anything else writes a larger file; ErrorOf
    // catches the exception, so the lines that restore it are reached.
    Small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &Small);
    EXPECT_EQ(ErrorOf([&] { SaveSettings(Dir.U("q.ini"), S, Sets); }),
              u"Cannot create file \"" + Dir.U("q.ini") + u"\". File too large");
    ::setrlimit(RLIMIT_FSIZE, &Old);
    ::signal(SIGXFSZ, OldHandler);
  }
  EXPECT_EQ(ReadBytes(Dir.Str("q.ini")), "Rows=5\r\n");

  if (::geteuid() != 0) {
    // A folder we may not write, and a read-only file.
    ::chmod(Dir.Str().c_str(), 0500);
    // The file itself may still be written at this point; it is the folder that refuses new
    // entries. The folder gets its rights back right after, so that the next check depends on the
    // file alone.
    EXPECT_EQ(ErrorOf([&] { SaveSettings(Dir.U("q.ini"), S, Sets); }),
              u"Cannot create file \"" + Dir.U("q.ini") + u"\". Permission denied");
    ::chmod(Dir.Str().c_str(), 0700);
    ::chmod(Dir.Str("q.ini").c_str(), 0444);
    // Renaming over a file asks for write access to its folder, not to the file. The folder allows
    // it again here, so the refusal has to come from the file's own permissions.
    EXPECT_EQ(ErrorOf([&] { SaveSettings(Dir.U("q.ini"), S, Sets); }),
              u"Cannot create file \"" + Dir.U("q.ini") + u"\". Permission denied");
    EXPECT_EQ(ReadBytes(Dir.Str("q.ini")), "Rows=5\r\n");
  }
  // Looks once, after all the failures above, so a temporary file left by any of them in this
  // folder would be counted.
  EXPECT_EQ(Leftovers(Dir.Str()), 0);
}

TEST(MainSettings, SaveKeepsLinksAndPermissions) {
  TScratchDir Dir;
  std::filesystem::create_directories(Dir.Str("dotfiles"));
  WriteBytes(Dir.Str("dotfiles/quarnel.ini"), "old\r\n");
  ::chmod(Dir.Str("dotfiles/quarnel.ini").c_str(), 0600);
  // The settings path is a link to a file in another folder, as when settings are kept together in
  // one place.
  std::filesystem::create_symlink(Dir.Str("dotfiles/quarnel.ini"), Dir.Str("quarnel.ini"));
  TMainSettings S;
  S.Rows = u"77";
  SaveSettings(Dir.U("quarnel.ini"), S, TStoredSettingsList());
  // Moving a new file onto the link's own path would replace the link by a plain file and leave
  // the old text in dotfiles. The link has to stay, and the new text has to arrive at its target.
  EXPECT_TRUE(std::filesystem::is_symlink(Dir.Str("quarnel.ini")));
  EXPECT_NE(ReadBytes(Dir.Str("dotfiles/quarnel.ini")).find("Rows=77\r\n"), std::string::npos);
  struct stat St;
  ASSERT_EQ(::stat(Dir.Str("dotfiles/quarnel.ini").c_str(), &St), 0);
  // The mask drops the file type bits and leaves the permissions, which must still be the 0600 set
  // above although the content is new.
  EXPECT_EQ(St.st_mode & 0777, 0600u);
}

// A run's count may pass 32 bits (a cluster's run): the settings file keeps it.
TEST(MainSettings, RowCountsBeyond32BitsAreKept) {
  // The first is above 4294967296, where 32 bits end; the second is 2^63 - 1, the largest signed
  // 64-bit number.
  for (const char16_t* Rows : {u"10000000000", u"9223372036854775807"}) {
    TMainSettings S;
    S.Rows = Rows;
    TStoredSettingsList Sets;
    TVHashedStringList Lst(256);
    SaveSettingsToList(Lst, S, Sets);
    TMainSettings Back;
    LoadSettingsFromList(Lst, Back, Sets);
    EXPECT_EQ(Back.Rows, Rows);
  }
}
