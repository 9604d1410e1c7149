// Where the settings file lives: the per-user folder, the program folder or a folder and file
// named on the command line ("-appsettingsdir", "-settingsdir <folder>", "-config <file>").
//
// On Linux the user's application-data folder is $XDG_CONFIG_HOME, or ~/.config when that is
// unset, empty or not absolute; a path is complete when it starts with "/"; the program folder
// is the folder of the running executable.
#pragma once

#include <vector>

#include "platform/UnicodeString.h"

namespace quarnel {

inline constexpr char16_t SAppFolderName[] = u"Quarnel";
inline constexpr char16_t SSettingsFileName[] = u"quarnel.ini";

// The settings folder. AAppFolderName names the per-user folder; ACopyFileMasks (";"-separated
// wildcard masks) names files copied from the program folder into it when this call creates it.
// Never fails: anything that goes wrong falls back to the program folder.
UnicodeString GetAppSettingsFolder(const UnicodeString& AAppFolderName, const UnicodeString& ACopyFileMasks);

// The settings file: the "-config" value or AFileName, inside AFolder unless it has a folder
// part (a "-config" value with one is a path from the working directory at start-up).
UnicodeString GetAppSettingsFile(const UnicodeString& AFileName, const UnicodeString& AFolder);

// The main window's (and quarnel-cli's) settings file. ACopyDefault seeds a newly created
// per-user folder with the quarnel.ini that lies next to the program.
UnicodeString GetSettingsFileName(bool ACopyDefault);

// The user's application-data folder, or empty when there is none.
UnicodeString GetUserAppDataFolder();
// The folder of the running executable (no trailing "/" except for the root).
UnicodeString GetProgramFolder();

// Longest option value kept; longer values are cut (the system's path limit).
int MaxSettingsPathLength();

// For tests: scan these arguments (those after the program name) instead of the command line,
// now; and use AFolder as the program folder (empty: the executable's folder again).
void ScanAppSettingsArguments(const std::vector<UnicodeString>& Args);
// For tests: forget the scan, so the next call reads the command line again.
void ResetAppSettingsScan();
void SetProgramFolderOverride(const UnicodeString& AFolder);

}  // namespace quarnel
