// File and folder operations, the program's own file name and the command line.
#pragma once

#include <vector>

#include "platform/UnicodeString.h"

namespace quarnel {

inline constexpr char16_t PathDelim = u'/';

bool FileExists(const UnicodeString& FileName);       // an existing non-folder, links followed
bool DirectoryExists(const UnicodeString& DirName);   // links followed
bool CreateDir(const UnicodeString& DirName);         // one level; false when it fails
bool ForceDirectories(const UnicodeString& DirName);  // every missing level
bool DeleteFile(const UnicodeString& FileName);
// Replaces an existing target atomically (rename(2)); false when it fails.
bool RenameFile(const UnicodeString& OldName, const UnicodeString& NewName);
// Copies content and permission bits; with FailIfExists an existing target is left alone.
bool CopyFile(const UnicodeString& Source, const UnicodeString& Target, bool FailIfExists);
// Names (without folder) of the regular, non-hidden files in Dir matching the wildcard Mask.
std::vector<UnicodeString> FindFiles(const UnicodeString& Dir, const UnicodeString& Mask);

UnicodeString ExtractFilePath(const UnicodeString& FileName);  // with the trailing "/"
UnicodeString ExtractFileDir(const UnicodeString& FileName);   // without it ("/" stays for the root)
UnicodeString ExtractFileName(const UnicodeString& FileName);
UnicodeString ExtractFileExt(const UnicodeString& FileName);   // with the "."
UnicodeString IncludeTrailingPathDelimiter(const UnicodeString& Dir);
UnicodeString GetCurrentDir();

// The running executable's full path (/proc/self/exe).
UnicodeString ParamStr0();
// The command-line arguments after the program name, as set by SetCommandLine (main calls it).
void SetCommandLine(int argc, const char* const* argv);
int ParamCount();
UnicodeString ParamStr(int Index);  // 1-based; 0 is the program's full path
}  // namespace quarnel
