/*
 * Turns user-given names into quoted UTF-8 SQL text; both statement builders pass their names
 * through the two quoting functions, which refuse a NUL before they quote.
 */
#include "run/DatabaseTarget.h"

#include "run/Quoting.h"

namespace quarnel {

namespace {

void RefuseNul(UnicodeStringView Name) {
  if (Name.find(u'\0') != UnicodeStringView::npos) throw EDatabaseError(Format(SNulInName, {UnicodeString(Name)}));
}

}  // namespace

std::string DatabaseIdentifier(UnicodeStringView Name) {
  RefuseNul(Name);
  return Utf16ToUtf8(QuoteSQLIdentifier(Name, qDoubleQuotes));
}

std::string DatabaseTableName(UnicodeStringView Name) {
  RefuseNul(Name);
  return Utf16ToUtf8(QuoteSQLTableName(Name, qDoubleQuotes));
}

std::string BuildColumnListSQL(const std::vector<UnicodeString>& Columns) {
  // Without this check an empty list would come out as "()".
  if (Columns.empty()) throw EDatabaseError(SNoColumnToLoad);
  std::string List = "(";
  for (size_t I = 0; I < Columns.size(); ++I) {
    // Columns a and b give ("a","b"): the comma goes before each name but the first, so none
    // trails.
    if (I > 0) List.push_back(',');
    List += DatabaseIdentifier(Columns[I]);
  }
  List.push_back(')');
  return List;
}

std::string BuildCreateTableSQL(UnicodeStringView Table, const std::vector<UnicodeString>& Columns) {
  if (Columns.empty()) throw EDatabaseError(SNoColumnToLoad);
  // IF NOT EXISTS leaves a table that is already there unchanged, whatever its columns.
  std::string SQL = "CREATE TABLE IF NOT EXISTS " + DatabaseTableName(Table) + " (";
  for (size_t I = 0; I < Columns.size(); ++I) {
    if (I > 0) SQL += ", ";
    SQL += DatabaseIdentifier(Columns[I]) + " TEXT";
  }
  SQL.push_back(')');
  return SQL;
}

}  // namespace quarnel
