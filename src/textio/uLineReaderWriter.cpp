#include "textio/uLineReaderWriter.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <typeinfo>

#include "platform/FileOps.h"

namespace quarnel {

namespace {

bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t Y, unsigned M, unsigned D) {
  Y -= M <= 2;
  const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const unsigned Yoe = static_cast<unsigned>(Y - Era * 400);
  const unsigned Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const unsigned Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + static_cast<int64_t>(Doe) - 719468;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLineWriter

TLineWriter::TLineWriter(TStream* Stream, bool Append, TEncoding* Encoding) : FStream(Stream) {
  Init(Encoding);
  if (FStream != nullptr && !Append && FStream->Size() > 0) FStream->SetSize(0);
}

TLineWriter::TLineWriter(const UnicodeString& Filename, bool Append, const UnicodeString& TempFileExt,
                         TEncoding* Encoding) {
  OpenFile(Filename, Append, TempFileExt);
  Init(Encoding);
}

TLineWriter::TLineWriter(std::unique_ptr<TStream> Stream, TEncoding* Encoding)
    : FStream(Stream.get()), FOwnedStream(std::move(Stream)) {
  Init(Encoding);
}

TLineWriter::TLineWriter(TStrings* Lines, bool Append, TEncoding* Encoding) : FLines(Lines) {
  Init(Encoding);
  if (FLines != nullptr && !Append && FLines->Count() > 0) FLines->Clear();
}

TLineWriter::~TLineWriter() {
  try {
    Close();
  } catch (...) {
    // Documented: the destructor reports nothing; Close() is where failures are seen.
  }
}

void TLineWriter::Init(TEncoding* AEncoding) {
  if (AEncoding == nullptr) {
    FOwnedEncoding = std::make_unique<TFixedUTF8Encoding>();
    FEncoding = FOwnedEncoding.get();
  } else {
    FEncoding = AEncoding;
  }
  // The plain UTF-8 objects encode the same bytes without going through the virtual call.
  FDirectUtf8 = typeid(*FEncoding) == typeid(TFixedUTF8Encoding) || typeid(*FEncoding) == typeid(TUTF8Encoding);
  SetLineBreak(u"\r\n");
  Touch();
  // At most one entry per pending byte (plus one): reserved here, so writing never allocates.
  FByteTarget = FStream != nullptr;
  if (FByteTarget)
    FLineEnds.reserve((FOwnedStream ? FileBufferCapacity : 0) + BufferCapacity + 1);
}

void TLineWriter::OpenFile(const UnicodeString& Filename, bool Append, const UnicodeString& TempFileExt) {
  FFileName = Filename;
  UnicodeString Target = Filename;
  if (!TempFileExt.empty()) {
    FTempFileName = Filename + TempFileExt;
    // A stale temporary file that cannot be deleted makes the creation below fail with the reason.
    if (FileExists(FTempFileName)) DeleteFile(FTempFileName);
    if (Append && FileExists(Filename) && !CopyFile(Filename, FTempFileName, false)) {
      // Going on would replace the target by the new lines alone on Close.
      const int Err = errno;
      throw EFCreateError(Format(SFCreateErrorEx, {FTempFileName, SysErrorMessage(Err)}));
    }
    Target = FTempFileName;
  }
  if (Append && FileExists(Target)) {
    FOwnedStream = std::make_unique<TFileStream>(Target, fmOpenReadWrite | fmShareDenyWrite);
    FOwnedStream->Seek(0, TSeekOrigin::soEnd);
  } else {
    FOwnedStream = std::make_unique<TFileStream>(Target, fmCreate | fmShareDenyWrite);
  }
  FStream = FOwnedStream.get();
}

void TLineWriter::SetLineBreak(UnicodeStringView Value) {
  FLineBreak = UnicodeString(Value);
  // A break that starts with a low surrogate could pair with a line's last character; such a
  // break is encoded together with each line instead of once here.
  FLineBreakBytes.clear();
  if (!FLineBreak.empty() && !IsLowSurrogate(FLineBreak.front())) FEncoding->AppendBytes(FLineBreak, FLineBreakBytes);
  FBreakSize = FLineBreakBytes.size() <= sizeof FBreak8 ? FLineBreakBytes.size() : 0;
  FBreak8 = 0;
  std::memcpy(&FBreak8, FLineBreakBytes.data(), FBreakSize);
}

void TLineWriter::Touch() { clock_gettime(CLOCK_REALTIME_COARSE, &FLastWriteTime); }

double TLineWriter::LastWriteTime() const {
  struct tm Local {};
  const time_t Secs = FLastWriteTime.tv_sec;
  localtime_r(&Secs, &Local);
  const int64_t Days = DaysFromCivil(Local.tm_year + 1900, static_cast<unsigned>(Local.tm_mon + 1),
                                     static_cast<unsigned>(Local.tm_mday)) -
                       DaysFromCivil(1899, 12, 30);
  const double Seconds = Local.tm_hour * 3600.0 + Local.tm_min * 60.0 + Local.tm_sec + FLastWriteTime.tv_nsec / 1e9;
  return static_cast<double>(Days) + Seconds / 86400.0;
}

void TLineWriter::WriteLine(UnicodeStringView S) {
  if (FStream != nullptr) {
    const size_t Room = static_cast<size_t>(BufferCapacity - FBufferIndex);
    if (FDirectUtf8 && S.size() <= Room / 3 && S.size() * 3 + sizeof FBreak8 <= Room && FBreakSize != 0) {
      // The common case: the whole line surely fits in the buffer. The break goes in as one
      // 8-byte store; what lies beyond it is overwritten by the next line.
      uint8_t* D = FBuffer.data() + FBufferIndex;
      const size_t N = TUTF8Encoding::EncodeUnchecked(S, D);
      std::memcpy(D + N, &FBreak8, sizeof FBreak8);
      FBufferIndex += static_cast<int>(N + FBreakSize);
      if (FBufferIndex == BufferCapacity) FlushBuffer();
    } else if (!FLineBreakBytes.empty() || FLineBreak.empty()) {
      EncodeChars(S);
      WriteBytes(reinterpret_cast<const uint8_t*>(FLineBreakBytes.data()), FLineBreakBytes.size());
    } else if (!S.empty() && IsHighSurrogate(S.back())) {
      UnicodeString Whole(S);
      Whole += FLineBreak;
      EncodeChars(Whole);
    } else {
      EncodeChars(S);
      EncodeChars(FLineBreak);
    }
    ++FLineIndex;
    AddLineEnd();
    if (FAutoFlush) Flush();
  } else if (FLines != nullptr) {
    FLines->Add(UnicodeString(S));
    ++FLineIndex;
  }
  Touch();
}

void TLineWriter::WriteLines(const TStrings& Lines) {
  for (int I = 0; I < Lines.Count(); ++I) WriteLine(Lines[I]);
}

void TLineWriter::EncodeChars(UnicodeStringView S) {
  size_t Pos = 0;
  while (Pos < S.size()) {
    size_t Used = 0;
    const size_t Written = FEncoding->EncodeInto(S.substr(Pos), Used, FBuffer.data() + FBufferIndex,
                                                 static_cast<size_t>(BufferCapacity - FBufferIndex));
    FBufferIndex += static_cast<int>(Written);
    Pos += Used;
    if (Pos == S.size()) break;
    if (FBufferIndex == BufferCapacity) {
      FlushBuffer();
      continue;
    }
    // The next character does not fit in what is left: its bytes straddle two flushes.
    const size_t Units = IsHighSurrogate(S[Pos]) && Pos + 1 < S.size() && IsLowSurrogate(S[Pos + 1]) ? 2 : 1;
    std::string Bytes;
    FEncoding->AppendBytes(S.substr(Pos, Units), Bytes);
    WriteBytes(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
    Pos += Units;
  }
}

void TLineWriter::WriteBytes(const uint8_t* Bytes, size_t Count) {
  while (Count > 0) {
    const size_t N = std::min(Count, static_cast<size_t>(BufferCapacity - FBufferIndex));
    std::memcpy(FBuffer.data() + FBufferIndex, Bytes, N);
    FBufferIndex += static_cast<int>(N);
    Bytes += N;
    Count -= N;
    if (FBufferIndex == BufferCapacity) FlushBuffer();
  }
}

void TLineWriter::Flush() {
  FlushBuffer();
  WriteFileBuffer();
}

void TLineWriter::FlushBuffer() {
  if (FBufferIndex <= 0 || FStream == nullptr) return;
  if (FOwnedStream) {
    // An owned file gathers full buffers and takes them in larger writes; Flush and Close push
    // them through. Nothing of FBuffer is taken unless all of it fits.
    if (FFileBuffer.empty()) FFileBuffer.resize(FileBufferCapacity);
    const std::string_view Preamble =
        FWriteBOM && !FPastStart && FFileBufferSize == 0 && FStream->Position() == 0 ? FEncoding->GetPreamble()
                                                                                       : std::string_view();
    if (FFileBufferSize + Preamble.size() + static_cast<size_t>(FBufferIndex) > FFileBuffer.size()) WriteFileBuffer();
    if (!Preamble.empty()) {
      std::memcpy(FFileBuffer.data() + FFileBufferSize, Preamble.data(), Preamble.size());
      FFileBufferSize += Preamble.size();
      FPreambleOwed = Preamble.size();
    }
    std::memcpy(FFileBuffer.data() + FFileBufferSize, FBuffer.data(), static_cast<size_t>(FBufferIndex));
    FFileBufferSize += static_cast<size_t>(FBufferIndex);
    FBufferBase += static_cast<uint64_t>(FBufferIndex);
    FBufferIndex = 0;
    FPastStart = true;  // nobody else moves an owned file
    return;
  }
  WritePreambleAtStart();
  const int Before = FBufferIndex;
  try {
    WriteOut(FBuffer.data(), FBufferIndex);
  } catch (...) {
    FBufferBase += static_cast<uint64_t>(Before - FBufferIndex);
    throw;
  }
  FBufferBase += static_cast<uint64_t>(Before);
}

void TLineWriter::AddLineEnd() {
  const uint64_t End = FBufferBase + static_cast<uint64_t>(FBufferIndex);
  if (FLineEndsHead == FLineEnds.size() && End <= FDelivered)
    ++FLinesDelivered;  // a line without bytes after everything delivered
  else if (FLineEnds.size() > FLineEndsHead && FLineEnds.back().Offset == End)
    ++FLineEnds.back().Lines;
  else
    FLineEnds.push_back({End, 1});
}

void TLineWriter::Delivered(size_t Bytes) {
  const size_t Preamble = std::min(Bytes, FPreambleOwed);
  FPreambleOwed -= Preamble;
  FDelivered += Bytes - Preamble;
  while (FLineEndsHead < FLineEnds.size() && FLineEnds[FLineEndsHead].Offset <= FDelivered) {
    FLinesDelivered += FLineEnds[FLineEndsHead].Lines;
    ++FLineEndsHead;
  }
  // A buffer almost always goes out in the middle of a line, so the list is rarely empty here:
  // the delivered entries are dropped now, whatever is still pending moves to the front.
  if (FLineEndsHead > 0) {
    FLineEnds.erase(FLineEnds.begin(), FLineEnds.begin() + static_cast<std::ptrdiff_t>(FLineEndsHead));
    FLineEndsHead = 0;
  }
}

void TLineWriter::WritePreambleAtStart() {
  if (!FWriteBOM || FPastStart || FStream->Position() != 0) return;
  const std::string_view Preamble = FEncoding->GetPreamble();
  if (!Preamble.empty()) FStream->WriteBuffer(Preamble.data(), static_cast<int64_t>(Preamble.size()));
}

void TLineWriter::WriteEncoded(std::string_view Bytes, std::span<const size_t> LineEnds) {
  if (FStream != nullptr) {
    Flush();
    if (!Bytes.empty()) {
      WritePreambleAtStart();
      if (FOwnedStream) FPastStart = true;  // nobody else moves an owned file
      const int64_t Written = FStream->Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
      const size_t Taken = Written > 0 ? static_cast<size_t>(Written) : 0;
      FBufferBase += Bytes.size();
      FDelivered = FBufferBase;  // the rest of a short write is dropped, never sent later
      FLinesDelivered += std::upper_bound(LineEnds.begin(), LineEnds.end(), Taken) - LineEnds.begin();
      FLineIndex += static_cast<int64_t>(LineEnds.size());
      if (Taken < Bytes.size()) throw EWriteError(WriteErrorText(*FStream));
    } else {
      FLinesDelivered += static_cast<int64_t>(LineEnds.size());
      FLineIndex += static_cast<int64_t>(LineEnds.size());
    }
    if (FAutoFlush) Flush();
  } else if (FLines != nullptr) {
    size_t From = 0;
    UnicodeString Line;
    for (const size_t End : LineEnds) {
      Line.clear();
      AppendUtf8ToUtf16(Bytes.substr(From, End - From), Line);
      FLines->Add(Line);
      From = End;
    }
    if (From < Bytes.size() && FLines->Count() > 0) {
      Line = FLines->Strings(FLines->Count() - 1);
      AppendUtf8ToUtf16(Bytes.substr(From), Line);
      FLines->Put(FLines->Count() - 1, Line);
    }
    FLineIndex += static_cast<int64_t>(LineEnds.size());
  }
  Touch();
}

void TLineWriter::WriteFileBuffer() {
  if (FFileBufferSize == 0 || FStream == nullptr) return;
  size_t Size = FFileBufferSize;
  WriteOut(FFileBuffer.data(), Size);
  FFileBufferSize = Size;
}

template <typename TSize>
void TLineWriter::WriteOut(uint8_t* Bytes, TSize& Size) {
  const int64_t Written = FStream->Write(Bytes, static_cast<int64_t>(Size));
  Delivered(Written > 0 ? static_cast<size_t>(Written) : 0);
  if (Written < static_cast<int64_t>(Size)) {
    // Keep only what did not go out, so that a later flush does not write anything twice.
    const TSize Done = Written > 0 ? static_cast<TSize>(Written) : 0;
    std::memmove(Bytes, Bytes + Done, static_cast<size_t>(Size - Done));
    Size -= Done;
    throw EWriteError(WriteErrorText(*FStream));
  }
  Size = 0;
}

void TLineWriter::Close() {
  if (FOwnedStream) {
    CloseFile();
  } else {
    FLines = nullptr;
    Flush();  // a caller's stream stays set and open
  }
  FLines = nullptr;
}

void TLineWriter::CloseFile() {
  try {
    Flush();
    // The temporary file takes the target's place only once its bytes are safely on disk.
    if (!FTempFileName.empty()) FOwnedStream->FlushToDisk();
    // A deferred write error (a full disk behind a network file system) shows only here.
    FOwnedStream->Close();
  } catch (...) {
    // Let go of the file either way; the target (with a temporary file) keeps its old content.
    FBufferIndex = 0;
    FFileBufferSize = 0;
    FOwnedStream.reset();
    FStream = nullptr;
    throw;
  }
  FOwnedStream.reset();
  FStream = nullptr;
  if (!FTempFileName.empty() && !FFileName.empty()) {
    // One rename(2) replaces the target atomically: there is never a moment without it. On
    // failure the temporary file, with all the data, stays where it is.
    if (!RenameFile(FTempFileName, FFileName)) {
      const int Err = errno;
      throw EFRenameError(Format(SFRenameError, {FTempFileName, FFileName, SysErrorMessage(Err)}));
    }
    FTempFileName.clear();
  }
}

void TLineWriter::Clear() {
  if (FStream != nullptr) {
    FFileBufferSize = 0;  // bytes already handed to the file: cleared with it
    FStream->SetSize(0);
    FStream->Seek(0, TSeekOrigin::soBeginning);
    FPastStart = false;
    // The target holds no line now; lines still in FBuffer reach it at the next flush.
    size_t Keep = FLineEndsHead;
    while (Keep < FLineEnds.size() && FLineEnds[Keep].Offset <= FBufferBase) ++Keep;
    FLineEnds.erase(FLineEnds.begin(), FLineEnds.begin() + static_cast<std::ptrdiff_t>(Keep));
    FLineEndsHead = 0;
    FDelivered = FBufferBase;
    FPreambleOwed = 0;
    FLinesDelivered = 0;
  } else if (FLines != nullptr) {
    FLines->Clear();
  }
}

// ---------------------------------------------------------------------------------------------
// TLineReader

namespace {

struct TRejectFilter {
  std::atomic<bool> On{false};
  std::bitset<65536> Rejected;
};

TRejectFilter& RejectFilter() {
  static TRejectFilter Filter;
  return Filter;
}

}  // namespace

TLineReader::TLineReader(TStream* Stream, int BufferSize)
    : FStream(Stream), FEncoding(std::make_unique<TFixedUTF8Encoding>()) {
  FStreamReader = std::make_unique<TStreamReaderEx>(Stream, FEncoding.get(), false, BufferSize);
}

TLineReader::TLineReader(const UnicodeString& Filename, int BufferSize)
    : FOwnedStream(std::make_unique<TFileStream>(Filename, fmOpenRead | fmShareDenyWrite)),
      FEncoding(std::make_unique<TFixedUTF8Encoding>()) {
  FStream = FOwnedStream.get();
  FStreamReader = std::make_unique<TStreamReaderEx>(FStream, FEncoding.get(), false, BufferSize);
}

TLineReader::TLineReader(TStrings* Lines) : FLines(Lines), FEncoding(std::make_unique<TFixedUTF8Encoding>()) {}

TLineReader::~TLineReader() { Close(); }

void TLineReader::Close() {
  FLines = nullptr;
  FStreamReader.reset();
  if (FOwnedStream) {
    FOwnedStream.reset();
    FStream = nullptr;
  }
}

bool TLineReader::ReadLine(UnicodeString& Line) {
  bool Got = false;
  if (FStreamReader) {
    Got = FStreamReader->ReadLine(Line);
  } else if (FLines != nullptr && FLineIndex < FLines->Count()) {
    Line = (*FLines)[FLineIndex];
    Got = true;
  } else {
    Line.clear();
  }
  if (!Got) return false;
  if (RejectFilter().On.load(std::memory_order_relaxed)) Filter(Line);
  ++FLineIndex;
  return true;
}

UnicodeString TLineReader::ReadLine() {
  UnicodeString Line;
  ReadLine(Line);
  return Line;
}

bool TLineReader::EndOfLines() {
  if (FStreamReader) return FStreamReader->EndOfStream();
  if (FLines != nullptr) return FLineIndex >= FLines->Count();
  return true;
}

int64_t TLineReader::StreamSize() { return FStream != nullptr ? FStream->Size() : 0; }

int64_t TLineReader::StreamPosition() {
  if (FStreamReader) return FStreamReader->Position();
  return FStream != nullptr ? FStream->Position() : 0;
}

void TLineReader::Filter(UnicodeString& Line) const {
  const auto& Rejected = RejectFilter().Rejected;
  Line.erase(std::remove_if(Line.begin(), Line.end(), [&](char16_t C) { return Rejected[C]; }), Line.end());
}

void TLineReader::SetRejectChars(UnicodeStringView AllowedChars) {
  TRejectFilter& F = RejectFilter();
  F.Rejected.reset();
  F.On.store(true, std::memory_order_relaxed);
  if (AllowedChars.empty()) return;

  const size_t N = AllowedChars.size();
  size_t I = 0;
  // One character, or a backslash and the character it stands for; false when a backslash ends the text.
  auto ReadItemChar = [&](char16_t& C) {
    C = AllowedChars[I++];
    if (C != u'\\') return true;
    if (I >= N) return false;
    C = AllowedChars[I++];
    if (C == u'n') C = u'\n';
    else if (C == u'r') C = u'\r';
    else if (C == u't') C = u'\t';
    return true;
  };
  std::bitset<65536> Allowed;
  while (I < N) {
    char16_t First, Last;
    if (!ReadItemChar(First)) break;
    Last = First;
    // A hyphen makes a range unless it is the last character.
    if (I + 1 < N && AllowedChars[I] == u'-') {
      ++I;
      if (!ReadItemChar(Last)) break;
    }
    for (uint32_t C = First; C <= Last; ++C) Allowed.set(C);
  }
  F.Rejected = ~Allowed;
}

void TLineReader::ResetRejectChars() { RejectFilter().On.store(false, std::memory_order_relaxed); }

}  // namespace quarnel
