/*
 * Moves bytes between callers and POSIX descriptors or a growing byte vector. Read and Write of
 * each stream report how much they moved; the base class's ReadBuffer and WriteBuffer build on
 * them and turn a short count into an exception. A file stream owns its descriptor from
 * construction until Close or the destructor, and remembers the errno of a failed write so that
 * WriteErrorText can add the system's reason to the message.
 */
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/SysUtils.h"

namespace quarnel {

int64_t TStream::Size() {
  // Measured by moving: the position is noted first, and the last Seek puts it back, so the order
  // of the three calls matters.
  const int64_t Pos = Seek(0, TSeekOrigin::soCurrent);
  const int64_t End = Seek(0, TSeekOrigin::soEnd);
  Seek(Pos, TSeekOrigin::soBeginning);
  return End;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count > 0 && Read(Buffer, Count) != Count) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw EWriteError(WriteErrorText(*this));
}

UnicodeString WriteErrorText(const TStream& Stream) {
  const int Err = Stream.LastError();
  return Err == 0 ? UnicodeString(SWriteError) : UnicodeString(SWriteError) + u". " + SysErrorMessage(Err);
}

TFileStream::TFileStream(const UnicodeString& FileName, uint16_t Mode) : FFileName(FileName) {
  const std::string Path = Utf16ToUtf8(FileName);
  // The share flags lie outside the high byte, so fmCreate combined with them still creates.
  if (Mode == fmCreate || (Mode & 0xFF00) == fmCreate) {
    FHandle = ::open(Path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0) {
      // errno is saved before the message is built, since the calls that build it may change it.
      const int Err = errno;
      throw EFCreateError(Format(SFCreateErrorEx, {FileName, SysErrorMessage(Err)}));
    }
    return;
  }
  int Flags = O_CLOEXEC;
  switch (Mode & 0x3) {
    case fmOpenWrite: Flags |= O_WRONLY; break;
    case fmOpenReadWrite: Flags |= O_RDWR; break;
    default: Flags |= O_RDONLY; break;
  }
  FHandle = ::open(Path.c_str(), Flags);
  // Taken before fstat and close can overwrite it; it is used only when no handle results.
  int Err = errno;
  if (FHandle >= 0) {
    // A folder opens for reading on Linux; it is not a file to stream.
    struct stat St;
    if (::fstat(FHandle, &St) == 0 && S_ISDIR(St.st_mode)) {
      ::close(FHandle);
      FHandle = -1;
      Err = EISDIR;
    }
  }
  if (FHandle < 0) throw EFOpenError(Format(SFOpenErrorEx, {FileName, SysErrorMessage(Err)}));
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  int64_t Done = 0;
  auto* P = static_cast<char*>(Buffer);
  while (Done < Count) {
    // The system may move fewer bytes than asked, so the loop goes on until Count is reached or
    // the file ends.
    const ssize_t R = ::read(FHandle, P + Done, static_cast<size_t>(Count - Done));
    if (R < 0) {
      if (errno == EINTR) continue;
      // An error after some bytes were read returns those bytes instead of losing them; only a
      // call that got nothing raises.
      if (Done == 0) throw EReadError(SReadError);
      break;
    }
    if (R == 0) break;
    Done += R;
  }
  return Done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  int64_t Done = 0;
  const auto* P = static_cast<const char*>(Buffer);
  while (Done < Count) {
    const ssize_t W = ::write(FHandle, P + Done, static_cast<size_t>(Count - Done));
    if (W < 0) {
      if (errno == EINTR) continue;
      // A write does not raise here: the short count tells the caller, and WriteBuffer then takes
      // the reason from FLastError.
      FLastError = errno;
      break;
    }
    if (W == 0) break;
    Done += W;
  }
  return Done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int Whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET : Origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  const off_t R = ::lseek(FHandle, static_cast<off_t>(Offset), Whence);
  return R < 0 ? -1 : static_cast<int64_t>(R);
}

void TFileStream::SetSize(int64_t NewSize) {
  if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) throw EWriteError(SWriteError);
  // After a cut the position may lie beyond the new end, where the next write would leave a gap of
  // zeros; it is moved back to the end.
  if (Position() > NewSize) Seek(NewSize, TSeekOrigin::soBeginning);
}

int64_t TFileStream::Size() {
  struct stat St;
  // A regular file's size comes from fstat without moving the position; anything else falls back
  // to measuring by Seek.
  if (::fstat(FHandle, &St) == 0 && S_ISREG(St.st_mode)) return static_cast<int64_t>(St.st_size);
  return TStream::Size();
}

void TFileStream::FlushToDisk() {
  // EINVAL and EROFS mean that the descriptor does not support syncing, as with a pipe, and do not
  // count as a failure.
  if (::fsync(FHandle) != 0 && errno != EINVAL && errno != EROFS) {
    FLastError = errno;
    throw EWriteError(WriteErrorText(*this));
  }
}

void TFileStream::Close() {
  if (FHandle < 0) return;
  const int Handle = FHandle;
  // Cleared before close, so that neither a second Close nor the destructor closes the same number
  // again, even when this call raises.
  FHandle = -1;
  // The descriptor is gone after close(2) whatever it returns (EINTR included): never retried.
  if (::close(Handle) != 0 && errno != EINTR) {
    FLastError = errno;
    throw EWriteError(WriteErrorText(*this));
  }
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  // Seek allows a position past the end; there the difference is negative and counts as nothing
  // left to read.
  const int64_t Avail = std::max<int64_t>(0, Size() - FPosition);
  const int64_t N = std::min(Count, Avail);
  if (N > 0) std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(N));
  FPosition += std::max<int64_t>(N, 0);
  return std::max<int64_t>(N, 0);
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // Writing past the end fills the gap with zeros: with 4 bytes held and the position at 6,
  // writing 2 bytes gives 8, of which bytes 4 and 5 are zero.
  if (FPosition + Count > Size()) FData.resize(static_cast<size_t>(FPosition + Count));
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition += Count;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t Base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? FPosition : Size();
  // Held at zero from below but not at the end from above; the data grows only when something is
  // written there.
  FPosition = std::max<int64_t>(0, Base + Offset);
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)));
  if (FPosition > NewSize) FPosition = NewSize;
}

std::string ReadFileBytes(const UnicodeString& FileName) {
  TFileStream F(FileName, fmOpenRead | fmShareDenyWrite);
  std::string Bytes;
  char Buf[65536];
  for (;;) {
    // Reads to the end without asking for the size first, so a file that grows or shrinks
    // meanwhile is taken as it is found.
    const int64_t N = F.Read(Buf, sizeof Buf);
    if (N <= 0) break;
    Bytes.append(Buf, static_cast<size_t>(N));
  }
  return Bytes;
}

}  // namespace quarnel
