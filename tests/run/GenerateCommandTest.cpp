#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <chrono>
#include <string>
#include <set>
#include <vector>

#include "collections/uIntList.h"
#include "platform/Controls.h"
#include "platform/Random.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "progress/uProgress.h"
#include "run/GenerateCommand.h"
#include "run/RowFile.h"
#include "run/TextTarget.h"
#include "generator/PatternEngine.h"
#include "settings/uMainSettings.h"
#include "support/FileSizeLimit.h"
#include "textio/uCSVParser.h"

using namespace quarnel;
namespace fs = std::filesystem;

namespace {

// Records what the command asks of its host.
// Every row of a rows file, read back.
std::vector<UnicodeString> RowsOf(const TRowFile* Rows) {
  std::vector<UnicodeString> Lines;
  if (!Rows) return Lines;
  TRowFile::TReader Reader(*Rows);
  UnicodeString Line;
  for (int64_t R = 0; R < Rows->RowCount(); ++R) {
    EXPECT_TRUE(Reader.Read(R, Line));
    Lines.push_back(Line);
  }
  return Lines;
}

class TFakeHost : public IGenerateHost {
 public:
  TMainSettings In;
  TStream* Stream = nullptr;
  UnicodeString StreamBreak = u"\n";
  bool SaveFails = false;

  std::vector<std::string> Calls;
  UnicodeString WarningTitle, WarningText, Error, FileResult, SQLText, ListText;
  std::vector<UnicodeString> SQLLines;
  bool SQLLinesGiven = false;
  int64_t ListRows = -1;
  bool Enabled = true;
  std::function<void()> OnProcessMessages;
  TProgress* Progress = nullptr;           // the command's tracker, read when LayOutResult comes
  std::vector<UnicodeString> LaidOut;     // the lines LayOutResult was given
  int64_t CountWhenLaidOut = -1;
  int Threads = 0, ShardIndex = 1, ShardCount = 1;  // put on the TRunSpec of the settings
  std::function<void(TRunSpec&)> OverSpec;          // changes what the settings make
  std::vector<UnicodeString> ColumnWarnings;

  void SaveSettings() override {
    Calls.push_back("SaveSettings");
    if (SaveFails) throw EFCreateError(u"Cannot create file \"quarnel.ini\". Permission denied");
  }
  TRunSpec RunSpec() override {
    Calls.push_back("RunSpec");
    TRunSpec Spec = RunSpecFromSettings(In);
    Spec.Threads = Threads;
    Spec.ShardIndex = ShardIndex;
    Spec.ShardCount = ShardCount;
    Spec.Conventions.StreamLineBreak = StreamBreak;
    if (OverSpec) OverSpec(Spec);
    return Spec;
  }
  void ShowColumnWarnings(const std::vector<UnicodeString>& Lines) override {
    ColumnWarnings = Lines;
    Calls.push_back("ShowColumnWarnings");
  }
  TStream* StreamOutput(TGenerateMode) override { return Stream; }
  void PrepareDisplay(TGenerateMode M) override { Calls.push_back("PrepareDisplay" + std::to_string(M)); }
  void ProcessMessages() override {
    if (OnProcessMessages) {
      const auto Handler = OnProcessMessages;  // the handler may clear OnProcessMessages
      Handler();
    }
  }
  void SetGenerateEnabled(bool E) override {
    Enabled = E;
    Calls.push_back(E ? "Enable" : "Disable");
  }
  void Warning(const UnicodeString& Title, const UnicodeString& Text) override {
    WarningTitle = Title;
    WarningText = Text;
    Calls.push_back("Warning");
  }
  void ShowError(const UnicodeString& Text) override {
    Error = Text;
    Calls.push_back("ShowError");
  }
  void HideWaitLabel(TGenerateMode) override { Calls.push_back("HideWaitLabel"); }
  void RowsKept(TGenerateMode M, const TRowFile&) override { Calls.push_back("RowsKept" + std::to_string(M)); }
  void LayOutResult(TGenerateMode M, const TRowFile& Rows) override {
    Calls.push_back("LayOutResult" + std::to_string(M));
    LaidOut = RowsOf(&Rows);
    if (Progress) CountWhenLaidOut = Progress->Processed();
  }
  void ShowFileResult(const UnicodeString& Text) override {
    FileResult = Text;
    Calls.push_back("ShowFileResult");
  }
  void ShowListResult(int64_t Rows, const UnicodeString& Text) override {
    ListRows = Rows;
    ListText = Text;
    Calls.push_back("ShowListResult");
  }
  void ShowSQLResult(const TRowFile* Rows, const UnicodeString& Text) override {
    SQLLinesGiven = Rows != nullptr;
    SQLLines = RowsOf(Rows);
    SQLText = Text;
    Calls.push_back("ShowSQLResult");
  }

  bool Called(const std::string& Name) const {
    for (const auto& C : Calls)
      if (C == Name) return true;
    return false;
  }
};

std::string ReadBytes(const fs::path& P) {
  std::ifstream F(P, std::ios::binary);
  std::stringstream S;
  S << F.rdbuf();
  return S.str();
}

std::string Bytes(const TMemoryStream& S) { return std::string(S.Data().begin(), S.Data().end()); }

class GenerateCommand : public ::testing::Test {
 protected:
  fs::path Dir;
  TFakeHost Host;
  TGenerateCommand Command{Host};

  GenerateCommand() {
    char Template[] = "/tmp/quarnel-run-XXXXXX";
    Dir = mkdtemp(Template);
    Command.SetRandomSeed(42);
    Host.In.Columns.Clear();
    Host.In.Columns.Add(u"A=a");
    Host.In.Columns.Add(u"B=%%ROW%%");
    Host.In.Rows = u"3";
    Host.In.OutFileEndings = 0;  // the files below end their lines with CR LF
  }
  ~GenerateCommand() override { fs::remove_all(Dir); }

  UnicodeString Path(const char* Name) const { return Utf8ToUtf16((Dir / Name).string()); }
};

}  // namespace

TEST_F(GenerateCommand, FileModeWritesTheFileAndReportsCompletion) {
  Host.In.Mode = mpResultFile;
  Host.In.OutputFile = Path("out.csv");
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_EQ(ReadBytes(Dir / "out.csv"), "\"A\",\"B\"\r\n\"a\",\"1\"\r\n\"a\",\"2\"\r\n\"a\",\"3\"\r\n");
  EXPECT_EQ(Host.FileResult, u"Completed. 3 rows generated.");
  EXPECT_TRUE(Host.Enabled);
  EXPECT_FALSE(Host.Called("HideWaitLabel"));
  EXPECT_EQ(Host.Calls.front(), "SaveSettings");

  // With the byte-order mark, Unix line ends, no header, no quotes, a tab delimiter.
  Host.In.OutFileFormat = 1;
  Host.In.OutFileEndings = 1;
  Host.In.WriteHeader = false;
  Host.In.QuoteValues = false;
  Host.In.Delimiter = u"^T";
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_EQ(ReadBytes(Dir / "out.csv"), "\xEF\xBB\xBF" "a\t1\na\t2\na\t3\n");
}

TEST_F(GenerateCommand, RowCountsThatWriteNoRows) {
  Host.In.Mode = mpResultFile;
  Host.In.OutputFile = Path("out.csv");
  for (const char16_t* Rows : {u"0", u"-5"}) {
    Host.In.Rows = Rows;
    EXPECT_EQ(Command.Execute(), goCompleted);
    EXPECT_EQ(ReadBytes(Dir / "out.csv"), "\"A\",\"B\"\r\n");
    EXPECT_EQ(Host.FileResult, u"Completed. 0 rows generated.");
  }
}

TEST_F(GenerateCommand, RowsThatAreNotAWholeNumberEndTheCommand) {
  Host.In.Mode = mpResultFile;
  Host.In.OutputFile = Path("out.csv");
  struct Case {
    const char16_t* Rows;
    UnicodeString Error;
  } Cases[] = {
      {u"abc", u"Rows: \"abc\" is not a whole number"},
      {u"1e3", u"Rows: \"1e3\" is not a whole number"},
      {u"0x10", u"Rows: \"0x10\" is not a whole number"},
      {u"", u"Rows: \"\" is not a whole number"},
      {u" 5 ", u"Rows: \" 5 \" is not a whole number"},
      {u"+5", u"Rows: \"+5\" is not a whole number"},
      {u"9223372036854775808", u"Rows: \"9223372036854775808\" is too large; the most is 9223372036854775807"},
  };
  for (const Case& C : Cases) {
    Host.Calls.clear();
    Host.In.Rows = C.Rows;
    EXPECT_EQ(Command.Execute(), goFailed);
    EXPECT_EQ(Host.Error, C.Error);
    // Read with the TRunSpec, before the display is touched.
    EXPECT_FALSE(Host.Called("PrepareDisplay1"));
    EXPECT_TRUE(Host.Enabled);
    EXPECT_FALSE(fs::exists(Dir / "out.csv"));
  }
}

// The row count reaches 2^63 - 1 and shards slice it without overflow: checked on the plan, where
// the slices are decided, without making the rows.
TEST(RunPlan, RowCountsAndShardsUpToTheTopOfTheRange) {
  EXPECT_EQ(ParseRowCount(u"9223372036854775807", u"--rows"), INT64_MAX);
  EXPECT_EQ(ParseRowCount(u"0009", u"--rows"), 9);
  EXPECT_EQ(ParseRowCount(u"-99999999999999999999", u"--rows"), 0);  // any negative count makes no rows
  try {
    ParseRowCount(u"abc", u"--rows");
    ADD_FAILURE() << "abc was read";
  } catch (const ERowCountError& E) {
    EXPECT_EQ(E.Message(), u"--rows: \"abc\" is not a whole number");
  }

  TRunSpec Spec;
  Spec.Rows = INT64_MAX;
  const auto Slice = [&](int32_t K, int32_t N) {
    Spec.ShardIndex = K;
    Spec.ShardCount = N;
    return MakeRunPlan(Spec, false, 0, 1);
  };
  const __int128 R = INT64_MAX;
  for (const int32_t N : {1, 2, 3, 1000, 999999999}) {
    for (const int32_t K : {1, 2, N - 1, N}) {
      if (K < 1 || K > N) continue;
      const TRunPlan Plan = Slice(K, N);
      EXPECT_EQ(Plan.Rows, INT64_MAX);
      // Exactly floor((K-1)R/N)+1 .. floor(KR/N), worked out here in 128 bits.
      EXPECT_EQ(Plan.FirstRow, static_cast<int64_t>(R * (K - 1) / N) + 1) << K << "/" << N;
      EXPECT_EQ(Plan.LastRow, static_cast<int64_t>(R * K / N)) << K << "/" << N;
      // Each slice starts right after the one before it; the first at 1, the last at the end.
      if (K > 1) {
        EXPECT_EQ(Plan.FirstRow, Slice(K - 1, N).LastRow + 1) << K << "/" << N;
      }
      if (K == 1) {
        EXPECT_EQ(Plan.FirstRow, 1);
      }
      if (K == N) {
        EXPECT_EQ(Plan.LastRow, INT64_MAX);
      }
    }
  }
}

TEST_F(GenerateCommand, RefusedChecksWarnAndEndTheCommand) {
  Host.In.Mode = mpSQLInsert;
  Host.In.SQLTableName = u"";
  EXPECT_EQ(Command.Execute(), goRefused);
  EXPECT_EQ(Host.WarningTitle, u"Generate List");
  EXPECT_EQ(Host.WarningText, u"Please, enter SQL Table Name.");
  EXPECT_TRUE(Host.Called("HideWaitLabel"));
  EXPECT_TRUE(Host.Enabled);

  Host.In.Mode = mpResultFile;
  Host.In.OutputFile = u"";
  EXPECT_EQ(Command.Execute(), goRefused);
  EXPECT_EQ(Host.WarningText, u"Please, enter Output File Name.");

  // A table name of blanks is a name: quoted, it is taken; unquoted, it is refused before the run.
  Host.In.Mode = mpSQLInsert;
  Host.In.SQLTableName = u" ";
  Host.In.SQLEscapeNames = true;
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_EQ(Host.SQLLines.front(), u"INSERT INTO \" \" (\"A\",\"B\") VALUES ('a','1');");
  Host.In.SQLEscapeNames = false;
  Host.SQLLines.clear();
  EXPECT_EQ(Command.Execute(), goFailed);
  EXPECT_EQ(Host.Error, Format(SNameNeedsQuotes, {UnicodeString(u" ")}));
  EXPECT_TRUE(Host.SQLLines.empty());
}

TEST_F(GenerateCommand, OutputsThatCannotBeCreated) {
  Host.In.Mode = mpResultFile;
  Host.In.OutputFile = Path("missing/out.csv");
  EXPECT_EQ(Command.Execute(), goFailed);
  EXPECT_EQ(Host.Error, u"Cannot create file \"" + Path("missing/out.csv") + u"\". " + SysErrorMessage(ENOENT));
  EXPECT_TRUE(Host.Enabled);

  Host.In.OutputFile = Utf8ToUtf16(Dir.string());  // a folder
  EXPECT_EQ(Command.Execute(), goFailed);
  EXPECT_EQ(Host.Error, u"Cannot create file \"" + Host.In.OutputFile + u"\". " + SysErrorMessage(EISDIR));
}

// ---- a run checks everything first, then writes; a file is replaced only by a finished run

namespace {

// The names in Dir, for temporary files left behind.
std::set<std::string> Names(const fs::path& Dir) {
  std::set<std::string> N;
  for (const auto& E : fs::directory_iterator(Dir)) N.insert(E.path().filename().string());
  return N;
}

using quarnel::testing::TFileSizeLimit;

}  // namespace

TEST_F(GenerateCommand, AFailedRunLeavesTheOldFileAsItWas) {
  const std::string Old = "the old file\r\n";
  const auto WriteOld = [&] {
    std::ofstream(Dir / "people.csv", std::ios::binary) << Old;
    fs::permissions(Dir / "people.csv", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  };
  Host.In.Mode = mpResultFile;
  Host.In.OutputFile = Path("people.csv");

  // A rotate file that is missing is found before the output is touched.
  WriteOld();
  Host.In.Rotates.Clear();
  Host.In.Rotates.Add(u"%X%=" + Path("missing.txt"));
  EXPECT_EQ(Command.Execute(), goFailed);
  EXPECT_EQ(Host.Error.rfind(u"Cannot open file \"" + Path("missing.txt") + u"\". ", 0), 0u) << Utf16ToUtf8(Host.Error);
  EXPECT_EQ(ReadBytes(Dir / "people.csv"), Old);

  // A rotate file that is also the output is refused, and read as it was.
  Host.In.Rotates.Clear();
  Host.In.Rotates.Add(u"%X%=" + Path("people.csv"));
  EXPECT_EQ(Command.Execute(), goFailed);
  EXPECT_EQ(Host.Error, Format(SOutputIsInput, {Path("people.csv"), u"%X%=" + Path("people.csv")}));
  EXPECT_EQ(ReadBytes(Dir / "people.csv"), Old);
  Host.In.Rotates.Clear();

  // A disk that fills up in the middle of the run.
  {
    const TFileSizeLimit Limit(64 * 1024);
    Host.In.Rows = u"100000";
    EXPECT_EQ(Command.Execute(), goFailed);
  }
  EXPECT_EQ(Host.Error.rfind(u"Stream write error. " + SysErrorMessage(EFBIG), 0), 0u) << Utf16ToUtf8(Host.Error);
  EXPECT_EQ(ReadBytes(Dir / "people.csv"), Old);
  EXPECT_EQ(Names(Dir), (std::set<std::string>{"people.csv"}));  // no temporary file left

  // A finished run replaces it and keeps its permissions.
  Host.In.Rows = u"2";
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_EQ(ReadBytes(Dir / "people.csv"), "\"A\",\"B\"\r\n\"a\",\"1\"\r\n\"a\",\"2\"\r\n");
  EXPECT_EQ(fs::status(Dir / "people.csv").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Names(Dir), (std::set<std::string>{"people.csv"}));
}

// A column that cannot run stops the command before the output is opened: the file the user had
// stays as it was, and the message names the column and the tag.
TEST_F(GenerateCommand, ColumnErrorsStopBeforeTheOutputIsTouched) {
  Host.In.Mode = mpResultFile;
  Host.In.OutputFile = Path("out.csv");
  std::ofstream(Dir / "out.csv", std::ios::binary) << "precious";
  Host.In.Rows = u"1000";
  for (const auto& [Column, Error] : {
           std::pair{u"Price=%%DECIMAL:0.5,x,2%%", u"Column \"Price\": %%DECIMAL:0.5,x,2%%: Max is not a number"},
           std::pair{u"Code=%%UNIQUE%%%D%", u"Column \"Code\": ([A-Z]{2}) has 676 distinct values, fewer than the 1000 rows"},
       }) {
    Host.In.Columns.Clear();
    Host.In.Columns.Add(Column);
    Host.In.Macros.Clear();
    Host.In.Macros.Add(u"%D%=[A-Z]{2}");
    EXPECT_EQ(Command.Execute(), goFailed);
    EXPECT_EQ(Host.Error, Error);
    EXPECT_EQ(ReadBytes(Dir / "out.csv"), "precious");
    EXPECT_TRUE(Host.Enabled);
  }
  // With the predefined tags off, the same text is a plain pattern.
  Host.In.PredefinedMacroses = false;
  EXPECT_EQ(Command.Execute(), goCompleted) << Utf16ToUtf8(Host.Error);
}

TEST_F(GenerateCommand, SettingsThatCannotBeSavedStopBeforeAnything) {
  Host.SaveFails = true;
  EXPECT_EQ(Command.Execute(), goFailed);
  EXPECT_EQ(Host.Calls, (std::vector<std::string>{"SaveSettings", "ShowError"}));
  EXPECT_EQ(Host.Error, u"Cannot create file \"quarnel.ini\". Permission denied");
}

TEST_F(GenerateCommand, SQLModeQuotesWithApostrophesAndWritesNoHeader) {
  Host.In.Mode = mpSQLInsert;
  Host.In.SQLTableName = u"dbo.T";
  Host.In.SQLEscapeNames = true;
  Host.In.SQLQuotes = 1;
  Host.In.QuoteValues = false;
  Host.In.QuoteChar = u"x";
  Host.In.Columns.Clear();
  Host.In.Columns.Add(u"Name=O'Neil");
  Host.In.Rows = u"2";
  EXPECT_EQ(Command.Execute(), goCompleted);
  ASSERT_TRUE(Host.SQLLinesGiven);
  EXPECT_EQ(Host.SQLLines, (std::vector<UnicodeString>{u"INSERT INTO `dbo`.`T` (`Name`) VALUES ('O''Neil');",
                                                        u"INSERT INTO `dbo`.`T` (`Name`) VALUES ('O''Neil');"}));
  EXPECT_EQ(Host.SQLText, u"2 SQL statements generated.");

  // Escaping off, or no item selected.
  Host.In.SQLEscapeNames = false;
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_EQ(Host.SQLLines[0], u"INSERT INTO dbo.T (Name) VALUES ('O''Neil');");
  Host.In.SQLEscapeNames = true;
  Host.In.SQLQuotes = -1;
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_EQ(Host.SQLLines[0], u"INSERT INTO \"dbo\".\"T\" (\"Name\") VALUES ('O''Neil');");
}

TEST_F(GenerateCommand, ColumnLinesMacrosAndDelimiters) {
  Host.In.Mode = mpSQLInsert;
  Host.In.SQLTableName = u"t";
  Host.In.Columns.Clear();
  Host.In.Columns.Add(u" Name = x");  // name " Name ", pattern " x"
  Host.In.Columns.Add(u"=nameless");
  Host.In.Columns.Add(u"no equals sign");
  Host.In.Columns.Add(u"Code=%D%%D%");
  Host.In.Macros.Add(u"%D%=[7]");
  Host.In.Delimiter = u"a^tb";
  Host.In.Rows = u"1";
  Host.In.SQLEscapeNames = true;
  EXPECT_EQ(Command.Execute(), goCompleted);
  // The delimiter ("^t" a tab) is for lines: SQL joins values with ",".
  EXPECT_EQ(Host.SQLLines, (std::vector<UnicodeString>{u"INSERT INTO \"t\" (\" Name \",\"Code\") VALUES (' x','77');"}));
  Host.In.Mode = mpResultList;
  Host.In.QuoteValues = false;
  Host.In.WriteHeader = false;
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_EQ(RowsOf(Command.PreviewRows()), std::vector<UnicodeString>{u" xa\tb77"});
}

TEST_F(GenerateCommand, ListPreviewBuffersAndTheirLayout) {
  Host.In.Mode = mpResultList;
  Host.In.Columns.Clear();
  Host.In.Columns.Add(u"Short=1");
  Host.In.Columns.Add(u"Long=" + UnicodeString(60, u'x'));
  Host.In.Columns.Add(u"@Hidden=h");
  Host.In.Rows = u"2";
  Host.Progress = &Command.Progress();
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_EQ(Host.ListRows, 2);
  EXPECT_EQ(Host.ListText, u"Completed. 2 rows generated.");
  EXPECT_TRUE(Command.PreviewHeader());
  // The rows alone are kept: the header text stays with the command.
  const std::vector<UnicodeString> Rows = RowsOf(Command.PreviewRows());
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows[0], u"\"1\",\"" + UnicodeString(60, u'x') + u"\"");
  EXPECT_EQ(Command.PreviewHeaderText(), u"\"Short\",\"Long\"");
  // The host has the rows before the worker starts, lays them out while the run still counts
  // (before the clean-up enables Generate), with the final count on show; the results come after.
  EXPECT_EQ(Host.LaidOut, Rows);
  EXPECT_EQ(Host.CountWhenLaidOut, 2);
  const auto At = [&](const std::string& Name) { return std::find(Host.Calls.begin(), Host.Calls.end(), Name); };
  EXPECT_LT(At("PrepareDisplay0"), At("RowsKept0"));
  EXPECT_LT(At("RowsKept0"), At("LayOutResult0"));
  EXPECT_LT(At("LayOutResult0"), At("Enable"));
  EXPECT_LT(At("Enable"), At("ShowListResult"));

  // Without the header line the header text still names the columns.
  Host.In.WriteHeader = false;
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_FALSE(Command.PreviewHeader());
  EXPECT_EQ(Command.PreviewRows()->RowCount(), 2);
  EXPECT_EQ(Command.PreviewHeaderText(), u"\"Short\",\"Long\"");

  // SQL statements are laid out too; a streamed run has nothing to lay out.
  Host.In.Mode = mpSQLInsert;
  Host.In.SQLTableName = u"t";
  Host.Calls.clear();
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_TRUE(Host.Called("LayOutResult2"));
  EXPECT_EQ(Host.LaidOut.size(), 2u);
  TMemoryStream Out;
  Host.Stream = &Out;
  Host.Calls.clear();
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_FALSE(Host.Called("LayOutResult2"));
}

TEST_F(GenerateCommand, ASecondClickDuringARunStartsNothing) {
  Host.In.Mode = mpSQLInsert;
  Host.In.SQLTableName = u"t";
  TGenerateOutcome Inner = goCompleted;
  bool RunningInside = false;
  Host.OnProcessMessages = [&] {
    Host.OnProcessMessages = nullptr;
    RunningInside = Command.Running();
    Inner = Command.Execute();
  };
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_TRUE(RunningInside);
  EXPECT_FALSE(Command.Running());
  EXPECT_EQ(Inner, goNotRun);
  EXPECT_EQ(Host.SQLLines.size(), 3u);
}

TEST_F(GenerateCommand, SameSeedSameBytes) {
  Host.In.Mode = mpResultFile;
  Host.In.Columns.Clear();
  Host.In.Columns.Add(u"A=[0-9]{6}");
  Host.In.Columns.Add(u"B=[A-Z]{5,10}");
  Host.In.Rows = u"200";
  Host.In.OutputFile = Path("1.csv");
  Command.SetRandomSeed(7);
  ASSERT_EQ(Command.Execute(), goCompleted);
  Host.In.OutputFile = Path("2.csv");
  ASSERT_EQ(Command.Execute(), goCompleted);
  EXPECT_EQ(ReadBytes(Dir / "1.csv"), ReadBytes(Dir / "2.csv"));
  Command.SetRandomSeed(8);
  Host.In.OutputFile = Path("3.csv");
  ASSERT_EQ(Command.Execute(), goCompleted);
  EXPECT_NE(ReadBytes(Dir / "1.csv"), ReadBytes(Dir / "3.csv"));
}

// ---- streamed output, Break and failures while the rows are written

namespace {

// Counts the lines that reached it; can fail after a number of bytes, and can click Break
// (posted to the loop's thread) at its first write.
class TTestStream : public TMemoryStream {
 public:
  int64_t FailAfter = -1;  // bytes accepted before every write fails
  TButtonControl* BreakOnFirstWrite = nullptr;

  int64_t Write(const void* Buffer, int64_t Count) override {
    if (BreakOnFirstWrite) {
      TButtonControl* Button = BreakOnFirstWrite;
      BreakOnFirstWrite = nullptr;
      Application().Post([Button] { Button->Click(); });
    }
    if (FailAfter >= 0) Count = std::min(Count, std::max<int64_t>(0, FailAfter - Size()));
    return TMemoryStream::Write(Buffer, Count);
  }
  int64_t LineCount() const { return std::count(Data().begin(), Data().end(), '\n'); }
};

}  // namespace

TEST_F(GenerateCommand, BreakKeepsTheRowsWrittenAndCountsThem) {
  TPlainButton Break;
  Command.Progress().SetBreakButton(&Break);
  TTestStream Stream;
  Stream.BreakOnFirstWrite = &Break;
  Host.Stream = &Stream;
  Host.In.Mode = mpSQLInsert;
  Host.In.SQLTableName = u"t";
  Host.In.Rows = u"100000000";
  EXPECT_EQ(Command.Execute(), goBroken);
  const int64_t Written = Command.RowsWritten();
  EXPECT_GT(Written, 0);
  EXPECT_LT(Written, 100000000);
  EXPECT_EQ(Stream.LineCount(), Written);
  EXPECT_EQ(Host.SQLText, u"Stopped: " + IntToStr(Written) + u" SQL statements generated.");
  EXPECT_FALSE(Host.SQLLinesGiven);
  EXPECT_TRUE(Host.Enabled);
}

TEST_F(GenerateCommand, BreakInFileAndListModes) {
  // Break is clicked on the loop's thread as soon as the run has started.
  TPlainButton Break;
  Command.Progress().SetBreakButton(&Break);
  Command.Progress().OnStart = [&Break](TObject*) { Application().Post([&Break] { Break.Click(); }); };
  Host.In.Rows = u"100000000";
  Host.In.Columns.Clear();
  Host.In.Columns.Add(u"N=%%ROW%%");

  Host.In.Mode = mpResultFile;
  Host.In.OutputFile = Path("out.csv");
  std::ofstream(Dir / "out.csv") << "the old file";
  EXPECT_EQ(Command.Execute(), goBroken);
  int64_t Written = Command.RowsWritten();
  EXPECT_LT(Written, 100000000);
  // The new file takes the old one's place with the rows written.
  std::string Expected = "\"N\"\r\n";
  for (int64_t I = 1; I <= Written; ++I) Expected += "\"" + std::to_string(I) + "\"\r\n";
  EXPECT_EQ(ReadBytes(Dir / "out.csv"), Expected);
  EXPECT_EQ(Host.FileResult, u"Stopped: " + IntToStr(Written) + u" rows generated.");

  Host.In.Mode = mpResultList;
  EXPECT_EQ(Command.Execute(), goBroken);
  Written = Command.RowsWritten();
  EXPECT_EQ(Host.ListRows, Written);
  EXPECT_EQ(Host.ListText, u"Stopped: " + IntToStr(Written) + u" rows generated.");
  EXPECT_EQ(Command.PreviewRows()->RowCount(), Written);
  Command.Progress().OnStart = nullptr;
}

TEST_F(GenerateCommand, StreamedListWritesTheHeaderAndEveryRow) {
  TTestStream Stream;
  Host.Stream = &Stream;
  Host.In.Mode = mpResultList;
  Host.In.Delimiter = u";";
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_EQ(Bytes(Stream), "\"A\";\"B\"\n\"a\";\"1\"\n\"a\";\"2\"\n\"a\";\"3\"\n");
  EXPECT_EQ(Host.ListRows, 3);
  EXPECT_EQ(Command.PreviewRows(), nullptr);  // nothing kept
}

TEST_F(GenerateCommand, AnErrorWhileWritingRowsIsReportedWithTheRowsWritten) {
  TTestStream Stream;
  Stream.FailAfter = 5000;
  Host.Stream = &Stream;
  Host.In.Mode = mpResultList;
  Host.In.Rows = u"100000";
  EXPECT_EQ(Command.Execute(), goFailed);
  // The report counts the whole rows that reached the stream, not those still buffered.
  const std::string Out = Bytes(Stream);
  const int64_t Written = std::count(Out.begin(), Out.end(), '\n') - 1;  // less the header
  EXPECT_GT(Written, 0);
  EXPECT_LE(Command.RowsWritten(), Written);  // the progress never claims rows the stream lacks
  EXPECT_EQ(Host.Error, u"Stream write error\n" + Format(SRunStoppedAfter, {Written}));
  EXPECT_FALSE(Host.Called("ShowListResult"));  // no completion reported
  EXPECT_TRUE(Host.Called("HideWaitLabel"));
  EXPECT_TRUE(Host.Enabled);
  EXPECT_EQ(Stream.Size(), 5000);  // what was written stays
}

TEST_F(GenerateCommand, AFailedFinalFlushIsAnError) {
  class TCloseFailingStream : public TMemoryStream {
   public:
    int64_t Write(const void*, int64_t) override { return 0; }  // the rows fit the writer's buffer
  } Stream;
  Host.Stream = &Stream;
  Host.In.Mode = mpSQLInsert;
  Host.In.SQLTableName = u"t";
  EXPECT_EQ(Command.Execute(), goFailed);
  EXPECT_EQ(Host.Error, u"Stream write error\n" + Format(SRunStoppedAfter, {int64_t(0)}));
  EXPECT_FALSE(Host.Called("ShowSQLResult"));
  EXPECT_TRUE(Host.Called("HideWaitLabel"));
}

TEST_F(GenerateCommand, DevFullAsOutputFile) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Host.In.Mode = mpResultFile;
  Host.In.OutputFile = u"/dev/full";
  const UnicodeString Reason = u"Stream write error. " + SysErrorMessage(ENOSPC) + u"\n";
  // Few rows: they fail when the file is closed.
  EXPECT_EQ(Command.Execute(), goFailed);
  EXPECT_EQ(Host.Error, Reason + Format(SRunStoppedAfter, {int64_t(0)}));
  EXPECT_FALSE(Host.Called("ShowFileResult"));
  // Many rows: the worker fails at its first full buffer.
  Host.In.Rows = u"100000";
  EXPECT_EQ(Command.Execute(), goFailed);
  EXPECT_EQ(Host.Error, Reason + Format(SRunStoppedAfter, {int64_t(0)}));  // none reached it
  EXPECT_FALSE(Host.Called("ShowFileResult"));
}

TEST_F(GenerateCommand, AHostThatFailsWhileTheWorkerRunsGetsItsObjectsBackOnlyAfterTheWorker) {
  // Counts lines without keeping them: the run is long.
  class TLineCounter : public TStream {
   public:
    std::atomic<int64_t> Lines{0};
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* Buffer, int64_t Count) override {
      const char* P = static_cast<const char*>(Buffer);
      Lines += std::count(P, P + Count, '\n');
      return Count;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    void SetSize(int64_t) override {}
  } Stream;
  Host.Stream = &Stream;
  Host.In.Mode = mpResultList;
  Host.In.Rows = u"2000000000";
  // The wait hands messages to the host about once a second; its first call there raises.
  Host.OnProcessMessages = [&] {
    if (Command.Progress().Terminated()) return;  // the call before the run
    throw Exception(u"The window went away");
  };
  EXPECT_EQ(Command.Execute(), goFailed);
  // The worker was stopped and had let go before anything was freed or counted: the report
  // names every row that reached the stream, and nothing reaches it afterwards.
  const int64_t Lines = Stream.Lines;
  EXPECT_GT(Lines, 1);
  EXPECT_EQ(Host.Error, u"The window went away\n" + Format(SRunStoppedAfter, {Lines - 1}));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Stream.Lines, Lines);
  EXPECT_TRUE(Host.Called("HideWaitLabel"));
  EXPECT_FALSE(Host.Called("ShowListResult"));
  EXPECT_TRUE(Host.Enabled);
  EXPECT_FALSE(Command.Running());
}

namespace {

struct TBlockJob {
  const char* Name;
  std::vector<const char16_t*> Columns;
  int Mode = mpResultList;
  bool RotateRegExp = false;
};

}  // namespace

// A seeded run's bytes are the same whatever the threads that make it and however its rows are
// cut into shards; the shards concatenate to the whole run (the header and the mark only in the
// first). The row count crosses several row blocks, and the shards cut inside blocks.
TEST_F(GenerateCommand, SameBytesForAnyThreadsAndShards) {
  {
    std::ofstream F(Dir / "cities.txt");
    for (const char* City : {"Lyon", "Oslo", "Pune", "Quito", "Riga", "Sucre", "Turin"}) F << City << "\n";
  }
  const std::vector<TBlockJob> Jobs = {
      {"default columns", {u"Column1=[0-9]{6}", u"Column2=[A-Z]{5,10}"}, mpResultFile},
      {"plain patterns written as bytes",
       {u"Code=[0-9]{6}", u"Mode=(AIR|MAIL|REG AIR)", u"Price=[1-9][0-9]{3,4}\\.[0-9]{2}", u"Note=[a-z]{3,7}( [a-z]{3,7}){1,3}"},
       mpSQLInsert},
      {"row numbers", {u"N=%%ROW%%", u"M=%%ROW:100,7%%"}},
      {"dates", {u"D=%%DATE:1990-01-01,2020-12-31%%", u"F=%%FORMATDT:yyyy/mm/dd hh:nn,2001-01-01,2001-12-31%%"}},
      {"rotate pattern once", {u"City=%CITY%[0-9]"}, mpResultList, true},
      {"rotate pattern twice", {u"A=%CITY%-%CITY%", u"B=%CITY%{2}"}, mpResultList, true},
      {"rotate text once", {u"City=%CITY%", u"N=[0-9]{2}"}},
      {"rotate text twice", {u"A=%CITY% and %CITY%"}},
      {"rotate text varying", {u"A=(%CITY% )?", u"B=%CITY%|-"}},  // made on one worker, in order
      {"rotate text and value tags", {u"City=%CITY% %%INT:1,99%%", u"Opt=%%NULL:50%%%CITY%"}},
      {"column reference", {u"@Id=[A-F0-9]{8}", u"Ref=<%%=@Id%%>", u"Again=%%=@Id%%"}},
      {"sql", {u"Id=%%ROW%%", u"Name=[A-Z][a-z]{2,9}'s"}, mpSQLInsert},
      {"value tags",
       {u"I=%%INT:-9223372036854775808,9223372036854775807%% %%DECIMAL:0.5,99.99%%",
        u"N=%%NORMAL:170,10,1,150,190%% %%LOGNORMAL:3,0.5%% %%EXPONENTIAL:10,3%%",
        u"P=%%POISSON:40%% %%ZIPF:1000,1.1%% (%%WEIGHTED:red=3,green=1.5,a\\,b=0.5%%|%%UUID%%)",
        u"Check=4[0-9]{14}%%LUHN%% 978[0-9]{9}%%EAN%% [0-9]{9}%%ISBN10%% DE%%IBAN%%[0-9]{18}"}},
      {"nulls and unique", {u"Key=%%UNIQUE%%[A-Z]{2}[0-9]{3}", u"Opt=%%NULL:25%%[a-z]{3}", u"Ref=%%=Opt%%"},
       mpSQLInsert},
      {"bounds after rounding, reversed and backward ranges, national check digits",
       {u"N=%%NORMAL:100,15,0,70.4,129.6%% %%ZIPF:9223372036854775807,0%% %%ZIPF:1000,0.7%%",
        u"D=%%DATE:2020-12-31,2020-01-01%% %%DATE:2020-01-01,-30%% %%TIME:17:00,08:00%%",
        u"I=BE%%IBAN%%[034][0-9]{11} FR%%IBAN%%[0-9]{10}[A-Z0-9]{11}[0-9]{2} IT%%IBAN%%[A-Z][0-9]{10}[A-Z0-9]{12}"}},
      {"ready list, fields and transforms",
       {u"@Place=%PLACE%", u"City=%%FIELD:@Place,1%%", u"Region=%%UPPER:%%FIELD:@Place,2%%%%",
        u"Street=%%INT:1,299%% %CITY% %%WEIGHTED:Street=2,Road=1%%", u"Mail=%%LOWER:%%ASCII:%%=Region%%%%%%@x\\.org"}},
  };
  Host.In.Rotates.Clear();
  Host.In.Rotates.Add(u"%CITY%=" + Path("cities.txt"));
  Host.In.Rotates.Add(u"%PLACE%=<places>");
  Host.In.Rows = u"20000";
  Host.In.SQLTableName = u"t";
  Host.In.OutFileFormat = 1;

  // One run (or one shard of it) into bytes.
  const auto RunBytes = [&](int Threads, int Shard, int Shards) {
    Host.Threads = Threads;
    Host.ShardIndex = Shard;
    Host.ShardCount = Shards;
    TMemoryStream Stream;
    Host.Stream = &Stream;
    Host.In.OutputFile = Path("out.csv");
    EXPECT_EQ(Command.Execute(), goCompleted) << Utf16ToUtf8(Host.Error);
    return Host.In.Mode == mpResultFile ? ReadBytes(Dir / "out.csv") : Bytes(Stream);
  };
  for (const TBlockJob& Job : Jobs) {
    Host.In.Columns.Clear();
    for (const char16_t* Column : Job.Columns) Host.In.Columns.Add(Column);
    Host.In.Mode = Job.Mode;
    Host.In.RotateRegExp = Job.RotateRegExp;
    const std::string Whole = RunBytes(1, 1, 1);
    ASSERT_EQ(std::count(Whole.begin(), Whole.end(), '\n'), Job.Mode == mpSQLInsert ? 20000 : 20001) << Job.Name;
    for (int Threads : {1, 2, 3}) {
      for (int Shards : {1, 2, 5}) {
        std::string Joined;
        for (int Shard = 1; Shard <= Shards; ++Shard) Joined += RunBytes(Threads, Shard, Shards);
        EXPECT_TRUE(Joined == Whole) << Job.Name << ", " << Threads << " threads, " << Shards << " shards";
      }
    }
  }
}

// Rotate lines go out one after another over the whole run, also when a NULL value takes none:
// the lines of the rows that have one repeat with the file's length, across the row blocks.
TEST_F(GenerateCommand, RotateLinesFollowEachOtherWhenNullsTakeNone) {
  {
    std::ofstream F(Dir / "cities.txt");
    for (const char* City : {"Lyon", "Oslo", "Pune", "Quito", "Riga", "Sucre", "Turin"}) F << City << "\n";
  }
  Host.In.Rotates.Clear();
  Host.In.Rotates.Add(u"%CITY%=" + Path("cities.txt"));
  Host.In.Columns.Clear();
  Host.In.Columns.Add(u"Opt=%%NULL:50%%%CITY%");
  Host.In.Columns.Add(u"N=%%INT:1,9%%");
  Host.In.Rows = u"20000";
  Host.In.Mode = mpResultList;
  Host.In.WriteHeader = false;
  Host.In.QuoteValues = false;
  TMemoryStream Stream;
  Host.Stream = &Stream;
  Host.Threads = 2;
  ASSERT_EQ(Command.Execute(), goCompleted) << Utf16ToUtf8(Host.Error);
  std::vector<std::string> Cities;
  std::istringstream Lines(Bytes(Stream));
  for (std::string Line; std::getline(Lines, Line);)
    if (Line[0] != ',') Cities.push_back(Line.substr(0, Line.find(',')));
  ASSERT_GT(Cities.size(), 9000u);
  for (size_t K = 0; K + 7 < Cities.size(); ++K) ASSERT_EQ(Cities[K], Cities[K + 7]) << "line " << K;
}

// Break during a run of two workers keeps whole rows, in order, and reports how many.
TEST_F(GenerateCommand, BreakWithTwoThreadsKeepsWholeRowsInOrder) {
  Host.In.Columns.Clear();
  Host.In.Columns.Add(u"N=%%ROW%%");
  Host.In.Columns.Add(u"Pad=[a-z]{20,40}");
  Host.In.Mode = mpResultList;
  Host.In.Rows = u"2000000000";
  Host.In.WriteHeader = false;
  TMemoryStream Stream;
  Host.Stream = &Stream;
  Host.Threads = 2;
  Host.OnProcessMessages = [&] {
    if (Command.Progress().Position() > 0) Command.Progress().SetTerminated(true);
  };
  EXPECT_EQ(Command.Execute(), goBroken);
  const std::string Out = Bytes(Stream);
  ASSERT_FALSE(Out.empty());
  EXPECT_EQ(Out.back(), '\n');
  // Every line is whole and the rows follow each other from 1.
  std::istringstream Lines(Out);
  std::string Line;
  int64_t Expected = 1;
  while (std::getline(Lines, Line)) {
    ASSERT_EQ(Line.rfind("\"" + std::to_string(Expected) + "\",\"", 0), 0u) << Line;
    ++Expected;
  }
  EXPECT_EQ(Command.RowsWritten(), Expected - 1);
  EXPECT_LT(Command.RowsWritten(), 2000000000);
}

// The rotate lines keep their meaning in parallel runs: over the whole run the tags, in row order
// and left to right, take the shuffled lines one after another, across block boundaries.
TEST_F(GenerateCommand, RotateLinesFollowEachOtherAcrossBlocks) {
  const std::vector<std::string> Cities = {"Lyon", "Oslo", "Pune", "Quito", "Riga", "Sucre", "Turin"};
  {
    std::ofstream F(Dir / "cities.txt");
    for (const auto& City : Cities) F << City << "\n";
  }
  Host.In.Rotates.Clear();
  Host.In.Rotates.Add(u"%CITY%=" + Path("cities.txt"));
  Host.In.Rows = u"20000";
  Host.In.Mode = mpResultList;
  Host.In.QuoteValues = false;
  Host.In.WriteHeader = false;
  const struct {
    const char* Name;
    std::vector<const char16_t*> Columns;
    bool RegExp;
  } Jobs[] = {
      {"text, twice a row", {u"A=%CITY% and %CITY%"}, false},
      {"text, a varying number", {u"A=(%CITY% )?x", u"B=%CITY%|-"}, false},
      {"pattern", {u"A=%CITY%-[0-9]", u"B=[a-z]%CITY%"}, true},
  };
  for (const auto& Job : Jobs) {
    Host.In.Columns.Clear();
    for (const char16_t* Column : Job.Columns) Host.In.Columns.Add(Column);
    Host.In.RotateRegExp = Job.RegExp;
    Host.Threads = 2;
    TMemoryStream Stream;
    Host.Stream = &Stream;
    ASSERT_EQ(Command.Execute(), goCompleted) << Job.Name;
    // The cities in the order they appear.
    const std::string Out = Bytes(Stream);
    std::vector<std::string> Seen;
    for (size_t At = 0; At < Out.size();) {
      size_t Next = std::string::npos;
      std::string Found;
      for (const auto& City : Cities) {
        const size_t P = Out.find(City, At);
        if (P < Next) Next = P, Found = City;
      }
      if (Next == std::string::npos) break;
      Seen.push_back(Found);
      At = Next + Found.size();
    }
    ASSERT_GT(Seen.size(), 10000u) << Job.Name;
    for (size_t I = 0; I < Seen.size(); ++I) ASSERT_EQ(Seen[I], Seen[I % Cities.size()]) << Job.Name << " at " << I;
    EXPECT_EQ(std::set<std::string>(Seen.begin(), Seen.begin() + 7).size(), 7u) << Job.Name;
  }
}

// ---- the columns are checked before anything is written

TEST_F(GenerateCommand, ColumnWarningsAreShownBeforeTheRunAndErrorsStopIt) {
  Host.In.Mode = mpSQLInsert;
  Host.In.SQLTableName = u"t";
  Host.In.Columns.Clear();
  Host.In.Columns.Add(u"Bad=[a-");
  Host.In.Columns.Add(u"Tag=%%DATE:2020-01-01");
  // The engine never reads a value tag's arguments: nothing in them is warned of.
  Host.In.Columns.Add(u"Weighted=%%WEIGHTED:(a{=1%%");
  Host.In.Columns.Add(u"Fine=x");
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_EQ(Host.ColumnWarnings,
            (std::vector<UnicodeString>{
                u"warning: column \"Bad\": \"[\" is never closed; it produces nothing",
                u"warning: column \"Tag\": the tag \"%%DATE:\" has no closing \"%%\"; it stays in the value as written"}));
  // The output is what the engine makes of them.
  EXPECT_EQ(Host.SQLLines.front(),
            u"INSERT INTO t (Bad,Tag,Weighted,Fine) VALUES ('','%%DATE:2020-01-01','(a{','x');");
  const auto At = [&](const std::string& Name) { return std::find(Host.Calls.begin(), Host.Calls.end(), Name); };
  EXPECT_LT(At("ShowColumnWarnings"), At("LayOutResult2"));

  // Without predefined tags the tag is plain text; a clean run clears the warnings.
  Host.In.PredefinedMacroses = false;
  Host.In.Columns.Delete(2);
  Host.In.Columns.Delete(0);
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_TRUE(Host.ColumnWarnings.empty());

  // A column that could make a value past the limit: the run does not start, the file stays.
  Host.In.Mode = mpResultFile;
  Host.In.OutputFile = Path("out.csv");
  std::ofstream(Dir / "out.csv") << "old";
  Host.In.Columns.Clear();
  Host.In.Columns.Add(u"Huge=%M%{3}");
  Host.In.Macros.Add(u"%M%=[a]{999999999}");
  EXPECT_EQ(Command.Execute(), goFailed);
  EXPECT_EQ(Host.Error, u"Column \"Huge\": its values can be 2999999997 characters long, more than the limit of "
                        u"67108864 characters of one value");
  EXPECT_EQ(ReadBytes(Dir / "out.csv"), "old");
  // A value tag counts as its longest value, not as its text.
  Host.In.PredefinedMacroses = true;
  Host.In.Columns.Clear();
  Host.In.Columns.Add(u"Ids=(%%UUID%%,){2000000}");
  EXPECT_EQ(Command.Execute(), goFailed);
  EXPECT_EQ(Host.Error, u"Column \"Ids\": its values can be 74000000 characters long, more than the limit of "
                        u"67108864 characters of one value");
  EXPECT_EQ(ReadBytes(Dir / "out.csv"), "old");
}

// What no check can see before the run (rotate lines that are patterns, values copied into
// others) is bounded while the row is made, naming the column.
TEST_F(GenerateCommand, AValueThatOutgrowsTheLimitWhileMadeEndsTheRun) {
  Command.RunContext().SetValueLimit(1000);
  std::ofstream(Dir / "lines.txt") << "[a]{2000}\n";
  Host.In.Mode = mpSQLInsert;
  Host.In.SQLTableName = u"t";
  Host.In.Rotates.Add(u"%L%=" + Path("lines.txt"));
  Host.In.RotateRegExp = true;
  Host.In.Columns.Clear();
  Host.In.Columns.Add(u"A=%L%");
  EXPECT_EQ(Command.Execute(), goFailed);
  EXPECT_EQ(Host.Error.rfind(u"Column \"A\": the value of row 1 would be longer than 1000 characters", 0), 0u)
      << Utf16ToUtf8(Host.Error);

  Host.In.Rotates.Clear();
  Host.In.Columns.Clear();
  Host.In.Columns.Add(u"A=[a]{600}");
  Host.In.Columns.Add(u"B=%%=A%%%%=A%%");
  EXPECT_EQ(Command.Execute(), goFailed);
  EXPECT_EQ(Host.Error.rfind(u"Column \"B\": the value of row 1 would be longer than 1000 characters", 0), 0u)
      << Utf16ToUtf8(Host.Error);

  // Drawn values put in where their tags stand.
  Host.In.Columns.Clear();
  Host.In.Columns.Add(u"U=(%%UUID%%){40}");
  EXPECT_EQ(Command.Execute(), goFailed);
  EXPECT_EQ(Host.Error.rfind(u"Column \"U\": the value of row 1 would be longer than 1000 characters", 0), 0u)
      << Utf16ToUtf8(Host.Error);
}

// A host without a stream (the window) can ask for every output, with a seed and threads.
TEST_F(GenerateCommand, EveryOutputForAHostWithoutAStream) {
  Command.SetRandomSeed(9);
  Host.Threads = 2;
  Host.In.Columns.Clear();
  Host.In.Columns.Add(u"N=%%ROW%%");
  Host.In.Columns.Add(u"S=[a-z]{3}");

  // JSON Lines kept: shown like the SQL text.
  Host.OverSpec = [](TRunSpec& Spec) { Spec.Output = TJsonLinesOutput{}; };
  EXPECT_EQ(Command.Execute(), goCompleted);
  ASSERT_EQ(Host.SQLLines.size(), 3u);
  EXPECT_EQ(Host.SQLLines[0].rfind(u"{\"N\":\"1\",\"S\":\"", 0), 0u);
  EXPECT_EQ(Host.SQLText, u"Completed. 3 rows generated.");
  const std::vector<UnicodeString> Kept = Host.SQLLines;

  // JSON Lines to a file: the same objects, one a line.
  Host.OverSpec = [&](TRunSpec& Spec) { Spec.Output = TJsonLinesOutput{Path("rows.jsonl")}; };
  EXPECT_EQ(Command.Execute(), goCompleted);
  std::string Expected;
  for (const UnicodeString& L : Kept) Expected += Utf16ToUtf8(L) + "\n";
  EXPECT_EQ(ReadBytes(Dir / "rows.jsonl"), Expected);
  EXPECT_EQ(Host.FileResult, u"Completed. 3 rows generated.");

  // SQLite.
  Host.OverSpec = [&](TRunSpec& Spec) { Spec.Output = TSQLiteOutput{Path("rows.db")}; };
  Host.In.SQLTableName = u"people";
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_EQ(Host.FileResult, u"Completed. 3 rows loaded into \"people\".");
  EXPECT_EQ(Command.LastPlan().Output, okSQLite);
  EXPECT_EQ(Command.LastPlan().Seed, 9u);
  EXPECT_EQ(Command.LastPlan().Threads, 2);
}

// A TRunSpec handed in (one table of several) is shown by the host, never asked of it: its texts name
// the run, its text goes to the stream lent with it, and a load's completion waits when asked.
TEST_F(GenerateCommand, AHandedInSpecIsOnlyShownByTheHost) {
  TMemoryStream HostStream, Lent;
  Host.Stream = &HostStream;
  Host.In.Mode = mpSQLInsert;
  Host.In.SQLTableName = u"t";
  const TRunSpec Spec = RunSpecFromSettings(Host.In);
  TRunShowing Showing{u"Table \"t\": ", &Lent, nullptr};

  EXPECT_EQ(Command.Execute(Spec, Showing), goCompleted);
  EXPECT_FALSE(Host.Called("SaveSettings"));
  EXPECT_FALSE(Host.Called("RunSpec"));
  EXPECT_EQ(Host.SQLText, u"Table \"t\": 3 SQL statements generated.");
  EXPECT_EQ(Bytes(Lent), "INSERT INTO t (A,B) VALUES ('a','1');\nINSERT INTO t (A,B) VALUES ('a','2');\n"
                         "INSERT INTO t (A,B) VALUES ('a','3');\n");
  EXPECT_TRUE(HostStream.Data().empty());

  // Refusals, warnings and errors name it too.
  TRunSpec Refused = Spec;
  Refused.Conventions.Table.clear();
  EXPECT_EQ(Command.Execute(Refused, Showing), goRefused);
  EXPECT_EQ(Host.WarningText, u"Table \"t\": " + UnicodeString(SEnterSQLTableName));
  TRunSpec Bad = Spec;
  Bad.Columns = {{u"W", u"[a-", false}, {u"Huge", u"[a]{99999999}", false}};
  EXPECT_EQ(Command.Execute(Bad, Showing), goFailed);
  EXPECT_EQ(Host.ColumnWarnings,
            std::vector<UnicodeString>{u"Table \"t\": warning: column \"W\": \"[\" is never closed; it produces nothing"});
  EXPECT_EQ(Host.Error.rfind(u"Table \"t\": Column \"Huge\": ", 0), 0u) << Utf16ToUtf8(Host.Error);

  // A load's completion is held for the caller, not shown.
  std::vector<UnicodeString> Held;
  TRunSpec Load = Spec;
  Load.Output = TSQLiteOutput{Path("t.db")};
  Host.Calls.clear();
  EXPECT_EQ(Command.Execute(Load, {u"Table \"t\": ", nullptr, &Held}), goCompleted);
  EXPECT_FALSE(Host.Called("ShowFileResult"));
  EXPECT_EQ(Held, std::vector<UnicodeString>{u"Table \"t\": Completed. 3 rows loaded into \"t\"."});

  // The host's own run after it is as it always was.
  EXPECT_EQ(Command.Execute(), goCompleted);
  EXPECT_EQ(Host.SQLText, u"3 SQL statements generated.");
  EXPECT_EQ(Bytes(HostStream).substr(0, 12), "INSERT INTO ");
}
