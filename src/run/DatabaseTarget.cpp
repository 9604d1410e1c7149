#include "run/DatabaseTarget.h"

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
  std::string Quoted;
  size_t From = 0;
  for (;;) {
    const size_t Dot = Name.find(u'.', From);
    Quoted += QuoteSQLIdentifier(Name.substr(From, Dot == UnicodeStringView::npos ? UnicodeStringView::npos : Dot - From));
    if (Dot == UnicodeStringView::npos) return Quoted;
    Quoted.push_back('.');
    From = Dot + 1;
  }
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
