// The hot paths allocate nothing per line once their buffers have grown. Counted by replacing the
// global operator new of this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "textio/TextIoTestUtils.h"
#include "textio/uCSVParser.h"
#include "textio/uLineReaderWriter.h"

namespace {
std::atomic<long> GAllocations{0};
}

// Kept out of line: inlined into callers, GCC mistakes the free() below for a mismatched release.
[[gnu::noinline]] void* operator new(std::size_t Size) {
  GAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* P = std::malloc(Size ? Size : 1)) return P;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t Size) { return operator new(Size); }
[[gnu::noinline]] void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
  GAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(Size ? Size : 1);
}
[[gnu::noinline]] void* operator new[](std::size_t Size, const std::nothrow_t& T) noexcept {
  return operator new(Size, T);
}
[[gnu::noinline]] void operator delete(void* P) noexcept { std::free(P); }
[[gnu::noinline]] void operator delete[](void* P) noexcept { std::free(P); }
[[gnu::noinline]] void operator delete(void* P, std::size_t) noexcept { std::free(P); }
[[gnu::noinline]] void operator delete[](void* P, std::size_t) noexcept { std::free(P); }
[[gnu::noinline]] void operator delete(void* P, const std::nothrow_t&) noexcept { std::free(P); }
[[gnu::noinline]] void operator delete[](void* P, const std::nothrow_t&) noexcept { std::free(P); }

using namespace quarnel;
using namespace quarnel::testing;

namespace {

class TDiscardStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t Count) override { return Count; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  void SetSize(int64_t) override {}
};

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
  const long Before = GAllocations.load();
  int Columns = 0;
  for (const auto& L : Lines) Columns += P.ParseLine(L, false);
  EXPECT_EQ(GAllocations.load() - Before, 0);
  EXPECT_EQ(Columns, 2000 * 5);
  EXPECT_EQ(P.ColumnView(1), u"Z\u00FCrich, \"Altstadt\"");
}

TEST(Allocation, WriteLineAllocatesNothing) {
  const auto Lines = SampleLines();
  TDiscardStream S;
  TLineWriter W(&S, false);
  const long Before = GAllocations.load();
  for (const auto& L : Lines) W.WriteLine(L);
  W.Flush();
  EXPECT_EQ(GAllocations.load() - Before, 0);
}

TEST(Allocation, WriteLineToAFileAllocatesOnce) {
  TScratchDir Dir;
  const auto Lines = SampleLines();
  TLineWriter W(Dir.UPath("out.csv"), false, u"");
  const long Before = GAllocations.load();
  for (int K = 0; K < 10; ++K)
    for (const auto& L : Lines) W.WriteLine(L);
  W.Flush();
  EXPECT_EQ(GAllocations.load() - Before, 1);  // the file's own buffer
}

TEST(Allocation, ReadLineReusesItsBuffers) {
  TMemoryStream S;
  std::string Bytes;
  for (const auto& L : SampleLines()) Bytes += Utf16ToUtf8(L) + "\r\n";
  SetBytes(S, Bytes);
  TLineReader R(&S, 1024);
  UnicodeString Line;
  for (int I = 0; I < 100; ++I) ASSERT_TRUE(R.ReadLine(Line));
  const long Before = GAllocations.load();
  int N = 100;
  while (R.ReadLine(Line)) ++N;
  EXPECT_EQ(GAllocations.load() - Before, 0);
  EXPECT_EQ(N, 2000);
}
