#include "run/TextTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "generator/ReadyLists.h"
#include "platform/ColumnLine.h"
#include "platform/FileOps.h"
#include "platform/Streams.h"
#include "settings/uAtomicFile.h"
#include "textio/uLineReaderWriter.h"

namespace quarnel {

namespace {

[[noreturn]] void CannotCreate(const UnicodeString& FileName, int Err) {
  throw EFCreateError(Format(SFCreateErrorEx, {FileName, SysErrorMessage(Err)}));
}

// Whether the file exists and is neither a regular file nor a folder: written in place.
bool IsDevice(const UnicodeString& FileName) {
  struct stat St;
  return ::stat(Utf16ToUtf8(FileName).c_str(), &St) == 0 && !S_ISREG(St.st_mode) && !S_ISDIR(St.st_mode);
}

}  // namespace

TLineWriterRowTarget::TLineWriterRowTarget(TLineWriter& AWriter) : FWriter(AWriter), FBase(AWriter.LineIndex()) {}

void TLineWriterRowTarget::Write(const TRowBlock& Block) { FWriter.WriteEncoded(Block.Bytes(), Block.RowEnds()); }

int64_t TLineWriterRowTarget::RowsDelivered() const { return FWriter.LinesWritten() - FBase; }

void TLineWriterRowTarget::Close() { FWriter.Close(); }

void CheckOutputFile(const UnicodeString& FileName) {
  const std::string Native = Utf16ToUtf8(FileName);
  struct stat St;
  if (::stat(Native.c_str(), &St) == 0) {
    if (S_ISDIR(St.st_mode)) CannotCreate(FileName, EISDIR);
    if (::access(Native.c_str(), W_OK) != 0) CannotCreate(FileName, errno);
    if (!S_ISREG(St.st_mode)) return;  // a device or a pipe: written in place
  } else if (errno != ENOENT) {
    CannotCreate(FileName, errno);
  }
  // A new file, or one replaced by a new file: made in its folder (a link's folder when it is one).
  char Resolved[PATH_MAX];
  const UnicodeString Target = ::realpath(Native.c_str(), Resolved) ? Utf8ToUtf16(Resolved) : FileName;
  const UnicodeString Dir = ExtractFileDir(Target);
  const std::string NativeFolder = Dir.empty() ? std::string(".") : Utf16ToUtf8(Dir);
  if (::stat(NativeFolder.c_str(), &St) != 0) CannotCreate(FileName, errno);
  if (!S_ISDIR(St.st_mode)) CannotCreate(FileName, ENOTDIR);
  if (::access(NativeFolder.c_str(), W_OK | X_OK) != 0) CannotCreate(FileName, errno);
}

void CheckOutputIsNoInput(const UnicodeString& FileName, const TStrings& Rotates, const std::vector<TRunInput>& Inputs) {
  struct stat Out;
  if (::stat(Utf16ToUtf8(FileName).c_str(), &Out) != 0) return;  // a new file is no input
  const auto Same = [&Out](const UnicodeString& Path) {
    struct stat In;
    return ::stat(Utf16ToUtf8(Path).c_str(), &In) == 0 && In.st_dev == Out.st_dev && In.st_ino == Out.st_ino;
  };
  for (int I = 0; I < Rotates.Count(); ++I)
    // As the value generator reads the line: a ready list's name stands for its file.
    if (Same(RotateFileName(UnicodeString(ColumnLineValue(Rotates[I])))))
      throw EOutputIsInput(Format(SOutputIsInput, {FileName, Rotates[I]}));
  for (const TRunInput& In : Inputs)
    if (!In.File.empty() && Same(In.File)) throw EOutputIsInput(Format(SOutputIsRunInput, {FileName, In.What, In.File}));
}

TOutputFile::TOutputFile(const UnicodeString& FileName) {
  if (IsDevice(FileName))
    FDirect = std::make_unique<TFileStream>(FileName, fmCreate);
  else
    FAtomic = std::make_unique<TAtomicFile>(FileName);
}

TOutputFile::~TOutputFile() = default;

std::unique_ptr<TStream> TOutputFile::TakeStream() { return FAtomic ? FAtomic->TakeStream() : std::move(FDirect); }

void TOutputFile::Commit() {
  if (FAtomic) FAtomic->Commit();
}

}  // namespace quarnel
