// The catalog of a MariaDB or MySQL database (information_schema) read into draft tables.
#include <mysql.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "run/MySQLTarget.h"
#include "schema/SchemaDraft.h"

namespace quarnel {

namespace {

// Reads a MySQL or MariaDB database's tables, columns, keys and CHECKs from information_schema and
// returns them as draft tables. The table query runs first and fills both the result and an index
// from name to position; the later queries look their rows up there and skip those of tables it
// did not list, such as views. Columns must come before keys, because a key over a column that was
// not drafted is dropped, and before CHECKs, because a json_valid check changes the type of its
// column. The connection is declared first, so it closes after the queries have freed their
// results, also when one of them throws.
struct TMyConn {
  MYSQL* Conn = nullptr;
  ~TMyConn() { mysql_close(Conn); }
};

// The rows of a query, their values as text (a NULL as nullptr).
class TMyQuery {
 public:
  TMyQuery(MYSQL* Conn, const std::string& SQL, bool Raise = true) {
    // The whole result is fetched to the client at once, so the connection is free for the next
    // query while this one is still held. A statement that returns no result set counts as failed
    // here. If the constructor throws, the destructor does not run, but FResult is still null then
    // and nothing leaks.
    if (mysql_real_query(Conn, SQL.data(), SQL.size()) != 0 || !(FResult = mysql_store_result(Conn))) {
      FError = Utf8ToUtf16(mysql_error(Conn));
      if (Raise) throw EDraftError(u"MariaDB/MySQL: " + FError);
    }
  }
  ~TMyQuery() { mysql_free_result(FResult); }
  TMyQuery(const TMyQuery&) = delete;
  TMyQuery& operator=(const TMyQuery&) = delete;
  bool Failed() const { return !FResult; }
  // False at the end and also after a failed query, so a loop over one built with Raise off simply
  // does not run. It must have returned true before IsNull, Raw or Text, which read FRow
  // unchecked.
  bool Next() { return FResult && (FRow = mysql_fetch_row(FResult)) != nullptr; }
  bool IsNull(int I) const { return FRow[I] == nullptr; }
  // A NULL and an empty string both come out empty; ask IsNull where the difference matters.
  std::string Raw(int I) const { return FRow[I] ? FRow[I] : ""; }
  UnicodeString Text(int I) const { return Utf8ToUtf16(Raw(I)); }

 private:
  MYSQL_RES* FResult = nullptr;
  MYSQL_ROW FRow = nullptr;
  UnicodeString FError;
};

// The members of "enum('a','b''c')" or "set(...)", a quote inside doubled (or escaped).
std::vector<UnicodeString> Members(const std::string& ColumnType) {
  std::vector<UnicodeString> R;
  // A type without parentheses has no members and gives an empty list.
  const size_t Open = ColumnType.find('(');
  if (Open == std::string::npos) return R;
  for (size_t I = Open + 1; I < ColumnType.size(); ++I) {
    if (ColumnType[I] != '\'') continue;
    std::string V;
    // Collects one member up to its closing quote. In enum('a','b''c') the quote after a is
    // followed by a comma and ends the member; the one after b is followed by another quote, so
    // one quote is kept and the scan goes on, giving b'c. The doubled quote has to be tested
    // before the closing one.
    for (++I; I < ColumnType.size(); ++I) {
      const char C = ColumnType[I];
      if (C == '\\' && I + 1 < ColumnType.size()) {
        V += ColumnType[++I];
      } else if (C == '\'' && I + 1 < ColumnType.size() && ColumnType[I + 1] == '\'') {
        V += '\'';
        ++I;
      } else if (C == '\'') {
        break;
      } else {
        V += C;
      }
    }
    R.push_back(Utf8ToUtf16(V));
  }
  return R;
}

// A CHECK clause as the server prints it, its strings written with quotes doubled rather than
// escaped, as the draft's reader of CHECKs reads them.
UnicodeString CheckClause(const std::string& Clause) {
  std::string R;
  bool InString = false;
  for (size_t I = 0; I < Clause.size(); ++I) {
    const char C = Clause[I];
    // An escaped quote is used up here and so never reaches the toggle below, which would take it
    // for the end of the string: 'it\'s' becomes 'it''s'.
    if (InString && C == '\\' && I + 1 < Clause.size()) {
      const char N = Clause[++I];
      R += N == '\'' ? std::string("''") : std::string(1, N);
      continue;
    }
    // A quote already doubled toggles twice and leaves the state as it was.
    if (C == '\'') InString = !InString;
    R += C;
  }
  return Utf8ToUtf16(R);
}

// "json_valid(`c`)": the check MariaDB gives a JSON column, whose values the draft makes valid.
bool IsJsonCheck(const UnicodeString& Clause, UnicodeString& Column) {
  const UnicodeString Lower = LowerCase(Trim(Clause));
  const UnicodeString Head = u"json_valid(`";
  // The length test keeps the head and the tail from sharing a character: the head has 12
  // characters and the tail 2, so nothing under 14 can match.
  if (Lower.rfind(Head, 0) != 0 || Lower.size() < Head.size() + 2 || Lower.substr(Lower.size() - 2) != u"`)") return false;
  // The lower-case copy serves the comparison only; the name is cut from the clause itself and
  // keeps its case. For "json_valid(`Doc`)", 17 - 12 - 2 leaves the 3 characters of Doc.
  Column = Trim(Clause).substr(Head.size(), Trim(Clause).size() - Head.size() - 2);
  // A backtick inside means a longer expression, such as two json_valid calls joined by AND, which
  // also has this head and tail. Column is already overwritten by then, so use it only when the
  // result is true.
  return Column.find(u'`') == UnicodeString::npos;
}

std::string Quote(MYSQL* Conn, const std::string& S) {
  // Each byte may grow to two and the function adds a terminating zero, hence 2n + 1; the length
  // it returns then cuts the buffer to the escaped text.
  std::string R(S.size() * 2 + 1, '\0');
  R.resize(mysql_real_escape_string(Conn, R.data(), S.data(), static_cast<unsigned long>(S.size())));
  return "'" + R + "'";
}

}  // namespace

std::vector<TDraftTable> ReadMySQLCatalog(const std::string& ConnInfo) {
  TMyConn C;
  try {
    C.Conn = ConnectMySQL(ConnInfo, false);
  } catch (const EDatabaseError& E) {
    // Rethrown as the type that the queries below throw, so a failed connection and a failed query
    // reach the caller alike.
    throw EDraftError(E.Message());
  }
  std::string Database;
  {
    TMyQuery Q(C.Conn, "SELECT DATABASE()");
    // DATABASE() is NULL when the connection has no default database, and every query below
    // filters by that name.
    if (!Q.Next() || Q.IsNull(0))
      throw EDraftError(u"MariaDB/MySQL: the connection string names no database: add database=NAME");
    Database = Q.Raw(0);
  }
  const std::string Schema = Quote(C.Conn, Database);

  std::vector<TDraftTable> Tables;
  std::map<std::string, size_t> ByName;
  {
    TMyQuery Q(C.Conn, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + Schema +
                           " AND TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED') ORDER BY TABLE_NAME");
    while (Q.Next()) {
      // A position rather than a pointer, because Tables may move its elements as it grows. The
      // size before the row is added is the new table's position.
      ByName[Q.Raw(0)] = Tables.size();
      Tables.emplace_back().Name = Q.Text(0);
    }
  }
  // The columns; a generated one is the server's to fill.
  std::map<std::pair<size_t, UnicodeString>, size_t> ColumnAt;
  {
    TMyQuery Q(C.Conn,
               "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, EXTRA, DATA_TYPE FROM information_schema.COLUMNS "
               "WHERE TABLE_SCHEMA = " + Schema + " ORDER BY TABLE_NAME, ORDINAL_POSITION");
    while (Q.Next()) {
      const auto It = ByName.find(Q.Raw(0));
      if (It == ByName.end()) continue;
      const std::string Extra = Utf16ToUtf8(UpperCase(Q.Text(4)));
      // The full phrases matter: MySQL marks a column that merely has an expression as its default
      // with DEFAULT_GENERATED, and such a column must stay. A column skipped here is missing from
      // ColumnAt too, which the CHECKs below rely on.
      if (Extra.find("VIRTUAL GENERATED") != std::string::npos || Extra.find("STORED GENERATED") != std::string::npos ||
          Extra.find("PERSISTENT GENERATED") != std::string::npos)
        continue;
      TDraftTable& T = Tables[It->second];
      TDraftColumn& Col = T.Columns.emplace_back();
      Col.Name = Q.Text(1);
      // COLUMN_TYPE carries the length, sign and members, as in "int(10) unsigned"; DATA_TYPE is
      // the bare name.
      const std::string Type = Q.Raw(2), DataType = Q.Raw(5);
      Col.NotNull = Q.Raw(3) == "NO";
      Col.Identity = Extra.find("AUTO_INCREMENT") != std::string::npos;
      if (DataType == "enum" || DataType == "set") {
        Col.Type = u"varchar";
        Col.Labels = Members(Type);
        Col.Set = DataType == "set";
      } else {
        Col.Type = Utf8ToUtf16(Type);
      }
      ColumnAt[{It->second, Col.Name}] = T.Columns.size() - 1;
    }
  }
  {
    TMyQuery Q(C.Conn,
               "SELECT tc.TABLE_NAME, tc.CONSTRAINT_NAME, tc.CONSTRAINT_TYPE, k.COLUMN_NAME, k.REFERENCED_TABLE_SCHEMA, "
               "k.REFERENCED_TABLE_NAME, k.REFERENCED_COLUMN_NAME FROM information_schema.TABLE_CONSTRAINTS tc "
               "JOIN information_schema.KEY_COLUMN_USAGE k ON k.CONSTRAINT_SCHEMA = tc.CONSTRAINT_SCHEMA "
               "AND k.TABLE_SCHEMA = tc.TABLE_SCHEMA AND k.TABLE_NAME = tc.TABLE_NAME AND k.CONSTRAINT_NAME = tc.CONSTRAINT_NAME "
               "WHERE tc.TABLE_SCHEMA = " + Schema + " AND tc.CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY') "
               "ORDER BY tc.TABLE_NAME, tc.CONSTRAINT_TYPE DESC, tc.CONSTRAINT_NAME, k.ORDINAL_POSITION");
    std::string Current;
    std::vector<UnicodeString>* Columns = nullptr;
    TDraftForeignKey* Key = nullptr;
    while (Q.Next()) {
      const auto It = ByName.find(Q.Raw(0));
      if (It == ByName.end()) continue;
      TDraftTable& T = Tables[It->second];
      // One row comes per key column, and the ORDER BY keeps a constraint's rows together and in
      // key order, so a change of Id starts a new constraint. The zero bytes keep the joined names
      // from running into each other.
      const std::string Id = Q.Raw(0) + '\0' + Q.Raw(1) + '\0' + Q.Raw(2);
      const std::string Kind = Q.Raw(2);
      if (Id != Current) {
        Current = Id;
        // Both pointers lead into lists of T. They stay valid because those lists grow only here,
        // when a new constraint starts and the pointers are set anew.
        Columns = nullptr;
        Key = nullptr;
        if (Kind == "PRIMARY KEY") {
          T.PrimaryKey.clear();
          Columns = &T.PrimaryKey;
        } else if (Kind == "UNIQUE") {
          Columns = &T.Uniques.emplace_back();
        } else {
          Key = &T.ForeignKeys.emplace_back();
          const std::string Parent = Q.Raw(5);
          // A parent in the same database keeps its bare name and so matches the names in Tables;
          // one elsewhere is written as database.table.
          Key->Parent = Q.Raw(4) == Database ? Utf8ToUtf16(Parent) : Q.Text(4) + u"." + Utf8ToUtf16(Parent);
        }
      }
      if (Columns) Columns->push_back(Q.Text(3));
      if (Key) {
        Key->Columns.push_back(Q.Text(3));
        Key->ParentColumns.push_back(Q.Text(6));
      }
    }
    // A key over a generated column is the server's: its values are not the draft's to make.
    for (TDraftTable& T : Tables) {
      const auto Drafted = [&](const std::vector<UnicodeString>& Cols) {
        return std::all_of(Cols.begin(), Cols.end(), [&](const UnicodeString& N) {
          return std::any_of(T.Columns.begin(), T.Columns.end(), [&](const TDraftColumn& D) { return D.Name == N; });
        });
      };
      // The primary key is settled first, since the unique keys are compared with it next. A
      // unique key with an undrafted column is dropped whole, not shortened: the columns left over
      // need not be unique by themselves.
      if (!Drafted(T.PrimaryKey)) T.PrimaryKey.clear();
      T.Uniques.erase(std::remove_if(T.Uniques.begin(), T.Uniques.end(),
                                     [&](const std::vector<UnicodeString>& U) { return U.empty() || !Drafted(U) || U == T.PrimaryKey; }),
                      T.Uniques.end());
    }
  }
  {
    // MariaDB names a column's CHECK after the column, so the constraint's table is part of its
    // name; MySQL's CHECK_CONSTRAINTS has no table, and its names are unique in the database.
    const std::string Select =
        "SELECT tc.TABLE_NAME, cc.CHECK_CLAUSE FROM information_schema.TABLE_CONSTRAINTS tc "
        "JOIN information_schema.CHECK_CONSTRAINTS cc ON cc.CONSTRAINT_SCHEMA = tc.CONSTRAINT_SCHEMA "
        "AND cc.CONSTRAINT_NAME = tc.CONSTRAINT_NAME";
    const std::string Where = " WHERE tc.TABLE_SCHEMA = " + Schema + " AND tc.CONSTRAINT_TYPE = 'CHECK' ORDER BY tc.TABLE_NAME, tc.CONSTRAINT_NAME";
    // The added condition belongs to the JOIN, so it goes in before WHERE. Where the view has no
    // TABLE_NAME column the statement fails, which is expected and not raised; the second form
    // does raise.
    auto Q = std::make_unique<TMyQuery>(C.Conn, Select + " AND cc.TABLE_NAME = tc.TABLE_NAME" + Where, false);
    if (Q->Failed()) Q = std::make_unique<TMyQuery>(C.Conn, Select + Where);
    while (Q->Next()) {
      const auto It = ByName.find(Q->Raw(0));
      if (It == ByName.end()) continue;
      const UnicodeString Clause = CheckClause(Q->Raw(1));
      UnicodeString Json;
      if (IsJsonCheck(Clause, Json)) {
        // The clause is dropped only when its column was drafted and can take the json type;
        // otherwise it is kept as an ordinary CHECK.
        if (const auto At = ColumnAt.find({It->second, Json}); At != ColumnAt.end()) {
          Tables[It->second].Columns[At->second].Type = u"json";
          continue;
        }
      }
      Tables[It->second].Checks.push_back(Clause);
    }
  }
  return Tables;
}

}  // namespace quarnel
