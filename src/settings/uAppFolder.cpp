/*
 * Works out where the settings live from command-line options, the environment and what exists on
 * disk. A scan of the arguments fills one process-wide state, and both lookups make sure it has
 * run before they read it. The folder lookup comes first and may create and seed the per-user
 * folder; its result is then passed to the file lookup, which adds the name. Problems with the
 * per-user folder lead back to the program folder instead of an error.
 */
#include "settings/uAppFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/FileOps.h"
#include "platform/SysUtils.h"

namespace quarnel {

namespace {

enum class TLocationMode { lmUndetermined, lmUserFolder, lmProgramFolder, lmExplicitFolder };

// Read once from the command line, kept for the life of the process. Only the window thread
// (or the command-line program's main thread) asks for the settings location.
struct TLocationState {
  TLocationMode Mode = TLocationMode::lmUndetermined;
  UnicodeString SettingsDir;
  UnicodeString ConfigFile;
  UnicodeString ProgramFolderOverride;
};

// A function-local static is built on first use, so a caller never meets a state that is not
// constructed yet.
TLocationState& State() {
  static TLocationState S;
  return S;
}

bool IsCompletePath(const UnicodeString& S) { return !S.empty() && S[0] == PathDelim; }

// The limit counts UTF-16 units. With a limit of 4095, a longer value whose unit 4094 is the first
// half of a pair is cut to 4094 units.
UnicodeString CutToPathLimit(const UnicodeString& S) {
  const size_t Max = static_cast<size_t>(MaxSettingsPathLength());
  if (S.size() <= Max) return S;
  size_t N = Max;
  // Never keep half of a surrogate pair.
  if (N > 0 && S[N - 1] >= 0xD800 && S[N - 1] <= 0xDBFF) --N;
  return S.substr(0, N);
}

// Options apply from left to right, so the last folder option wins. An option that needs a value
// is ignored when it is the last argument; otherwise the next argument is consumed as its value,
// even if it starts with "-".
void Scan(const std::vector<UnicodeString>& Args) {
  TLocationState& St = State();
  St.Mode = TLocationMode::lmUserFolder;
  for (size_t I = 0; I < Args.size(); ++I) {
    const UnicodeString& A = Args[I];
    if (A == u"-appsettingsdir") {
      St.Mode = TLocationMode::lmProgramFolder;
    } else if (A == u"-settingsdir" && I + 1 < Args.size()) {
      St.SettingsDir = CutToPathLimit(Args[++I]);
      St.Mode = TLocationMode::lmExplicitFolder;
    } else if (A == u"-config" && I + 1 < Args.size()) {
      St.ConfigFile = CutToPathLimit(Args[++I]);
      // A name with a folder part is a path from the working directory, as every other program
      // reads one; a bare name stays in the settings folder.
      if (St.ConfigFile.find(PathDelim) != UnicodeString::npos && !IsCompletePath(St.ConfigFile))
        St.ConfigFile = IncludeTrailingPathDelimiter(GetCurrentDir()) + St.ConfigFile;
      // "-config my.ini" alone moves the lookup to the program folder. A folder option before it
      // is kept, and one after it still overrides this choice.
      if (St.Mode == TLocationMode::lmUserFolder && !St.ConfigFile.empty()) St.Mode = TLocationMode::lmProgramFolder;
    }
  }
}

// Mode doubles as the "already scanned" flag: Scan sets it before anything else, so arguments
// given through ScanAppSettingsArguments are not overwritten from the command line.
void EnsureScanned() {
  if (State().Mode != TLocationMode::lmUndetermined) return;
  std::vector<UnicodeString> Args;
  for (int I = 1; I <= ParamCount(); ++I) Args.push_back(ParamStr(I));
  Scan(Args);
}

void CopySeedFiles(const UnicodeString& ProgramFolder, const UnicodeString& Target, const UnicodeString& Masks) {
  size_t Start = 0;
  // For "a.ini; *.txt" (12 units) Start goes 0, 6, 13 and the loop ends. Start equal to the size
  // is still valid and yields an empty mask, which is skipped.
  while (Start <= Masks.size()) {
    size_t End = Masks.find(u';', Start);
    if (End == UnicodeString::npos) End = Masks.size();
    UnicodeString Mask = Masks.substr(Start, End - Start);
    while (!Mask.empty() && Mask.front() == u' ') Mask.erase(0, 1);
    while (!Mask.empty() && Mask.back() == u' ') Mask.pop_back();
    if (!Mask.empty()) {
      for (const UnicodeString& Name : FindFiles(ProgramFolder, Mask)) {
        const UnicodeString Copy = IncludeTrailingPathDelimiter(Target) + Name;
        // An installed file may be read-only; the user's copy is there to be written.
        struct stat St;
        // Owner read and write are added to the bits already there: 0444 becomes 0644. A file that
        // fails to copy is passed over and the rest go on.
        if (CopyFile(IncludeTrailingPathDelimiter(ProgramFolder) + Name, Copy, true) &&
            ::stat(Utf16ToUtf8(Copy).c_str(), &St) == 0)
          ::chmod(Utf16ToUtf8(Copy).c_str(), (St.st_mode & 07777) | S_IRUSR | S_IWUSR);
      }
    }
    Start = End + 1;
  }
}

}  // namespace

int MaxSettingsPathLength() { return PATH_MAX - 1; }  // PATH_MAX counts the terminator

UnicodeString GetProgramFolder() {
  const UnicodeString& Override = State().ProgramFolderOverride;
  if (!Override.empty()) return Override;
  return ExtractFileDir(ParamStr0());
}

UnicodeString GetUserAppDataFolder() {
  // The XDG rule: an unset, empty or relative value means the default.
  const char* Xdg = std::getenv("XDG_CONFIG_HOME");
  if (Xdg && Xdg[0] == '/') return Utf8ToUtf16(Xdg);
  const char* Home = std::getenv("HOME");
  std::string HomeDir = Home && Home[0] == '/' ? Home : "";
  // HOME comes before the account database, which is asked only when HOME is unset or not
  // absolute.
  if (HomeDir.empty()) {
    if (const passwd* Pw = ::getpwuid(::geteuid()); Pw && Pw->pw_dir && Pw->pw_dir[0] == '/') HomeDir = Pw->pw_dir;
  }
  if (HomeDir.empty()) return UnicodeString();
  while (HomeDir.size() > 1 && HomeDir.back() == '/') HomeDir.pop_back();
  // Root is handled apart because its slash is not stripped; appending would give "//.config".
  return Utf8ToUtf16(HomeDir == "/" ? "/.config" : HomeDir + "/.config");
}

UnicodeString GetAppSettingsFolder(const UnicodeString& AAppFolderName, const UnicodeString& ACopyFileMasks) {
  const UnicodeString ProgramFolder = GetProgramFolder();
  EnsureScanned();
  const TLocationState& St = State();
  if (St.Mode == TLocationMode::lmProgramFolder) return ProgramFolder;
  // The named folder is returned as given, neither checked nor created here.
  if (St.Mode == TLocationMode::lmExplicitFolder) return St.SettingsDir;

  UnicodeString AppData = GetUserAppDataFolder();
  if (AppData.empty() || AAppFolderName.empty()) return ProgramFolder;
  while (AppData.size() > 1 && AppData.back() == PathDelim) AppData.pop_back();
  // "Quarnel" and "/Quarnel" both give "/home/u/.config/Quarnel".
  const UnicodeString Candidate =
      AAppFolderName[0] == PathDelim ? AppData + AAppFolderName : IncludeTrailingPathDelimiter(AppData) + AAppFolderName;
  // An existing folder is returned before the seeding step, so files the user has changed are not
  // copied over.
  if (DirectoryExists(Candidate)) return Candidate;
  // ~/.config may not exist yet on a fresh account.
  if (!DirectoryExists(AppData) && !ForceDirectories(AppData)) return ProgramFolder;
  // CreateDir can fail because another process made the folder since the check above; it is then
  // used, without seeding.
  if (!CreateDir(Candidate)) return DirectoryExists(Candidate) ? Candidate : ProgramFolder;
  CopySeedFiles(ProgramFolder, Candidate, ACopyFileMasks);
  return Candidate;
}

UnicodeString GetAppSettingsFile(const UnicodeString& AFileName, const UnicodeString& AFolder) {
  EnsureScanned();
  const TLocationState& St = State();
  const UnicodeString Name = St.ConfigFile.empty() ? AFileName : St.ConfigFile;
  if (IsCompletePath(Name)) return Name;
  if (!AFolder.empty()) return AFolder + PathDelim + Name;
  // Reached only with an empty AFolder. Without an explicit folder the bare name is returned,
  // which is relative to the working directory.
  if (St.Mode == TLocationMode::lmExplicitFolder && !St.SettingsDir.empty()) return St.SettingsDir + PathDelim + Name;
  return Name;
}

UnicodeString GetSettingsFileName(bool ACopyDefault) {
  const UnicodeString Folder = GetAppSettingsFolder(SAppFolderName, ACopyDefault ? SSettingsFileName : u"");
  return GetAppSettingsFile(SSettingsFileName, Folder);
}

// Scan assigns these strings only when their options occur, so values from an earlier scan must be
// cleared first.
void ScanAppSettingsArguments(const std::vector<UnicodeString>& Args) {
  State().SettingsDir.clear();
  State().ConfigFile.clear();
  Scan(Args);
}

// The program folder override is left in place; only the results of the scan are dropped.
void ResetAppSettingsScan() {
  State().Mode = TLocationMode::lmUndetermined;
  State().SettingsDir.clear();
  State().ConfigFile.clear();
}

void SetProgramFolderOverride(const UnicodeString& AFolder) { State().ProgramFolderOverride = AFolder; }

}  // namespace quarnel
