// The targets of the text outputs: a line writer (over a file, a stream or a list of lines), and
// the output file behind it, checked before the run and replaced only when the run has made it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "platform/UnicodeString.h"
#include "run/RowOutput.h"
#include "run/RunSpec.h"

namespace quarnel {

class TAtomicFile;
class TLineWriter;
class TStream;

QUARNEL_EXCEPTION(EOutputIsInput, Exception);
inline constexpr char16_t SOutputIsInput[] =
    u"The output file \"%s\" is also read by the run (the rotate lines \"%s\"): choose another output file.";
inline constexpr char16_t SOutputIsRunInput[] =
    u"The output file \"%s\" is also read by the run (%s \"%s\"): choose another output file.";

// The target of the list, file, SQL text and JSON Lines outputs.
class TLineWriterRowTarget final : public TRowTarget {
 public:
  // Rows count from what the writer has written so far (a header line is not a row).
  explicit TLineWriterRowTarget(TLineWriter& AWriter);
  void Write(const TRowBlock& Block) override;
  int64_t RowsDelivered() const override;
  void Close() override;

 private:
  TLineWriter& FWriter;
  int64_t FBase;
};

// Whether FileName can be written, without touching it: raises EFCreateError "Cannot create file
// "%s". %s" with the system's reason for a folder, a folder that does not exist or may not be
// written into, a file that may not be written.
void CheckOutputFile(const UnicodeString& FileName);
// Raises EOutputIsInput when FileName is the same file as one of the Rotates lines' files
// (Tag=path, or a ready list's name) or of Inputs, however either is named (a link, "./", ".."):
// the same device and inode. The rotate files were found first.
void CheckOutputIsNoInput(const UnicodeString& FileName, const TStrings& Rotates,
                          const std::vector<TRunInput>& Inputs = {});

// An output file. A regular file, or a new one, is written under a temporary name in its folder
// and takes the file's place (with its permissions) only at Commit, so that a run that fails
// leaves the old file as it was and a reader never sees half a file under the final name. A
// device, a pipe or a socket is written directly.
class TOutputFile {
 public:
  // Raises EFCreateError naming FileName when it cannot be created.
  explicit TOutputFile(const UnicodeString& FileName);
  // Without Commit a temporary file is removed.
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // The stream to write, for a writer that closes it before Commit.
  std::unique_ptr<TStream> TakeStream();
  // Puts the finished file in place (nothing for a device).
  void Commit();

 private:
  std::unique_ptr<TAtomicFile> FAtomic;
  std::unique_ptr<TStream> FDirect;
};

}  // namespace quarnel
