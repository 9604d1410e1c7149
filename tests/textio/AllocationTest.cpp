// The hot paths allocate nothing per line once their buffers have grown. Counted by replacing the
// global operator new of this test program.
#include <gtest/gtest.h>

#include "support/CountingNew.h"
#include "support/DiscardStream.h"
#include "textio/TextIoTestUtils.h"
#include "textio/uCSVParser.h"
#include "textio/uLineReaderWriter.h"

using namespace quarnel;
using namespace quarnel::testing;

namespace {

std::vector<UnicodeString> SampleLines() {
  std::vector<UnicodeString> Lines;
  for (int I = 0; I < 2000; ++I)
    Lines.push_back(IntToStr(I) + u",\"Z\u00FCrich, \"\"Altstadt\"\"\" , " + IntToStr(I * 7) + u";x|y,\U0001F600,");
  return Lines;
}

}  // namespace

TEST(Allocation, ParseLineAllocatesNothingOnceTheBufferHasGrown) {
  const auto Lines = SampleLines();
  TCSVParser P(500);
  P.ParseLine(Lines.back(), true);  // the longest line
  const long Before = AllocationCount();
  int Columns = 0;
  for (const auto& L : Lines) Columns += P.ParseLine(L, false);
  EXPECT_EQ(AllocationCount() - Before, 0);
  EXPECT_EQ(Columns, 2000 * 5);
  EXPECT_EQ(P.ColumnView(1), u"Z\u00FCrich, \"Altstadt\"");
}

// A million lines: the bookkeeping of lines not yet delivered must not grow with the line count
// (buffers almost always go out in the middle of a line).
TEST(Allocation, WriteLineAllocatesNothing) {
  const auto Lines = SampleLines();
  TDiscardStream S;
  TLineWriter W(&S, false);
  const long Before = AllocationCount();
  for (int K = 0; K < 500; ++K)
    for (const auto& L : Lines) W.WriteLine(L);
  W.Flush();
  EXPECT_EQ(AllocationCount() - Before, 0);
  EXPECT_EQ(W.LinesWritten(), 1000000);
}

TEST(Allocation, WriteLineToAFileAllocatesOnce) {
  TScratchDir Dir;
  const auto Lines = SampleLines();
  TLineWriter W(Dir.UPath("out.csv"), false, u"");
  const long Before = AllocationCount();
  for (int K = 0; K < 500; ++K)
    for (const auto& L : Lines) W.WriteLine(L);
  W.Flush();
  EXPECT_EQ(AllocationCount() - Before, 1);  // the file's own buffer
  EXPECT_EQ(W.LinesWritten(), 1000000);
}

TEST(Allocation, ReadLineReusesItsBuffers) {
  TMemoryStream S;
  std::string Bytes;
  for (const auto& L : SampleLines()) Bytes += Utf16ToUtf8(L) + "\r\n";
  SetBytes(S, Bytes);
  TLineReader R(&S, 1024);
  UnicodeString Line;
  for (int I = 0; I < 100; ++I) ASSERT_TRUE(R.ReadLine(Line));
  const long Before = AllocationCount();
  int N = 100;
  while (R.ReadLine(Line)) ++N;
  EXPECT_EQ(AllocationCount() - Before, 0);
  EXPECT_EQ(N, 2000);
}
