/*
 * Decodes a byte stream into UTF-16 text on demand. ReadBytes supplies raw bytes, FetchBlock
 * decodes them and appends the text to FBufferedData, and the reading methods consume it by
 * advancing FBufferedStartIndex. FetchBlock also erases consumed text, so an offset into the
 * buffer kept across a call must be lowered by its result. Bytes taken from the stream but not yet
 * decoded sit in FReadAhead and FCarry; Position and Close count both.
 */
#include "textio/StreamReaderExUnit.h"

#include <algorithm>
#include <cstring>

#include "platform/SysUtils.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quarnel {

namespace {

constexpr int kMinBufferSize = 128;
// Reads from the stream are at least this large; blocks are cut from them.
constexpr size_t kReadAheadSize = 64 * 1024;

// Returns End when there is no break. The plain loop handles the last few characters, or the whole
// range without SSE2.
inline const char16_t* FindLineBreak(const char16_t* P, const char16_t* End) {
#ifdef __SSE2__
  const __m128i LF = _mm_set1_epi16(10);
  const __m128i CR = _mm_set1_epi16(13);
  // A load reads 8 code units, so fewer than that must go to the plain loop.
  while (End - P >= 8) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const int M = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(V, LF), _mm_cmpeq_epi16(V, CR)));
    // The mask has one bit per byte, hence two per code unit. A break in unit 3 sets bits 6 and 7;
    // the lowest is 6, and 6 >> 1 gives 3.
    if (M != 0) return P + (__builtin_ctz(static_cast<unsigned>(M)) >> 1);
    P += 8;
  }
#endif
  for (; P < End; ++P)
    if (*P == u'\n' || *P == u'\r') return P;
  return End;
}

void CheckRange(std::span<char16_t> Buffer, int Index, int Count) {
  // Negative values are ruled out before the casts, which would turn them into huge numbers.
  // Adding as size_t avoids int overflow.
  if (Index < 0 || Count < 0 || static_cast<size_t>(Index) + static_cast<size_t>(Count) > Buffer.size())
    throw EArgumentException(u"Argument out of range");
}

}  // namespace

TStreamReaderEx::TStreamReaderEx(TStream* Stream, TEncoding* Encoding, bool DetectBOM, int BufferSize) {
  Init(Stream, Encoding, DetectBOM, BufferSize);
}

TStreamReaderEx::TStreamReaderEx(TStream* Stream) : TStreamReaderEx(Stream, TEncoding::UTF8(), true, 1024) {}

TStreamReaderEx::TStreamReaderEx(TStream* Stream, bool DetectBOM)
    : TStreamReaderEx(Stream, TEncoding::UTF8(), DetectBOM, 1024) {}

TStreamReaderEx::TStreamReaderEx(const UnicodeString& Filename)
    : TStreamReaderEx(Filename, TEncoding::UTF8(), true, 1024) {}

TStreamReaderEx::TStreamReaderEx(const UnicodeString& Filename, bool DetectBOM)
    : TStreamReaderEx(Filename, TEncoding::UTF8(), DetectBOM, 1024) {}

TStreamReaderEx::TStreamReaderEx(const UnicodeString& Filename, TEncoding* Encoding, bool DetectBOM, int BufferSize) {
  auto File = std::make_unique<TFileStream>(Filename, fmOpenRead | fmShareDenyWrite);
  Init(File.get(), Encoding, DetectBOM, BufferSize);
  // FStream stays valid, as the move passes on ownership and not the object. Until then File frees
  // the stream if Init throws.
  FOwnedStream = std::move(File);
}

void TStreamReaderEx::Init(TStream* Stream, TEncoding* Encoding, bool DetectBOM, int BufferSize) {
  if (Stream == nullptr) throw EArgumentNilException(Format(SParamIsNil, {UnicodeString(u"Stream")}));
  if (Encoding == nullptr) throw EArgumentNilException(Format(SParamIsNil, {UnicodeString(u"Encoding")}));
  FStream = Stream;
  FEncoding = Encoding;
  FDetectBOM = DetectBOM;
  // Exactly one of the two flags starts out true, so the first block gets either detection or a
  // preamble check.
  FSkipPreamble = !DetectBOM;
  FBufferSize = std::max(BufferSize, kMinBufferSize);
}

TStreamReaderEx::~TStreamReaderEx() {
  try {
    Close();
  } catch (...) {
    // Giving a borrowed stream back its position is a courtesy; a destructor must not throw.
  }
}

void TStreamReaderEx::Close() {
  // Must be computed before the resets below. With 65536 bytes read ahead, 1024 handed out and no
  // carry, a borrowed stream goes back by 64512.
  const size_t Unread = FReadAheadLen - FReadAheadPos + FCarry.size();
  FReadAheadPos = FReadAheadLen = 0;
  FCarry.clear();
  if (FOwnedStream) {
    FOwnedStream.reset();
    FStream = nullptr;
  } else if (FStream != nullptr && Unread > 0) {
    FStream->Seek(-static_cast<int64_t>(Unread), TSeekOrigin::soCurrent);
  }
  FBufferedData = UnicodeString();
  FHasBuffer = false;
  FBufferedStartIndex = 0;
}

void TStreamReaderEx::OwnStream() {
  // The stream must have been created with new, since the unique_ptr deletes it. Calling again
  // changes nothing.
  if (!FOwnedStream && FStream != nullptr) FOwnedStream.reset(FStream);
}

int64_t TStreamReaderEx::Position() {
  if (FStream == nullptr) return 0;
  // Carried bytes were handed to a block but not decoded, so they count as unread.
  return FStream->Position() - static_cast<int64_t>(FReadAheadLen - FReadAheadPos + FCarry.size());
}

// FetchBlock takes a result below Count as the end of the stream.
size_t TStreamReaderEx::ReadBytes(char* Dest, size_t Count) {
  size_t Done = 0;
  while (Done < Count) {
    if (FReadAheadPos == FReadAheadLen) {
      if (FStream == nullptr) break;
      // Large requests go straight to the caller's memory.
      if (Count - Done >= kReadAheadSize) {
        // Reached only when the read-ahead is used up, so the bytes stay in stream order.
        const int64_t N = FStream->Read(Dest + Done, static_cast<int64_t>(Count - Done));
        if (N > 0) Done += static_cast<size_t>(N);
        // Recorded here as well, because a carried character can remain when FReadAhead is empty,
        // and DiscardBufferedData then compares this position.
        FReadAheadEnd = FStream->Position();
        break;
      }
      if (FReadAhead.size() < kReadAheadSize) FReadAhead.resize(kReadAheadSize);
      const int64_t N = FStream->Read(FReadAhead.data(), static_cast<int64_t>(kReadAheadSize));
      FReadAheadPos = 0;
      FReadAheadLen = N > 0 ? static_cast<size_t>(N) : 0;
      FReadAheadEnd = FStream->Position();
      if (FReadAheadLen == 0) break;
    }
    const size_t Take = std::min(Count - Done, FReadAheadLen - FReadAheadPos);
    std::memcpy(Dest + Done, FReadAhead.data() + FReadAheadPos, Take);
    FReadAheadPos += Take;
    Done += Take;
  }
  return Done;
}

size_t TStreamReaderEx::DetectEncoding(size_t Count) {
  // Detection happens once. Blocks have at least 128 bytes, so the first one contains the whole
  // mark if the stream does.
  FDetectBOM = false;
  const std::string_view B(FBlock.data(), Count);
  if (B.starts_with("\xEF\xBB\xBF")) {
    FEncoding = TEncoding::UTF8();
    return 3;
  }
  if (B.starts_with("\xFF\xFE")) {
    FEncoding = TEncoding::Unicode();
    return 2;
  }
  if (B.starts_with("\xFE\xFF")) {
    FEncoding = TEncoding::BigEndianUnicode();
    return 2;
  }
  // Without a mark the caller's encoding stays: it is the caller's statement of what the bytes are.
  return 0;
}

size_t TStreamReaderEx::PreambleLength(size_t Count) {
  // Cleared at once, so that the same bytes later in the stream are kept as text.
  FSkipPreamble = false;
  const std::string_view Preamble = FEncoding->GetPreamble();
  if (!Preamble.empty() && std::string_view(FBlock.data(), Count).starts_with(Preamble)) return Preamble.size();
  return 0;
}

size_t TStreamReaderEx::FetchBlock() {
  const size_t BlockSize = static_cast<size_t>(FBufferSize);
  const size_t Carried = FCarry.size();
  if (FBlock.size() < Carried + BlockSize) FBlock.resize(Carried + BlockSize);
  // The carried bytes go in front of the new ones, which completes the cut character.
  std::memcpy(FBlock.data(), FCarry.data(), Carried);
  const size_t Read = ReadBytes(FBlock.data() + Carried, BlockSize);
  // A stream that ends exactly on a block boundary is noticed one fetch later: 2048 bytes in
  // blocks of 1024 take a third fetch that reads 0.
  FNoDataInStream = Read < BlockSize;
  const size_t Count = Carried + Read;

  size_t Offset = 0;
  if (FDetectBOM)
    Offset = DetectEncoding(Count);
  else if (FSkipPreamble)
    Offset = PreambleLength(Count);

  // A character cut by the block boundary waits for the next block, so that the boundary never
  // changes the text: however many partners it waits for (a run of lone high surrogates in
  // UTF-16 has none), every byte is decoded exactly once, in its place.
  size_t Tail = 0;
  // If a block ends with the first byte of a two-byte UTF-8 character, Tail is 1 and that byte
  // opens the next block. At the end of the stream nothing can complete it, so it is decoded with
  // the rest.
  if (!FNoDataInStream) {
    size_t Missing;
    Tail = FEncoding->IncompleteTail(std::string_view(FBlock.data() + Offset, Count - Offset), Missing);
  }
  FCarry.assign(FBlock.data() + Count - Tail, Tail);

  // Consumed text is erased before the new text is appended, which keeps the buffer from growing
  // with the stream.
  const size_t Dropped = FBufferedStartIndex;
  if (Dropped > 0) {
    FBufferedData.erase(0, Dropped);
    FBufferedStartIndex = 0;
  }
  if (Count - Tail > Offset)
    FEncoding->AppendString(std::string_view(FBlock.data() + Offset, Count - Tail - Offset), FBufferedData);
  return Dropped;
}

bool TStreamReaderEx::EndOfStream() {
  // Closing empties the buffer without setting FNoDataInStream, so this test is what stops the
  // loop below from fetching.
  if (!FHasBuffer) return true;
  // A block may decode to no text (malformed input under a strict encoding): fetching goes on
  // until text arrives or the stream is exhausted.
  while (!FNoDataInStream && !Unconsumed()) FetchBlock();
  return FNoDataInStream && !Unconsumed();
}

void TStreamReaderEx::DiscardBufferedData() {
  if (FHasBuffer) {
    FBufferedData.clear();
    FBufferedStartIndex = 0;
  }
  // Lets reading resume after the caller has moved an exhausted stream back.
  FNoDataInStream = false;
  // Bytes read ahead, and a cut character carried over, are the stream's next bytes only while
  // nobody has moved the stream since.
  if ((FReadAheadPos < FReadAheadLen || !FCarry.empty()) && FStream != nullptr &&
      FStream->Position() != FReadAheadEnd) {
    FReadAheadPos = FReadAheadLen = 0;
    FCarry.clear();
  }
}

bool TStreamReaderEx::NextLine(size_t& Begin, size_t& Length) {
  if (!FHasBuffer) return false;
  // P is where the search goes on, while FBufferedStartIndex stays at the line's start, so a line
  // spanning many blocks is not searched again from its beginning.
  size_t P = FBufferedStartIndex;
  for (;;) {
    const char16_t* Data = FBufferedData.data();
    const size_t Len = FBufferedData.size();
    const size_t Q = static_cast<size_t>(FindLineBreak(Data + P, Data + Len) - Data);
    if (Q < Len) {
      size_t Next = Q + 1;
      if (Data[Q] == u'\r') {
        // The search resumes at this same CR, shifted by what was dropped: with the CR at 9 and 4
        // characters consumed, P becomes 5. At the end of the stream a final CR counts as a break
        // by itself.
        if (Q + 1 == Len && !FNoDataInStream) {
          // The LF that may complete this break is in the next block.
          P = Q - FetchBlock();
          continue;
        }
        if (Q + 1 < Len && Data[Q + 1] == u'\n') Next = Q + 2;
      }
      // Begin is an offset into FBufferedData that holds only until the next FetchBlock, so both
      // ReadLine methods copy the text at once.
      Begin = FBufferedStartIndex;
      Length = Q - Begin;
      FBufferedStartIndex = Next;
      return true;
    }
    if (FNoDataInStream) {
      // Text ending in a break gives no extra empty line: "a" and LF yield "a", then false.
      if (FBufferedStartIndex >= Len) return false;
      Begin = FBufferedStartIndex;
      Length = Len - Begin;
      FBufferedStartIndex = Len;
      return true;
    }
    // Nothing before Len held a break, so the search continues at the first new character: with
    // Len 10 and 4 dropped, at 6.
    P = Len - FetchBlock();
  }
}

UnicodeString TStreamReaderEx::ReadLine() {
  size_t Begin, Length;
  if (!NextLine(Begin, Length)) return UnicodeString();
  return UnicodeString(FBufferedData.data() + Begin, Length);
}

bool TStreamReaderEx::ReadLine(UnicodeString& Line) {
  size_t Begin, Length;
  if (!NextLine(Begin, Length)) {
    Line.clear();
    return false;
  }
  Line.assign(FBufferedData.data() + Begin, Length);
  return true;
}

int TStreamReaderEx::Peek() {
  if (!FHasBuffer || EndOfStream()) return -1;
  // EndOfStream has fetched a block if none was unconsumed.
  return FBufferedData[FBufferedStartIndex];
}

int TStreamReaderEx::Read() {
  if (!FHasBuffer || EndOfStream()) return -1;
  return FBufferedData[FBufferedStartIndex++];
}

int TStreamReaderEx::Read(std::span<char16_t> Buffer, int Index, int Count) {
  CheckRange(Buffer, Index, Count);
  // The end is tested before Count is looked at, so a Count of 0 gives -1 at the end and 0
  // elsewhere.
  if (!FHasBuffer || EndOfStream()) return -1;
  const size_t Want = static_cast<size_t>(Count);
  while (FBufferedData.size() - FBufferedStartIndex < Want && !FNoDataInStream) FetchBlock();
  // Less than Want is copied only when the stream has run out.
  const size_t N = std::min(Want, FBufferedData.size() - FBufferedStartIndex);
  std::copy_n(FBufferedData.data() + FBufferedStartIndex, N, Buffer.data() + Index);
  FBufferedStartIndex += N;
  return static_cast<int>(N);
}

int TStreamReaderEx::ReadBlock(std::span<char16_t> Buffer, int Index, int Count) { return Read(Buffer, Index, Count); }

UnicodeString TStreamReaderEx::ReadToEnd() {
  if (!FHasBuffer || EndOfStream()) return UnicodeString();
  while (!FNoDataInStream) FetchBlock();
  // FBufferedStartIndex is read after the loop, because fetching resets it to 0 when it drops
  // consumed text.
  UnicodeString Result(FBufferedData, FBufferedStartIndex);
  FBufferedStartIndex = FBufferedData.size();
  return Result;
}

}  // namespace quarnel
