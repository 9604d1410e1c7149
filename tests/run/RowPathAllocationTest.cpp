// The row path keeps its memory flat: once the first rows have grown its buffers, a run of any
// length allocates nothing more, in every output mode. Counted by replacing the global operator
// new of this test program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/HiddenColumns.h"
#include "generator/QuarnelUnit.h"
#include "platform/Random.h"
#include "platform/RunContext.h"
#include "platform/Streams.h"
#include "progress/uProgress.h"
#include "run/JsonRowEncoder.h"
#include "run/LineRowEncoder.h"
#include "run/PostgresTarget.h"
#include "run/RowBlocks.h"
#include "run/SQLiteTarget.h"
#include "run/TextTarget.h"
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

// Rows of a plan through the run's one loop on one thread, each worker's encoder from NewEncoder.
void RunRows(const TRunPlan& Plan, const std::function<std::unique_ptr<TRowEncoder>()>& NewEncoder, TRowTarget& Target) {
  TQuarnel Quarnel;
  // As the run's check step leaves it: the unique columns' spaces made once, for every worker.
  Quarnel.SetRunSeed(Plan.Seed);
  const TRunContext Context;
  EXPECT_EQ(Quarnel.CheckColumns(Context, Plan.Columns, Plan.Rows, Plan.Rotates),
            std::vector<UnicodeString>(static_cast<size_t>(Plan.Columns.Count())));
  TProgress Progress;
  Progress.StartProgress();
  GenerateRowBlocks(Plan, Quarnel, Context, Progress.Counters(), NewEncoder, Target, PlanRowBlocks(Plan, Quarnel));
  Progress.EndProgress();
}

TRunPlan PlanOf(std::initializer_list<const char16_t*> Columns, int64_t Rows) {
  TRunPlan Plan;
  for (const char16_t* C : Columns) Plan.Columns.Add(C);
  Plan.Seed = 7;
  Plan.Rows = Rows;
  Plan.LastRow = Rows;
  return Plan;
}

// Runs Rows rows of a few columns through NewEncoder's encoder into Target; the allocations after
// the first block.
long AllocationsAfterTheFirstBlock(const std::function<std::unique_ptr<TRowEncoder>()>& NewEncoder, TRowTarget& Inner,
                                   int64_t Rows) {
  // The value tags: drawn, checked, NULL now and then, unique.
  const TRunPlan Plan = PlanOf({u"Id=%%ROW%%", u"Name=(Ann|Bob|Zo\u00EB) [A-Z][a-z]{3,12}\\t\"",
                                u"Born=%%DATE:1950-01-01,2005-12-31%%", u"Key=%%UNIQUE%%[a-z]{6}[0-9]{3}",
                                u"Amount=%%NULL:30%%%%DECIMAL:0.5,99.99%% %%WEIGHTED:x=1,y=2%%", u"Card=4[0-9]{14}%%LUHN%%"},
                               Rows);
  TCountingTarget Target(Inner);
  RunRows(Plan, NewEncoder, Target);
  Target.Close();
  EXPECT_EQ(Target.RowsDelivered(), Rows);
  return Target.AfterLast - Target.AfterFirst;
}

const std::vector<UnicodeString> LoadedColumns = {u"Id", u"Name", u"Born", u"Key", u"Amount", u"Card"};

struct Case {
  const char* Name;
  TOutputKind Output;
  bool ToFile;
  bool Plain = false;  // plain patterns, written as bytes by the encoder
};

}  // namespace

TEST(RowPathAllocation, AMillionRowsAllocateNothingAfterTheFirstRows) {
  const std::string Path = ::testing::TempDir() + "row_path_allocation.csv";

  for (const Case& C : {Case{"file", okDelimitedFile, true}, Case{"list to a stream", okList, false},
                        Case{"SQL to a stream", okSQLText, false}, Case{"plain patterns to a file", okDelimitedFile, true, true}}) {
    TRunPlan Plan = C.Plain ? PlanOf({u"Code=[0-9]{6}", u"Mode=(AIR|MAIL|SHIP)", u"Name=[A-Z][a-z]{3,12}", u"@Hidden=[a-z]{1,40}"},
                                     1000000)
                            : PlanOf({u"Id=%%ROW%%", u"Code=[0-9]{6}", u"Name=(Ann|Bob|Zo\u00EB) [A-Z][a-z]{3,12}",
                                      u"Born=%%DATE:1950-01-01,2005-12-31%%", u"@Hidden=[a-z]{1,40}", u"Ref=%%=@Hidden%%",
                                      u"Opt=%%NULL:30%%[a-z]{3}", u"Qty=%%NULL:10%%%%INT:1,9%%",
                                      u"Price=%%DECIMAL:0.5,99.99%%", u"Amount=%%CALC:Qty*Price/3+Id,4%%",
                                      u"Due=%%AFTER:Born,-30,30,hours%%"},
                                     1000000);
    Plan.Output = C.Output;
    Plan.QuoteValues = true;
    Plan.Quote = u"'";
    Plan.DoubledQuote = u"''";
    quarnel::testing::HideColumns(Plan, u"@");
    Plan.NullText = u"\\N";
    Plan.Table = u"t";
    TDiscardStream Discard;
    std::unique_ptr<TLineWriter> Writer =
        C.ToFile ? std::make_unique<TLineWriter>(Utf8ToUtf16(Path), false, UnicodeString())
                 : std::make_unique<TLineWriter>(&Discard, true);
    Writer->WriteLine(BuildHeaderLine(Plan));

    TLineWriterRowTarget Lines(*Writer);
    TCountingTarget Target(Lines);
    RunRows(Plan, [&] { return std::make_unique<TLineRowEncoder>(Plan, Writer->LineBreak()); }, Target);
    Writer->Close();
    EXPECT_EQ(Target.AfterLast - Target.AfterFirst, 0) << C.Name;
    EXPECT_EQ(Target.RowsDelivered(), 1000000) << C.Name;
  }
  ::unlink(Path.c_str());
}

// The database loads, one transaction each.
TEST(RowPathAllocation, JsonLinesAndSQLiteAllocateNothingAfterTheFirstRows) {
  TDiscardStream Discard;
  TLineWriter Writer(&Discard, true);
  TLineWriterRowTarget Lines(Writer);
  EXPECT_EQ(AllocationsAfterTheFirstBlock([] { return std::make_unique<TJsonRowEncoder>(LoadedColumns); }, Lines, 1000000),
            0)
      << "JSON Lines";

  const std::string Path = ::testing::TempDir() + "row_path_allocation.db";
  ::unlink(Path.c_str());
  TSQLiteTarget SQLite(Utf8ToUtf16(Path), u"t", LoadedColumns);
  EXPECT_EQ(AllocationsAfterTheFirstBlock([] { return std::make_unique<TSQLiteRecordEncoder>(); }, SQLite, 200000), 0)
      << "SQLite";
  ::unlink(Path.c_str());
}

class RowPathAllocationPostgres : public ::testing::Test {
 protected:
  TPostgresCluster* Cluster = nullptr;
  void SetUp() override { QUARNEL_USE_POSTGRES(Cluster); }
};

TEST_F(RowPathAllocationPostgres, PostgreSQLAllocatesNothingAfterTheFirstRows) {
  TPostgresTarget Postgres(Cluster->ConnInfo(), u"t", LoadedColumns, 50000);
  EXPECT_EQ(AllocationsAfterTheFirstBlock([] { return std::make_unique<TPostgresCopyEncoder>(); }, Postgres, 200000), 0);
}
