// The run quarnel-cli makes from the settings file and its options: the window's keys read the
// same way, where each output goes, and the inputs no output may replace.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/CliRun.h"
#include "support/SqliteQuery.h"

namespace fs = std::filesystem;
using namespace quarnel::testing;

namespace {

void WriteFile(const fs::path& P, const std::string& Text) { std::ofstream(P, std::ios::binary) << Text; }

// Whether the SQL runs on its own in an empty database with the table t (A, B).
std::string SQLiteError(const std::string& SQL) {
  sqlite3* Db = nullptr;
  sqlite3_open(":memory:", &Db);
  sqlite3_exec(Db, "CREATE TABLE t (A, B)", nullptr, nullptr, nullptr);
  char* Message = nullptr;
  const int Rc = sqlite3_exec(Db, SQL.c_str(), nullptr, nullptr, &Message);
  std::string Error = Rc == SQLITE_OK ? "" : Message ? Message : "error";
  sqlite3_free(Message);
  sqlite3_close(Db);
  return Error;
}

class CliRunSpec : public TCliTest {};

}  // namespace

// A settings file written by the window gives the same run here: its page's output, its seed.
TEST_F(CliRunSpec, TheWindowsSettingsFileGivesTheSameRun) {
  const std::string Json = Path("rows.jsonl");
  WriteFile(Dir / "quarnel.ini", "Columns1=Id=%%ROW%%\r\nColumns2=Name=[a-z]{8}\r\nColumnsN=2\r\nRows=3\r\n"
                                 "Mode=1\r\nOutFileType=JSONLines\r\nSeed=42\r\nOutputFile=" + Json + "\r\n");
  TCliResult R = Run({});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out, "");
  const std::string First = ReadWholeFile(Json);
  EXPECT_EQ(First.rfind("{\"Id\":\"1\",\"Name\":\"", 0), 0u) << First;
  ASSERT_EQ(Run({}).Exit, 0);
  EXPECT_EQ(ReadWholeFile(Json), First);  // the settings' seed, not a new one

  // Options go over the settings: another seed, another output.
  ASSERT_EQ(Run({"--seed", "7"}).Exit, 0);
  EXPECT_NE(ReadWholeFile(Json), First);
  R = Run({"--mode", "json", "--seed", "42"});
  EXPECT_EQ(R.Out, First);  // --mode json without --output: stdout

  // The "SQL Insert" page's target: the rows go into the SQLite file.
  WriteFile(Dir / "quarnel.ini", "Columns1=Id=%%ROW%%\r\nColumnsN=1\r\nRows=4\r\nMode=2\r\nSQLTarget=SQLite\r\n"
                                 "SQLiteFile=" + Path("t.db") + "\r\nSQLTableName=people\r\n");
  R = Run({});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Err, "Completed. 4 rows loaded into \"people\".\n");

  // A seed the window would refuse is refused here too.
  WriteFile(Dir / "quarnel.ini", "Seed=x1\r\n");
  R = Run({});
  EXPECT_EQ(R.Exit, 1);
  EXPECT_EQ(R.Err, "Seed: \"x1\" is not a whole number from 0 to 18446744073709551615\n");
}

// No output may be a file the run reads, however its path is spelled; the file stays as it was.
TEST_F(CliRunSpec, AnOutputThatIsAnInputIsRefusedBeforeTheRun) {
  fs::create_directory(Dir / "sub");
  const std::string Ini = "Columns1=A=a\r\nColumnsN=1\r\nRows=2\r\n";
  WriteFile(Dir / "my.ini", Ini);
  fs::create_symlink(Dir / "my.ini", Dir / "link.ini");
  const std::string Schema = "[t]\nRows=2\nColumn=A=%%ROW%%\n";
  WriteFile(Dir / "s.schema", Schema);
  ASSERT_EQ(Run({"--sqlite", Path("t.db"), "--table", "t", "--rows", "1", "--column", "A=1"}).Exit, 0);
  const std::string Db = ReadWholeFile(Dir / "t.db");

  struct Case {
    std::vector<std::string> Args;
    fs::path Kept;
    std::string Contents;
  } Cases[] = {
      {{"-config", Path("my.ini"), "--mode", "file", "--output", Path("sub/../my.ini")}, Dir / "my.ini", Ini},
      {{"-config", Path("./my.ini"), "--mode", "file", "--output", Path("link.ini")}, Dir / "my.ini", Ini},
      {{"-config", Path("my.ini"), "--mode", "json", "--output", Path("./my.ini")}, Dir / "my.ini", Ini},
      {{"--schema", Path("s.schema"), "--mode", "sql", "--output", Path("./s.schema")}, Dir / "s.schema", Schema},
      {{"--draft-schema", "sqlite:" + Path("t.db"), "--output", Path("sub/../t.db")}, Dir / "t.db", Db},
  };
  for (const Case& C : Cases) {
    const TCliResult R = Run(C.Args);
    EXPECT_EQ(R.Exit, 1) << C.Args.back() << ": " << R.Err;
    EXPECT_NE(R.Err.find("is also read by the run"), std::string::npos) << R.Err;
    EXPECT_EQ(ReadWholeFile(C.Kept), C.Contents) << C.Args.back();
  }
}

TEST_F(CliRunSpec, OutputIsHonouredOrRefused) {
  // SQL text to a file: nothing on stdout.
  TCliResult R = Run({"--mode", "sql", "--table", "t", "--rows", "2", "--column", "A=1", "--output", Path("o.sql")});
  ASSERT_EQ(R.Exit, 0) << R.Err;
  EXPECT_EQ(R.Out, "");
  EXPECT_EQ(R.Err, "2 SQL statements generated.\n");
  EXPECT_EQ(ReadWholeFile(Dir / "o.sql"), "INSERT INTO t (A) VALUES ('1');\nINSERT INTO t (A) VALUES ('1');\n");

  // Where --output cannot apply, the command line is refused and nothing is written.
  for (const std::vector<std::string>& Args :
       {std::vector<std::string>{"--mode", "list", "--output", Path("x")},
        std::vector<std::string>{"--sqlite", Path("x.db"), "--table", "t", "--output", Path("x")}}) {
    R = Run(Args);
    EXPECT_EQ(R.Exit, 2) << R.Err;
    EXPECT_NE(R.Err.find("--output: "), std::string::npos) << R.Err;
    EXPECT_FALSE(fs::exists(Dir / "x"));
  }

  R = Run({"-config", ""});
  EXPECT_EQ(R.Exit, 2);
  EXPECT_EQ(R.Err.rfind("-config needs a file name, not an empty one\n", 0), 0u) << R.Err;
}

// SQL text is valid SQL whatever the delimiter, and each slice of it is valid on its own while
// the slices still join to the one run.
TEST_F(CliRunSpec, SQLTextIsValidInEverySlice) {
  const std::vector<std::string> Base{"--mode", "sql", "--table", "t", "--seed", "5", "--column", "A=%%ROW%%",
                                      "--column", "B=[a-z]{3}", "--delimiter", ";"};
  for (const int PerInsert : {1, 3, 4}) {
    for (const std::string Rows : {"5", "0", "2"}) {
      SCOPED_TRACE(std::to_string(PerInsert) + " rows per insert, rows " + Rows);
      std::vector<std::string> Args = Base;
      Args.insert(Args.end(), {"--rows", Rows, "--sql-rows-per-insert", std::to_string(PerInsert)});
      const TCliResult Whole = Run(Args);
      ASSERT_EQ(Whole.Exit, 0) << Whole.Err;
      EXPECT_EQ(SQLiteError(Whole.Out), "");
      for (const int Shards : {2, 3}) {
        std::string Joined;
        for (int K = 1; K <= Shards; ++K) {
          std::vector<std::string> Slice = Args;
          Slice.insert(Slice.end(), {"--shard", std::to_string(K) + "/" + std::to_string(Shards)});
          const TCliResult R = Run(Slice);
          ASSERT_EQ(R.Exit, 0) << R.Err;
          EXPECT_EQ(SQLiteError(R.Out), "") << K << "/" << Shards << ":\n" << R.Out;
          Joined += R.Out;
        }
        EXPECT_EQ(Joined, Whole.Out) << Shards;
      }
    }
  }
}

// A second Ctrl+C ends the process at once: the file being written goes, the old one stays.
TEST_F(CliRunSpec, ASecondSignalLeavesNoTemporaryFile) {
  WriteFile(Dir / "big.csv", "old\n");
  bool Sent = false;
  const TCliResult R = Run({"--mode", "file", "--output", Path("big.csv"), "--rows", "2000000000", "--column",
                            "A=[a-z]{50}", "--threads", "1"},
                           {}, [&](pid_t Pid) {
                             // Once the temporary file has grown, two signals: the second after the
                             // first was taken (two pending ones would be one), while the first run's
                             // file is still being put in place.
                             for (int Wait = 0; Wait < 3000 && !Sent; ++Wait) {
                               for (const auto& E : fs::directory_iterator(Dir))
                                 if (E.path().filename().string().rfind(".big.csv.tmp-", 0) == 0 &&
                                     fs::file_size(E.path()) > (32u << 20)) {
                                   kill(Pid, SIGINT);
                                   std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                   kill(Pid, SIGINT);
                                   Sent = true;
                                   break;
                                 }
                               std::this_thread::sleep_for(std::chrono::milliseconds(10));
                             }
                           });
  ASSERT_TRUE(Sent);
  EXPECT_EQ(R.Exit, 130) << R.Err;
  for (const auto& E : fs::directory_iterator(Dir))
    EXPECT_EQ(E.path().filename().string().find(".tmp-"), std::string::npos) << E.path();
}
