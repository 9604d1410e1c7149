// The catalogs of SQLite and PostgreSQL read into draft tables.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cwctype>
#include <map>
#include <memory>

#include "run/PostgresTarget.h"
#include "schema/SchemaDraft.h"

namespace quarnel {

namespace {

// ---- SQLite

struct TSQLiteDb {
  sqlite3* Db = nullptr;
  ~TSQLiteDb() { sqlite3_close_v2(Db); }
};

struct TSQLiteQuery {
  sqlite3_stmt* St = nullptr;
  TSQLiteQuery(sqlite3* Db, const std::string& SQL) {
    if (sqlite3_prepare_v2(Db, SQL.c_str(), -1, &St, nullptr) != SQLITE_OK)
      throw EDraftError(u"SQLite: " + Utf8ToUtf16(sqlite3_errmsg(Db)));
  }
  ~TSQLiteQuery() { sqlite3_finalize(St); }
  bool Next() { return sqlite3_step(St) == SQLITE_ROW; }
  UnicodeString Text(int I) const {
    const unsigned char* T = sqlite3_column_text(St, I);
    return T ? Utf8ToUtf16(reinterpret_cast<const char*>(T)) : UnicodeString();
  }
  bool IsNull(int I) const { return sqlite3_column_type(St, I) == SQLITE_NULL; }
  int64_t Int(int I) const { return sqlite3_column_int64(St, I); }
};

// A name as one SQLite string literal.
std::string SQLiteString(const UnicodeString& S) {
  std::string R = "'";
  for (char C : Utf16ToUtf8(S)) {
    R += C;
    if (C == '\'') R += '\'';
  }
  return R + "'";
}

// The expressions of the CHECK constraints in a CREATE TABLE statement: what stands between the
// parentheses after each CHECK outside strings and quoted names.
std::vector<UnicodeString> ChecksOf(const UnicodeString& SQL) {
  std::vector<UnicodeString> Checks;
  const size_t N = SQL.size();
  for (size_t I = 0; I < N;) {
    const char16_t C = SQL[I];
    if (C == u'\'' || C == u'"' || C == u'`' || C == u'[') {
      const char16_t Close = C == u'[' ? u']' : C;
      for (++I; I < N && SQL[I] != Close; ++I) {
      }
      ++I;
      continue;
    }
    const bool WordStart = I == 0 || !(std::iswalnum(SQL[I - 1]) || SQL[I - 1] == u'_');
    if (WordStart && I + 5 <= N && SameText(UnicodeStringView(SQL).substr(I, 5), u"CHECK") &&
        (I + 5 == N || !(std::iswalnum(SQL[I + 5]) || SQL[I + 5] == u'_'))) {
      size_t J = I + 5;
      while (J < N && (SQL[J] == u' ' || SQL[J] == u'\t' || SQL[J] == u'\r' || SQL[J] == u'\n')) ++J;
      if (J < N && SQL[J] == u'(') {
        int Depth = 0;
        size_t K = J;
        for (; K < N; ++K) {
          const char16_t D = SQL[K];
          if (D == u'\'' || D == u'"' || D == u'`') {
            for (++K; K < N && SQL[K] != D; ++K) {
            }
            continue;
          }
          if (D == u'(') ++Depth;
          if (D == u')' && --Depth == 0) break;
        }
        if (K < N) Checks.push_back(SQL.substr(J + 1, K - J - 1));
        I = K + 1;
        continue;
      }
    }
    ++I;
  }
  return Checks;
}

// ---- PostgreSQL

struct TPgConn {
  PGconn* Conn = nullptr;
  ~TPgConn() { PQfinish(Conn); }
};

struct TPgResult {
  PGresult* R = nullptr;
  TPgResult(PGconn* Conn, const char* SQL) : R(PQexec(Conn, SQL)) {
    if (PQresultStatus(R) != PGRES_TUPLES_OK) {
      const UnicodeString Why = Utf8ToUtf16(PQresultErrorMessage(R));
      PQclear(R);
      R = nullptr;
      throw EDraftError(u"PostgreSQL: " + Trim(Why));
    }
  }
  ~TPgResult() { PQclear(R); }
  int Rows() const { return PQntuples(R); }
  UnicodeString Text(int Row, int Col) const { return Utf8ToUtf16(PQgetvalue(R, Row, Col)); }
  int64_t Int(int Row, int Col) const { return std::stoll(PQgetvalue(R, Row, Col)); }
};

// The numbers of an int2vector or int2[] as text: "1 2" or "{1,2}".
std::vector<int64_t> Numbers(const std::string& S) {
  std::vector<int64_t> R;
  std::string Cur;
  for (char C : S + " ") {
    if (C >= '0' && C <= '9') {
      Cur += C;
    } else if (!Cur.empty()) {
      R.push_back(std::stoll(Cur));
      Cur.clear();
    }
  }
  return R;
}

}  // namespace

std::vector<TDraftTable> ReadSQLiteCatalog(const UnicodeString& FileName) {
  TSQLiteDb Db;
  const std::string Path = Utf16ToUtf8(FileName);
  if (Path.find('\0') != std::string::npos || sqlite3_open_v2(Path.c_str(), &Db.Db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    throw EDraftError(u"SQLite: cannot open \"" + FileName + u"\": " +
                      Utf8ToUtf16(Db.Db ? sqlite3_errmsg(Db.Db) : "out of memory"));
  std::vector<TDraftTable> Tables;
  {
    TSQLiteQuery Q(Db.Db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid");
    while (Q.Next()) {
      TDraftTable& T = Tables.emplace_back();
      T.Name = Q.Text(0);
      T.Checks = ChecksOf(Q.Text(1));
    }
  }
  for (TDraftTable& T : Tables) {
    const std::string Name = SQLiteString(T.Name);
    std::map<int64_t, UnicodeString> Pk;
    {
      TSQLiteQuery Q(Db.Db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(" + Name + ")");
      while (Q.Next()) {
        T.Columns.push_back({Q.Text(0), Q.Text(1), Q.Int(2) != 0});
        if (Q.Int(3) > 0) Pk[Q.Int(3)] = Q.Text(0);
      }
    }
    for (const auto& [Seq, Column] : Pk) T.PrimaryKey.push_back(Column);
    // SQLite lets a primary key column that is no INTEGER PRIMARY KEY hold NULL; a key is no NULL.
    for (TDraftColumn& C : T.Columns)
      for (const UnicodeString& K : T.PrimaryKey)
        if (SameText(C.Name, K)) C.NotNull = true;
    {
      TSQLiteQuery Q(Db.Db, "SELECT id, \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(" + Name + ") ORDER BY id, seq");
      int64_t Id = -1;
      while (Q.Next()) {
        if (Q.Int(0) != Id) {
          Id = Q.Int(0);
          T.ForeignKeys.emplace_back().Parent = Q.Text(1);
        }
        T.ForeignKeys.back().Columns.push_back(Q.Text(2));
        if (!Q.IsNull(3)) T.ForeignKeys.back().ParentColumns.push_back(Q.Text(3));
      }
    }
    std::vector<UnicodeString> Indexes;
    {
      TSQLiteQuery Q(Db.Db, "SELECT name FROM pragma_index_list(" + Name + ") WHERE \"unique\" = 1 AND origin <> 'pk' AND partial = 0");
      while (Q.Next()) Indexes.push_back(Q.Text(0));
    }
    for (const UnicodeString& I : Indexes) {
      TSQLiteQuery Q(Db.Db, "SELECT name FROM pragma_index_info(" + SQLiteString(I) + ") ORDER BY seqno");
      std::vector<UnicodeString> Columns;
      while (Q.Next()) Columns.push_back(Q.Text(0));
      if (!Columns.empty()) T.Uniques.push_back(Columns);
    }
  }
  return Tables;
}

std::vector<TDraftTable> ReadPostgresCatalog(const std::string& ConnInfo) {
  // libpq's own message for a malformed string may quote a part of it, a password perhaps.
  char* ParseError = nullptr;
  PQconninfoOption* Options = PQconninfoParse(ConnInfo.c_str(), &ParseError);
  PQfreemem(ParseError);
  if (!Options) throw EDraftError(SPostgresBadConnInfo);
  PQconninfoFree(Options);
  TPgConn C;
  C.Conn = PQconnectdb(ConnInfo.c_str());
  if (PQstatus(C.Conn) != CONNECTION_OK)
    throw EDraftError(Format(SPostgresConnectError, {Trim(Utf8ToUtf16(PQerrorMessage(C.Conn)))}));
  PQsetClientEncoding(C.Conn, "UTF8");
  std::vector<TDraftTable> Tables;
  std::map<std::string, size_t> ByOid;
  {
    TPgResult R(C.Conn,
                "SELECT c.oid, n.nspname, c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                "WHERE c.relkind IN ('r', 'p') AND NOT c.relispartition AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
                "AND n.nspname NOT LIKE 'pg\\_toast%' ORDER BY n.nspname, c.relname");
    for (int I = 0; I < R.Rows(); ++I) {
      ByOid[PQgetvalue(R.R, I, 0)] = Tables.size();
      const UnicodeString Schema = R.Text(I, 1);
      Tables.emplace_back().Name = Schema == u"public" ? R.Text(I, 2) : Schema + u"." + R.Text(I, 2);
    }
  }
  // Each table's columns by their numbers.
  std::vector<std::map<int64_t, UnicodeString>> Attributes(Tables.size());
  {
    TPgResult R(C.Conn,
                "SELECT a.attrelid, a.attnum, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull "
                "FROM pg_attribute a WHERE a.attnum > 0 AND NOT a.attisdropped AND a.attgenerated = '' "
                "ORDER BY a.attrelid, a.attnum");
    for (int I = 0; I < R.Rows(); ++I) {
      const auto It = ByOid.find(PQgetvalue(R.R, I, 0));
      if (It == ByOid.end()) continue;
      Attributes[It->second][R.Int(I, 1)] = R.Text(I, 2);
      Tables[It->second].Columns.push_back({R.Text(I, 2), R.Text(I, 3), std::string(PQgetvalue(R.R, I, 4)) == "t"});
    }
  }
  const auto Names = [&](size_t Table, const std::vector<int64_t>& Numbers) {
    std::vector<UnicodeString> R;
    for (const int64_t N : Numbers) R.push_back(Attributes[Table][N]);
    return R;
  };
  {
    TPgResult R(C.Conn,
                "SELECT conrelid, contype, conkey::text, confrelid, confkey::text, pg_get_constraintdef(oid) "
                "FROM pg_constraint WHERE contype IN ('p', 'f', 'c') ORDER BY conrelid, conname");
    for (int I = 0; I < R.Rows(); ++I) {
      const auto It = ByOid.find(PQgetvalue(R.R, I, 0));
      if (It == ByOid.end()) continue;
      TDraftTable& T = Tables[It->second];
      const char Type = PQgetvalue(R.R, I, 1)[0];
      const std::vector<UnicodeString> Columns = Names(It->second, Numbers(PQgetvalue(R.R, I, 2)));
      if (Type == 'p') {
        T.PrimaryKey = Columns;
      } else if (Type == 'f') {
        const auto P = ByOid.find(PQgetvalue(R.R, I, 3));
        if (P == ByOid.end()) continue;
        T.ForeignKeys.push_back({Columns, Tables[P->second].Name, Names(P->second, Numbers(PQgetvalue(R.R, I, 4)))});
      } else {
        // "CHECK ((expression))", perhaps with " NOT VALID" after it.
        UnicodeString Def = R.Text(I, 5);
        const size_t Open = Def.find(u'('), Close = Def.rfind(u')');
        if (Open != UnicodeString::npos && Close != UnicodeString::npos && Close > Open)
          T.Checks.push_back(Def.substr(Open + 1, Close - Open - 1));
      }
    }
  }
  {
    TPgResult R(C.Conn, "SELECT indrelid, indkey::text FROM pg_index WHERE indisunique AND NOT indisprimary "
                        "AND indpred IS NULL AND indexprs IS NULL ORDER BY indrelid, indexrelid");
    for (int I = 0; I < R.Rows(); ++I) {
      const auto It = ByOid.find(PQgetvalue(R.R, I, 0));
      if (It != ByOid.end()) Tables[It->second].Uniques.push_back(Names(It->second, Numbers(PQgetvalue(R.R, I, 1))));
    }
  }
  return Tables;
}

}  // namespace quarnel
