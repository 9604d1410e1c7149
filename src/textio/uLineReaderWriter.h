// Line-by-line text output (TLineWriter) and input (TLineReader) over a stream, a file or a list.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Classes.h"
#include "platform/Encoding.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/UnicodeString.h"
#include "textio/StreamReaderExUnit.h"

namespace quarnel {

// Raised by TLineWriter::Close when the finished temporary file cannot take the target's place.
// The temporary file is kept, with everything written.
QUARNEL_EXCEPTION(EFRenameError, EFileStreamError);
inline constexpr char16_t SFRenameError[] = u"Cannot rename file \"%s\" to \"%s\". %s";

// Writes text one line at a time to a byte stream (borrowed), a file (opened and owned) or a
// string list (borrowed). On a stream or a file each line and LineBreak are encoded straight into
// a 1024-byte buffer that goes to the stream whenever it is full, on Flush and on Close; the
// encoding's preamble is written before the first bytes when WriteBOM is set and the output
// starts at position 0. On a list each line becomes one entry, without a line break.
//
// A file the writer opened itself takes full buffers in writes of up to 64 KiB (a 1 KiB write
// per buffer would cost more in system calls than the whole encoding); Flush, AutoFlush and
// Close still put every byte into the file.
//
// File mode with a temporary extension writes to Filename + TempFileExt and, on Close, puts that
// file in the target's place with one atomic rename; the target keeps its old content until then.
// When the rename fails, or when the last bytes could not be written, the target is left alone,
// the temporary file is kept, and Close raises.
//
// Errors: Flush, WriteLine and Close raise EWriteError "Stream write error" (with the system's
// reason when the stream knows it) when the stream takes fewer bytes than given (bytes that did
// go out are not written twice); Close also raises when the system reports an error on closing
// an owned file, and EFRenameError as above. The destructor closes too but swallows every error: call Close()
// yourself wherever a failed final flush or rename must be seen.
class TLineWriter {
 public:
  static constexpr int BufferCapacity = 1024;

  // Stream mode over a caller's stream. Without Append a non-empty stream is truncated to size 0;
  // with Append the writer goes on at the stream's present position. A nil Encoding means a
  // TFixedUTF8Encoding that the writer creates and owns; a given one stays the caller's.
  TLineWriter(TStream* Stream, bool Append, TEncoding* Encoding = nullptr);
  // File mode. Raises EFCreateError / EFOpenError with the system's reason; nothing stays open.
  // TempFileExt empty: writes Filename itself. With Append an existing file is continued.
  TLineWriter(const UnicodeString& Filename, bool Append, const UnicodeString& TempFileExt,
              TEncoding* Encoding = nullptr);
  // File mode over a stream the writer takes over (a file opened elsewhere, a pipe): written from
  // its present position and closed by Close, as a file the writer opened itself.
  explicit TLineWriter(std::unique_ptr<TStream> Stream, TEncoding* Encoding = nullptr);
  // List mode over a caller's list; without Append the list is cleared first.
  TLineWriter(TStrings* Lines, bool Append, TEncoding* Encoding = nullptr);
  // Closes, swallowing any error (see above), then frees what the writer owns.
  ~TLineWriter();
  TLineWriter(const TLineWriter&) = delete;
  TLineWriter& operator=(const TLineWriter&) = delete;

  void WriteLine(UnicodeStringView S);
  void WriteLines(const TStrings& Lines);
  // Lines that are already encoded, each with its break: the path of a generation run, which
  // encodes its rows itself in large blocks. LineEnds gives the end offset of each line in Bytes,
  // ascending; bytes after the last end belong to no line of their own (in list mode they go to
  // the end of the last line). On a stream or a file the buffered bytes go out first, then Bytes
  // in one write; when the stream takes fewer, the rest is dropped and EWriteError is raised,
  // with LinesWritten counting the lines whose every byte went out. In list mode each line is
  // decoded (UTF-8) and added without its break, which the encoder leaves out there.
  void WriteEncoded(std::string_view Bytes, std::span<const size_t> LineEnds);
  void Flush();
  // Flushes and lets go of the target: closes an owned file (renaming a temporary file over the
  // target), forgets the list; a caller's stream stays open and in use. May be called repeatedly.
  void Close();
  // Empties the target: truncates the stream (bytes still buffered are written at the next flush,
  // after a new preamble when WriteBOM is set) or clears the list.
  void Clear();

  int64_t LineIndex() const { return FLineIndex; }
  // Lines whose every byte the target has taken: in stream and file mode those the stream
  // accepted (lines still buffered, or cut by a failed write, do not count); in list mode every
  // line. What a caller reports as written after a write error.
  int64_t LinesWritten() const { return FByteTarget ? FLinesDelivered : FLineIndex; }
  // Whether lines become bytes (stream and file mode) rather than list entries.
  bool WritesBytes() const { return FByteTarget; }
  bool AutoFlush() const { return FAutoFlush; }
  void SetAutoFlush(bool Value) { FAutoFlush = Value; }
  const UnicodeString& LineBreak() const { return FLineBreak; }
  void SetLineBreak(UnicodeStringView Value);
  bool WriteBOM() const { return FWriteBOM; }
  void SetWriteBOM(bool Value) { FWriteBOM = Value; }
  // Local time of the last WriteLine (or of creation), as days since 1899-12-30 00:00.
  double LastWriteTime() const;
  void* Data() const { return FData; }
  void SetData(void* Value) { FData = Value; }

  TEncoding* Encoding() const { return FEncoding; }
  const UnicodeString& FileName() const { return FFileName; }
  const UnicodeString& TempFileName() const { return FTempFileName; }
  // Bytes waiting in the buffer.
  int BufferIndex() const { return FBufferIndex; }

 private:
  TStream* FStream = nullptr;                 // the target in stream and file mode
  std::unique_ptr<TStream> FOwnedStream;  // file mode: the stream FStream points to
  TStrings* FLines = nullptr;
  TEncoding* FEncoding = nullptr;
  std::unique_ptr<TEncoding> FOwnedEncoding;
  int64_t FLineIndex = 0;
  bool FAutoFlush = false;
  std::array<uint8_t, BufferCapacity> FBuffer;
  int FBufferIndex = 0;
  UnicodeString FLineBreak;
  bool FWriteBOM = false;
  struct timespec FLastWriteTime {};
  UnicodeString FFileName;
  UnicodeString FTempFileName;
  void* FData = nullptr;

  // LineBreak encoded once; empty when it must be encoded with each line (see WriteLine).
  std::string FLineBreakBytes;
  // An owned file's position is known to be past 0, so no preamble check is needed.
  bool FPastStart = false;
  bool FDirectUtf8 = false;
  // Owned file only: full buffers waiting for one larger write.
  static constexpr size_t FileBufferCapacity = 64 * 1024;
  std::vector<uint8_t> FFileBuffer;
  size_t FFileBufferSize = 0;
  // Delivery accounting for LinesWritten: line bytes counted from the first line on.
  bool FByteTarget = false;          // stream or file mode, also after Close
  uint64_t FBufferBase = 0;          // line bytes that have left FBuffer
  uint64_t FDelivered = 0;           // line bytes the stream accepted
  size_t FPreambleOwed = 0;          // preamble bytes at the front of FFileBuffer (not line bytes)
  // Lines not yet delivered, from FLineEndsHead: each distinct end offset with the number of lines
  // ending there. Delivered entries are dropped at each delivery, so the list never holds more
  // entries than bytes pending (reserved up front) however many lines pass.
  struct TLineEnd {
    uint64_t Offset;
    int64_t Lines;
  };
  std::vector<TLineEnd> FLineEnds;
  size_t FLineEndsHead = 0;
  void AddLineEnd();
  int64_t FLinesDelivered = 0;
  void Delivered(size_t Bytes);
  uint64_t FBreak8 = 0;   // the encoded break when it has 1 to 8 bytes
  size_t FBreakSize = 0;  // its size; 0 when the break is empty or longer

  void Init(TEncoding* AEncoding);
  void OpenFile(const UnicodeString& Filename, bool Append, const UnicodeString& TempFileExt);
  void Touch();
  void EncodeChars(UnicodeStringView S);
  void WriteBytes(const uint8_t* Bytes, size_t Count);
  void WritePreambleAtStart();
  void FlushBuffer();
  void WriteFileBuffer();
  template <typename TSize>
  void WriteOut(uint8_t* Bytes, TSize& Size);
  void CloseFile();
};

// Reads text line by line from a byte stream (borrowed), a file (opened and owned) or a string
// list (borrowed). Streams are decoded as UTF-8 through TStreamReaderEx with a lenient
// TFixedUTF8Encoding: malformed bytes become U+FFFD; a UTF-8 byte-order mark at the start is
// skipped. A class-wide filter can remove characters from every line handed out.
class TLineReader {
 public:
  // Stream mode: raises EArgumentNilException for a nil stream. BufferSize: bytes per block (>= 128).
  TLineReader(TStream* Stream, int BufferSize);
  // File mode: opens Filename for reading; raises EFOpenError "Cannot open file "%s". %s".
  TLineReader(const UnicodeString& Filename, int BufferSize);
  // List mode.
  explicit TLineReader(TStrings* Lines);
  ~TLineReader();
  TLineReader(const TLineReader&) = delete;
  TLineReader& operator=(const TLineReader&) = delete;

  // The next line without its break; the empty string when none is left (then not counted).
  UnicodeString ReadLine();
  // The same into Line, reusing its storage; false when none is left.
  bool ReadLine(UnicodeString& Line);
  bool EndOfLines();
  void Close();

  int LineIndex() const { return FLineIndex; }
  // Size and position of the stream in bytes (0 in list mode and without a stream); the position
  // is where the decoded text ends, up to one block ahead of the lines handed out.
  int64_t StreamSize();
  int64_t StreamPosition();
  void* Data() const { return FData; }
  void SetData(void* Value) { FData = Value; }

  // The class-wide filter. SetRejectChars switches it on and removes from every line each
  // character not covered by AllowedChars: characters and ranges "a-z", with \n, \r, \t and a
  // backslash before any other character for that character; empty AllowedChars removes nothing.
  // Set it while no reader is in use.
  static void SetRejectChars(UnicodeStringView AllowedChars);
  static void ResetRejectChars();

 private:
  TStream* FStream = nullptr;
  std::unique_ptr<TFileStream> FOwnedStream;
  TStrings* FLines = nullptr;
  std::unique_ptr<TStreamReaderEx> FStreamReader;
  int FLineIndex = 0;
  std::unique_ptr<TFixedUTF8Encoding> FEncoding;
  void* FData = nullptr;

  void Filter(UnicodeString& Line) const;
};

}  // namespace quarnel
