/*
 * Stores encoded rows in a nameless temporary file and reads them back by number while more are
 * being added. Append joins a block's rows with separators and writes them at the published end of
 * the file; Publish then extends the sparse index and raises the byte and row counts. A reader
 * checks the row count first, takes an offset from its last read or from the index, and scans
 * separators from there. The index is shared under a lock, the counts as atomics.
 */
#include "run/RowFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/SysUtils.h"

namespace quarnel {

namespace {

constexpr size_t ReadBlock = 64 * 1024;
// A file past this size is closed on a thread of its own: freeing gigabytes of blocks can take
// the file system a while.
constexpr int64_t CloseAsideFrom = int64_t(64) << 20;

bool IsWritableFolder(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode) && ::access(Path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

UnicodeString TRowFile::DefaultFolder() {
  if (const char* Tmp = std::getenv("TMPDIR"); Tmp && *Tmp) return Utf8ToUtf16(Tmp);
  return IsWritableFolder("/var/tmp") ? UnicodeString(u"/var/tmp") : UnicodeString(u"/tmp");
}

TRowFile::TRowFile(const UnicodeString& AFolder) {
  const std::string Folder = Utf16ToUtf8(AFolder.empty() ? DefaultFolder() : AFolder);
  FHandle = ::open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (FHandle < 0) {
    // A file system without unnamed files: a named one, gone from its folder at once.
    std::string Name = Folder + "/quarnel-rows-XXXXXX";
    FHandle = ::mkostemp(Name.data(), O_CLOEXEC);
    if (FHandle >= 0) ::unlink(Name.c_str());
  }
  if (FHandle < 0) {
    // Saved before the conversions below, which may change errno; it tells why mkostemp failed,
    // not the first open.
    const int Err = errno;
    throw EFCreateError(Format(SFCreateErrorEx, {Utf8ToUtf16(Folder), SysErrorMessage(Err)}));
  }
}

TRowFile::~TRowFile() {
  if (FHandle < 0) return;
  if (ByteCount() < CloseAsideFrom) {
    ::close(FHandle);
    return;
  }
  // The handle is copied, since this object may be gone when the thread runs.
  std::thread([Handle = FHandle] { ::close(Handle); }).detach();
}

size_t TRowFile::IndexBytes() const {
  const std::lock_guard Guard(FIndexLock);
  return FIndex.capacity() * sizeof(FIndex[0]) + FIndex.size() * IndexChunk * sizeof(int64_t);
}

int64_t TRowFile::Start(int64_t Entry) const {
  const std::lock_guard Guard(FIndexLock);
  // Entry 16384 is slot 0 of chunk 1 and stands for row 2097152. The lock is needed because
  // push_back in Publish may move the vector's pointers.
  return FIndex[static_cast<size_t>(Entry / IndexChunk)][Entry % IndexChunk];
}

void TRowFile::Publish(int64_t Rows, int64_t Bytes, size_t Starts) {
  {
    const std::lock_guard Guard(FIndexLock);
    for (size_t I = 0; I < Starts; ++I, ++FIndexCount) {
      if (FIndexCount % IndexChunk == 0) FIndex.push_back(std::make_unique<int64_t[]>(IndexChunk));
      FIndex.back()[FIndexCount % IndexChunk] = FNewStarts[I];
    }
  }
  FBytes.store(ByteCount() + Bytes, std::memory_order_release);
  // Stored last, so that a reader who sees the new row count also finds the index entries behind
  // it.
  FRows.store(RowCount() + Rows, std::memory_order_release);
}

void TRowFile::Append(const TRowBlock& Block) {
  const auto Ends = Block.RowEnds();
  if (Ends.empty()) return;
  const std::string_view Bytes = Block.Bytes();
  const int64_t First = RowCount(), Base = ByteCount();
  FOut.clear();
  FNewStarts.clear();
  std::vector<int64_t>& RowEnds = FRowEnds;
  RowEnds.clear();
  size_t From = 0;
  for (size_t I = 0; I < Ends.size(); ++I) {
    // Taken before the row is appended, so it is where the row begins. With 100 rows published, a
    // block of 200 gives entries for rows 128 and 256 (I = 28 and 156).
    if ((First + static_cast<int64_t>(I)) % IndexEvery == 0) FNewStarts.push_back(Base + static_cast<int64_t>(FOut.size()));
    const size_t To = I + 1 == Ends.size() ? Bytes.size() : Ends[I];
    FOut.Append(Bytes.substr(From, To - From));
    FOut.push_back(Separator);
    RowEnds.push_back(static_cast<int64_t>(FOut.size()));
    From = To;
  }
  size_t Written = 0;
  int Err = 0;
  while (Written < FOut.size()) {
    // The offset counts from the published end, so what a failed Append left of an unfinished row
    // is overwritten by the next one.
    const ssize_t N = ::pwrite(FHandle, FOut.data() + Written, FOut.size() - Written, Base + static_cast<int64_t>(Written));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      Err = N < 0 ? errno : ENOSPC;
      break;
    }
    Written += static_cast<size_t>(N);
  }
  // The rows whose every byte is in the file are published, also before an error.
  const size_t Rows = static_cast<size_t>(std::upper_bound(RowEnds.begin(), RowEnds.end(), int64_t(Written)) -
                                          RowEnds.begin());
  // If rows end at 10, 20 and 30 and 25 bytes were written, two rows and 20 bytes count; a start
  // at Base + 20 belongs to the third row and is left out.
  const size_t Starts = static_cast<size_t>(
      std::count_if(FNewStarts.begin(), FNewStarts.end(), [&](int64_t S) {
        return Rows > 0 && S < Base + RowEnds[Rows - 1];
      }));
  Publish(static_cast<int64_t>(Rows), Rows > 0 ? RowEnds[Rows - 1] : 0, Starts);
  if (Err != 0) throw EWriteError(UnicodeString(SWriteError) + u". " + SysErrorMessage(Err));
}

// ---- TReader ----

bool TRowFile::TReader::Fill(int64_t Offset) {
  FBuffer.resize(ReadBlock);
  for (;;) {
    const ssize_t N = ::pread(FFile.FHandle, FBuffer.data(), ReadBlock, Offset);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      // An empty buffer covers no offset, so the next ReadTo has to call Fill.
      FBuffer.clear();
      return false;
    }
    FBuffer.resize(static_cast<size_t>(N));
    FBufferOffset = Offset;
    return true;
  }
}

bool TRowFile::TReader::ReadTo(int64_t& Offset, std::string* Bytes) {
  for (;;) {
    const int64_t End = FBufferOffset + static_cast<int64_t>(FBuffer.size());
    if ((Offset < FBufferOffset || Offset >= End) && !Fill(Offset)) return false;
    const size_t At = static_cast<size_t>(Offset - FBufferOffset);
    const char* Begin = FBuffer.data() + At;
    const size_t Left = FBuffer.size() - At;
    const auto* Found = static_cast<const char*>(std::memchr(Begin, static_cast<unsigned char>(Separator), Left));
    const size_t Taken = Found ? static_cast<size_t>(Found - Begin) : Left;
    if (Bytes) Bytes->append(Begin, Taken);
    // Without a separator this moves Offset to the buffer's end, which makes the next turn refill;
    // a row longer than the buffer is gathered that way.
    Offset += static_cast<int64_t>(Taken);
    if (Found) {
      ++Offset;
      return true;
    }
  }
}

bool TRowFile::TReader::Read(int64_t Row, std::string& Bytes) {
  Bytes.clear();
  if (Row < 0 || Row >= FFile.RowCount()) return false;
  int64_t Offset, At;
  if (Row == FNextRow) {
    Offset = FNextOffset;
    At = Row;
  } else {
    // Row 300 uses entry 2, the start of row 256, and skips 44 rows; at most 127 are skipped.
    const int64_t Entry = Row / IndexEvery;
    Offset = FFile.Start(Entry);
    At = Entry * IndexEvery;
  }
  for (; At < Row; ++At)
    if (!ReadTo(Offset, nullptr)) return false;
  if (!ReadTo(Offset, &Bytes)) {
    FNextRow = -1;
    return false;
  }
  FNextRow = Row + 1;
  FNextOffset = Offset;
  return true;
}

bool TRowFile::TReader::Read(int64_t Row, UnicodeString& Line) {
  Line.clear();
  if (!Read(Row, FBytes)) return false;
  AppendUtf8ToUtf16(FBytes, Line);
  return true;
}

}  // namespace quarnel
