// The ready lists: tab-separated lists of countries, cities, names, words and the like, built at
// build time from the system's data packages and installed to share/quarnel/lists. A rotate line
// names one as "<name>" (%COUNTRY%=<countries>): "<" and ">" never occur in a path written on
// Windows and hardly ever on Linux, and a file that really has such a name is still reached as
// "./<name>".
#pragma once

#include <vector>

#include "platform/UnicodeString.h"

namespace quarnel {

// Whether AValue has the form "<name>", the name of letters, digits, "-" and "_".
bool IsReadyListName(UnicodeStringView AValue);

// The ready lists' folder of a program in AProgramFolder: the installed one next to it
// (bin/../share/quarnel/lists), else the build tree's (two levels above the programs and test
// programs); empty when neither exists.
UnicodeString FindReadyListsFolder(const UnicodeString& AProgramFolder);
// The same for the running program.
UnicodeString ReadyListsFolder();

// The file of the ready column sets (settings/uReadySets.h), beside the ready lists' folder
// AListsFolder (ReadyListsFolder() when empty); empty when the lists are not found.
UnicodeString ReadySetsFileName(const UnicodeString& AListsFolder = {});

// The names of the ready lists in AFolder, sorted.
std::vector<UnicodeString> ReadyListNames(const UnicodeString& AFolder);

// The file that a rotate line's value names: the ready list's file for "<name>" (letter case
// ignored), any other value as it is. Raises EFOpenError, as for a file that cannot be opened,
// when no ready list has that name or the lists cannot be found. AFolder empty: ReadyListsFolder().
UnicodeString RotateFileName(const UnicodeString& AValue, const UnicodeString& AFolder = {});

}  // namespace quarnel
