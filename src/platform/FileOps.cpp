/*
 * Offers file, folder and command-line helpers that take UTF-16 names and call POSIX underneath.
 * Names are turned into UTF-8 just before a system call, and names that come back are turned into
 * UTF-16. Failures show up only as false or an empty result, without the reason. The
 * path-splitting functions work on the text alone and do not touch the disk. The arguments sit in
 * one shared list that SetCommandLine fills, so it has to run before ParamCount and ParamStr can
 * report them.
 */
#include "platform/FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace quarnel {

namespace {
std::string Native(const UnicodeString& S) { return Utf16ToUtf8(S); }

std::vector<UnicodeString>& Args() {
  static std::vector<UnicodeString> A;
  return A;
}
}  // namespace

bool FileExists(const UnicodeString& FileName) {
  struct stat St;
  // Anything that is not a folder counts, devices and pipes included; a link whose target is gone
  // gives false because stat follows it.
  return !FileName.empty() && ::stat(Native(FileName).c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

bool DirectoryExists(const UnicodeString& DirName) {
  struct stat St;
  return !DirName.empty() && ::stat(Native(DirName).c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool CreateDir(const UnicodeString& DirName) { return ::mkdir(Native(DirName).c_str(), 0777) == 0; }

// Recurses to the nearest existing ancestor and creates folders on the way back. For "a/b/c" with
// only "a" present, "a/b" is made first, then "a/b/c".
bool ForceDirectories(const UnicodeString& DirName) {
  if (DirName.empty()) return false;
  UnicodeString Dir = DirName;
  while (Dir.size() > 1 && Dir.back() == PathDelim) Dir.pop_back();
  if (DirectoryExists(Dir)) return true;
  const UnicodeString Parent = ExtractFileDir(Dir);
  // A relative name without a delimiter has an empty parent, and the root is its own parent; both
  // end the recursion.
  if (!Parent.empty() && Parent != Dir && !ForceDirectories(Parent)) return false;
  // The second check accepts a folder that another process created after the first check, which
  // makes mkdir fail.
  return CreateDir(Dir) || DirectoryExists(Dir);
}

bool DeleteFile(const UnicodeString& FileName) { return ::unlink(Native(FileName).c_str()) == 0; }

bool RenameFile(const UnicodeString& OldName, const UnicodeString& NewName) {
  return ::rename(Native(OldName).c_str(), Native(NewName).c_str()) == 0;
}

bool CopyFile(const UnicodeString& Source, const UnicodeString& Target, bool FailIfExists) {
  const int In = ::open(Native(Source).c_str(), O_RDONLY | O_CLOEXEC);
  if (In < 0) return false;
  struct stat St;
  if (::fstat(In, &St) != 0 || S_ISDIR(St.st_mode)) {
    ::close(In);
    return false;
  }
  // O_EXCL makes the existence test and the creation one atomic step. The mode applies only to a
  // newly created target, and the process umask can still remove bits from it.
  const int Out = ::open(Native(Target).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (FailIfExists ? O_EXCL : O_TRUNC),
                         St.st_mode & 0777);
  if (Out < 0) {
    ::close(In);
    return false;
  }
  bool Ok = true;
  char Buf[65536];
  for (;;) {
    ssize_t N = ::read(In, Buf, sizeof Buf);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      // Zero means the end of the source; a negative count is a real read error, since interrupted
      // reads were retried above.
      Ok = N == 0;
      break;
    }
    // write may take fewer bytes than asked, so the rest of the block is offered again from Done.
    for (ssize_t Done = 0; Done < N;) {
      const ssize_t W = ::write(Out, Buf + Done, static_cast<size_t>(N - Done));
      if (W < 0 && errno == EINTR) continue;
      if (W <= 0) {
        Ok = false;
        break;
      }
      Done += W;
    }
    if (!Ok) break;
  }
  ::close(In);
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(Out) != 0) Ok = false;
  return Ok;
}

std::vector<UnicodeString> FindFiles(const UnicodeString& Dir, const UnicodeString& Mask) {
  std::vector<UnicodeString> R;
  DIR* D = ::opendir(Native(Dir.empty() ? UnicodeString(u".") : Dir).c_str());
  if (!D) return R;
  const std::string M = Native(Mask);
  while (dirent* E = ::readdir(D)) {
    // This also skips the "." and ".." entries.
    if (E->d_name[0] == '.') continue;  // hidden files
    if (::fnmatch(M.c_str(), E->d_name, 0) != 0) continue;
    const UnicodeString Name = Utf8ToUtf16(E->d_name);
    struct stat St;
    if (::stat(Native(IncludeTrailingPathDelimiter(Dir) + Name).c_str(), &St) == 0 && S_ISREG(St.st_mode))
      R.push_back(Name);
  }
  ::closedir(D);
  return R;
}

UnicodeString ExtractFilePath(const UnicodeString& FileName) {
  const size_t P = FileName.rfind(PathDelim);
  return P == UnicodeString::npos ? UnicodeString() : FileName.substr(0, P + 1);
}

UnicodeString ExtractFileDir(const UnicodeString& FileName) {
  const size_t P = FileName.rfind(PathDelim);
  if (P == UnicodeString::npos) return UnicodeString();
  return P == 0 ? UnicodeString(1, PathDelim) : FileName.substr(0, P);
}

UnicodeString ExtractFileName(const UnicodeString& FileName) {
  const size_t P = FileName.rfind(PathDelim);
  return P == UnicodeString::npos ? FileName : FileName.substr(P + 1);
}

UnicodeString ExtractFileExt(const UnicodeString& FileName) {
  // Cutting off the folder first keeps a dot in a folder name from counting: "x.d/file" has no
  // extension, while "a.tar.gz" gives ".gz".
  const UnicodeString Name = ExtractFileName(FileName);
  const size_t P = Name.rfind(u'.');
  return P == UnicodeString::npos ? UnicodeString() : Name.substr(P);
}

UnicodeString IncludeTrailingPathDelimiter(const UnicodeString& Dir) {
  if (!Dir.empty() && Dir.back() == PathDelim) return Dir;
  return Dir + PathDelim;
}

UnicodeString GetCurrentDir() {
  char Buf[PATH_MAX];
  return ::getcwd(Buf, sizeof Buf) ? Utf8ToUtf16(Buf) : UnicodeString();
}

UnicodeString ParamStr0() {
  char Buf[PATH_MAX];
  const ssize_t N = ::readlink("/proc/self/exe", Buf, sizeof Buf - 1);
  if (N <= 0) return Args().empty() ? UnicodeString() : Args()[0];
  // readlink adds no terminating zero, so the length has to come from N.
  return Utf8ToUtf16(std::string_view(Buf, static_cast<size_t>(N)));
}

void SetCommandLine(int argc, const char* const* argv) {
  auto& A = Args();
  A.clear();
  for (int I = 0; I < argc; ++I) A.push_back(Utf8ToUtf16(argv[I] ? argv[I] : ""));
}

// The program name at index 0 is not counted, and an unset list gives 0 instead of -1.
int ParamCount() { return Args().empty() ? 0 : static_cast<int>(Args().size()) - 1; }

UnicodeString ParamStr(int Index) {
  if (Index == 0) return ParamStr0();
  if (Index < 0 || Index >= static_cast<int>(Args().size())) return UnicodeString();
  return Args()[static_cast<size_t>(Index)];
}

}  // namespace quarnel
