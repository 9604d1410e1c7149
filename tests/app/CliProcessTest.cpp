// Runs the built quarnel-cli as a process, with its settings in a temporary folder, and checks
// what it writes to stdout, stderr and files, and its exit code.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/CliRun.h"

namespace fs = std::filesystem;

namespace {

using quarnel::testing::TCliResult;
using TResult = TCliResult;

TResult RunCli(const std::vector<std::string>& Args, const std::vector<std::string>& Env = {}) {
  std::vector<std::string> Argv{QUARNEL_CLI};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return quarnel::testing::RunProcess(Argv, Env);
}

std::string ReadFile(const fs::path& P) { return quarnel::testing::ReadWholeFile(P); }

void WriteFile(const fs::path& P, const std::string& Text) {
  std::ofstream F(P, std::ios::binary);
  F << Text;
}

std::vector<std::string> SplitLines(const std::string& S) {
  std::vector<std::string> Lines;
  std::string Line;
  std::istringstream In(S);
  while (std::getline(In, Line)) Lines.push_back(Line);
  return Lines;
}

class Cli : public quarnel::testing::TCliTest {};

}  // namespace

TEST_F(Cli, HelpVersionAndMalformedCommandLines) {
  TResult R = Run({"--help"});
  EXPECT_EQ(R.Exit, 0);
  EXPECT_NE(R.Out.find("--rows"), std::string::npos);
  EXPECT_NE(R.Out.find("--name-quotes"), std::string::npos);
  EXPECT_NE(R.Out.find("Usage: quarnel-cli [-appsettingsdir | -settingsdir DIR | -config FILE] [OPTIONS]\n"), std::string::npos)
      << R.Out;

  R = Run({"--version"});
  EXPECT_EQ(R.Exit, 0);
  EXPECT_NE(R.Out.find("quarnel-cli " QUARNEL_VERSION), std::string::npos);

  for (std::vector<std::string> Bad : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--mode", "table"}, {"--rows"}, {"--seed", "abc"}, {"--line-endings", "mac"},
           {"--name-quotes", "single"}, {"stray"}, {"-config"},
           // An option that takes a value never takes the next option for it.
           {"--column", "--rows", "2"}, {"--rotate", "--rows", "2"}, {"--rows", "--no-progress"},
           {"--delimiter", "--no-header"}, {"--quote", "--rows=2"}, {"-config", "--rows", "2"},
           {"--seed", "-1"}, {"--seed", "18446744073709551616"}, {"--seed", "+1"},
           // An empty database or connection would load into a temporary database that vanishes.
           {"--sqlite", "", "--table", "t"}, {"--postgres", "", "--table", "t"}}) {
    R = Run(Bad);
    EXPECT_EQ(R.Exit, 2) << Bad[0];
    EXPECT_NE(R.Err.find("Usage: quarnel-cli"), std::string::npos) << Bad[0];
    EXPECT_NE(R.Err.find(Bad[0]), std::string::npos) << R.Err;  // names the option
    EXPECT_EQ(R.Out, "") << Bad[0];
  }
  // A value that only starts with "-" is a value; the largest seed is one.
  EXPECT_EQ(Run({"--rows", "1", "--delimiter", "-", "--no-quote", "--seed", "18446744073709551615"}).Exit, 0);
}

TEST_F(Cli, OfTwoPairedSwitchesTheLastCounts) {
  const std::vector<std::string> Base{"--rows", "1", "--column", "#a=1", "--column", "b=2", "--no-header"};
  struct Case {
    std::vector<std::string> Args;
    std::string Out;
  } Cases[] = {
      {{"--no-quote", "--quote", "'"}, "'1','2'\n"},
      {{"--quote", "'", "--no-quote"}, "1,2\n"},
      {{"--no-alias", "--alias", "#"}, "\"2\"\n"},
      {{"--alias", "#", "--no-alias"}, "\"1\",\"2\"\n"},
      {{"--no-header", "--header", "--no-alias"}, "\"#a\",\"b\"\n\"1\",\"2\"\n"},
  };
  for (const auto& C : Cases) {
    std::vector<std::string> Args = Base;
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    const TResult R = Run(Args);
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out, C.Out) << C.Args[0] << " " << C.Args[1];
  }
}

TEST_F(Cli, ThreadsAndShards) {
  for (std::vector<std::string> Bad : std::vector<std::vector<std::string>>{
           {"--shard", "0/3"}, {"--shard", "4/3"}, {"--shard", "x"}, {"--shard", "1/"}, {"--shard", "-1/2"},
           {"--threads", "0"}, {"--threads", "two"}}) {
    const TResult R = Run(Bad);
    EXPECT_EQ(R.Exit, 2) << Bad[0] << " " << Bad[1];
    EXPECT_NE(R.Err.find(Bad[0]), std::string::npos) << R.Err;
  }
  // The slices of a seeded run join to it; the header only in the first.
  const TResult Whole = Run({"--rows", "10", "--seed", "3", "--threads", "2"});
  std::string Joined;
  for (const char* Shard : {"1/3", "2/3", "3/3"}) {
    const TResult Part = Run({"--rows", "10", "--seed", "3", "--shard", Shard});
    EXPECT_EQ(Part.Exit, 0);
    Joined += Part.Out;
  }
  EXPECT_EQ(Joined, Whole.Out);
  EXPECT_EQ(Run({"--rows", "10", "--seed", "3", "--shard", "2/3"}).Err, "Completed. 3 rows generated.\n");
}

// The names of months and days are the run's (English), not the locale's: shards made on machines
// with other locales agree.
TEST_F(Cli, TheSameSeedGivesTheSameBytesUnderAnyLocale) {
  const std::vector<std::string> Args{"--rows", "50", "--seed", "9", "--column",
                                      "D=%%FORMATDT:dddd dd mmmm yyyy,2024-12-18,2025-12-31%%", "--column",
                                      "T=%%FORMATDT:ddd mmm hh:nn am/pm,2024-12-18 00:00,2024-12-19 00:00%%",
                                      "--column", "F=%%FORMATDT:dddd dd mmmm yyyy,2024-12-18,2024-12-18%%"};
  const TResult C = RunCli(Args, {"LC_ALL=C", "LANG=C"});
  ASSERT_EQ(C.Exit, 0) << C.Err;
  EXPECT_NE(C.Out.find(",\"Wednesday 18 December 2024\"\n"), std::string::npos) << C.Out;
  for (const char* Locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "ja_JP.UTF-8"}) {
    const TResult Other = RunCli(Args, {std::string("LC_ALL=") + Locale, std::string("LANG=") + Locale});
    EXPECT_EQ(Other.Out, C.Out) << Locale;
  }
}

TEST_F(Cli, ListModeStreamsToStdout) {
  TResult R = Run({"--rows", "3", "--seed", "5"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  const auto Lines = SplitLines(R.Out);
  ASSERT_EQ(Lines.size(), 4u);
  EXPECT_EQ(Lines[0], "\"Column1\",\"Column2\"");
  EXPECT_EQ(R.Out.find('\r'), std::string::npos);  // LF by default on stdout
  EXPECT_EQ(R.Err, "Completed. 3 rows generated.\n");

  // Same seed, same bytes; another seed, other bytes.
  EXPECT_EQ(Run({"--rows", "3", "--seed", "5"}).Out, R.Out);
  EXPECT_NE(Run({"--rows", "3", "--seed", "6"}).Out, R.Out);

  R = Run({"--rows", "2", "--column", "A=x", "--column", "B=%%ROW%%", "--delimiter", "^t", "--no-quote",
           "--line-endings", "windows"});
  EXPECT_EQ(R.Out, "A\tB\r\nx\t1\r\nx\t2\r\n");

  R = Run({"--rows", "1", "--column", "@a=1", "--column", "b=%%=@a%%", "--no-header", "--quote", "'"});
  EXPECT_EQ(R.Out, "'1'\n");
  R = Run({"--rows", "1", "--column", "@a=1", "--column", "b=2", "--no-alias", "--no-header"});
  EXPECT_EQ(R.Out, "\"1\",\"2\"\n");
  R = Run({"--rows", "1", "--column", "#a=1", "--column", "b=2", "--alias", "#", "--no-header"});
  EXPECT_EQ(R.Out, "\"2\"\n");
}

TEST_F(Cli, SQLMode) {
  TResult R = Run({"--mode", "sql", "--rows", "2", "--table", "dbo.T", "--name-quotes", "brackets", "--column",
                   "Name=O'Neil"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out,
            "INSERT INTO [dbo].[T] ([Name]) VALUES ('O''Neil');\n"
            "INSERT INTO [dbo].[T] ([Name]) VALUES ('O''Neil');\n");
  EXPECT_EQ(R.Err, "2 SQL statements generated.\n");

  R = Run({"--mode", "sql"});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err, "Please, enter SQL Table Name.\n");
  EXPECT_EQ(R.Out, "");

  // Every style doubles its closing character; a column name is one name, dots and all.
  R = Run({"--mode", "sql", "--rows", "1", "--table", "t]x", "--name-quotes", "brackets", "--column",
           "a]; DROP TABLE t;--=1", "--column", "c.d=2"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out, "INSERT INTO [t]]x] ([a]]; DROP TABLE t;--],[c.d]) VALUES ('1','2');\n");
  // Without quotes such a name is refused before the run, naming it.
  R = Run({"--mode", "sql", "--rows", "1", "--table", "t", "--name-quotes", "none", "--column", "a b=1"});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err.rfind("The SQL name \"a b\" is not a plain identifier", 0), 0u) << R.Err;
  EXPECT_EQ(R.Out, "");
}

TEST_F(Cli, FileMode) {
  TResult R = Run({"--mode", "file", "--rows", "2", "--column", "A=%%ROW%%", "--output", Path("out.csv")});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out, "");
  EXPECT_EQ(R.Err, "Completed. 2 rows generated.\n");
  EXPECT_EQ(ReadFile(Dir / "out.csv"), "\"A\"\n\"1\"\n\"2\"\n");  // LF unless the settings say Windows

  R = Run({"--mode", "file", "--rows", "1", "--column", "A=1", "--output", Path("out.csv"), "--bom",
           "--line-endings", "windows"});
  EXPECT_EQ(ReadFile(Dir / "out.csv"), "\xEF\xBB\xBF\"A\"\r\n\"1\"\r\n");

  R = Run({"--mode", "file"});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err, "Please, enter Output File Name.\n");
}

TEST_F(Cli, BadInputIsReportedWithTheExitCode) {
  struct Case {
    std::vector<std::string> Args;
    std::string ErrStart;
  } Cases[] = {
      {{"--rows", "abc"}, "--rows: \"abc\" is not a whole number"},
      {{"--rows", "1e3"}, "--rows: \"1e3\" is not a whole number"},
      {{"--rows", "0x10"}, "--rows: \"0x10\" is not a whole number"},
      {{"--rows", "9223372036854775808"}, "--rows: \"9223372036854775808\" is too large; the most is 9223372036854775807"},
      {{"--mode", "file", "--output", Path("missing/out.csv")}, "Cannot create file \"" + Path("missing/out.csv") + "\". "},
      {{"--mode", "file", "--output", Dir.string()}, "Cannot create file \"" + Dir.string() + "\". "},
      {{"--rotate", "%R%=" + Path("nothing.txt")}, "Cannot open file \"" + Path("nothing.txt") + "\". "},
      {{"--load-set", "Nope"}, "Settings \"Nope\" not found"},
      {{"--column", "Z=%%ZIPF:0,1%%"}, "Column \"Z\": %%ZIPF:0,1%%: N must be 1 or more\n"},
      {{"--column", "K=%%UNIQUE%%[ab]"}, "Column \"K\": [ab] has 2 distinct values, fewer than the 1000 rows\n"},
  };
  for (const auto& C : Cases) {
    const TResult R = Run(C.Args);
    EXPECT_EQ(R.Exit, 1) << C.ErrStart;
    EXPECT_EQ(R.Err.rfind(C.ErrStart, 0), 0u) << R.Err;
    EXPECT_EQ(R.Out, "") << C.ErrStart;
  }

  // A negative count writes no rows.
  const TResult R = Run({"--rows", "-5"});
  EXPECT_EQ(R.Exit, 0);
  EXPECT_EQ(R.Out, "\"Column1\",\"Column2\"\n");
  EXPECT_EQ(R.Err, "Completed. 0 rows generated.\n");
}

TEST_F(Cli, AFullDiskIsAnErrorWithTheRowsWritten) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // Standard output that fails gives the system's reason as a file does.
  for (const char* Rows : {"3", "100000"}) {
    const TResult Out = quarnel::testing::RunProcess(
        {"/bin/sh", "-c", std::string(QUARNEL_CLI) + " -settingsdir '" + Dir.string() + "' --rows " + Rows + " >/dev/full"});
    EXPECT_EQ(Out.Exit, 1) << Rows;
    EXPECT_EQ(Out.Err, "Stream write error. No space left on device\n0 rows were written before the error.\n") << Rows;
  }
  TResult R = Run({"--mode", "file", "--rows", "3", "--output", "/dev/full"});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err, "Stream write error. No space left on device\n0 rows were written before the error.\n");
  R = Run({"--mode", "file", "--rows", "100000", "--output", "/dev/full"});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err.rfind("Stream write error. No space left on device\n0 rows were written before the error.", 0), 0u)
      << R.Err;
  EXPECT_EQ(R.Err.find("Completed"), std::string::npos);
}

TEST_F(Cli, RotateFilesAndMacros) {
  WriteFile(Dir / "names.txt", "Ann\nBob\nCid\n");
  const TResult R = Run({"--rows", "6", "--no-header", "--no-quote", "--column", "N=%NAME%-%D%", "--rotate",
                         "%NAME%=" + Path("names.txt"), "--macro", "%D%=[7]"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  auto Lines = SplitLines(R.Out);
  ASSERT_EQ(Lines.size(), 6u);
  // Each pass hands out every line once, in the same order.
  EXPECT_EQ(std::vector<std::string>(Lines.begin(), Lines.begin() + 3),
            std::vector<std::string>(Lines.begin() + 3, Lines.end()));
  std::vector<std::string> First(Lines.begin(), Lines.begin() + 3);
  std::sort(First.begin(), First.end());
  EXPECT_EQ(First, (std::vector<std::string>{"Ann-7", "Bob-7", "Cid-7"}));
}

TEST_F(Cli, ReadsTheSettingsFileAndWritesItOnlyWhenAsked) {
  const std::string Ini =
      "Columns1=Id=%%ROW%%\r\nColumnsN=1\r\nMacrosesN=0\r\nRotatesN=0\r\nDelimiter=;\r\nRows=2\r\n"
      "QuoteValues=0\r\nMode=2\r\nSQLTableName=People\r\n"
      "StoredColumnsN=1\r\nStoredColumns1.Name=Pair\r\nStoredColumns1.Count=2\r\n"
      "StoredColumns1.Column1=X=x\r\nStoredColumns1.Column2=Y=y\r\n";
  WriteFile(Dir / "quarnel.ini", Ini);

  TResult R = Run({});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out, "INSERT INTO People (Id) VALUES ('1');\nINSERT INTO People (Id) VALUES ('2');\n");
  EXPECT_EQ(ReadFile(Dir / "quarnel.ini"), Ini);

  // A stored set loads first; options go over it.
  R = Run({"--load-set", "pair", "--mode", "list", "--rows", "1"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out, "X;Y\nx;y\n");
  EXPECT_EQ(ReadFile(Dir / "quarnel.ini"), Ini);

  // The null text: a settings key, and --null-text over it.
  WriteFile(Dir / "quarnel.ini", Ini + "NullText=\\N\r\n");
  R = Run({"--mode", "list", "--column", "A=%%NULL:100%%", "--column", "B=b"});
  EXPECT_EQ(R.Out, "A;B\n\\N;b\n\\N;b\n");
  R = Run({"--mode", "list", "--column", "A=%%NULL:100%%", "--null-text", "-", "--no-header", "--rows", "1"});
  EXPECT_EQ(R.Out, "-\n");

  R = Run({"--rows", "7", "--mode", "list", "--save-settings"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  const std::string Saved = ReadFile(Dir / "quarnel.ini");
  EXPECT_NE(Saved.find("Rows=7\r\n"), std::string::npos);
  EXPECT_NE(Saved.find("Mode=0\r\n"), std::string::npos);
  EXPECT_NE(Saved.find("StoredColumns1.Name=Pair\r\n"), std::string::npos);
}

TEST_F(Cli, DefaultSettingsLocationIsWrittenOnlyWhenAsked) {
  const std::vector<std::string> Env{"HOME=" + Dir.string(), "XDG_CONFIG_HOME=" + (Dir / "config").string()};
  const fs::path Ini = Dir / "config" / "Quarnel" / "quarnel.ini";
  // The first start creates the per-user folder (seeding it as the window does); runs leave
  // whatever lies there untouched.
  ASSERT_EQ(RunCli({"--rows", "1"}, Env).Exit, 0);
  const bool Seeded = fs::exists(Ini);
  const std::string Before = Seeded ? ReadFile(Ini) : std::string();
  ASSERT_EQ(RunCli({"--rows", "3", "--delimiter", ";"}, Env).Exit, 0);
  EXPECT_EQ(fs::exists(Ini), Seeded);
  if (Seeded) {
    EXPECT_EQ(ReadFile(Ini), Before);
  }

  const TResult S = RunCli({"--rows", "4", "--save-settings"}, Env);
  ASSERT_EQ(S.Exit, 0) << S.Err;
  EXPECT_NE(ReadFile(Ini).find("Rows=4\r\n"), std::string::npos);
}

TEST_F(Cli, ProgressDisplayOnlyWhenAsked) {
  TResult R = Run({"--rows", "10", "--progress"});
  ASSERT_EQ(R.Exit, 0);
  EXPECT_NE(R.Err.find("Generated Rows:"), std::string::npos);
  EXPECT_NE(R.Err.find("Elapsed Time:"), std::string::npos);
  const std::string Done = "Completed. 10 rows generated.\n";
  ASSERT_GE(R.Err.size(), Done.size());
  EXPECT_EQ(R.Err.substr(R.Err.size() - Done.size()), Done);
  R = Run({"--rows", "10"});  // stderr is a pipe here: no display by default
  EXPECT_EQ(R.Err, "Completed. 10 rows generated.\n");
}

// Ctrl+C, SIGTERM and SIGHUP are the Break button: whole rows, an honest count, and an exit code
// that names the signal.
TEST_F(Cli, SignalsBreakTheRunAndKeepTheRows) {
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(Signal);
    bool Sent = false;
    const TResult R = Run({"--rows", "2000000000", "--column", "A=%%ROW%%", "--no-quote"},
                          [&Sent, Signal](pid_t Pid, const std::string& Out) {
                            if (!Sent && Out.size() > 100000) {
                              kill(Pid, Signal);
                              Sent = true;
                            }
                          });
    ASSERT_TRUE(Sent);
    EXPECT_EQ(R.Exit, 128 + Signal) << R.Err;
    const auto Lines = SplitLines(R.Out);
    ASSERT_GT(Lines.size(), 1u);
    EXPECT_EQ(R.Out.back(), '\n');  // the last row is whole
    const size_t Rows = Lines.size() - 1;
    EXPECT_EQ(Lines.back(), std::to_string(Rows));
    EXPECT_EQ(R.Err, "Stopped: " + std::to_string(Rows) + " rows generated.\n");
  }
}

// What a pattern cannot mean is said once per column before the run; the run makes what the
// engine makes of it.
TEST_F(Cli, PatternWarningsGoToStderrBeforeTheRun) {
  const TResult R =
      Run({"--rows", "2", "--no-header", "--no-quote", "--column", "Bad=[a-", "--column", "Count=x{5,2}", "--column",
           "Fine=[0-9]{2}", "--seed", "1"});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Err,
            "warning: column \"Bad\": \"[\" is never closed; it produces nothing\n"
            "warning: column \"Count\": the count \"{5,2}\" is reversed; it is read as \"{5}\"\n"
            "Completed. 2 rows generated.\n");
  const auto Lines = SplitLines(R.Out);
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0].substr(0, 7), ",xxxxx,");
}

// A value that could outgrow the limit of one value is refused before anything is made.
TEST_F(Cli, AColumnThatCanOutgrowTheValueLimitIsRefusedBeforeTheRun) {
  for (const char* Column : {"c=[a]{2147483647}", "c=[a]{999999999}", "c=((x){10000}){10000}"}) {
    const TResult R = Run({"--mode", "file", "--output", Path("out.csv"), "--rows", "2", "--column", Column});
    EXPECT_EQ(R.Exit, 1) << Column;
    EXPECT_EQ(R.Err.rfind("Column \"c\": its values can be ", 0), 0u) << R.Err;
    EXPECT_NE(R.Err.find("more than the limit of 67108864 characters of one value"), std::string::npos) << R.Err;
    EXPECT_FALSE(fs::exists(Dir / "out.csv"));
  }
}

// A "-config" with a folder part is a path from the working directory; a bare name lies in the
// program's folder. A named settings file that is missing is an error, unless --save-settings is
// to create it.
TEST_F(Cli, ConfigPathsAndMissingConfigFiles) {
  fs::create_directories(Dir / "cfg");
  WriteFile(Dir / "local.ini", "Columns1=L=local\r\nColumnsN=1\r\nRows=1\r\nQuoteValues=0\r\nWriteHeader=0\r\n");
  WriteFile(Dir / "cfg" / "q.ini", "Columns1=Q=cfg\r\nColumnsN=1\r\nRows=1\r\nQuoteValues=0\r\nWriteHeader=0\r\n");
  const auto InDir = [&](const std::string& Args) {
    return quarnel::testing::RunProcess(
        {"/bin/sh", "-c", "cd '" + Dir.string() + "' && " + std::string(QUARNEL_CLI) + " " + Args + " --no-header"},
        {"HOME=" + Dir.string(), "XDG_CONFIG_HOME=" + (Dir / "config").string()});
  };
  TResult R = InDir("-config ./local.ini");
  EXPECT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out, "local\n");
  R = InDir("-config cfg/q.ini");
  EXPECT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out, "cfg\n");

  // A bare name is looked for next to the program, where there is none.
  R = InDir("-config local.ini");
  EXPECT_EQ(R.Exit, 2);
  EXPECT_EQ(R.Err.rfind("-config: the settings file \"", 0), 0u) << R.Err;
  EXPECT_NE(R.Err.find("local.ini\" does not exist (--save-settings creates it)"), std::string::npos) << R.Err;
  EXPECT_EQ(R.Out, "");
  R = InDir("-config ./nonexist.ini");
  EXPECT_EQ(R.Exit, 2);
  EXPECT_FALSE(fs::exists(Dir / "nonexist.ini"));

  R = InDir("-config ./new.ini --save-settings --rows 3 --column N=n --no-quote");
  EXPECT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out, "n\nn\nn\n");
  EXPECT_NE(ReadFile(Dir / "new.ini").find("Rows=3\r\n"), std::string::npos);
}
