// Byte streams: the abstract stream, file streams over POSIX descriptors, memory streams.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Classes.h"
#include "platform/UnicodeString.h"

namespace quarnel {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  // Return the number of bytes moved; fewer than asked is not an error here.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual void SetSize(int64_t NewSize) = 0;
  virtual int64_t Size();

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
  // Raise EReadError "Stream read error" / EWriteError "Stream write error" on a short transfer.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);

  // The system's error number of the last failed transfer, 0 when unknown.
  virtual int LastError() const { return 0; }
  // Puts written data on the device (a file's fsync); nothing for streams in memory. Raises
  // EWriteError with the system's reason.
  virtual void FlushToDisk() {}
  // Lets go of the device; a failure that the system reports only now (a deferred write error)
  // raises EWriteError with its reason. Nothing for streams in memory. May be called again.
  virtual void Close() {}
};

// "Stream write error", followed by the system's reason when the stream knows it.
UnicodeString WriteErrorText(const TStream& Stream);

// Open modes. POSIX has no share modes: the share flags are accepted and recorded, but nothing
// stops another process from writing a file we only read ("others may read, not write" has no
// stand-in here), so readers must tolerate files that change under them.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,  // create, or truncate an existing file; opened for reading and writing
};

class TFileStream : public TStream {
 public:
  // Raises EFCreateError "Cannot create file "%s". %s" or EFOpenError "Cannot open file "%s". %s".
  TFileStream(const UnicodeString& FileName, uint16_t Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t Size() override;

  const UnicodeString& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }
  int LastError() const override { return FLastError; }
  void FlushToDisk() override;
  // Closes the handle; raises EWriteError when close(2) reports an error.
  void Close() override;

 private:
  UnicodeString FFileName;
  int FHandle = -1;
  int FLastError = 0;
};

class TMemoryStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }

  const std::vector<uint8_t>& Data() const { return FData; }
  std::vector<uint8_t>& Data() { return FData; }
  void Clear() {
    FData.clear();
    FPosition = 0;
  }

 private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

// Reads a whole file into memory; raises EFOpenError, EReadError.
std::string ReadFileBytes(const UnicodeString& FileName);

}  // namespace quarnel
