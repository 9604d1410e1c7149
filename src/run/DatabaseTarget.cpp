#include "run/DatabaseTarget.h"

#include "run/RowFormatter.h"

namespace quarnel {

std::string QuoteSQLIdentifier(UnicodeStringView Name) {
  if (Name.find(u'\0') != UnicodeStringView::npos) throw EDatabaseError(Format(SNulInName, {UnicodeString(Name)}));
  std::string Quoted = "\"";
  for (const char C : Utf16ToUtf8(Name)) {
    if (C == '"') Quoted.push_back('"');
    Quoted.push_back(C);
  }
  Quoted.push_back('"');
  return Quoted;
}

std::string QuoteSQLTableName(UnicodeStringView Name) {
  if (Name.find(u'\0') != UnicodeStringView::npos) throw EDatabaseError(Format(SNulInName, {UnicodeString(Name)}));
  // The SQL page's double-quote style: each dotted part quoted on its own, quotes inside doubled.
  return Utf16ToUtf8(QuoteSQLName(UnicodeString(Name), qDoubleQuotes));
}

std::string BuildColumnListSQL(const std::vector<UnicodeString>& Columns) {
  if (Columns.empty()) throw EDatabaseError(SNoColumnToLoad);
  std::string List = "(";
  for (size_t I = 0; I < Columns.size(); ++I) {
    if (I > 0) List.push_back(',');
    List += QuoteSQLIdentifier(Columns[I]);
  }
  List.push_back(')');
  return List;
}

std::string BuildCreateTableSQL(UnicodeStringView Table, const std::vector<UnicodeString>& Columns) {
  if (Columns.empty()) throw EDatabaseError(SNoColumnToLoad);
  std::string SQL = "CREATE TABLE IF NOT EXISTS " + QuoteSQLTableName(Table) + " (";
  for (size_t I = 0; I < Columns.size(); ++I) {
    if (I > 0) SQL += ", ";
    SQL += QuoteSQLIdentifier(Columns[I]) + " TEXT";
  }
  SQL.push_back(')');
  return SQL;
}

}  // namespace quarnel
