/*
 * Converts the settings record to Name=Value lines and back, and moves those lines to and from the
 * settings file. Saving fills a fresh list, turns it into bytes and hands them to the atomic
 * writer; loading reads the whole file into a hashed list before the record is touched. The two
 * list functions mirror each other, so a key or a value word changed in one must be changed in the
 * other. On loading, some missing keys leave the record's value alone while others reset it to a
 * fixed default.
 */
#include "settings/uMainSettings.h"

#include <sys/stat.h>

#include "collections/VHashedStringList.h"
#include "platform/FileOps.h"
#include "platform/SysUtils.h"
#include "settings/uAtomicFile.h"
#include "settings/uStoredSettings.h"

namespace quarnel {

namespace {

// These prefixes are part of the file format and serve both directions; with a different spelling,
// entries in existing files would no longer be found.
const UnicodeString SColumns = u"Columns", SMacroses = u"Macroses", SRotates = u"Rotates";
const UnicodeString SStoredColumns = u"StoredColumns", SColumn = u"Column";

const char16_t* BoolStr(bool B) { return B ? u"1" : u"0"; }

// Tells a missing key from one with an empty value: "Delimiter=" loads an empty delimiter, while
// no such line keeps the current one.
bool Present(TStrings& lst, UnicodeStringView Key) { return lst.IndexOfName(Key) >= 0; }

// A whole number from Lo to Hi, else Default.
int ReadRange(TStrings& lst, UnicodeStringView Key, int Lo, int Hi, int Default) {
  int32_t V;
  // V is tested only after the conversion succeeded. A value out of range is not clamped: "7" for
  // 0..2 gives Default, not 2.
  return TryStrToInt(lst.GetValue(Key), V) && V >= Lo && V <= Hi ? V : Default;
}

}  // namespace

// Sample columns for a new record. LoadMemo replaces them, even when the file holds no columns.
TMainSettings::TMainSettings() {
  Columns.Add(u"Column1=[0-9]{6}");
  Columns.Add(u"Column2=[A-Z]{5,10}");
}

// Blank lines are skipped without using up a number: "A=1", "", "B=2" become Columns1=A=1,
// Columns2=B=2 and ColumnsN=2. Entries are appended, not replaced, so lst should hold none under
// AName yet.
void SaveMemo(TStrings& lst, const TStringList& Memo, const UnicodeString& AName) {
  int Counter = 0;
  for (int I = 0; I < Memo.Count(); ++I) {
    if (Memo[I].empty()) continue;
    ++Counter;
    lst.Add(AName + IntToStr(Counter) + u"=" + Memo[I]);
  }
  lst.Add(AName + u"N=" + IntToStr(Counter));
}

void LoadMemo(TStrings& lst, TStringList& Memo, const UnicodeString& AName) {
  TStringList Lines;
  const int32_t N = ReadCount(lst, AName + u"N");
  // Numbers missing from the list add nothing, so only those present are visited; a count
  // of 99999999 over a handful of entries costs one pass over the list.
  int Prev = -1;      // where the previous number's entry was found
  int32_t PrevK = 0;  // that number
  UnicodeString Key;
  for (const int32_t K : NumbersPresent(lst, AName, u"", N)) {
    Key = AName + IntToStr(K);
    int Found = -1;
    // Entries written in order stand one after another: look at the next line first.
    if (Prev >= 0 && K == PrevK + 1 && Prev + 1 < lst.Count()) {
      const UnicodeString& Next = lst[Prev + 1];
      const size_t P = Next.find(lst.NameValueSeparator());
      // The whole name before the separator is compared, so "Columns20=x" is not taken for
      // "Columns2".
      if (P != UnicodeString::npos && lst.SameString(UnicodeStringView(Next).substr(0, P), Key)) Found = Prev + 1;
    }
    if (Found < 0) Found = lst.IndexOfName(Key);
    // A miss stores -1 here, which turns off the next-line shortcut for the following number and
    // sends it to the lookup by name.
    Prev = Found;
    PrevK = K;
    if (Found < 0) continue;
    const UnicodeString& Line = lst[Found];
    // Cuts by the key's length, not at the last "=": "Columns1=Id=[0-9]+" gives "Id=[0-9]+". An
    // entry with nothing after its separator is dropped, as blank lines are on saving.
    if (Line.size() > Key.size() + 1) Lines.Add(Line.substr(Key.size() + 1));
  }
  // Memo is changed only now, once all lines are collected, and the update bracket makes the swap
  // one change for whoever watches the list.
  Memo.BeginUpdate();
  Memo.Clear();
  Memo.AddStrings(Lines);
  Memo.EndUpdate();
}

// Meant for an empty list, because the memo entries are appended.
void SaveSettingsToList(TStrings& lst, const TMainSettings& S, const TStoredSettingsList& StoredColumns) {
  SaveMemo(lst, S.Columns, SColumns);
  SaveMemo(lst, S.Macros, SMacroses);
  SaveMemo(lst, S.Rotates, SRotates);
  lst.SetValue(u"UseAliasSymbol", BoolStr(S.UseAliasSymbol));
  lst.SetValue(u"AliasSymbol", S.AliasSymbol);
  lst.SetValue(u"RotateRegExp", BoolStr(S.RotateRegExp));
  lst.SetValue(u"PredefinedMacroses", BoolStr(S.PredefinedMacroses));
  lst.SetValue(u"Rows", S.Rows);
  lst.SetValue(u"Delimiter", S.Delimiter);
  lst.SetValue(u"QuoteValues", BoolStr(S.QuoteValues));
  lst.SetValue(u"QuoteChar", S.QuoteChar);
  lst.SetValue(u"WriteHeader", BoolStr(S.WriteHeader));
  lst.SetValue(u"Mode", IntToStr(S.Mode));
  lst.SetValue(u"OutputFile", S.OutputFile);
  // With none selected (-1) the value is empty, which loads back as 0; the empty line ending below
  // loads back as 1.
  lst.SetValue(u"OutFileFormat", S.OutFileFormat == 0 ? u"UTF8" : S.OutFileFormat == 1 ? u"UTF8BOM" : u"");
  lst.SetValue(u"OutFileEndings", S.OutFileEndings == 0 ? u"Windows" : S.OutFileEndings == 1 ? u"Unix" : u"");
  lst.SetValue(u"SQLTableName", S.SQLTableName);
  lst.SetValue(u"SQLEscapeNames", BoolStr(S.SQLEscapeNames));
  // -1 is written as it is; on loading it falls outside 0..2, so the record keeps the value it
  // had.
  lst.SetValue(u"SQLQuotes", IntToStr(S.SQLQuotes));
  lst.SetValue(u"OutFileType", S.OutFileType == 1 ? u"JSONLines" : u"Delimited");
  lst.SetValue(u"SQLTarget", S.SQLTarget == 1   ? u"SQLite"
                             : S.SQLTarget == 2 ? u"PostgreSQL"
                             : S.SQLTarget == 3 ? u"MySQL"
                                                : u"Text");
  lst.SetValue(u"SQLiteFile", S.SQLiteFile);
  lst.SetValue(u"PostgresConnection", S.PostgresConnection);
  lst.SetValue(u"MySQLConnection", S.MySQLConnection);
  lst.SetValue(u"SQLRowsPerInsert", IntToStr(S.SQLRowsPerInsert));
  lst.SetValue(u"Seed", S.Seed);
  // The window keys are written as a group or not at all. Without them the width loads as 0, which
  // means no place was kept.
  if (S.WindowWidth > 0 && S.WindowHeight > 0) {
    lst.SetValue(u"WindowLeft", IntToStr(S.WindowLeft));
    lst.SetValue(u"WindowTop", IntToStr(S.WindowTop));
    lst.SetValue(u"WindowWidth", IntToStr(S.WindowWidth));
    lst.SetValue(u"WindowHeight", IntToStr(S.WindowHeight));
    lst.SetValue(u"WindowMaximized", BoolStr(S.WindowMaximized));
  }
  lst.SetValue(u"ColumnsSplitter", IntToStr(S.ColumnsSplitter));
  lst.SetValue(u"RotatesSplitter", IntToStr(S.RotatesSplitter));
  lst.SetValue(u"NullText", S.NullText);
  StoredColumns.SaveToList(lst, SStoredColumns, SColumn);
}

void LoadSettingsFromList(TStrings& lst, TMainSettings& S, TStoredSettingsList& StoredColumns) {
  LoadMemo(lst, S.Columns, SColumns);
  LoadMemo(lst, S.Macros, SMacroses);
  LoadMemo(lst, S.Rotates, SRotates);
  // Only the exact text "1" counts as true in these switches; "true" or "yes" reads as false.
  if (Present(lst, u"UseAliasSymbol")) S.UseAliasSymbol = lst.GetValue(u"UseAliasSymbol") == u"1";
  if (Present(lst, u"AliasSymbol")) S.AliasSymbol = lst.GetValue(u"AliasSymbol");
  if (Present(lst, u"RotateRegExp")) S.RotateRegExp = lst.GetValue(u"RotateRegExp") == u"1";
  if (Present(lst, u"PredefinedMacroses")) S.PredefinedMacroses = lst.GetValue(u"PredefinedMacroses") == u"1";
  // Any count a run takes, up to 2^63 - 1 (a cluster's run is larger than 32 bits).
  S.Rows = IntToStr(StrToInt64Def(lst.GetValue(u"Rows"), 1000));
  if (Present(lst, u"Delimiter")) S.Delimiter = lst.GetValue(u"Delimiter");
  if (Present(lst, u"QuoteValues")) S.QuoteValues = lst.GetValue(u"QuoteValues") == u"1";
  if (Present(lst, u"QuoteChar")) S.QuoteChar = lst.GetValue(u"QuoteChar");
  if (Present(lst, u"WriteHeader")) S.WriteHeader = lst.GetValue(u"WriteHeader") == u"1";
  // A page number outside 0..2, or none, opens the first page.
  S.Mode = ReadRange(lst, u"Mode", mpResultList, mpSQLInsert, mpResultList);
  S.OutputFile = lst.GetValue(u"OutputFile");
  S.OutFileFormat = lst.GetValue(u"OutFileFormat") == u"UTF8BOM" ? 1 : 0;
  // Exactly "Windows" keeps CR LF; anything else, a missing key too, is Unix (LF).
  S.OutFileEndings = lst.GetValue(u"OutFileEndings") == u"Windows" ? 0 : 1;
  S.SQLTableName = lst.GetValue(u"SQLTableName");
  S.SQLEscapeNames = lst.GetValue(u"SQLEscapeNames") == u"1";
  // Unlike the other ranged values, this one falls back to what S already holds.
  S.SQLQuotes = ReadRange(lst, u"SQLQuotes", 0, 2, S.SQLQuotes);
  S.OutFileType = lst.GetValue(u"OutFileType") == u"JSONLines" ? 1 : 0;
  const UnicodeString Target = lst.GetValue(u"SQLTarget");
  // An unknown word, an empty value or a missing key means SQL text, so no database is chosen by
  // accident.
  S.SQLTarget = Target == u"SQLite" ? 1 : Target == u"PostgreSQL" ? 2 : Target == u"MySQL" ? 3 : 0;
  S.SQLiteFile = lst.GetValue(u"SQLiteFile");
  S.PostgresConnection = lst.GetValue(u"PostgresConnection");
  S.MySQLConnection = lst.GetValue(u"MySQLConnection");
  // Both "0" and "2000000" give 1 row per statement.
  S.SQLRowsPerInsert = ReadRange(lst, u"SQLRowsPerInsert", 1, MaxRowsPerInsert, 1);
  S.Seed = lst.GetValue(u"Seed");
  constexpr int Far = 1 << 20;  // beyond any screen: a value past it is no place
  // Sizes start at 1, so a zero or negative width becomes 0, the "never kept" mark.
  S.WindowWidth = ReadRange(lst, u"WindowWidth", 1, Far, 0);
  S.WindowHeight = ReadRange(lst, u"WindowHeight", 1, Far, 0);
  // Negative positions are valid: a window on a screen left of the main one may stand at -1920.
  S.WindowLeft = ReadRange(lst, u"WindowLeft", -Far, Far, 0);
  S.WindowTop = ReadRange(lst, u"WindowTop", -Far, Far, 0);
  S.WindowMaximized = lst.GetValue(u"WindowMaximized") == u"1";
  S.ColumnsSplitter = ReadRange(lst, u"ColumnsSplitter", -Far, Far, 0);
  S.RotatesSplitter = ReadRange(lst, u"RotatesSplitter", -Far, Far, 0);
  if (Present(lst, u"NullText")) S.NullText = lst.GetValue(u"NullText");
  StoredColumns.LoadFromList(lst, SStoredColumns, SColumn);
}

std::string SettingsFileBytes(const TStringList& lst) {
  std::string Bytes;
  for (int I = 0; I < lst.Count(); ++I) {
    AppendUtf16ToUtf8(lst[I], Bytes);
    // The list's own lines end in CR LF whatever OutFileEndings says; that setting is only a
    // stored value here.
    Bytes += "\r\n";
  }
  return Bytes;
}

bool LoadSettings(const UnicodeString& FileName, TMainSettings& S, TStoredSettingsList& StoredColumns) {
  if (!FileExists(FileName)) return false;
  // A pipe or a device would block or never end; only a regular file is read.
  struct stat St;
  // stat follows links, so a link to a regular file is accepted. If stat itself fails, the load
  // below is left to report the problem.
  if (::stat(Utf16ToUtf8(FileName).c_str(), &St) == 0 && !S_ISREG(St.st_mode))
    throw EFOpenError(Format(SFOpenErrorEx, {FileName, u"Not a regular file"}));
  TVHashedStringList lst(256);
  lst.LoadFromFile(FileName);  // whole file first: a read error changes nothing
  LoadSettingsFromList(lst, S, StoredColumns);
  return true;
}

// The list starts empty and the old file is not merged in, so lines that neither the record nor
// the stored columns produce are gone after a save.
void SaveSettings(const UnicodeString& FileName, const TMainSettings& S, const TStoredSettingsList& StoredColumns) {
  TVHashedStringList lst(256);
  SaveSettingsToList(lst, S, StoredColumns);
  // All bytes are built in memory before the writer starts on the file.
  WriteFileAtomically(FileName, SettingsFileBytes(lst));
}

}  // namespace quarnel
