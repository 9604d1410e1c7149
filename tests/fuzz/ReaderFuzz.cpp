// The stream reader and the line reader: in every encoding, with byte-order-mark detection on and
// off, and with any block size from the smallest allowed up, the text read block by block is the
// text of the whole input decoded at once, and it splits into the same lines.
//
// Input: a byte choosing the encoding, the detection and the way of reading, two bytes of block
// size, a byte of script length and the script (one operation a byte: EndOfStream, Peek, Read,
// Read of a block, ReadLine; ReadToEnd at the end), then the bytes of the stream.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Classes.h"
#include "platform/Encoding.h"
#include "platform/Streams.h"
#include "textio/StreamReaderExUnit.h"
#include "textio/uLineReaderWriter.h"

using namespace quarnel;
using namespace quarnel::fuzz;

namespace {

TFixedUTF8Encoding Lenient;

std::vector<UnicodeString> Lines(UnicodeStringView Text) {
  std::vector<UnicodeString> R;
  ForEachTextLine(Text, [&R](UnicodeStringView L) { R.emplace_back(L); });
  return R;
}

void Load(TMemoryStream& S, const std::string& Bytes) {
  S.Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  S.SetPosition(0);
}

// What the reader makes of the whole input at once: the encoding a mark chooses (with detection)
// or the preamble it skips (without); false when the text is no yardstick for a block reader:
// a strict encoding rejects malformed input as a whole but each block on its own, and the default
// code page falls back to Windows-1252 per decoded piece.
bool WholeText(const std::string& Bytes, TEncoding* Encoding, bool DetectBOM, UnicodeString& Text) {
  size_t Offset = 0;
  const std::string_view B(Bytes);
  if (DetectBOM) {
    if (B.starts_with("\xEF\xBB\xBF")) {
      Encoding = TEncoding::UTF8();
      Offset = 3;
    } else if (B.starts_with("\xFF\xFE")) {
      Encoding = TEncoding::Unicode();
      Offset = 2;
    } else if (B.starts_with("\xFE\xFF")) {
      Encoding = TEncoding::BigEndianUnicode();
      Offset = 2;
    }
  } else if (const std::string_view P = Encoding->GetPreamble(); !P.empty() && B.starts_with(P)) {
    Offset = P.size();
  }
  const std::string_view Rest = B.substr(Offset);
  if (Encoding == TEncoding::ANSI() && !IsValidUtf8(Rest)) return false;
  return Encoding->AppendString(Rest, Text);
}

// Plays one operation of the reader against the whole text from position Pos: what the
// operation gives must be what the text holds there.
class TModel {
 public:
  TModel(TStreamReaderEx& AReader, const UnicodeString& AWhole, bool AComparable)
      : FReader(AReader), FWhole(AWhole), FComparable(AComparable) {}

  void Step(uint8_t Op) {
    const size_t Left = FWhole.size() - std::min(FPos, FWhole.size());
    switch (Op % 5) {
      case 0: {
        const bool End = FReader.EndOfStream();
        Expect([&] { return End == (Left == 0); }, "EndOfStream");
        break;
      }
      case 1: {
        const int C = FReader.Peek();
        Expect([&] { return C == (Left ? FWhole[FPos] : -1); }, "Peek");
        break;
      }
      case 2: {
        const int C = FReader.Read();
        Expect([&] { return C == (Left ? FWhole[FPos] : -1); }, "Read");
        if (C >= 0) ++FPos;
        break;
      }
      case 3: {
        char16_t Buffer[40];
        const int Want = Op / 5 % 38 + 1;
        const int N = FReader.Read(std::span<char16_t>(Buffer), 2, Want);
        Check(N == -1 || (N >= 1 && N <= Want), "Read of a block: count out of range");
        Expect([&] { return N == (Left ? static_cast<int>(std::min<size_t>(Left, size_t(Want))) : -1); },
               "Read of a block: count");
        if (N > 0) {
          Expect(
              [&] {
                return UnicodeStringView(Buffer + 2, size_t(N)) == UnicodeStringView(FWhole).substr(FPos, size_t(N));
              },
              "Read of a block: text");
          FPos += size_t(N);
        }
        break;
      }
      default: {
        UnicodeString Line;
        const bool Got = FReader.ReadLine(Line);
        Expect([&] { return Got == (Left > 0); }, "ReadLine at the end");
        if (!Got || FPos >= FWhole.size()) break;
        size_t End = FPos;
        while (End < FWhole.size() && FWhole[End] != u'\n' && FWhole[End] != u'\r') ++End;
        Expect([&] { return UnicodeStringView(Line) == UnicodeStringView(FWhole).substr(FPos, End - FPos); },
               "ReadLine");
        FPos = End;
        if (FPos < FWhole.size())
          FPos += FWhole[FPos] == u'\r' && FPos + 1 < FWhole.size() && FWhole[FPos + 1] == u'\n' ? 2 : 1;
      }
    }
  }

  void Finish() {
    const UnicodeString Rest = FReader.ReadToEnd();
    Expect([&] { return Rest == FWhole.substr(std::min(FPos, FWhole.size())); }, "ReadToEnd");
    Check(FReader.EndOfStream() && FReader.Read() == -1 && FReader.Peek() == -1, "characters after ReadToEnd");
  }

 private:
  TStreamReaderEx& FReader;
  const UnicodeString& FWhole;
  bool FComparable;
  size_t FPos = 0;

  // Only where the whole text is the yardstick; the counts of a block read hold in any case.
  template <typename TCond>
  void Expect(TCond Ok, const char* What) {
    if (FComparable) Check(Ok(), What);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TInput In(Data, Size);
  const uint8_t Choice = In.Take<uint8_t>();
  const int BlockSize = In.Take<uint16_t>() % 1200;  // below 128 counts as 128
  const std::string_view Script = In.Bytes(In.Take<uint8_t>() % 32);
  const std::string Bytes(In.Rest());
  TEncoding* const Encodings[] = {TEncoding::UTF8(), &Lenient, TEncoding::ANSI(), TEncoding::Unicode(),
                                  TEncoding::BigEndianUnicode()};
  TEncoding* const Encoding = Encodings[(Choice & 7) % 5];
  const bool DetectBOM = Choice & 8;

  UnicodeString Whole;
  const bool Comparable = WholeText(Bytes, Encoding, DetectBOM, Whole);

  TMemoryStream Stream;
  Load(Stream, Bytes);
  TStreamReaderEx Reader(&Stream, Encoding, DetectBOM, BlockSize);
  if (Choice & 16) {
    // As the line reader asks: the end first, then a line.
    std::vector<UnicodeString> Got;
    while (!Reader.EndOfStream()) Got.push_back(Reader.ReadLine());
    Check(Reader.ReadLine().empty(), "a line after the end");
    if (Comparable) Check(Got == Lines(Whole), "lines differ from the whole text's");
  } else {
    TModel Model(Reader, Whole, Comparable);
    for (const char Op : Script) Model.Step(static_cast<uint8_t>(Op));
    Model.Finish();
  }
  Check(Reader.Position() <= Stream.Size(), "position beyond the stream");

  // The line reader: lenient UTF-8, a UTF-8 mark skipped.
  TMemoryStream Stream2;
  Load(Stream2, Bytes);
  TLineReader LineReader(&Stream2, std::max(BlockSize, 128));
  std::vector<UnicodeString> Got;
  while (!LineReader.EndOfLines()) Got.push_back(LineReader.ReadLine());
  UnicodeString LenientWhole;
  const std::string_view B(Bytes);
  Lenient.AppendString(B.substr(B.starts_with("\xEF\xBB\xBF") ? 3 : 0), LenientWhole);
  Check(Got == Lines(LenientWhole), "line reader differs from the whole text's lines");
  Check(LineReader.LineIndex() == static_cast<int>(Got.size()), "line count");
  return 0;
}
