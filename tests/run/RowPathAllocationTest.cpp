// The row path keeps its memory flat: once the first rows have grown its buffers, a run of any
// length allocates nothing more, in every output mode. Counted by replacing the global operator
// new of this test program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "generator/QuarnelUnit.h"
#include "platform/Random.h"
#include "platform/Streams.h"
#include "progress/uProgress.h"
#include "run/RowFormatter.h"
#include "support/CountingNew.h"
#include "support/DiscardStream.h"
#include "textio/uLineReaderWriter.h"

using namespace quarnel;
using namespace quarnel::testing;

namespace {

// The writer's target, noting the allocation count after the first block and after the last.
class TCountingTarget : public TRowTarget {
 public:
  explicit TCountingTarget(TLineWriter& Writer) : FInner(Writer) {}
  void Write(const TRowBlock& Block) override {
    FInner.Write(Block);
    if (FBlocks++ == 0) AfterFirst = AllocationCount();
    AfterLast = AllocationCount();
  }
  int64_t RowsDelivered() const override { return FInner.RowsDelivered(); }
  void Close() override { FInner.Close(); }

  long AfterFirst = 0, AfterLast = 0;

 private:
  TLineWriterRowTarget FInner;
  int FBlocks = 0;
};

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
    TCountingTarget Target(*Writer);
    Progress.StartProgress();
    GenerateRows(GRS, Quarnel, Progress, Encoder, Target);
    Progress.EndProgress();
    Writer->Close();
    EXPECT_EQ(Target.AfterLast - Target.AfterFirst, 0) << C.Name;
    EXPECT_EQ(Target.RowsDelivered(), 1000000) << C.Name;
  }
  ::unlink(Path.c_str());
}
