// Replacing a file's whole content so that a crash, a full disk or any other failure leaves
// either the old content or the new one, never a mix or a truncated file.
#pragma once

#include <memory>
#include <string_view>

#include "platform/UnicodeString.h"

namespace quarnel {

class TStream;

// Content written under a temporary name in FileName's folder and put in FileName's place by
// Commit with one rename (a symbolic link is followed: its target is replaced, the link stays).
// The new file keeps the old one's permission bits. Without Commit the temporary file is removed
// and FileName stays as it was. Failures raise EFCreateError "Cannot create file "%s". %s" naming
// FileName and the system's reason; an existing file that we may not write is refused the same
// way, as opening it for writing would be.
class TAtomicFile {
 public:
  explicit TAtomicFile(const UnicodeString& FileName);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // The temporary file. Its Close() puts the bytes on the disk before it lets go of the file.
  TStream& Stream();
  // The same, handed over to a writer that closes it itself before Commit.
  std::unique_ptr<TStream> TakeStream();
  // Closes the stream if it is still here, then renames the temporary file over FileName.
  void Commit();

 private:
  UnicodeString FFileName;  // as given, for messages
  UnicodeString FTarget;    // the file replaced (a link's target)
  UnicodeString FTemp;
  std::unique_ptr<TStream> FStream;
  bool FCommitted = false;

  [[noreturn]] void Abandon(const UnicodeString& Reason);
};

// Removes the temporary files of every TAtomicFile of the process that is neither committed nor
// gone: the last act of a process that ends at once (a second Ctrl+C), so that no hidden partial
// file stays behind. Safe from any thread.
void RemovePendingTempFiles();

// Writes Bytes to FileName through a TAtomicFile.
void WriteFileAtomically(const UnicodeString& FileName, std::string_view Bytes);

}  // namespace quarnel
