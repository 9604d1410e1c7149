// The catalogs of SQLite and PostgreSQL read into draft tables.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <memory>
#include <string>

#include "run/PostgresTarget.h"
#include "schema/SchemaDraft.h"

namespace quarnel {

namespace {

// ---- SQLite

struct TSQLiteDb {
  sqlite3* Db = nullptr;
  // SQLite can hand out a handle even when opening fails, so this has to run on the error path
  // too. A null handle is ignored.
  ~TSQLiteDb() { sqlite3_close_v2(Db); }
};

struct TSQLiteQuery {
  sqlite3_stmt* St = nullptr;
  TSQLiteQuery(sqlite3* Db, const std::string& SQL) {
    // A failed prepare leaves St null, so nothing is lost when the constructor throws and the
    // destructor does not run.
    if (sqlite3_prepare_v2(Db, SQL.c_str(), -1, &St, nullptr) != SQLITE_OK)
      throw EDraftError(u"SQLite: " + Utf8ToUtf16(sqlite3_errmsg(Db)));
  }
  ~TSQLiteQuery() { sqlite3_finalize(St); }
  // The constructor does not step, so call this before reading the first row. Column values belong
  // to the current row.
  bool Next() { return sqlite3_step(St) == SQLITE_ROW; }
  UnicodeString Text(int I) const {
    // A NULL gives an empty string; callers that must tell the two apart ask IsNull.
    const unsigned char* T = sqlite3_column_text(St, I);
    return T ? Utf8ToUtf16(reinterpret_cast<const char*>(T)) : UnicodeString();
  }
  // Ask this before Text or Int on the same column: once SQLite has converted a value, the type it
  // reports is undefined.
  bool IsNull(int I) const { return sqlite3_column_type(St, I) == SQLITE_NULL; }
  int64_t Int(int I) const { return sqlite3_column_int64(St, I); }
};

// A name as one SQLite string literal.
std::string SQLiteString(const UnicodeString& S) {
  // The quote is the one special character in an SQLite literal, so doubling it is enough: it's
  // becomes 'it''s'. Going byte by byte works because no byte of a longer UTF-8 character equals a
  // quote.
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
    // A doubled quote needs no case of its own: 'a''b' is skipped as two strings, one right after
    // the other.
    if (C == u'\'' || C == u'"' || C == u'`' || C == u'[') {
      const char16_t Close = C == u'[' ? u']' : C;
      for (++I; I < N && SQL[I] != Close; ++I) {
      }
      ++I;
      continue;
    }
    // The word must stand alone on both sides, so that names such as last_check or checked are not
    // taken for the keyword.
    const bool WordStart = I == 0 || !(std::iswalnum(SQL[I - 1]) || SQL[I - 1] == u'_');
    if (WordStart && I + 5 <= N && SameText(UnicodeStringView(SQL).substr(I, 5), u"CHECK") &&
        (I + 5 == N || !(std::iswalnum(SQL[I + 5]) || SQL[I + 5] == u'_'))) {
      size_t J = I + 5;
      while (J < N && (SQL[J] == u' ' || SQL[J] == u'\t' || SQL[J] == u'\r' || SQL[J] == u'\n')) ++J;
      if (J < N && SQL[J] == u'(') {
        // Finds the parenthesis that closes the one at J. For "CHECK (a IN (1,2))" the depth goes
        // 1, 2, 1, 0 and the text between is "a IN (1,2)".
        int Depth = 0;
        size_t K = J;
        for (; K < N; ++K) {
          const char16_t D = SQL[K];
          // Parentheses inside a string or quoted name must not change the depth. K ends on the
          // closing quote, and the loop's own step moves past it.
          if (D == u'\'' || D == u'"' || D == u'`') {
            for (++K; K < N && SQL[K] != D; ++K) {
            }
            continue;
          }
          if (D == u'(') ++Depth;
          if (D == u')' && --Depth == 0) break;
        }
        // K reaches N when the parenthesis is never closed; nothing is added then, and the next
        // line ends the outer loop.
        if (K < N) Checks.push_back(SQL.substr(J + 1, K - J - 1));
        // Goes on after the closing parenthesis, so nothing inside the expression is looked at
        // again.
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
  // PQconnectdb returns an object for a failed connection as well, and that too has to be
  // finished.
  ~TPgConn() { PQfinish(Conn); }
};

struct TPgResult {
  PGresult* R = nullptr;
  TPgResult(PGconn* Conn, const char* SQL) : R(PQexec(Conn, SQL)) {
    // The message lives inside the result, so it is copied before PQclear. The result is cleared
    // by hand because the destructor does not run when the constructor throws.
    if (PQresultStatus(R) != PGRES_TUPLES_OK) {
      const UnicodeString Why = Utf8ToUtf16(PQresultErrorMessage(R));
      PQclear(R);
      R = nullptr;
      throw EDraftError(u"PostgreSQL: " + Trim(Why));
    }
  }
  ~TPgResult() { PQclear(R); }
  int Rows() const { return PQntuples(R); }
  // libpq returns an empty string for a NULL, so the two look alike here.
  UnicodeString Text(int Row, int Col) const { return Utf8ToUtf16(PQgetvalue(R, Row, Col)); }
  // Throws on text that is not a number, an empty one included, so use it only on columns that
  // cannot be NULL.
  int64_t Int(int Row, int Col) const { return std::stoll(PQgetvalue(R, Row, Col)); }
};

// The numbers of an int2vector or int2[] as text: "1 2" or "{1,2}".
std::vector<int64_t> Numbers(const std::string& S) {
  std::vector<int64_t> R;
  std::string Cur;
  // The added space ends the last number; without it "1 2" would give only 1. Empty text, as from
  // a NULL, gives an empty list.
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


// "CHECK ((expression))", perhaps with " NOT VALID" after it: the expression.
UnicodeString CheckExpression(const UnicodeString& Def) {
  // The first and the last parenthesis bound the expression, which cuts off whatever follows:
  // "CHECK ((a > 0)) NOT VALID" gives "(a > 0)". Text without such a pair comes back whole.
  const size_t Open = Def.find(u'('), Close = Def.rfind(u')');
  if (Open == UnicodeString::npos || Close == UnicodeString::npos || Close <= Open) return Def;
  return Def.substr(Open + 1, Close - Open - 1);
}

struct TPgType {
  char Kind = 'b';  // typtype: b base, d domain, e enum, r range, ...
  bool Array = false;
  // Type oids kept as text, as the result gives them, to serve as keys of the type map. Subtype is
  // empty for a type that is no range, since the LEFT JOIN finds no row for it.
  std::string Element, Base, Subtype;
  // The modifier, such as a length, that a domain gives its base type; -1 means none.
  int64_t BaseMod = -1;
  bool NotNull = false;
};

// Each column's type through its domains, arrays and ranges to the type its values are written
// in: the domains' CHECKs and NOT NULL on the way, an enum's labels.
template <typename TRef>
void ResolvePostgresTypes(PGconn* Conn, std::vector<TDraftTable>& Tables, const std::vector<TRef>& Refs) {
  std::map<std::string, TPgType> Types;
  {
    // A nonzero typelem alone does not make an array, as point has one too; hence the test of the
    // category.
    TPgResult R(Conn,
                "SELECT t.oid, t.typtype, t.typcategory = 'A' AND t.typelem <> 0 AND t.typtype = 'b', t.typelem, "
                "t.typbasetype, t.typtypmod, t.typnotnull, r.rngsubtype FROM pg_type t "
                "LEFT JOIN pg_range r ON r.rngtypid = t.oid");
    for (int I = 0; I < R.Rows(); ++I) {
      TPgType& T = Types[PQgetvalue(R.R, I, 0)];
      T.Kind = PQgetvalue(R.R, I, 1)[0];
      T.Array = PQgetvalue(R.R, I, 2)[0] == 't';
      T.Element = PQgetvalue(R.R, I, 3);
      T.Base = PQgetvalue(R.R, I, 4);
      T.BaseMod = R.Int(I, 5);
      T.NotNull = PQgetvalue(R.R, I, 6)[0] == 't';
      T.Subtype = PQgetvalue(R.R, I, 7);
    }
  }
  std::map<std::string, std::vector<UnicodeString>> Labels, DomainChecks;
  {
    TPgResult R(Conn, "SELECT enumtypid, enumlabel FROM pg_enum ORDER BY enumtypid, enumsortorder");
    for (int I = 0; I < R.Rows(); ++I) Labels[PQgetvalue(R.R, I, 0)].push_back(R.Text(I, 1));
  }
  {
    TPgResult R(Conn, "SELECT contypid, pg_get_constraintdef(oid) FROM pg_constraint WHERE contypid <> 0 "
                      "AND contype = 'c' ORDER BY contypid, conname");
    for (int I = 0; I < R.Rows(); ++I) DomainChecks[PQgetvalue(R.R, I, 0)].push_back(CheckExpression(R.Text(I, 1)));
  }
  // The base types, then their names as the catalog writes them, in one query.
  std::vector<std::pair<std::string, int64_t>> Bases(Refs.size());
  // K is the link between the steps: Refs[K], Bases[K] and row K of the last query all belong to
  // the same column.
  for (size_t K = 0; K < Refs.size(); ++K) {
    TDraftColumn& Col = Tables[Refs[K].Table].Columns[Refs[K].Column];
    std::string Oid = Refs[K].Type;
    int64_t Mod = Refs[K].Mod;
    // Takes off one layer a turn. For a domain over varchar(20)[], the first turn moves to the
    // array type with modifier 24 (20 plus 4), the second sets Array and moves to varchar, and the
    // third finds a plain type and stops. The array step leaves Mod alone because an array's
    // modifier is that of its elements. The limit of 32 bounds the walk whatever the catalog
    // holds.
    for (int Depth = 0; Depth < 32; ++Depth) {
      const auto It = Types.find(Oid);
      if (It == Types.end()) break;
      const TPgType& T = It->second;
      if (T.Kind == 'd') {
        // Uses the domain's own oid, so it has to come before Oid moves on to the base type.
        // Domains over domains add up their CHECKs.
        for (const UnicodeString& Check : DomainChecks[Oid]) Col.Checks.push_back(Check);
        // A domain can add NOT NULL but does not lift the column's own.
        Col.NotNull = Col.NotNull || T.NotNull;
        Oid = T.Base;
        Mod = T.BaseMod;
      } else if (T.Array && !Col.Range) {
        Col.Array = true;
        Oid = T.Element;
      } else if (T.Kind == 'r' && !T.Subtype.empty() && !Col.Range) {
        Col.Range = true;
        Oid = T.Subtype;
        // The modifier so far belonged to the type just left, not to the range's subtype.
        Mod = -1;
      } else {
        if (T.Kind == 'e') Col.Labels = Labels[Oid];
        break;
      }
    }
    Bases[K] = {Oid, Mod};
  }
  // VALUES with no rows is a syntax error, so a database without columns stops here.
  if (Bases.empty()) return;
  // Builds rows of position, oid and modifier, for instance (0,1043,24),(1,23,-1), so one round
  // trip names the types of all columns. VALUES promises no order, hence the position and the
  // ORDER BY on it.
  std::string SQL = "SELECT format_type(v.o::oid, v.m::integer) FROM (VALUES ";
  for (size_t K = 0; K < Bases.size(); ++K)
    SQL += (K ? ",(" : "(") + std::to_string(K) + "," + std::to_string(std::stoull(Bases[K].first)) + "," +
           std::to_string(Bases[K].second) + ")";
  SQL += ") v(k, o, m) ORDER BY v.k";
  TPgResult R(Conn, SQL.c_str());
  for (size_t K = 0; K < Refs.size() && static_cast<int>(K) < R.Rows(); ++K)
    Tables[Refs[K].Table].Columns[Refs[K].Column].Type = R.Text(static_cast<int>(K), 0);
}

}  // namespace

std::vector<TDraftTable> ReadSQLiteCatalog(const UnicodeString& FileName) {
  // Declared before any query, so the statements are finalized before the database is closed.
  TSQLiteDb Db;
  const std::string Path = Utf16ToUtf8(FileName);
  // A zero character would end the path early in c_str and open a different file. Opening
  // read-only also means that a missing file is an error and is not created.
  if (Path.find('\0') != std::string::npos || sqlite3_open_v2(Path.c_str(), &Db.Db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    throw EDraftError(u"SQLite: cannot open \"" + FileName + u"\": " +
                      Utf8ToUtf16(Db.Db ? sqlite3_errmsg(Db.Db) : "out of memory"));
  std::vector<TDraftTable> Tables;
  {
    // Ordinary tables only: no virtual tables, nor (where SQLite lists them, from 3.37 on) the
    // tables that keep a virtual table's data.
    TSQLiteQuery Q(Db.Db,
                   sqlite3_libversion_number() >= 3037000
                       ? "SELECT m.name, m.sql FROM sqlite_master m JOIN pragma_table_list l ON l.name = m.name "
                         "AND l.schema = 'main' WHERE m.type = 'table' AND l.type = 'table' "
                         "AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY m.rowid"
                       : "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
                         "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid");
    while (Q.Next()) {
      TDraftTable& T = Tables.emplace_back();
      T.Name = Q.Text(0);
      T.Checks = ChecksOf(Q.Text(1));
    }
  }
  for (TDraftTable& T : Tables) {
    const std::string Name = SQLiteString(T.Name);
    // Keyed by the column's place in the primary key, counted from 1, with 0 for a column outside
    // it. The map puts them in key order: for a table (a, b) with PRIMARY KEY (b, a) it gives b,
    // a.
    std::map<int64_t, UnicodeString> Pk;
    {
      TSQLiteQuery Q(Db.Db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(" + Name + ")");
      while (Q.Next()) {
        TDraftColumn& Col = T.Columns.emplace_back();
        Col.Name = Q.Text(0);
        Col.Type = Q.Text(1);
        Col.NotNull = Q.Int(2) != 0;
        if (Q.Int(3) > 0) Pk[Q.Int(3)] = Q.Text(0);
      }
    }
    for (const auto& [Seq, Column] : Pk) T.PrimaryKey.push_back(Column);
    // SQLite lets a primary key column that is no INTEGER PRIMARY KEY hold NULL; a key is no NULL.
    for (TDraftColumn& C : T.Columns)
      for (const UnicodeString& K : T.PrimaryKey)
        if (SameText(C.Name, K)) C.NotNull = true;
    {
      // A key over several columns takes one row for each, all with the same id; the ORDER BY
      // keeps them together and in key order, as the grouping below needs.
      TSQLiteQuery Q(Db.Db, "SELECT id, \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(" + Name + ") ORDER BY id, seq");
      // Ids count from 0, so -1 makes the first row start a key.
      int64_t Id = -1;
      while (Q.Next()) {
        if (Q.Int(0) != Id) {
          Id = Q.Int(0);
          T.ForeignKeys.emplace_back().Parent = Q.Text(1);
        }
        T.ForeignKeys.back().Columns.push_back(Q.Text(2));
        // The parent column is NULL when the reference names none and so means the parent's
        // primary key; ParentColumns stays empty then.
        if (!Q.IsNull(3)) T.ForeignKeys.back().ParentColumns.push_back(Q.Text(3));
      }
    }
    std::vector<UnicodeString> Indexes;
    {
      // The primary key is already drafted, and a partial index makes only some of the rows
      // unique.
      TSQLiteQuery Q(Db.Db, "SELECT name FROM pragma_index_list(" + Name + ") WHERE \"unique\" = 1 AND origin <> 'pk' AND partial = 0");
      while (Q.Next()) Indexes.push_back(Q.Text(0));
    }
    for (const UnicodeString& I : Indexes) {
      TSQLiteQuery Q(Db.Db, "SELECT name FROM pragma_index_info(" + SQLiteString(I) + ") ORDER BY seqno");
      std::vector<UnicodeString> Columns;
      bool Expression = false;
      while (Q.Next()) {
        // One expression rules out the whole index, because its remaining columns need not be
        // unique by themselves.
        Expression = Expression || Q.IsNull(0);  // an expression's unique values are not drafted
        Columns.push_back(Q.Text(0));
      }
      if (!Columns.empty() && !Expression) T.Uniques.push_back(Columns);
    }
  }
  return Tables;
}

std::vector<TDraftTable> ReadPostgresCatalog(const std::string& ConnInfo) {
  // libpq's own message for a malformed string may quote a part of it, a password perhaps.
  char* ParseError = nullptr;
  // Parsed only to find out whether the string is well formed; the options are freed unused, and
  // connecting reads the string anew.
  PQconninfoOption* Options = PQconninfoParse(ConnInfo.c_str(), &ParseError);
  PQfreemem(ParseError);
  if (!Options) throw EDraftError(SPostgresBadConnInfo);
  PQconninfoFree(Options);
  TPgConn C;
  C.Conn = PQconnectdb(ConnInfo.c_str());
  if (PQstatus(C.Conn) != CONNECTION_OK)
    throw EDraftError(Format(SPostgresConnectError, {Trim(Utf8ToUtf16(PQerrorMessage(C.Conn)))}));
  // The text of the results is decoded as UTF-8, so the server has to send it that way whatever
  // the database's encoding.
  PQsetClientEncoding(C.Conn, "UTF8");
  // Bounds and constants written in UTC, as the draft writes moments with a time zone.
  PQclear(PQexec(C.Conn, "SET TimeZone = 'UTC'; SET DateStyle = 'ISO, YMD'"));

  // The tables, and each partition's table: the one its rows go through.
  std::vector<TDraftTable> Tables;
  // A partition's oid leads to the draft of its topmost table, so keys declared on a partition end
  // up there.
  std::map<std::string, size_t> ByOid;           // a table's, or a partition's
  // Being a key of this map is what marks a partition all through the function. Test with count:
  // [] on a table's oid would add it and turn the table into a partition.
  std::map<std::string, std::string> ParentOf;   // a partition's parent
  std::vector<std::pair<std::string, std::string>> Partitions;  // oid, bound
  std::map<std::string, bool> Partitioned;       // relkind 'p'
  {
    TPgResult R(C.Conn,
                "SELECT c.oid, n.nspname, c.relname, c.relkind, c.relispartition, i.inhparent, "
                "pg_get_expr(c.relpartbound, c.oid) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                "LEFT JOIN pg_inherits i ON i.inhrelid = c.oid AND c.relispartition "
                "WHERE c.relkind IN ('r', 'p') AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
                "AND n.nspname NOT LIKE 'pg\\_toast%' AND n.nspname NOT LIKE 'pg\\_temp%' ORDER BY n.nspname, c.relname");
    for (int I = 0; I < R.Rows(); ++I) {
      const std::string Oid = PQgetvalue(R.R, I, 0);
      Partitioned[Oid] = PQgetvalue(R.R, I, 3)[0] == 'p';
      // Partitions are set aside until all tables are listed, since the order by name can put one
      // ahead of its parent.
      if (PQgetvalue(R.R, I, 4)[0] == 't') {
        ParentOf[Oid] = PQgetvalue(R.R, I, 5);
        Partitions.emplace_back(Oid, PQgetvalue(R.R, I, 6));
        continue;
      }
      ByOid[Oid] = Tables.size();
      const UnicodeString Schema = R.Text(I, 1);
      // Tables of the public schema keep their bare name; others get the schema in front.
      Tables.emplace_back().Name = Schema == u"public" ? R.Text(I, 2) : Schema + u"." + R.Text(I, 2);
    }
  }
  for (const auto& [Oid, Bound] : Partitions) {
    std::string Root = ParentOf[Oid];
    // Climbs to the topmost table. If p1a is a partition of p1, and p1 of t, Root starts at p1 and
    // moves to t, which has no parent. When that table was not listed, the partition stays out of
    // ByOid and its rows are skipped below.
    for (int Depth = 0; ParentOf.count(Root) && Depth < 64; ++Depth) Root = ParentOf[Root];
    if (const auto It = ByOid.find(Root); It != ByOid.end()) ByOid[Oid] = It->second;
  }
  // The columns' names by their numbers, of tables and partitions alike (a partition may number
  // them otherwise).
  std::map<std::string, std::map<int64_t, UnicodeString>> Attributes;
  // Where a column stands and its declared type, kept for resolving once all columns are read.
  // Positions are used because the column lists may move as they grow.
  struct TTypeRef {
    size_t Table, Column;
    std::string Type;
    int64_t Mod;
  };
  std::vector<TTypeRef> TypeRefs;
  {
    TPgResult R(C.Conn,
                "SELECT a.attrelid, a.attnum, a.attname, a.atttypid, a.atttypmod, a.attnotnull, a.attidentity, "
                "a.attgenerated FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                "WHERE a.attnum > 0 AND NOT a.attisdropped AND c.relkind IN ('r', 'p') ORDER BY a.attrelid, a.attnum");
    for (int I = 0; I < R.Rows(); ++I) {
      const std::string Rel = PQgetvalue(R.R, I, 0);
      const auto It = ByOid.find(Rel);
      if (It == ByOid.end()) continue;
      // Recorded before the skip below, so that constraints can also name columns of partitions
      // and generated columns.
      Attributes[Rel][R.Int(I, 1)] = R.Text(I, 2);
      if (ParentOf.count(Rel) || PQgetvalue(R.R, I, 7)[0] != '\0') continue;  // a partition's; a generated column
      TDraftTable& T = Tables[It->second];
      TDraftColumn& Col = T.Columns.emplace_back();
      Col.Name = R.Text(I, 2);
      Col.NotNull = PQgetvalue(R.R, I, 5)[0] == 't';
      Col.Identity = PQgetvalue(R.R, I, 6)[0] != '\0';
      TypeRefs.push_back({It->second, T.Columns.size() - 1, PQgetvalue(R.R, I, 3), R.Int(I, 4)});
    }
  }
  ResolvePostgresTypes(C.Conn, Tables, TypeRefs);
  // Turns column numbers into names with the numbering of Rel itself. One unknown number empties
  // the whole list rather than shortening the key, and callers take an empty list as no key.
  const auto Names = [&](const std::string& Rel, const std::vector<int64_t>& Numbers) {
    std::vector<UnicodeString> R;
    for (const int64_t N : Numbers) {
      const auto& A = Attributes[Rel];
      const auto It = A.find(N);
      if (It == A.end()) return std::vector<UnicodeString>();
      R.push_back(It->second);
    }
    return R;
  };
  // Skips a key that repeats the primary key or one already there, as the same key found on
  // several partitions does. It compares with T.PrimaryKey, so that must be set first.
  const auto AddUnique = [](TDraftTable& T, std::vector<UnicodeString> Columns) {
    if (Columns.empty() || Columns == T.PrimaryKey) return;
    if (std::find(T.Uniques.begin(), T.Uniques.end(), Columns) == T.Uniques.end()) T.Uniques.push_back(std::move(Columns));
  };
  {
    TPgResult R(C.Conn,
                "SELECT conrelid, contype, conkey::text, confrelid, confkey::text, pg_get_constraintdef(oid) "
                "FROM pg_constraint WHERE conrelid <> 0 AND contype IN ('p', 'f', 'c') ORDER BY conrelid, conname");
    // A table's own primary key first: a partition's becomes a unique key of its table.
    std::vector<int> Rows(static_cast<size_t>(R.Rows()));
    for (int I = 0; I < R.Rows(); ++I) Rows[static_cast<size_t>(I)] = I;
    // The sort must be stable to keep the query's order by table and name within each of the two
    // groups.
    std::stable_sort(Rows.begin(), Rows.end(), [&](int A, int B) {
      return !ParentOf.count(PQgetvalue(R.R, A, 0)) && ParentOf.count(PQgetvalue(R.R, B, 0));
    });
    for (const int I : Rows) {
      const std::string Rel = PQgetvalue(R.R, I, 0);
      const auto It = ByOid.find(Rel);
      if (It == ByOid.end()) continue;
      const bool OfPartition = ParentOf.count(Rel) > 0;
      TDraftTable& T = Tables[It->second];
      const char Type = PQgetvalue(R.R, I, 1)[0];
      const std::vector<UnicodeString> Columns = Names(Rel, Numbers(PQgetvalue(R.R, I, 2)));
      if (Type == 'p') {
        if (OfPartition) AddUnique(T, Columns);
        else T.PrimaryKey = Columns;
      } else if (Type == 'f') {
        // Declared on the table or on its partitions, to a table or to one of its partitions.
        const std::string Target = PQgetvalue(R.R, I, 3);
        const auto P = ByOid.find(Target);
        if (P == ByOid.end() || Columns.empty()) continue;
        // The parent may itself be a partition: its columns are looked up by that partition's
        // numbers, while the name is that of the topmost table.
        TDraftForeignKey F{Columns, Tables[P->second].Name, Names(Target, Numbers(PQgetvalue(R.R, I, 4)))};
        // A key on a partitioned table appears again on its partitions. Mapped to the same table
        // and column names, the copies become equal and one is kept.
        const bool Known = std::any_of(T.ForeignKeys.begin(), T.ForeignKeys.end(), [&](const TDraftForeignKey& K) {
          return K.Columns == F.Columns && K.Parent == F.Parent && K.ParentColumns == F.ParentColumns;
        });
        if (!Known) T.ForeignKeys.push_back(std::move(F));
      } else if (!OfPartition) {
        // A partition's own CHECK holds for its rows only.
        T.Checks.push_back(CheckExpression(R.Text(I, 5)));
      }
    }
  }
  {
    // PostgreSQL backs a unique constraint with a unique index, so this finds both, and the
    // constraint query above need not ask for them. Partial and expression indexes are left out
    // because they do not make plain columns unique over all rows.
    TPgResult R(C.Conn, "SELECT indrelid, indkey::text FROM pg_index WHERE indisunique AND NOT indisprimary "
                        "AND indpred IS NULL AND indexprs IS NULL ORDER BY indrelid, indexrelid");
    for (int I = 0; I < R.Rows(); ++I) {
      const std::string Rel = PQgetvalue(R.R, I, 0);
      const auto It = ByOid.find(Rel);
      if (It != ByOid.end()) AddUnique(Tables[It->second], Names(Rel, Numbers(PQgetvalue(R.R, I, 1))));
    }
  }
  {
    TPgResult R(C.Conn, "SELECT partrelid, partattrs::text FROM pg_partitioned_table");
    for (int I = 0; I < R.Rows(); ++I) {
      const std::string Rel = PQgetvalue(R.R, I, 0);
      const auto It = ByOid.find(Rel);
      // Only a topmost table gets a partition draft; a partition that is partitioned in turn shows
      // up as Nested on it.
      if (It == ByOid.end() || ParentOf.count(Rel)) continue;
      TDraftPartitions& P = Tables[It->second].Partitions.emplace();
      const std::vector<int64_t> Key = Numbers(PQgetvalue(R.R, I, 1));
      // A 0 among the numbers stands for an expression in the partition key, and Key then stays
      // empty.
      if (std::find(Key.begin(), Key.end(), 0) == Key.end()) P.Key = Names(Rel, Key);
      // Takes direct partitions only: with p1 under t and p1a under p1, t gets the bound of p1 but
      // not that of p1a, and Nested becomes true because p1 is itself partitioned.
      for (const auto& [Oid, Bound] : Partitions)
        if (ParentOf[Oid] == Rel) {
          P.Bounds.push_back(Utf8ToUtf16(Bound));
          P.Nested = P.Nested || Partitioned[Oid];
        }
    }
  }
  return Tables;
}

}  // namespace quarnel
