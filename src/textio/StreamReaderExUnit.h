// A buffered text reader over a byte stream: lines, characters, blocks of characters.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/Encoding.h"
#include "platform/Streams.h"
#include "platform/UnicodeString.h"

namespace quarnel {

// The abstract text reader: characters are UTF-16 code units; -1 stands for "no more".
class TTextReader : public TObject {
 public:
  virtual void Close() = 0;
  virtual int Peek() = 0;
  virtual int Read() = 0;
  // Copies up to Count characters into Buffer from Buffer[Index] on; returns how many, or -1 at
  // the end. Raises EArgumentException when Index and Count do not fit in Buffer.
  virtual int Read(std::span<char16_t> Buffer, int Index, int Count) = 0;
  virtual int ReadBlock(std::span<char16_t> Buffer, int Index, int Count) = 0;
  virtual UnicodeString ReadLine() = 0;
  virtual UnicodeString ReadToEnd() = 0;
};

// Reads the stream in blocks of BufferSize bytes (at least 128) and decodes each block once.
// Consumed text is dropped only when the next block is appended, so reading line by line costs
// time in proportion to the text. The bytes of a character cut by a block boundary are decoded
// with the next block, so the text never depends on the block size (except that a strict encoding
// rejects each malformed block on its own); a CR at the end of one block and an LF at the start of
// the next make one line break. Line breaks are LF, CR LF or a lone CR.
//
// Bytes are taken from the stream in larger reads than one block and handed out block by block;
// Position() is where the decoded blocks end, and Close() gives a borrowed stream back at that
// position.
class TStreamReaderEx : public TTextReader {
 public:
  // Raises EArgumentNilException "Parameter Stream cannot be nil" / "Parameter Encoding cannot be
  // nil" (the stream is tested first). Encoding is borrowed. Without DetectBOM the encoding's
  // preamble is skipped when the stream starts with it.
  TStreamReaderEx(TStream* Stream, TEncoding* Encoding, bool DetectBOM, int BufferSize);
  // Strict standard UTF-8, byte-order-mark detection on (unless told otherwise), 1024 bytes.
  explicit TStreamReaderEx(TStream* Stream);
  TStreamReaderEx(TStream* Stream, bool DetectBOM);
  // The same over a file that the reader opens for reading and owns; raises EFOpenError.
  explicit TStreamReaderEx(const UnicodeString& Filename);
  TStreamReaderEx(const UnicodeString& Filename, bool DetectBOM);
  TStreamReaderEx(const UnicodeString& Filename, TEncoding* Encoding, bool DetectBOM, int BufferSize);
  ~TStreamReaderEx() override;
  TStreamReaderEx(const TStreamReaderEx&) = delete;
  TStreamReaderEx& operator=(const TStreamReaderEx&) = delete;

  void Close() override;
  int Peek() override;
  int Read() override;
  int Read(std::span<char16_t> Buffer, int Index, int Count) override;
  int ReadBlock(std::span<char16_t> Buffer, int Index, int Count) override;
  // The next line without its break; the empty string when nothing is left.
  UnicodeString ReadLine() override;
  // The same into Line, reusing its storage; false (Line emptied) when nothing is left, which
  // tells an empty last line from the end.
  bool ReadLine(UnicodeString& Line);
  UnicodeString ReadToEnd() override;

  // True when the stream is exhausted and every decoded character has been consumed; also after Close.
  bool EndOfStream();
  // Drops all decoded text; reading goes on from the stream's present position.
  void DiscardBufferedData();
  // The reader takes ownership of the stream and frees it on Close.
  void OwnStream();

  TStream* BaseStream() const { return FStream; }
  TEncoding* CurrentEncoding() const { return FEncoding; }
  int BufferSize() const { return FBufferSize; }
  // Stream position after the last block decoded (0 without a stream).
  int64_t Position();

 private:
  UnicodeString FBufferedData;
  bool FHasBuffer = true;  // false after Close
  size_t FBufferedStartIndex = 0;
  int FBufferSize;
  bool FDetectBOM;
  TEncoding* FEncoding;
  bool FNoDataInStream = false;
  std::unique_ptr<TStream> FOwnedStream;  // set when the reader owns FStream
  bool FSkipPreamble;
  TStream* FStream;

  std::string FBlock;     // the bytes of one block, after those carried over
  std::string FCarry;     // the start of a character cut by the last block boundary
  std::string FReadAhead;  // bytes taken from the stream but not yet handed to a block
  size_t FReadAheadPos = 0;
  size_t FReadAheadLen = 0;
  int64_t FReadAheadEnd = -1;  // stream position after the last read into FReadAhead

  void Init(TStream* Stream, TEncoding* Encoding, bool DetectBOM, int BufferSize);
  size_t ReadBytes(char* Dest, size_t Count);
  // Reads and decodes one block after dropping the consumed text; returns how many characters
  // were dropped from the front of the buffer.
  size_t FetchBlock();
  size_t DetectEncoding(size_t Count);
  size_t PreambleLength(size_t Count);
  // Finds the next line in the buffer: [Begin, Begin + Length). False when nothing is left.
  bool NextLine(size_t& Begin, size_t& Length);
  bool Unconsumed() const { return FBufferedStartIndex < FBufferedData.size(); }
};

}  // namespace quarnel
