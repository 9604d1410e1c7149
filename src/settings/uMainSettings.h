// Every input of the main window as a plain record, and its settings file. The window copies its
// controls to and from the record; the command-line program uses the same record and file.
#pragma once

#include "platform/Classes.h"
#include "platform/UnicodeString.h"

namespace quarnel {

class TStoredSettingsList;

// The pages of the main window, in order; the "Mode" key stores the index.
enum TMainPage : int { mpResultList = 0, mpResultFile = 1, mpSQLInsert = 2 };

// Holds the design defaults when created.
struct TMainSettings {
  TMainSettings();

  TStringList Columns;  // "Columns (ColumnName=RegExp):"
  TStringList Macros;   // "RegExp Macro Tags (TagName=RegExp):"
  TStringList Rotates;  // "Rotate Lines (TagName=FilePath):"
  bool UseAliasSymbol = true;
  UnicodeString AliasSymbol = u"@";
  bool RotateRegExp = false;
  bool PredefinedMacroses = true;
  UnicodeString Rows = u"1000";
  UnicodeString Delimiter = u",";
  bool QuoteValues = true;
  UnicodeString QuoteChar = u"\"";
  bool WriteHeader = true;
  int Mode = mpResultList;
  UnicodeString OutputFile;
  int OutFileFormat = 0;   // 0 "UTF-8 without BOM", 1 "UTF-8"; -1 none selected
  int OutFileEndings = 0;  // 0 "Windows", 1 "Unix"; -1 none selected
  UnicodeString SQLTableName;
  bool SQLEscapeNames = false;
  int SQLQuotes = 0;  // 0 "Double Quotes", 1 "Backticks", 2 "Square Brackets"; -1 none selected
};

}  // namespace quarnel
