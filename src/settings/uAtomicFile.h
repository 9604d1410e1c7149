// Replacing a file's whole content so that a crash, a full disk or any other failure leaves
// either the old content or the new one, never a mix or a truncated file.
#pragma once

#include <string_view>

#include "platform/UnicodeString.h"

namespace quarnel {

// Writes Bytes to a temporary file in FileName's folder, forces it to disk and renames it over
// FileName (a symbolic link is followed: its target is replaced, the link stays). The new file
// keeps the old one's permission bits. On any failure the old file is untouched, the temporary
// file is removed, and EFCreateError "Cannot create file "%s". %s" names FileName and the
// system's reason. An existing file that we may not write is refused the same way, as opening
// it for writing would be.
void WriteFileAtomically(const UnicodeString& FileName, std::string_view Bytes);

}  // namespace quarnel
