// The rows of a run kept for a host to show, in a temporary file of their own, so that memory
// stays flat however many rows a run makes. The file has no name (O_TMPFILE, or removed right
// after it is made): it goes with the process however that ends. Each row is the encoder's UTF-8
// bytes followed by 0xFF, a byte that UTF-8 never holds, so a row may hold line breaks; where
// every IndexEvery-th row starts is kept, and a reader finds any row from the nearest such start.
//
// One writer appends (a run's target, one thread at a time) while any number of readers, each
// with a TReader of its own, read the rows published so far.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/UnicodeString.h"
#include "run/RowOutput.h"

namespace quarnel {

class TRowFile {
 public:
  static constexpr int64_t IndexEvery = 128;
  static constexpr char Separator = '\xFF';

  // A new file in AFolder (empty: DefaultFolder()). Raises EFCreateError with the system's reason.
  explicit TRowFile(const UnicodeString& AFolder = UnicodeString());
  // A large file is let go of on a thread of its own: freeing its blocks never holds up the caller.
  ~TRowFile();
  TRowFile(const TRowFile&) = delete;
  TRowFile& operator=(const TRowFile&) = delete;

  // $TMPDIR when set, else /var/tmp (a disk, where /tmp may be memory), else /tmp.
  static UnicodeString DefaultFolder();

  // Appends the rows of Block; bytes after its last row end belong to that row. Raises EWriteError
  // with the system's reason (a full disk); the rows whose every byte reached the file before stay
  // published and counted.
  void Append(const TRowBlock& Block);

  // Rows published: whole in the file, readable now from any thread.
  int64_t RowCount() const { return FRows.load(std::memory_order_acquire); }
  // Bytes of the rows published, their separators included.
  int64_t ByteCount() const { return FBytes.load(std::memory_order_acquire); }
  // Memory held for the index.
  size_t IndexBytes() const;

  // Reads rows, sequential ones from one buffer. One reader per thread.
  class TReader {
   public:
    explicit TReader(const TRowFile& AFile) : FFile(AFile) {}
    // Row Row (from 0): false for a row not published yet or a file that cannot be read.
    bool Read(int64_t Row, std::string& Bytes);
    bool Read(int64_t Row, UnicodeString& Line);
    const TRowFile& File() const { return FFile; }

   private:
    const TRowFile& FFile;
    std::string FBuffer;  // the file's bytes from FBufferOffset
    int64_t FBufferOffset = 0;
    int64_t FNextRow = -1, FNextOffset = 0;  // where the row after the last one read starts
    std::string FBytes;

    // Where the separator at or after Offset is (0 past it when Bytes: the bytes before it).
    bool ReadTo(int64_t& Offset, std::string* Bytes);
    bool Fill(int64_t Offset);
  };

 private:
  static constexpr int64_t IndexChunk = 1 << 14;

  int FHandle = -1;
  std::atomic<int64_t> FRows{0};
  std::atomic<int64_t> FBytes{0};
  mutable std::mutex FIndexLock;  // guards the two below
  std::vector<std::unique_ptr<int64_t[]>> FIndex;  // chunks of IndexChunk starts
  int64_t FIndexCount = 0;
  // The writer's own.
  TByteBuffer FOut;
  std::vector<int64_t> FNewStarts;
  std::vector<int64_t> FRowEnds;  // of each row in FOut, its separator included

  int64_t Start(int64_t Entry) const;
  void Publish(int64_t Rows, int64_t Bytes, size_t Starts);
};

// The target of the text outputs kept for the host.
class TRowFileTarget final : public TRowTarget {
 public:
  explicit TRowFileTarget(TRowFile& AFile) : FFile(AFile), FBase(AFile.RowCount()) {}
  void Write(const TRowBlock& Block) override { FFile.Append(Block); }
  int64_t RowsDelivered() const override { return FFile.RowCount() - FBase; }
  void Close() override {}

 private:
  TRowFile& FFile;
  int64_t FBase;
};

}  // namespace quarnel
