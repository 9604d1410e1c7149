/*
 * Checks how the settings file's path is worked out from command-line options, XDG_CONFIG_HOME,
 * HOME and the program folder, and when a first start fills the user's folder with defaults. Each
 * test gets a new fixture with its own scratch folder, put in place as program folder and XDG
 * base. Tests either pass arguments straight to the scan or let a path query scan the stored
 * command line, then compare the returned path and what appeared on disk. The scan's result and
 * the program folder override are shared process state, so the fixture resets both around each
 * test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/FileOps.h"
#include "settings/uAppFolder.h"
#include "SettingsTestUtil.h"

using namespace quarnel;
using namespace quarnel::testing_util;

namespace {

// A program folder holding a default quarnel.ini and another file, and an empty XDG folder.
class AppFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Dir.Str("prog"));
    WriteBytes(Dir.Str("prog/quarnel.ini"), "Rows=7\r\n");
    WriteBytes(Dir.Str("prog/other.txt"), "x");
    SetProgramFolderOverride(Dir.U("prog"));
    ResetAppSettingsScan();
  }
  // Runs before the fixture's members are destroyed, so the override is dropped while the scratch
  // folder it names still exists.
  void TearDown() override {
    SetProgramFolderOverride(u"");
    ResetAppSettingsScan();
  }
  // Scans anew on each call, so one test can try many argument lists without a reset between them.
  // With Copy false the per-user folder is still created, but no defaults are copied into it.
  UnicodeString FileFor(std::vector<UnicodeString> Args, bool Copy = true) {
    ScanAppSettingsArguments(Args);
    return GetSettingsFileName(Copy);
  }

  // Must stay declared before Xdg, whose initializer calls Dir.Str(). Destruction runs in reverse,
  // so the variable is restored before the folder is removed.
  TScratchDir Dir;
  TEnvVar Xdg{"XDG_CONFIG_HOME", Dir.Str("xdg")};
};

}  // namespace

// The last folder option wins, while -config combines with it in either order: "-settingsdir
// /data" and "-config my.ini" give /data/my.ini both ways round. A bare -config name without a
// folder option goes to the program folder, not the user's.
TEST_F(AppFolder, OptionsAndTheirOrder) {
  const UnicodeString Prog = Dir.U("prog");
  const UnicodeString User = Dir.U("xdg/Quarnel");
  const UnicodeString Cwd = GetCurrentDir();
  struct Case {
    std::vector<UnicodeString> Args;
    UnicodeString File;
  } Cases[] = {
      {{}, User + u"/quarnel.ini"},
      {{u"-appsettingsdir"}, Prog + u"/quarnel.ini"},
      {{u"-settingsdir", u"/data/q"}, u"/data/q/quarnel.ini"},  // not created, not tested
      {{u"-settingsdir", u"/data/q/"}, u"/data/q//quarnel.ini"},
      {{u"-config", u"my.ini"}, Prog + u"/my.ini"},
      {{u"-config", u"/etc/q/my.ini"}, u"/etc/q/my.ini"},
      {{u"-config", u"/etc/q/my.ini", u"-settingsdir", u"/data"}, u"/etc/q/my.ini"},
      {{u"-settingsdir", u"/data", u"-config", u"my.ini"}, u"/data/my.ini"},
      {{u"-config", u"my.ini", u"-settingsdir", u"/data"}, u"/data/my.ini"},
      {{u"-settingsdir", u"/data", u"-appsettingsdir"}, Prog + u"/quarnel.ini"},
      {{u"-appsettingsdir", u"-settingsdir", u"/data"}, u"/data/quarnel.ini"},
      {{u"-settingsdir", u"/a", u"-settingsdir", u"/b"}, u"/b/quarnel.ini"},
      {{u"-settingsdir"}, User + u"/quarnel.ini"},  // last argument: ignored
      {{u"x", u"-config"}, User + u"/quarnel.ini"},
      {{u"-SettingsDir", u"/data"}, User + u"/quarnel.ini"},  // letter case matters
      {{u"-config", u""}, User + u"/quarnel.ini"},
      {{u"-settingsdir", u""}, u"quarnel.ini"},
      {{u"-settingsdir", u"rel"}, u"rel/quarnel.ini"},
      // A folder part makes it a path from the working directory, whatever the folder options.
      {{u"-config", u"./local.ini"}, Cwd + u"/./local.ini"},
      {{u"-config", u"cfg/q.ini"}, Cwd + u"/cfg/q.ini"},
      {{u"-settingsdir", u"/data", u"-config", u"cfg/q.ini"}, Cwd + u"/cfg/q.ini"},
  };
  for (const auto& C : Cases) {
    std::string Shown;
    for (const auto& A : C.Args) Shown += Utf16ToUtf8(A) + " ";
    EXPECT_EQ(Utf16ToUtf8(FileFor(C.Args)), Utf16ToUtf8(C.File)) << Shown;
  }
  EXPECT_FALSE(DirectoryExists(u"/data/q"));
}

TEST_F(AppFolder, ProgramFolderModeCreatesNothing) {
  FileFor({u"-appsettingsdir"});
  FileFor({u"-config", u"my.ini"});
  EXPECT_FALSE(std::filesystem::exists(Dir.Str("xdg")));
}

TEST_F(AppFolder, FirstStartSeedsOnceAndNeverOverwrites) {
  // This call leaves an empty Quarnel folder behind, which would count as an earlier start; the
  // whole xdg tree is removed below so that the next call seeds again.
  EXPECT_EQ(FileFor({}, false), Dir.U("xdg/Quarnel/quarnel.ini"));  // saving: created, nothing copied
  EXPECT_FALSE(FileExists(Dir.U("xdg/Quarnel/quarnel.ini")));
  std::filesystem::remove_all(Dir.Str("xdg"));

  ::chmod(Dir.Str("prog/quarnel.ini").c_str(), 0444);  // as installed read-only
  EXPECT_EQ(FileFor({}), Dir.U("xdg/Quarnel/quarnel.ini"));  // XDG folder created too
  EXPECT_EQ(ReadBytes(Dir.Str("xdg/Quarnel/quarnel.ini")), "Rows=7\r\n");
  EXPECT_FALSE(FileExists(Dir.U("xdg/Quarnel/other.txt")));  // only the masks given
  // The source was made 0444, so a copy that kept its mode would lack the owner's write bit.
  struct stat St;
  ASSERT_EQ(::stat(Dir.Str("xdg/Quarnel/quarnel.ini").c_str(), &St), 0);
  EXPECT_TRUE(St.st_mode & S_IWUSR);  // the user's copy can be saved

  WriteBytes(Dir.Str("xdg/Quarnel/quarnel.ini"), "Rows=8\r\n");
  WriteBytes(Dir.Str("prog/quarnel.ini"), "Rows=9\r\n");
  FileFor({});
  EXPECT_EQ(ReadBytes(Dir.Str("xdg/Quarnel/quarnel.ini")), "Rows=8\r\n");
  // Shows that the folder's presence, not the file's, decides about seeding: a deleted settings
  // file does not come back.
  std::filesystem::remove(Dir.Str("xdg/Quarnel/quarnel.ini"));
  FileFor({});  // the folder exists: no seeding on later starts
  EXPECT_FALSE(FileExists(Dir.U("xdg/Quarnel/quarnel.ini")));
}

TEST_F(AppFolder, SeedMasks) {
  WriteBytes(Dir.Str("prog/a.ini"), "a");
  WriteBytes(Dir.Str("prog/.hidden.ini"), "h");
  ScanAppSettingsArguments({});
  // The mask list splits at semicolons, with blanks trimmed and the empty middle entry skipped,
  // leaving *.ini and other.txt. The *.ini mask does not match a name that starts with a dot.
  EXPECT_EQ(GetAppSettingsFolder(u"Quarnel", u" *.ini ; ;other.txt"), Dir.U("xdg/Quarnel"));
  EXPECT_TRUE(FileExists(Dir.U("xdg/Quarnel/a.ini")));
  EXPECT_TRUE(FileExists(Dir.U("xdg/Quarnel/quarnel.ini")));
  EXPECT_TRUE(FileExists(Dir.U("xdg/Quarnel/other.txt")));
  EXPECT_FALSE(FileExists(Dir.U("xdg/Quarnel/.hidden.ini")));
  EXPECT_EQ(GetAppSettingsFolder(u"/Sub", u""), Dir.U("xdg/Sub"));  // a name with a leading separator
  EXPECT_EQ(GetAppSettingsFolder(u"", u""), Dir.U("prog"));
}

TEST_F(AppFolder, UserFolderFallbacks) {
  ScanAppSettingsArguments({});
  {
    // XDG unset or not absolute: ~/.config
    TEnvVar Home("HOME", Dir.Str("home"));
    for (std::optional<std::string> V : {std::optional<std::string>(), std::optional<std::string>(""),
                                         std::optional<std::string>("relative/dir")}) {
      // Hides the fixture's own value for one pass; the destructor puts it back before the next
      // value is tried.
      TEnvVar X("XDG_CONFIG_HOME", V);
      EXPECT_EQ(GetUserAppDataFolder(), Dir.U("home/.config"));
    }
  }
  {
    // The folder cannot be created (its parent is a file): the program folder.
    WriteBytes(Dir.Str("file"), "x");
    TEnvVar X("XDG_CONFIG_HOME", Dir.Str("file/xdg"));
    EXPECT_EQ(GetAppSettingsFolder(u"Quarnel", u"quarnel.ini"), Dir.U("prog"));
  }
  {
    // A file where the per-user folder should be: the program folder.
    std::filesystem::create_directories(Dir.Str("xdg2"));
    WriteBytes(Dir.Str("xdg2/Quarnel"), "x");
    TEnvVar X("XDG_CONFIG_HOME", Dir.Str("xdg2"));
    EXPECT_EQ(GetAppSettingsFolder(u"Quarnel", u""), Dir.U("prog"));
  }
}

TEST_F(AppFolder, LongValuesAreCutToThePathLimit) {
  const size_t Max = static_cast<size_t>(MaxSettingsPathLength());
  // Max + 51 code units with the leading slash, so the cut drops the last 51.
  const UnicodeString Long = u"/" + UnicodeString(Max + 50, u'd');
  ScanAppSettingsArguments({u"-settingsdir", Long});
  EXPECT_EQ(GetAppSettingsFolder(u"Quarnel", u""), Long.substr(0, Max));
  // A surrogate pair is not split by the cut.
  const UnicodeString Pair = u"/" + UnicodeString(Max - 2, u'd') + u"\U0001F600";
  // Pair has 1 + (Max - 2) + 2 = Max + 1 code units, its high surrogate being the last unit within
  // the limit. A plain cut at Max would keep that half alone, so the result ends one unit earlier,
  // at Max - 1.
  ScanAppSettingsArguments({u"-config", Pair});
  EXPECT_EQ(GetAppSettingsFile(u"quarnel.ini", u""), Pair.substr(0, Max - 1));
}

TEST_F(AppFolder, CommandLineIsScannedOnce) {
  const char* Argv[] = {"quarnel", "-settingsdir", "/from/argv"};
  SetCommandLine(3, Argv);
  ResetAppSettingsScan();
  EXPECT_EQ(GetAppSettingsFile(u"quarnel.ini", u""), u"/from/argv/quarnel.ini");  // either call may scan
  const char* Other[] = {"quarnel"};
  // Without a reset in between, the new command line has no effect: the path from the first scan
  // is expected again, through the other function.
  SetCommandLine(1, Other);
  EXPECT_EQ(GetSettingsFileName(false), u"/from/argv/quarnel.ini");
}
