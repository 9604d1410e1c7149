// The rows file of the outputs kept for the window: rows come back exactly as appended, from any
// row on, while they are still being written, and a full disk keeps a consistent count.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/SysUtils.h"
#include "run/RowFile.h"
#include "support/FileSizeLimit.h"

using namespace quarnel;

namespace {

// Appends Rows as one block; Tail goes after the last row's end, as an encoder's stop does.
void AppendRows(TRowFile& File, const std::vector<std::string>& Rows, const std::string& Tail = {}) {
  TRowBlock Block;
  Block.Reset(File.RowCount() + 1);
  for (const std::string& Row : Rows) {
    Block.Buffer().Append(Row);
    Block.EndRow();
  }
  Block.Buffer().Append(Tail);
  File.Append(Block);
}

size_t EntriesIn(const char* Folder) {
  size_t N = 0;
  if (DIR* D = opendir(Folder)) {
    while (readdir(D)) ++N;
    closedir(D);
  }
  return N;
}

}  // namespace

TEST(RowFile, RowsComeBackAsAppendedFromAnyRow) {
  TRowFile File;
  // Rows of every kind: empty, with line breaks and the delimiter, non-ASCII, longer than a read.
  std::vector<std::string> Rows;
  for (int I = 0; I < 1000; ++I) {
    switch (I % 5) {
      case 0: Rows.push_back(std::to_string(I)); break;
      case 1: Rows.push_back(""); break;
      case 2: Rows.push_back("a\r\nb\n" + std::to_string(I)); break;
      case 3: Rows.push_back("Zoë, Жанна 😀 " + std::to_string(I)); break;
      case 4: Rows.push_back(std::string(I == 4 ? 200000 : 300, 'x')); break;
    }
  }
  for (size_t From = 0; From < Rows.size(); From += 333)
    AppendRows(File, std::vector<std::string>(Rows.begin() + From, Rows.begin() + std::min(From + 333, Rows.size())));
  ASSERT_EQ(File.RowCount(), 1000);

  TRowFile::TReader Reader(File);
  std::string Bytes;
  for (int64_t Row = 0; Row < 1000; ++Row) {  // in order
    ASSERT_TRUE(Reader.Read(Row, Bytes)) << Row;
    ASSERT_EQ(Bytes, Rows[size_t(Row)]) << Row;
  }
  for (const int64_t Row : {999, 0, 128, 127, 4, 640, 641, 3}) {  // jumping about
    ASSERT_TRUE(Reader.Read(Row, Bytes));
    EXPECT_EQ(Bytes, Rows[size_t(Row)]) << Row;
  }
  UnicodeString Line;
  ASSERT_TRUE(Reader.Read(3, Line));
  EXPECT_EQ(Line, u"Zoë, Жанна 😀 3");
  EXPECT_FALSE(Reader.Read(1000, Bytes));
  EXPECT_FALSE(Reader.Read(-1, Bytes));
}

TEST(RowFile, WhatFollowsTheLastRowOfABlockBelongsToIt) {
  TRowFile File;
  AppendRows(File, {"INSERT (1),", "(2)"}, ";");
  AppendRows(File, {"next"});
  TRowFile::TReader Reader(File);
  UnicodeString Line;
  ASSERT_TRUE(Reader.Read(1, Line));
  EXPECT_EQ(Line, u"(2);");
  ASSERT_TRUE(Reader.Read(2, Line));
  EXPECT_EQ(Line, u"next");
}

TEST(RowFile, TheFileHasNoNameAndItsIndexStaysSmall) {
  char Folder[] = "/tmp/quarnel-rows-test-XXXXXX";
  ASSERT_NE(mkdtemp(Folder), nullptr);
  const size_t Before = EntriesIn(Folder);
  {
    TRowFile File(Utf8ToUtf16(Folder));
    std::vector<std::string> Rows(8192, "a row of thirty bytes or so...");
    for (int I = 0; I < 64; ++I) AppendRows(File, Rows);
    EXPECT_EQ(File.RowCount(), 64 * 8192);
    EXPECT_EQ(EntriesIn(Folder), Before);
    // A row in 128 keeps 8 bytes: under a tenth of a byte a row.
    EXPECT_LT(File.IndexBytes(), size_t(File.RowCount()) / 10 + 200000);
  }
  EXPECT_THROW(TRowFile(u"/no/such/folder"), EFCreateError);
  rmdir(Folder);
}

TEST(RowFile, RowsAreReadWhileTheyAreWritten) {
  TRowFile File;
  constexpr int Blocks = 200, PerBlock = 500;
  std::atomic<bool> Wrong{false};
  std::thread Writer([&File] {
    for (int B = 0; B < Blocks; ++B) {
      std::vector<std::string> Rows;
      for (int I = 0; I < PerBlock; ++I) Rows.push_back("row " + std::to_string(B * PerBlock + I));
      AppendRows(File, Rows);
    }
  });
  TRowFile::TReader Reader(File);
  std::string Bytes;
  for (int64_t Seen = 0; Seen < Blocks * PerBlock;) {
    const int64_t Count = File.RowCount();
    for (const int64_t Row : {Count - 1, Count / 2, Seen})
      if (Row >= 0 && Row < Count && (!Reader.Read(Row, Bytes) || Bytes != "row " + std::to_string(Row))) Wrong = true;
    Seen = Count;
  }
  Writer.join();
  EXPECT_FALSE(Wrong);
}

TEST(RowFile, AFullDiskKeepsTheWholeRowsWrittenAndCountsThem) {
  TRowFile File;
  const std::vector<std::string> Rows(1000, std::string(99, 'r'));  // 100 bytes a row with its separator
  {
    const quarnel::testing::TFileSizeLimit Limit(250050);
    AppendRows(File, Rows);
    AppendRows(File, Rows);
    try {
      AppendRows(File, Rows);
      FAIL() << "the third block fits";
    } catch (const EWriteError& E) {
      EXPECT_EQ(E.Message(), u"Stream write error. " + SysErrorMessage(EFBIG));
    }
  }
  EXPECT_EQ(File.RowCount(), 2500);  // 250050 bytes hold 2500 whole rows
  TRowFile::TReader Reader(File);
  std::string Bytes;
  ASSERT_TRUE(Reader.Read(2499, Bytes));
  EXPECT_EQ(Bytes, Rows[0]);
  EXPECT_FALSE(Reader.Read(2500, Bytes));
}
