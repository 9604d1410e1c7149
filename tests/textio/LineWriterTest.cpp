#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>

#include "platform/FileOps.h"
#include "platform/SysUtils.h"
#include "textio/TextIoTestUtils.h"
#include "textio/uLineReaderWriter.h"

using namespace quarnel;
using namespace quarnel::testing;

namespace {

// A stream that takes Capacity bytes and then refuses more, like a disk that fills up.
class TFillingStream : public TMemoryStream {
 public:
  int64_t Capacity = 0;
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t Room = std::max<int64_t>(0, Capacity - Size());
    return TMemoryStream::Write(Buffer, std::min(Count, Room));
  }
};

// Records the size of every write.
class TRecordingStream : public TMemoryStream {
 public:
  std::vector<int64_t> Writes;
  int64_t Write(const void* Buffer, int64_t Count) override {
    Writes.push_back(Count);
    return TMemoryStream::Write(Buffer, Count);
  }
};

}  // namespace

TEST(LineWriter, EmptyOutputStaysEmptyEvenWithBOM) {
  TScratchDir Dir;
  for (bool Bom : {false, true}) {
    {
      TLineWriter W(Dir.UPath("out.txt"), false, u"");
      W.SetWriteBOM(Bom);
    }
    EXPECT_TRUE(std::filesystem::exists(Dir.Path("out.txt")));
    EXPECT_EQ(ReadBytes(Dir.Path("out.txt")), "") << Bom;
  }
}

TEST(LineWriter, LineBreaksBOMAndUtf8Forms) {
  struct Case {
    bool Bom;
    std::u16string Break;
    std::vector<std::u16string> Lines;
    std::string Bytes;
  } Cases[] = {
      {false, u"\r\n", {u"a", u"", u"b"}, "a\r\n\r\nb\r\n"},
      {true, u"\r\n", {u"a"}, "\xEF\xBB\xBF" "a\r\n"},
      {false, u"\n", {u"x", u"y"}, "x\ny\n"},
      {false, u"\n", {u"Z\u00FCrich \u20AC \U0001F600"}, "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80\n"},
      {false, u"\n", {std::u16string(u"a\0b", 3)}, std::string("a\0b\n", 4)},
      // Lone surrogates cannot be written as UTF-8: each becomes U+FFFD.
      {false, u"\n", {std::u16string(1, char16_t(0xD800)) + u"x" + std::u16string(1, char16_t(0xDC00))},
       "\xEF\xBF\xBDx\xEF\xBF\xBD\n"},
      {false, u"", {u"a", u"b"}, "ab"},
  };
  for (const auto& C : Cases) {
    TMemoryStream S;
    {
      TLineWriter W(&S, false);
      W.SetWriteBOM(C.Bom);
      W.SetLineBreak(C.Break);
      for (const auto& L : C.Lines) W.WriteLine(L);
      EXPECT_EQ(W.LineIndex(), static_cast<int>(C.Lines.size()));
      W.Close();
    }
    EXPECT_EQ(StreamBytes(S), C.Bytes);
  }
}

TEST(LineWriter, BytesReachTheStreamOnlyInFullBuffers) {
  TRecordingStream S;
  TLineWriter W(&S, false);
  W.SetWriteBOM(true);
  // 98 characters + CR LF = 100 bytes per line; the euro sign (3 bytes) in line 11 straddles byte 1024.
  const std::u16string Line(98, u'x');
  std::string Expected = "\xEF\xBB\xBF";
  for (int I = 0; I < 10; ++I) {
    W.WriteLine(Line);
    Expected += std::string(98, 'x') + "\r\n";
  }
  EXPECT_EQ(S.Size(), 0);
  const std::u16string Straddling = std::u16string(23, u'y') + u"\u20AC" + std::u16string(200, u'z');
  W.WriteLine(Straddling);
  Expected += std::string(23, 'y') + "\xE2\x82\xAC" + std::string(200, 'z') + "\r\n";
  EXPECT_EQ(S.Writes, (std::vector<int64_t>{3, 1024}));
  EXPECT_EQ(W.BufferIndex(), static_cast<int>(1000 + 23 + 3 + 200 + 2 - 1024));
  W.Flush();
  EXPECT_EQ(StreamBytes(S), Expected);
  // A line far longer than the buffer goes out in 1024-byte pieces.
  S.Writes.clear();
  const std::u16string Long(5000, u'\u00E9');
  W.WriteLine(Long);
  for (int I = 0; I < 5000; ++I) Expected += "\xC3\xA9";
  Expected += "\r\n";
  W.Close();
  std::vector<int64_t> Pieces(10002 / 1024, 1024);
  Pieces.push_back(10002 % 1024);
  EXPECT_EQ(S.Writes, Pieces);
  EXPECT_EQ(StreamBytes(S), Expected);
}

TEST(LineWriter, FileGetsItsBytesOnFlushAndClose) {
  TScratchDir Dir;
  const std::string Path = Dir.Path("out.txt");
  TLineWriter W(Dir.UPath("out.txt"), false, u"");
  W.SetWriteBOM(true);
  std::string Expected = "\xEF\xBB\xBF";
  for (int I = 0; I < 30; ++I) {
    W.WriteLine(std::u16string(98, u'\u00E9'));  // 198 bytes a line
    for (int K = 0; K < 98; ++K) Expected += "\xC3\xA9";
    Expected += "\r\n";
  }
  EXPECT_EQ(std::filesystem::file_size(Path), 0u);
  W.Flush();
  EXPECT_EQ(ReadBytes(Path), Expected);
  // Past the file's own 64 KiB: whole buffers, never a piece of one.
  std::string More;
  for (int I = 0; I < 1000; ++I) {
    W.WriteLine(u"line " + IntToStr(I));
    More += "line " + std::to_string(I) + "\r\n";
  }
  for (int I = 0; I < 100; ++I) W.WriteLine(std::u16string(998, u'q'));
  for (int I = 0; I < 100; ++I) More += std::string(998, 'q') + "\r\n";
  EXPECT_EQ((std::filesystem::file_size(Path) - Expected.size()) % 1024, 0u);
  EXPECT_GT(std::filesystem::file_size(Path), Expected.size());
  W.Close();
  EXPECT_EQ(ReadBytes(Path), Expected + More);
}

TEST(LineWriter, AutoFlushWritesEveryLine) {
  TMemoryStream S;
  TLineWriter W(&S, false);
  W.SetAutoFlush(true);
  W.WriteLine(u"a");
  EXPECT_EQ(StreamBytes(S), "a\r\n");
}

TEST(LineWriter, AppendCreatesOrContinuesWithoutBOM) {
  TScratchDir Dir;
  const std::string Path = Dir.Path("out.txt");
  {
    TLineWriter W(Dir.UPath("out.txt"), true, u"");
    W.SetWriteBOM(true);
    W.WriteLine(u"one");
  }
  EXPECT_EQ(ReadBytes(Path), "\xEF\xBB\xBFone\r\n");
  {
    TLineWriter W(Dir.UPath("out.txt"), true, u"");
    W.SetWriteBOM(true);
    W.WriteLine(u"two");
  }
  EXPECT_EQ(ReadBytes(Path), "\xEF\xBB\xBFone\r\ntwo\r\n");
  {
    TLineWriter W(Dir.UPath("out.txt"), false, u"");
    W.WriteLine(u"three");
  }
  EXPECT_EQ(ReadBytes(Path), "three\r\n");
}

TEST(LineWriter, StreamModeTruncatesOrAppendsAndKeepsTheCallersStream) {
  TMemoryStream S;
  SetBytes(S, "old\r\n");
  {
    TLineWriter W(&S, false);
    EXPECT_EQ(S.Size(), 0);
    W.WriteLine(u"new");
  }
  EXPECT_EQ(StreamBytes(S), "new\r\n");
  S.Seek(0, TSeekOrigin::soEnd);
  TLineWriter W(&S, true);
  W.SetWriteBOM(true);  // the stream does not start here: no mark
  W.WriteLine(u"more");
  W.Close();
  EXPECT_EQ(StreamBytes(S), "new\r\nmore\r\n");
  // After Close the caller's stream is still the target.
  W.WriteLine(u"after");
  W.Close();
  EXPECT_EQ(StreamBytes(S), "new\r\nmore\r\nafter\r\n");
  // Clear empties it; the next output starts at 0 and gets the mark.
  W.Clear();
  W.WriteLine(u"x");
  W.Flush();
  EXPECT_EQ(StreamBytes(S), "\xEF\xBB\xBFx\r\n");
}

TEST(LineWriter, ListMode) {
  TStringList L;
  L.Add(u"keep");
  {
    TLineWriter W(&L, true);
    W.WriteLine(u"a");
    W.WriteLine(u"");
  }
  ASSERT_EQ(L.Count(), 3);
  EXPECT_EQ(L[1], u"a");
  EXPECT_EQ(L[2], u"");
  TLineWriter W(&L, false);
  EXPECT_EQ(L.Count(), 0);
  TStringList Source;
  Source.SetText(u"x\r\ny");
  W.WriteLines(Source);
  EXPECT_EQ(W.LineIndex(), 2);
  EXPECT_EQ(L.Text(), u"x\r\ny\r\n");
  W.Close();
  W.WriteLine(u"ignored");
  EXPECT_EQ(L.Count(), 2);
  EXPECT_EQ(W.LineIndex(), 2);
}

TEST(LineWriter, TempFileReplacesTargetOnClose) {
  TScratchDir Dir;
  const std::string Target = Dir.Path("out.csv");
  WriteBytes(Target, "first\r\n");
  WriteBytes(Target + ".tmp", "stale from an earlier run");
  {
    TLineWriter W(Dir.UPath("out.csv"), true, u".tmp");
    EXPECT_EQ(ReadBytes(Target + ".tmp"), "first\r\n");  // a copy of the target, the stale file gone
    W.WriteLine(u"second");
    W.Flush();
    EXPECT_EQ(ReadBytes(Target), "first\r\n");  // untouched until Close
    W.Close();
    EXPECT_TRUE(W.TempFileName().empty());
  }
  EXPECT_EQ(ReadBytes(Target), "first\r\nsecond\r\n");
  EXPECT_FALSE(std::filesystem::exists(Target + ".tmp"));

  {
    TLineWriter W(Dir.UPath("out.csv"), false, u".tmp");
    W.WriteLine(u"only");
  }
  EXPECT_EQ(ReadBytes(Target), "only\r\n");
}

TEST(LineWriter, FailedRenameKeepsTheTemporaryFileAndIsReported) {
  TScratchDir Dir;
  // A non-empty folder in the target's place: rename(2) cannot replace it.
  const std::string Target = Dir.Path("out.csv");
  std::filesystem::create_directory(Target);
  WriteBytes(Target + "/inside.txt", "x");
  TLineWriter W(Dir.UPath("out.csv"), false, u".tmp");
  W.WriteLine(u"precious");
  try {
    W.Close();
    FAIL() << "Close did not report the failed rename";
  } catch (const EFRenameError& E) {
    EXPECT_EQ(E.Message(), Format(u"Cannot rename file \"%s\" to \"%s\". %s",
                                  {Dir.UPath("out.csv.tmp"), Dir.UPath("out.csv"), SysErrorMessage(EISDIR)}));
  }
  EXPECT_EQ(ReadBytes(Target + ".tmp"), "precious\r\n");
  EXPECT_EQ(W.TempFileName(), Dir.UPath("out.csv.tmp"));
  EXPECT_NO_THROW(W.Close());  // already let go of the file
}

TEST(LineWriter, VanishedTemporaryFileIsReported) {
  TScratchDir Dir;
  WriteBytes(Dir.Path("out.csv"), "old\r\n");
  TLineWriter W(Dir.UPath("out.csv"), false, u".tmp");
  W.WriteLine(u"new");
  std::filesystem::remove(Dir.Path("out.csv.tmp"));
  try {
    W.Close();
    FAIL();
  } catch (const EFRenameError& E) {
    EXPECT_NE(E.Message().find(SysErrorMessage(ENOENT)), std::u16string::npos);
  }
  EXPECT_EQ(ReadBytes(Dir.Path("out.csv")), "old\r\n");
}

TEST(LineWriter, FailedFinalWriteLeavesTheTargetAlone) {
  TScratchDir Dir;
  const std::string Target = Dir.Path("out.csv");
  WriteBytes(Target, "the user's data\r\n");
  // A file size limit makes writes past 100 KB fail, as a full disk would.
  struct rlimit Old;
  ::getrlimit(RLIMIT_FSIZE, &Old);
  struct rlimit Small = Old;
  Small.rlim_cur = 100 * 1024;
  auto OldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
  {
    TLineWriter W(Dir.UPath("out.csv"), false, u".tmp");
    EXPECT_THROW(
        for (int I = 0; I < 5000; ++I) W.WriteLine(std::u16string(98, u'x')), EWriteError);
    EXPECT_THROW(W.Close(), EWriteError);  // the last bytes still cannot go out: no rename
    EXPECT_NO_THROW(W.Close());
  }
  ::setrlimit(RLIMIT_FSIZE, &Old);
  ::signal(SIGXFSZ, OldHandler);
  EXPECT_EQ(ReadBytes(Target), "the user's data\r\n");
  EXPECT_TRUE(std::filesystem::exists(Target + ".tmp"));
}

TEST(LineWriter, FilesThatCannotBeCreatedOrOpened) {
  TScratchDir Dir;
  try {
    TLineWriter W(Dir.UPath("missing/out.txt"), false, u"");
    FAIL();
  } catch (const EFCreateError& E) {
    EXPECT_EQ(E.Message(), Format(SFCreateErrorEx, {Dir.UPath("missing/out.txt"), SysErrorMessage(ENOENT)}));
  }
  // Append to a file we may not write.
  if (::geteuid() != 0) {
    WriteBytes(Dir.Path("ro.txt"), "x");
    ::chmod(Dir.Path("ro.txt").c_str(), 0444);
    try {
      TLineWriter W(Dir.UPath("ro.txt"), true, u"");
      FAIL();
    } catch (const EFOpenError& E) {
      EXPECT_EQ(E.Message(), Format(SFOpenErrorEx, {Dir.UPath("ro.txt"), SysErrorMessage(EACCES)}));
    }
  }
}

TEST(LineWriter, FullDeviceIsAWriteError) {
  if (!FileExists(u"/dev/full")) GTEST_SKIP() << "no /dev/full";
  TLineWriter W(u"/dev/full", false, u"");
  try {
    for (int I = 0; I < 100000; ++I) W.WriteLine(u"0123456789012345678901234567890123456789");
    FAIL() << "no write error";
  } catch (const EWriteError& E) {
    EXPECT_EQ(E.Message(), u"Stream write error. " + SysErrorMessage(ENOSPC));
  }
  // The line whose bytes could not go out is not counted, nor any after it.
  EXPECT_LE(W.LineIndex(), (64 * 1024 + 1024) / 42);
  EXPECT_EQ(W.LinesWritten(), 0);  // none reached the device
  EXPECT_THROW(W.Close(), EWriteError);
  EXPECT_NO_THROW(W.Close());
}

TEST(LineWriter, ShortWriteNeverWritesBytesTwice) {
  TFillingStream S;
  S.Capacity = 1000;
  TLineWriter W(&S, false);
  const std::u16string Line(48, u'x');  // 50 bytes with the break
  for (int I = 0; I < 20; ++I) W.WriteLine(Line);
  EXPECT_THROW(W.WriteLine(Line), EWriteError);
  EXPECT_EQ(S.Size(), 1000);
  EXPECT_EQ(W.LineIndex(), 20);  // the line cut by the failure is not counted
  EXPECT_EQ(W.LinesWritten(), 20);  // 1000 bytes: exactly 20 whole lines reached the stream
  // Room again: the bytes that were buffered but not written go out once, in order.
  S.Capacity = 1 << 20;
  W.Close();
  EXPECT_EQ(W.LinesWritten(), 20);
  std::string Expected;
  for (int I = 0; I < 21; ++I) Expected += std::string(48, 'x') + "\r\n";
  EXPECT_EQ(StreamBytes(S), Expected.substr(0, 1024));
}

TEST(LineWriter, DestructorSwallowsTheFinalFlushError) {
  TFillingStream S;
  S.Capacity = 2;
  auto W = std::make_unique<TLineWriter>(&S, false);
  W->WriteLine(u"abc");
  EXPECT_NO_THROW(W.reset());
  EXPECT_EQ(StreamBytes(S), "ab");
}

TEST(LineWriter, CallersEncodingIsUsedAndNotOwned) {
  TUnicodeEncoding Utf16(false);
  TMemoryStream S;
  {
    TLineWriter W(&S, false, &Utf16);
    W.SetWriteBOM(true);
    W.SetLineBreak(u"\n");
    W.WriteLine(u"a\U0001F600");
    EXPECT_EQ(W.Encoding(), &Utf16);
  }
  EXPECT_EQ(StreamBytes(S), std::string("\xFF\xFE" "a\0\x3D\xD8\x00\xDE\n\0", 10));
  EXPECT_EQ(Utf16.CodePage(), 1200);  // still alive
}

TEST(LineWriter, LastWriteTimeIsNow) {
  TMemoryStream S;
  TLineWriter W(&S, false);
  const double T = W.LastWriteTime();
  const time_t Now = ::time(nullptr);
  struct tm L {};
  localtime_r(&Now, &L);
  // Days since 1899-12-30 of today, by a second route.
  const double Expected = (Now + L.tm_gmtoff) / 86400.0 + 25569.0;
  EXPECT_NEAR(T, Expected, 5.0 / 86400);
}

TEST(LineWriter, LinesWrittenCountsOnlyWhatTheTargetTook) {
  TScratchDir Dir;
  {
    TLineWriter W(Dir.UPath("bom.txt"), false, u"");
    W.SetWriteBOM(true);
    for (int I = 0; I < 5000; ++I) W.WriteLine(u"a line of some length");
    EXPECT_LT(W.LinesWritten(), 5000);  // the last ones still wait in the buffers
    W.Close();
    EXPECT_EQ(W.LinesWritten(), 5000);
  }
  TFillingStream S;
  S.Capacity = 3 + 7;  // the mark, one 5-byte line and part of the next
  TLineWriter W(&S, false);
  W.SetWriteBOM(true);
  W.WriteLine(u"abc");
  W.WriteLine(u"def");
  EXPECT_THROW(W.Close(), EWriteError);
  EXPECT_EQ(W.LinesWritten(), 1);
  TStringList L;
  TLineWriter ListWriter(&L, false);
  ListWriter.WriteLine(u"x");
  EXPECT_EQ(ListWriter.LinesWritten(), 1);
}

TEST(LineWriter, EncodedLinesCountAsLinesAndKeepTheOrder) {
  TFillingStream S;
  S.Capacity = 3 + 5 + 5 + 2;  // the mark, a buffered line, one encoded line and part of the next
  TLineWriter W(&S, false);
  W.SetWriteBOM(true);
  W.WriteLine(u"abc");
  const std::string_view Encoded = "def\r\nghi\r\n";
  const size_t Ends[] = {5, 10};
  EXPECT_THROW(W.WriteEncoded(Encoded, Ends), EWriteError);
  EXPECT_EQ(W.LinesWritten(), 2);
  EXPECT_EQ(W.LineIndex(), 3);
  EXPECT_EQ(StreamBytes(S), "\xEF\xBB\xBF" "abc\r\n" "def\r\ngh");

  // In list mode each line becomes an entry; bytes after the last line end it.
  TStringList L;
  TLineWriter ListWriter(&L, false);
  const size_t ListEnds[] = {2, 5};
  ListWriter.WriteEncoded("ab\xC3\xA9" "cd;", ListEnds);
  ASSERT_EQ(L.Count(), 2);
  EXPECT_EQ(L[0], u"ab");
  EXPECT_EQ(L[1], u"\u00E9cd;");
  EXPECT_EQ(ListWriter.LinesWritten(), 2);
}

TEST(LineWriter, AFailedCloseIsAnErrorWithTheSystemsReason) {
  // A stream whose device reports a deferred write error only when it is let go.
  class TFailingCloseStream : public TMemoryStream {
   public:
    int LastError() const override { return FError; }
    void Close() override {
      FError = EIO;
      throw EWriteError(WriteErrorText(*this));
    }

   private:
    int FError = 0;
  };
  TLineWriter W(std::make_unique<TFailingCloseStream>());
  W.WriteLine(u"one");
  W.WriteLine(u"two");
  try {
    W.Close();
    FAIL() << "no error";
  } catch (const EWriteError& E) {
    EXPECT_EQ(E.Message(), u"Stream write error. " + SysErrorMessage(EIO));
  }
  EXPECT_EQ(W.LinesWritten(), 2);  // their bytes had gone out before the close
  EXPECT_NO_THROW(W.Close());
}
