#include "settings/uAtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileOps.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/TemporaryFiles.h"

namespace quarnel {

namespace {

[[noreturn]] void Fail(const UnicodeString& FileName, const UnicodeString& Reason) {
  throw EFCreateError(Format(SFCreateErrorEx, {FileName, Reason}));
}

[[noreturn]] void FailErrno(const UnicodeString& FileName, int Err) { Fail(FileName, SysErrorMessage(Err)); }

// The system's reason at the end of a platform message that begins with Prefix.
UnicodeString ReasonAfter(const UnicodeString& Message, const UnicodeString& Prefix) {
  return Message.compare(0, Prefix.size(), Prefix) == 0 ? Message.substr(Prefix.size()) : Message;
}

UnicodeString ResolveLink(const UnicodeString& FileName) {
  const std::string Native = Utf16ToUtf8(FileName);
  struct stat St;
  if (::lstat(Native.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) return FileName;
  char Buf[PATH_MAX];
  if (::realpath(Native.c_str(), Buf)) return Utf8ToUtf16(Buf);
  return FileName;  // a dangling link: replacing the link itself is the best left to do
}

UnicodeString TempNameFor(const UnicodeString& Target) {
  static std::atomic<unsigned> Counter{0};
  return ExtractFilePath(Target) + u"." + ExtractFileName(Target) + u".tmp-" + IntToStr(::getpid()) + u"-" +
         IntToStr(Counter.fetch_add(1));
}

void SyncFolder(const UnicodeString& Target) {
  UnicodeString Dir = ExtractFileDir(Target);
  if (Dir.empty()) Dir = u".";
  const int Fd = ::open(Utf16ToUtf8(Dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return;
  ::fsync(Fd);  // best effort: the rename itself already happened
  ::close(Fd);
}

// The temporary file: its bytes reach the disk before it is closed, so that the rename never
// puts a file in the target's place whose content a crash could still lose.
class TTempFileStream : public TFileStream {
 public:
  using TFileStream::TFileStream;
  void Close() override {
    if (Handle() >= 0) FlushToDisk();
    TFileStream::Close();
  }
};

}  // namespace

TAtomicFile::TAtomicFile(const UnicodeString& FileName) : FFileName(FileName), FTarget(ResolveLink(FileName)) {
  const std::string NativeTarget = Utf16ToUtf8(FTarget);
  struct stat Old;
  const bool Exists = ::stat(NativeTarget.c_str(), &Old) == 0;
  if (Exists && S_ISDIR(Old.st_mode)) FailErrno(FileName, EISDIR);
  if (Exists && ::access(NativeTarget.c_str(), W_OK) != 0) FailErrno(FileName, errno);

  const UnicodeString Temp = TempNameFor(FTarget);
  try {
    FStream = std::make_unique<TTempFileStream>(Temp, fmCreate);
  } catch (const EFCreateError& E) {
    Fail(FileName, ReasonAfter(E.Message(), Format(SFCreateErrorEx, {Temp, u""})));
  }
  FTemp = Temp;
  AddTemporaryFile(FTemp);
  if (Exists) ::fchmod(static_cast<TFileStream&>(*FStream).Handle(), Old.st_mode & 07777);
}

TAtomicFile::~TAtomicFile() {
  if (FCommitted || FTemp.empty()) return;
  FStream.reset();
  DeleteFile(FTemp);
  ForgetTemporaryFile(FTemp);
}

TStream& TAtomicFile::Stream() { return *FStream; }

std::unique_ptr<TStream> TAtomicFile::TakeStream() { return std::move(FStream); }

void TAtomicFile::Abandon(const UnicodeString& Reason) {
  FStream.reset();
  DeleteFile(FTemp);
  ForgetTemporaryFile(FTemp);
  FTemp.clear();
  Fail(FFileName, Reason);
}

void TAtomicFile::Commit() {
  if (FStream) {
    try {
      FStream->Close();
    } catch (const EWriteError& E) {
      Abandon(ReasonAfter(E.Message(), UnicodeString(SWriteError) + u". "));
    }
    FStream.reset();
  }
  {
    // A second Ctrl+C between the rename and forgetting the name would delete the new file.
    const TTemporaryFilesHold Hold;
    if (!RenameFile(FTemp, FTarget)) Abandon(SysErrorMessage(errno));
    ForgetTemporaryFile(FTemp);
  }
  FCommitted = true;
  SyncFolder(FTarget);
}

void WriteFileAtomically(const UnicodeString& FileName, std::string_view Bytes) {
  TAtomicFile File(FileName);
  const int64_t Size = static_cast<int64_t>(Bytes.size());
  errno = 0;
  if (File.Stream().Write(Bytes.data(), Size) != Size) {
    const int Err = errno;
    Fail(FileName, SysErrorMessage(Err != 0 ? Err : ENOSPC));
  }
  File.Commit();
}

}  // namespace quarnel
