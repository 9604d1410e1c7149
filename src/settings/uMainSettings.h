// Every input of the main window as a plain record, and its settings file. The window copies its
// controls to and from the record; the command-line program uses the same record and file.
#pragma once

#include <cstdint>
#include <string>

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
  int OutFileEndings = 1;  // 0 "Windows", 1 "Unix" (the default on Linux); -1 none selected
  UnicodeString SQLTableName;
  bool SQLEscapeNames = false;
  int SQLQuotes = 0;  // 0 "Double Quotes", 1 "Backticks", 2 "Square Brackets"; -1 none selected

  // The window's outputs beyond the three pages, and its seed. quarnel-cli keeps them through
  // --save-settings but takes its own output and seed from its options.
  int OutFileType = 0;         // the "Result File" page writes 0 delimited lines, 1 JSON Lines
  int SQLTarget = 0;           // the "SQL Insert" page makes 0 SQL text, loads 1 SQLite, 2 PostgreSQL, 3 MariaDB/MySQL
  UnicodeString SQLiteFile;    // the database file of SQLite loads
  UnicodeString PostgresConnection;  // libpq's connection string, never with its password
  UnicodeString MySQLConnection;     // MariaDB's key=value pairs, never with the password
  int32_t SQLRowsPerInsert = 1;      // rows of one INSERT statement of the SQL text, 1..MaxRowsPerInsert
  UnicodeString Seed;                // a whole number 0..2^64-1 for a reproducible run; empty: random

  // Where the window was and how its splitters stood; 0 width: never kept, the design places.
  int WindowLeft = 0, WindowTop = 0, WindowWidth = 0, WindowHeight = 0;
  bool WindowMaximized = false;
  int ColumnsSplitter = 0, RotatesSplitter = 0;  // pixels the columns and rotate memos grew by
  UnicodeString NullText;  // a NULL value in delimited lines and the preview ("\\N", say)
};

inline constexpr int32_t MaxRowsPerInsert = 1000000;

// The settings file "quarnel.ini": Name=Value lines, the three memos as numbered entries with a
// count ("Columns1".., "ColumnsN"), one key per input, then the stored column sets.

// Reads FileName into S and StoredColumns. Without a file nothing changes and the result is
// false. A file that cannot be read raises (EFOpenError, ...) before anything has changed.
bool LoadSettings(const UnicodeString& FileName, TMainSettings& S, TStoredSettingsList& StoredColumns);
// Replaces FileName's content atomically; raises EFCreateError "Cannot create file "%s". %s"
// and leaves the old file as it was when anything fails.
void SaveSettings(const UnicodeString& FileName, const TMainSettings& S, const TStoredSettingsList& StoredColumns);

// The same over an in-memory list of Name=Value lines (a hashed list keeps lookups fast).
void LoadSettingsFromList(TStrings& lst, TMainSettings& S, TStoredSettingsList& StoredColumns);
void SaveSettingsToList(TStrings& lst, const TMainSettings& S, const TStoredSettingsList& StoredColumns);

// Memo lines under AName: AName1.. hold the non-empty lines, AName + "N" their count.
// LoadMemo always replaces Memo's lines (empty when the count is missing or not a number).
void LoadMemo(TStrings& lst, TStringList& Memo, const UnicodeString& AName);
void SaveMemo(TStrings& lst, const TStringList& Memo, const UnicodeString& AName);

// The bytes the settings file holds for lst: UTF-8 without byte-order mark, CR LF after every line.
std::string SettingsFileBytes(const TStringList& lst);

}  // namespace quarnel
