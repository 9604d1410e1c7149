// The row path keeps its memory flat: once the first rows have grown its buffers, a run of any
// length allocates nothing more, in every output mode. Counted by replacing the global operator
// new of this test program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "generator/QuarnelUnit.h"
#include "platform/Random.h"
#include "platform/Streams.h"
#include "progress/uProgress.h"
#include "run/JsonRowEncoder.h"
#include "run/PostgresTarget.h"
#include "run/RowFormatter.h"
#include "run/SQLiteTarget.h"
#include "support/CountingNew.h"
#include "support/DiscardStream.h"
#include "support/PostgresCluster.h"
#include "textio/uLineReaderWriter.h"

using namespace quarnel;
using namespace quarnel::testing;

namespace {

// A target's wrapper, noting the allocation count after the first block and after the last.
class TCountingTarget : public TRowTarget {
 public:
  explicit TCountingTarget(TRowTarget& AInner) : FInner(AInner) {}
  void Write(const TRowBlock& Block) override {
    FInner.Write(Block);
    if (FBlocks++ == 0) AfterFirst = AllocationCount();
    AfterLast = AllocationCount();
  }
  int64_t RowsDelivered() const override { return FInner.RowsDelivered(); }
  void Close() override { FInner.Close(); }

  long AfterFirst = 0, AfterLast = 0;

 private:
  TRowTarget& FInner;
  int FBlocks = 0;
};

// Runs Rows rows of a few columns through Encoder into Target; the allocations after the first
// block.
long AllocationsAfterTheFirstBlock(TRowEncoder& Encoder, TRowTarget& Inner, int32_t Rows) {
  RandSeed(7);
  TStringList Columns;
  Columns.Add(u"Id=%%ROW%%");
  Columns.Add(u"Name=(Ann|Bob|Zo\u00EB) [A-Z][a-z]{3,12}\\t\"");
  Columns.Add(u"Born=%%DATE:1950-01-01,2005-12-31%%");
  // The value tags: drawn, checked, NULL now and then, unique.
  Columns.Add(u"Key=%%UNIQUE%%[a-z]{6}[0-9]{3}");
  Columns.Add(u"Amount=%%NULL:30%%%%DECIMAL:0.5,99.99%% %%WEIGHTED:x=1,y=2%%");
  Columns.Add(u"Card=4[0-9]{14}%%LUHN%%");
  TStringList Values;
  TQuarnel Quarnel;
  TProgress Progress;
  TGenerateRowsSettings GRS;
  GRS.nRows = Rows;
  GRS.lstColumns = &Columns;
  GRS.lstValues = &Values;
  TCountingTarget Target(Inner);
  Progress.StartProgress();
  GenerateRows(GRS, Quarnel, Progress, Encoder, Target);
  Progress.EndProgress();
  Target.Close();
  EXPECT_EQ(Target.RowsDelivered(), Rows);
  return Target.AfterLast - Target.AfterFirst;
}

const std::vector<UnicodeString> LoadedColumns = {u"Id", u"Name", u"Born", u"Key", u"Amount", u"Card"};

struct Case {
  const char* Name;
  TGenerateMode Mode;
  bool ToFile;
};

}  // namespace

TEST(RowPathAllocation, AMillionRowsAllocateNothingAfterTheFirstRows) {
  RandSeed(7);
  TStringList Columns;
  Columns.Add(u"Id=%%ROW%%");
  Columns.Add(u"Code=[0-9]{6}");
  Columns.Add(u"Name=(Ann|Bob|Zo\u00EB) [A-Z][a-z]{3,12}");
  Columns.Add(u"Born=%%DATE:1950-01-01,2005-12-31%%");
  Columns.Add(u"@Hidden=[a-z]{1,40}");
  Columns.Add(u"Ref=%%=@Hidden%%");
  TStringList Values;
  const std::string Path = ::testing::TempDir() + "row_path_allocation.csv";

  for (const Case& C : {Case{"file", gmFile, true}, Case{"list to a stream", gmList, false},
                        Case{"SQL to a stream", gmSQL, false}}) {
    TQuarnel Quarnel;
    TProgress Progress;
    TDiscardStream Discard;
    std::unique_ptr<TLineWriter> Writer =
        C.ToFile ? std::make_unique<TLineWriter>(Utf8ToUtf16(Path), false, UnicodeString())
                 : std::make_unique<TLineWriter>(&Discard, true);
    TGenerateRowsSettings GRS;
    GRS.mode = C.Mode;
    GRS.outLines = Writer.get();
    GRS.nRows = 1000000;
    GRS.sDelimiter = u",";
    GRS.bQuote = true;
    GRS.sQuote = u"'";
    GRS.sDoubleQuote = u"''";
    GRS.lstColumns = &Columns;
    GRS.lstValues = &Values;
    GRS.bAliasSymbol = true;
    GRS.sAliasSymbol = u"@";
    GRS.sSQLTableName = u"t";
    Writer->WriteLine(BuildHeaderLine(GRS));

    TLineRowEncoder Encoder(GRS, Writer->LineBreak());
    TLineWriterRowTarget Lines(*Writer);
    TCountingTarget Target(Lines);
    Progress.StartProgress();
    GenerateRows(GRS, Quarnel, Progress, Encoder, Target);
    Progress.EndProgress();
    Writer->Close();
    EXPECT_EQ(Target.AfterLast - Target.AfterFirst, 0) << C.Name;
    EXPECT_EQ(Target.RowsDelivered(), 1000000) << C.Name;
  }
  ::unlink(Path.c_str());
}

// The database targets commit several transactions on the way.
TEST(RowPathAllocation, JsonLinesAndSQLiteAllocateNothingAfterTheFirstRows) {
  TDiscardStream Discard;
  TLineWriter Writer(&Discard, true);
  TJsonRowEncoder Json(LoadedColumns);
  TLineWriterRowTarget Lines(Writer);
  EXPECT_EQ(AllocationsAfterTheFirstBlock(Json, Lines, 1000000), 0) << "JSON Lines";

  const std::string Path = ::testing::TempDir() + "row_path_allocation.db";
  ::unlink(Path.c_str());
  TSQLiteRecordEncoder Record;
  TSQLiteTarget SQLite(Utf8ToUtf16(Path), u"t", LoadedColumns, 50000);
  EXPECT_EQ(AllocationsAfterTheFirstBlock(Record, SQLite, 200000), 0) << "SQLite";
  ::unlink(Path.c_str());
}

class RowPathAllocationPostgres : public ::testing::Test {
 protected:
  TPostgresCluster* Cluster = nullptr;
  void SetUp() override { QUARNEL_USE_POSTGRES(Cluster); }
};

TEST_F(RowPathAllocationPostgres, PostgreSQLAllocatesNothingAfterTheFirstRows) {
  TPostgresCopyEncoder Copy;
  TPostgresTarget Postgres(Cluster->ConnInfo(), u"t", LoadedColumns, 50000);
  EXPECT_EQ(AllocationsAfterTheFirstBlock(Copy, Postgres, 200000), 0);
}
