/*
 * Loads blocks of rows into a MariaDB or MySQL table within one transaction, feeding each block's
 * bytes from memory to a LOAD DATA LOCAL statement. A connection string is parsed into settings,
 * ConnectMySQL opens a strict session in UTC, and TMySQLLoad owns that session together with the
 * tables it created and the view of the bytes being sent. A TMySQLTarget shares the load and sets
 * a savepoint before each block, so that a refused block can be rolled back and searched for the
 * row at fault. Tables are prepared and links deferred before targets are opened, and Commit
 * checks the deferred keys. Commit, Rollback and Fail all end in Release, which closes the
 * connection; a later Write finds it closed and raises.
 */
#include "run/MySQLTarget.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "run/Quoting.h"

namespace quarnel {

namespace {

// Both name functions call this ahead of the quoting, so no SQL is built from a name that holds a
// NUL.
void RefuseNul(UnicodeStringView Name) {
  if (Name.find(u'\0') != UnicodeStringView::npos) throw EDatabaseError(Format(SNulInName, {UnicodeString(Name)}));
}

[[noreturn]] void BadConnInfo(const std::string& Why) {
  throw EDatabaseError(Format(SMySQLBadConnInfo, {Utf8ToUtf16(Why)}));
}

bool Blank(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }

// "… at row 3": the row of one statement's data, which the load names by its own number.
UnicodeString WithoutStatementRow(UnicodeString Message) {
  // The suffix goes only when digits alone follow it to the end: "Data too long for column 'a' at
  // row 3" loses its last nine characters, while "x at row 3 of 5" stays whole. The search runs
  // from the end, so the same words inside a quoted value are left alone.
  const size_t At = Message.rfind(u" at row ");
  if (At != UnicodeString::npos && At + 8 < Message.size() &&
      Message.find_first_not_of(u"0123456789", At + 8) == UnicodeString::npos)
    Message.erase(At);
  return Message;
}

// The rows of a query, freed when it goes.
class TMyRows {
 public:
  // Takes ownership of R, which may be null: a null result reads as one without rows.
  explicit TMyRows(MYSQL_RES* R) : FResult(R) {}
  ~TMyRows() { mysql_free_result(FResult); }
  TMyRows(const TMyRows&) = delete;
  TMyRows& operator=(const TMyRows&) = delete;
  MYSQL_ROW Next() { return FResult ? mysql_fetch_row(FResult) : nullptr; }

 private:
  MYSQL_RES* FResult;
};

}  // namespace

namespace {

// The key=value pairs of a connection string, in their order.
std::vector<std::pair<std::string, std::string>> ReadPairs(const std::string& ConnInfo) {
  // Duplicate keys are kept, so each caller decides which one counts. As an example, user=ann
  // password='it\'s' gives (user, ann) and (password, it's).
  std::vector<std::pair<std::string, std::string>> Pairs;
  size_t I = 0;
  const size_t N = ConnInfo.size();
  while (true) {
    while (I < N && Blank(ConnInfo[I])) ++I;
    if (I >= N) break;
    const size_t KeyStart = I;
    while (I < N && ConnInfo[I] != '=' && !Blank(ConnInfo[I])) ++I;
    const std::string Key = ConnInfo.substr(KeyStart, I - KeyStart);
    while (I < N && Blank(ConnInfo[I])) ++I;
    // Not named: a word without "=" may be a password typed on its own.
    if (I >= N || ConnInfo[I] != '=') BadConnInfo("a word has no \"=\" after it");
    ++I;
    while (I < N && Blank(ConnInfo[I])) ++I;
    std::string Value;
    if (I < N && ConnInfo[I] == '\'') {
      ++I;
      bool Closed = false;
      for (; I < N; ++I) {
        if (ConnInfo[I] == '\\' && I + 1 < N) {
          Value += ConnInfo[++I];
        } else if (ConnInfo[I] == '\'') {
          Closed = true;
          ++I;
          break;
        } else {
          Value += ConnInfo[I];
        }
      }
      // The message names the key alone, since the value read so far may be a password.
      if (!Closed) BadConnInfo("the value of \"" + Key + "\" has no closing quote");
    } else {
      for (; I < N && !Blank(ConnInfo[I]); ++I) {
        if (ConnInfo[I] == '\\' && I + 1 < N) ++I;
        Value += ConnInfo[I];
      }
    }
    Pairs.emplace_back(Key, Value);
  }
  return Pairs;
}

// Writes the form that ReadPairs reads back to the same value. The quotes are there even when not
// needed, so that an empty value or one with blanks survives: a'b under the key password becomes
// password='a\'b'.
void AppendPair(std::string& Out, const std::string& Key, const std::string& Value) {
  if (!Out.empty()) Out += ' ';
  Out += Key + "='";
  for (const char C : Value) {
    if (C == '\'' || C == '\\') Out += '\\';
    Out += C;
  }
  Out += '\'';
}

}  // namespace

// A key given twice takes its last value, and database and dbname fill the same field. An unknown
// key is refused rather than skipped, so a misspelt one cannot go unnoticed.
TMySQLConnInfo ParseMySQLConnInfo(const std::string& ConnInfo) {
  TMySQLConnInfo CI;
  for (const auto& Pair : ReadPairs(ConnInfo)) {
    // Named, not bound: clang before 16 cannot capture a structured binding in a lambda.
    const std::string& Key = Pair.first;
    const std::string& Value = Pair.second;
    // The whole value has to be digits that strtoul can use: "33x6" leaves End at the x and is
    // refused, and 70000 is over the port's 65535. The test for an empty value is needed because
    // strtoul returns 0 for it with End at the terminator, as if it had read a number.
    const auto Number = [&](unsigned Most) {
      char* End = nullptr;
      const unsigned long V = std::strtoul(Value.c_str(), &End, 10);
      if (Value.empty() || *End != '\0' || V > Most) BadConnInfo("\"" + Key + "\" is not a number up to " + std::to_string(Most));
      return static_cast<unsigned>(V);
    };
    if (Key == "host") CI.Host = Value;
    else if (Key == "port") CI.Port = Number(65535);
    else if (Key == "socket") CI.Socket = Value;
    else if (Key == "user") CI.User = Value;
    else if (Key == "database" || Key == "dbname") CI.Database = Value;
    else if (Key == "password") CI.Password = Value, CI.HasPassword = true;
    else if (Key == "connect_timeout") CI.ConnectTimeout = Number(3600);
    else BadConnInfo("\"" + Key + "\" is no key it knows");
  }
  return CI;
}

// Without and Password are set before the parse, so a string that cannot be read still leaves both
// defined. With two passwords the last is returned and both are removed, which agrees with what
// ParseMySQLConnInfo would use.
bool SplitMySQLPassword(const std::string& ConnInfo, std::string& Without, std::string& Password) {
  Without = ConnInfo;
  Password.clear();
  std::vector<std::pair<std::string, std::string>> Pairs;
  try {
    Pairs = ReadPairs(ConnInfo);
  } catch (const EDatabaseError&) {
    return false;
  }
  std::string Rest;
  bool Found = false;
  for (const auto& [Key, Value] : Pairs) {
    if (Key == "password") {
      Password = Value;
      Found = true;
    } else {
      AppendPair(Rest, Key, Value);
    }
  }
  // Only a string that held a password is rewritten; otherwise Without keeps the caller's own
  // spelling instead of the requoted pairs.
  if (Found) Without = Rest;
  return true;
}

// A string that cannot be read comes back unchanged, so the error is raised later, by the parse on
// connecting.
std::string MySQLWithPassword(const std::string& ConnInfo, const std::string& Password) {
  std::string Without, Old;
  if (Password.empty() || !SplitMySQLPassword(ConnInfo, Without, Old)) return ConnInfo;
  AppendPair(Without, "password", Password);
  return Without;
}

// The caller owns the returned handle and has to close it. On each failure after mysql_init the
// handle is closed here before the throw.
st_mysql* ConnectMySQL(const std::string& ConnInfo, bool LocalInfile) {
  const TMySQLConnInfo CI = ParseMySQLConnInfo(ConnInfo);
  MYSQL* M = mysql_init(nullptr);
  if (!M) throw EDatabaseError(Format(SMySQLConnectError, {UnicodeString(SOutOfMemory)}));
  // What the string leaves out comes from the [client] group of the option files, as for the
  // server's own client; what it says comes first.
  mysql_optionsv(M, MYSQL_READ_DEFAULT_GROUP, "client");
  mysql_optionsv(M, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const unsigned Timeout = CI.ConnectTimeout;
  mysql_optionsv(M, MYSQL_OPT_CONNECT_TIMEOUT, &Timeout);
  const unsigned Infile = LocalInfile ? 1 : 0;
  mysql_optionsv(M, MYSQL_OPT_LOCAL_INFILE, &Infile);
  // A null pointer tells the library that a setting is absent, so its own defaults and the option
  // files can fill it. The pointers lead into CI's strings, which live until the function returns.
  const auto Or = [](const std::string& S) { return S.empty() ? nullptr : S.c_str(); };
  // HasPassword tells a password written as empty from one left out: only the second falls back to
  // MYSQL_PWD.
  const char* Password = CI.HasPassword ? CI.Password.c_str() : std::getenv("MYSQL_PWD");
  if (!mysql_real_connect(M, Or(CI.Host), Or(CI.User), Password, Or(CI.Database), CI.Port, Or(CI.Socket), 0)) {
    // The error text belongs to the handle, so it is copied before mysql_close frees it.
    const UnicodeString Reason = Utf8ToUtf16(mysql_error(M));
    mysql_close(M);
    throw EDatabaseError(Format(SMySQLConnectError, {Reason}));
  }
  // Values as they are written: a value the column cannot hold is an error, never cut or zeroed;
  // a key of 0 stays 0; moments in UTC, as the draft writes them.
  static constexpr char Session[] =
      "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO,NO_ENGINE_SUBSTITUTION,NO_ZERO_IN_DATE,"
      "NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO', time_zone = '+00:00', foreign_key_checks = 1, unique_checks = 1";
  // The length leaves out the array's terminating NUL. A session that refuses these settings is
  // not used, since the load relies on them to have bad values reported.
  if (mysql_real_query(M, Session, sizeof Session - 1) != 0) {
    const UnicodeString Reason = Utf8ToUtf16(mysql_error(M));
    mysql_close(M);
    throw EDatabaseError(Format(SMySQLConnectError, {Reason}));
  }
  return M;
}

std::string MySQLIdentifier(UnicodeStringView Name) {
  RefuseNul(Name);
  return Utf16ToUtf8(QuoteSQLIdentifier(Name, qBackticks));
}

std::string MySQLTableName(UnicodeStringView Name) {
  RefuseNul(Name);
  return Utf16ToUtf8(QuoteSQLTableName(Name, qBackticks));
}

namespace {

// Gives the names quoted and in parentheses, so id and name become (id,name) with each in
// backticks. PrepareTable strips the outer pair again for its SELECT. An empty list raises, as
// there would be nothing to load.
std::string MySQLColumnList(const std::vector<UnicodeString>& Columns) {
  if (Columns.empty()) throw EDatabaseError(SNoColumnToLoad);
  std::string List = "(";
  for (size_t I = 0; I < Columns.size(); ++I) List += (I ? "," : "") + MySQLIdentifier(Columns[I]);
  return List + ")";
}

// A table's database (empty: the connection's) and its own name.
void SplitTable(const UnicodeString& Table, std::string& Database, std::string& Name) {
  // Splits at the first full stop: shop.orders gives shop and orders. The parts stay unquoted
  // because they are compared as string values in information_schema; SQL that names the table
  // itself uses MySQLTableName.
  const size_t Dot = Table.find(u'.');
  Database = Dot == UnicodeString::npos ? std::string() : Utf16ToUtf8(Table.substr(0, Dot));
  Name = Utf16ToUtf8(Dot == UnicodeString::npos ? Table : Table.substr(Dot + 1));
}

}  // namespace

TMySQLLoad::TMySQLLoad(const std::string& ConnInfo) {
  // The destructor does not run when a constructor throws. If one of the statements below fails,
  // it is the Release inside Fail that closes this connection.
  FConn = ConnectMySQL(ConnInfo, true);
  // The data this load hands over, whatever file name a statement (or the server) asks for.
  mysql_set_local_infile_handler(FConn, InfileInit, InfileRead, InfileEnd, InfileError, this);
  Exec("SET SESSION autocommit = 0");
  Exec("START TRANSACTION");
}

TMySQLLoad::~TMySQLLoad() { Release(); }

UnicodeString TMySQLLoad::ServerError() const { return Utf8ToUtf16(mysql_error(FConn)); }

// Can be called again without effect, since FConn is null after the first time. The rollback comes
// before the drops because DROP TABLE commits whatever the transaction still holds. Tables go in
// the reverse order of their creation, and a drop that fails is passed over, as this also runs
// from the destructor.
void TMySQLLoad::Release() {
  if (!FConn) return;
  // The connection's end rolls the transaction back; the tables created for the load go too.
  if (!FCommitted) {
    mysql_rollback(FConn);
    for (auto T = FCreated.rbegin(); T != FCreated.rend(); ++T) {
      const std::string Drop = "DROP TABLE IF EXISTS " + *T;
      mysql_real_query(FConn, Drop.data(), Drop.size());
    }
  }
  mysql_close(FConn);
  FConn = nullptr;
}

void TMySQLLoad::Fail(const UnicodeString& Reason) { FailWith(Format(SMySQLError, {Reason})); }

// Closes the connection before it throws, so the message has to be a string of its own and not a
// pointer into the handle. After this FFailed stays set and Run, LoadData and Commit refuse to go
// on.
void TMySQLLoad::FailWith(const UnicodeString& Message) {
  FFailed = true;
  Release();
  throw EDatabaseError(Message);
}

// Reports a failure to the caller instead of ending the load, for statements whose refusal has an
// answer, such as the probe for a missing table. Exec is the form that ends the load.
bool TMySQLLoad::Run(const std::string& SQL, UnicodeString& Error) {
  if (!FConn || FFailed) {
    Error = u"the load has ended.";
    return false;
  }
  if (mysql_real_query(FConn, SQL.data(), SQL.size()) != 0) {
    Error = ServerError();
    return false;
  }
  // A result has to be taken off the connection before the next statement can run, even one
  // without rows such as the LIMIT 0 probe. For a statement that gives no result the pointer is
  // null, and freeing it does nothing.
  mysql_free_result(mysql_store_result(FConn));
  return true;
}

void TMySQLLoad::Exec(const std::string& SQL) {
  UnicodeString Error;
  if (!Run(SQL, Error)) Fail(Error);
}

int TMySQLLoad::InfileInit(void** Ptr, const char*, void* User) {
  *Ptr = User;
  // A value other than 0 refuses the transfer, and the client then asks InfileError for the
  // reason. Data is handed over only while LoadData is running its statement; the file name is not
  // looked at.
  return static_cast<TMySQLLoad*>(User)->FSending ? 0 : 1;
}

// Called until it returns 0, which means the end of the data. With 10 bytes left and a buffer of 4
// the calls return 4, 4, 2 and 0, and FData shrinks from the front each time.
int TMySQLLoad::InfileRead(void* Ptr, char* Buf, unsigned int Length) {
  TMySQLLoad& L = *static_cast<TMySQLLoad*>(Ptr);
  const size_t N = std::min<size_t>(Length, L.FData.size());
  if (N > 0) std::memcpy(Buf, L.FData.data(), N);
  L.FData.remove_prefix(N);
  return static_cast<int>(N);
}

// Nothing to free: Ptr is the load itself and the bytes belong to the block.
void TMySQLLoad::InfileEnd(void*) {}

int TMySQLLoad::InfileError(void*, char* Message, unsigned int Length) {
  std::snprintf(Message, Length, "%s", "this program hands over only the rows it makes");
  return CR_UNKNOWN_ERROR;
}

// Data is only viewed, so its bytes have to stay in place until the statement returns. A result of
// -1 does not mean that nothing was stored: after a warning the rows are in the transaction, and
// the caller has to roll back to its savepoint.
int64_t TMySQLLoad::LoadData(const std::string& Statement, std::string_view Data, UnicodeString& Error) {
  if (!FConn || FFailed) Fail(u"the load has ended.");
  FData = Data;
  FSending = true;
  const int Result = mysql_real_query(FConn, Statement.data(), Statement.size());
  FSending = false;
  FData = {};
  if (Result != 0) {
    Error = ServerError();
    return -1;
  }
  // Read before SHOW WARNINGS runs, because the next statement replaces the connection's count of
  // affected rows.
  const int64_t Rows = static_cast<int64_t>(mysql_affected_rows(FConn));
  // LOAD DATA LOCAL takes a value it cannot store, a duplicate key or a broken reference with a
  // warning (the server cannot stop the client's file): any warning is the load's error.
  if (mysql_warning_count(FConn) > 0) {
    Error = u"a value was changed on its way in";
    if (mysql_real_query(FConn, "SHOW WARNINGS LIMIT 1", 21) == 0) {
      TMyRows W(mysql_store_result(FConn));
      // The third column of SHOW WARNINGS is the message. If it cannot be had, the general text
      // set above stands.
      if (MYSQL_ROW Row = W.Next(); Row && Row[2]) Error = Utf8ToUtf16(Row[2]);
    }
    return -1;
  }
  return Rows;
}

// The names are quoted first, so an empty column list or a NUL raises before any statement is
// sent. New tables get TEXT for each column.
void TMySQLLoad::PrepareTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) {
  const std::string Quoted = MySQLTableName(Table);
  const std::string List = MySQLColumnList(Columns);
  std::string Create = "CREATE TABLE IF NOT EXISTS " + Quoted + " (";
  for (size_t I = 0; I < Columns.size(); ++I) Create += (I ? ", " : "") + MySQLIdentifier(Columns[I]) + " TEXT";
  Create += ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
  // LIMIT 0 reads no row, but the server still resolves the table and each column, so a wrong
  // column fails here and not at the first block.
  std::string Probe = "SELECT " + List.substr(1, List.size() - 2) + " FROM " + Quoted + " LIMIT 0";
  UnicodeString Error;
  if (!Run(Probe, Error)) {
    // Only a missing table leads to creating one. Another error, such as an unknown column or a
    // refused right, ends the load.
    if (FFailed || mysql_errno(FConn) != ER_NO_SUCH_TABLE) Fail(Error);
    // Creating a table commits the transaction: before any row, it holds nothing yet.
    Exec(Create);
    // Noted only once the CREATE has succeeded, and before the second probe, so that a failure of
    // that probe drops the table again.
    FCreated.push_back(Quoted);
    Exec(Probe);
  }
  std::string Database, Name;
  SplitTable(Table, Database, Name);
  const std::string Engine =
      "SELECT t.ENGINE, e.TRANSACTIONS FROM information_schema.TABLES t JOIN information_schema.ENGINES e "
      "ON e.ENGINE = t.ENGINE WHERE t.TABLE_SCHEMA = " +
      (Database.empty() ? std::string("DATABASE()") : Literal(Database)) + " AND t.TABLE_NAME = " + Literal(Name);
  if (mysql_real_query(FConn, Engine.data(), Engine.size()) != 0) Fail(ServerError());
  TMyRows R(mysql_store_result(FConn));
  // Refuses only when the server names an engine and says something other than YES about its
  // transactions.
  if (MYSQL_ROW Row = R.Next(); Row && Row[0] && Row[1] && std::strcmp(Row[1], "YES") != 0)
    FailWith(Format(SMySQLNotTransactional, {Table, Utf8ToUtf16(Row[0]), Utf8ToUtf16(Quoted)}));
}

// Builds the statement once for a target, which then reuses it for each block. For the columns id
// and shape, with shape a geometry, the list is (id,@quarnel_1) followed by SET shape =
// ST_GeomFromText(@quarnel_1). A NULL in the data stays NULL through that function.
std::string TMySQLLoad::LoadStatement(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) {
  // A geometry column takes its shape as well-known text, through a variable of the statement.
  std::vector<std::string> Spatial;
  std::string Database, Name;
  SplitTable(Table, Database, Name);
  const std::string Types =
      "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = " +
      (Database.empty() ? std::string("DATABASE()") : Literal(Database)) + " AND TABLE_NAME = " + Literal(Name) +
      " AND DATA_TYPE IN ('geometry', 'point', 'linestring', 'polygon', 'multipoint', 'multilinestring', "
      "'multipolygon', 'geometrycollection', 'geomcollection')";
  if (mysql_real_query(FConn, Types.data(), Types.size()) != 0) Fail(ServerError());
  {
    TMyRows R(mysql_store_result(FConn));
    while (MYSQL_ROW Row = R.Next()) Spatial.push_back(Row[0]);
  }
  // LOAD DATA's default text form is COPY's: tab between values, a line feed after the row,
  // backslash escapes, \N for NULL.
  std::string SQL = "LOAD DATA LOCAL INFILE 'quarnel' INTO TABLE " + MySQLTableName(Table) +
                    " CHARACTER SET utf8mb4 FIELDS TERMINATED BY '\\t' ESCAPED BY '\\\\' LINES TERMINATED BY '\\n' (";
  std::string Set;
  for (size_t I = 0; I < Columns.size(); ++I) {
    const std::string Column = MySQLIdentifier(Columns[I]);
    if (std::find(Spatial.begin(), Spatial.end(), Utf16ToUtf8(Columns[I])) == Spatial.end()) {
      SQL += (I ? "," : "") + Column;
      continue;
    }
    // Numbered by the column's place in the list, so two geometry columns cannot share a variable.
    const std::string Var = "@quarnel_" + std::to_string(I);
    SQL += (I ? "," : "") + Var;
    Set += (Set.empty() ? " SET " : ", ") + Column + " = ST_GeomFromText(" + Var + ")";
  }
  return SQL + ")" + Set;
}

std::string TMySQLLoad::Literal(const std::string& S) {
  // Escaping can double each byte and adds a NUL, hence twice the size plus one. For O'Hara the
  // buffer is 13 bytes, and the result is cut to the 7 that were written.
  std::string R(S.size() * 2 + 1, '\0');
  R.resize(mysql_real_escape_string(FConn, R.data(), S.data(), static_cast<unsigned long>(S.size())));
  return "'" + R + "'";
}

// Only records the links. A target asks Defers when it is made, so this has to come before
// OpenTable for the tables concerned.
void TMySQLLoad::DeferLinks(const std::vector<TDeferredLink>& Links) {
  FLinks.insert(FLinks.end(), Links.begin(), Links.end());
}

bool TMySQLLoad::Defers(const UnicodeString& Table) const {
  return std::any_of(FLinks.begin(), FLinks.end(), [&](const TDeferredLink& L) { return L.Table == Table; });
}

void TMySQLLoad::SetForeignKeyChecks(bool On) {
  // The session is already in the wanted state, so no statement is sent. FChecksOff changes only
  // after Exec has succeeded and thus follows what the server has.
  if (On == !FChecksOff) return;
  Exec(On ? "SET SESSION foreign_key_checks = 1" : "SET SESSION foreign_key_checks = 0");
  FChecksOff = !On;
}

std::unique_ptr<TRowTarget> TMySQLLoad::OpenTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) {
  // Works only for a load held by a shared_ptr. The target keeps a share of it, so the load
  // outlives the caller's own pointer while a target is open.
  auto Self = std::static_pointer_cast<TMySQLLoad>(shared_from_this());
  // A table opened twice is listed once, since the check before the commit reads the whole table
  // anyway.
  if (Defers(Table) && std::find(FChecked.begin(), FChecked.end(), Table) == FChecked.end()) FChecked.push_back(Table);
  return std::make_unique<TMySQLTarget>(std::move(Self), Table, Columns, false);
}

UnicodeString TMySQLLoad::FindBrokenReference() {
  for (const UnicodeString& Table : FChecked) {
    std::string Database, Name;
    SplitTable(Table, Database, Name);
    const std::string Keys =
        "SELECT CONSTRAINT_NAME, COLUMN_NAME, REFERENCED_TABLE_SCHEMA, REFERENCED_TABLE_NAME, REFERENCED_COLUMN_NAME "
        "FROM information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = " +
        (Database.empty() ? std::string("DATABASE()") : Literal(Database)) + " AND TABLE_NAME = " + Literal(Name) +
        " AND REFERENCED_TABLE_NAME IS NOT NULL ORDER BY CONSTRAINT_NAME, ORDINAL_POSITION";
    if (mysql_real_query(FConn, Keys.data(), Keys.size()) != 0) Fail(ServerError());
    // One foreign key, its columns and those it refers to in matching positions, quoted ready for
    // the query.
    struct TKey {
      std::string Name, Parent;
      std::vector<std::string> Columns, ParentColumns;
    };
    std::vector<TKey> Found;
    {
      TMyRows R(mysql_store_result(FConn));
      while (MYSQL_ROW Row = R.Next()) {
        // The rows come ordered by constraint, so a new name starts a new key and further rows add
        // columns to it. A key over two columns thus gives one TKey with two entries in each list.
        if (Found.empty() || Found.back().Name != Row[0]) {
          Found.emplace_back().Name = Row[0];
          Found.back().Parent = MySQLIdentifier(Utf8ToUtf16(Row[2])) + "." + MySQLIdentifier(Utf8ToUtf16(Row[3]));
        }
        Found.back().Columns.push_back(MySQLIdentifier(Utf8ToUtf16(Row[1])));
        Found.back().ParentColumns.push_back(MySQLIdentifier(Utf8ToUtf16(Row[4])));
      }
    }
    // MATCH SIMPLE, as InnoDB checks: a key with a NULL part refers to nothing.
    for (const TKey& K : Found) {
      // For a key (a, b) that refers to (x, y) the query asks for a row with c.a and c.b not NULL
      // for which no parent has p.x = c.a and p.y = c.b. One such row is enough to refuse the
      // commit. Rows that were in the table before the load are looked at as well.
      std::string Present, Match, Shown;
      for (size_t I = 0; I < K.Columns.size(); ++I) {
        Present += (I ? " AND c." : "c.") + K.Columns[I] + " IS NOT NULL";
        Match += (I ? " AND p." : "p.") + K.ParentColumns[I] + " = c." + K.Columns[I];
        Shown += (I ? ", " : "") + std::string("c.") + K.Columns[I];
      }
      const std::string Check = "SELECT CONCAT_WS(', ', " + Shown + ") FROM " + MySQLTableName(Table) + " c WHERE " +
                                Present + " AND NOT EXISTS (SELECT 1 FROM " + K.Parent + " p WHERE " + Match +
                                ") LIMIT 1";
      if (mysql_real_query(FConn, Check.data(), Check.size()) != 0) Fail(ServerError());
      TMyRows R(mysql_store_result(FConn));
      if (MYSQL_ROW Row = R.Next())
        return u"Cannot add or update a child row: a foreign key constraint fails (table \"" + Table +
               u"\", foreign key \"" + Utf8ToUtf16(K.Name) + u"\": its value " + Utf8ToUtf16(Row[0] ? Row[0] : "") +
               u" finds no row of the table it refers to)";
    }
  }
  return UnicodeString();
}

void TMySQLLoad::Commit() {
  // A second Commit does nothing, so an owner may call it again after success.
  if (FCommitted) return;
  if (!FConn || FFailed) Fail(u"the load has ended.");
  SetForeignKeyChecks(true);
  // What was loaded without the checks is checked now, before the commit.
  if (const UnicodeString Broken = FindBrokenReference(); !Broken.empty()) Fail(Broken);
  // InnoDB moves an AUTO_INCREMENT counter past every key written by itself.
  if (mysql_commit(FConn) != 0) Fail(ServerError());
  // Set before Release, which would otherwise drop the tables that the load created.
  FCommitted = true;
  Release();
}

void TMySQLLoad::Rollback() {
  if (FCommitted) return;
  // Set so that targets still open on this load refuse further rows and report none delivered.
  FFailed = true;
  Release();
}

TMySQLTarget::TMySQLTarget(const std::string& ConnInfo, const UnicodeString& Table,
                           const std::vector<UnicodeString>& Columns)
    : TMySQLTarget(
          [&] {
            // Names that cannot be loaded are refused before the server is reached.
            MySQLTableName(Table);
            // Called for its exception alone; the list itself is built again later.
            MySQLColumnList(Columns);
            auto Load = std::make_shared<TMySQLLoad>(ConnInfo);
            Load->PrepareTable(Table, Columns);
            return Load;
          }(),
          Table, Columns, true) {}

TMySQLTarget::TMySQLTarget(std::shared_ptr<TMySQLLoad> ALoad, const UnicodeString& Table,
                           const std::vector<UnicodeString>& Columns, bool ACommits)
    : FLoad(std::move(ALoad)), FCommits(ACommits) {
  // Asks the server for the geometry columns, so the table has to exist by now.
  FLoadSQL = FLoad->LoadStatement(Table, Columns);
  FDefers = FLoad->Defers(Table);
  // Only the rows of a cycle's link wait for the commit's check.
  if (FDefers) FLoad->SetForeignKeyChecks(false);
}

TMySQLTarget::~TMySQLTarget() {
  // After a successful Close this does nothing, as the load is committed. A target opened by a
  // load leaves the decision to that load.
  if (FCommits) FLoad->Rollback();
}

int64_t TMySQLTarget::RowsDelivered() const {
  // With a load of its own the rows count only once committed. In a shared load they count as soon
  // as they are taken, and fall to 0 if the load fails.
  if (FCommits) return FLoad->Committed() ? FRows : 0;
  return FLoad->Failed() ? 0 : FRows;
}

void TMySQLTarget::Write(const TRowBlock& Block) {
  if (!FLoad->Conn() || FLoad->Failed()) FLoad->Fail(u"the load has ended.");
  const int64_t Rows = Block.RowCount();
  // Has to come before RowEnds().back(), which needs at least one row.
  if (Rows == 0) return;
  // The block's start, so that a block that fails can be taken back and searched.
  FLoad->Exec("SAVEPOINT quarnel_block");
  UnicodeString Error;
  // The last row's end marks where the block's data stops; bytes after it are not sent.
  const int64_t Loaded = FLoad->LoadData(FLoadSQL, Block.Bytes().substr(0, Block.RowEnds().back()), Error);
  if (Loaded < 0) FailAtRow(Block, Error);
  // Fewer rows than were sent counts as a failure even without an error from the server, and the
  // same search follows.
  if (Loaded != Rows) FailAtRow(Block, Format(u"the server took %d of %d rows", {Loaded, Rows}));
  FRows += Loaded;
}

// Does not return: each path ends the load with an exception. The search reloads parts of the
// block only to find the number of the row to name.
void TMySQLTarget::FailAtRow(const TRowBlock& Block, const UnicodeString& BlockError) {
  TMySQLLoad& L = *FLoad;
  UnicodeString Error;
  // A lost connection, or an error that ended the whole transaction: no row to look for.
  if (!L.Run("ROLLBACK TO SAVEPOINT quarnel_block", Error)) L.Fail(BlockError);
  // Both ends are included. RowEnds holds the offset just past each row: with ends 5, 9 and 14,
  // rows 1 to 2 are the 9 bytes from offset 5.
  const auto Rows = [&](size_t From, size_t To) {
    const size_t Start = From == 0 ? 0 : Block.RowEnds()[From - 1];
    return Block.Bytes().substr(Start, Block.RowEnds()[To] - Start);
  };
  // Rows before Lo have loaded, and the first one to fail is sought from Lo to Hi. With 8 rows and
  // the one at index 5 bad, 0 to 3 load, 4 to 5 fail, 4 loads, and Lo and Hi meet at 5. Keeping
  // the halves that load matters for a key used twice within the block: the later row fails only
  // while the earlier one is in the table.
  size_t Lo = 0, Hi = static_cast<size_t>(Block.RowCount()) - 1;
  while (Lo < Hi) {
    const size_t Mid = Lo + (Hi - Lo) / 2;
    // Setting the same name again moves the savepoint forward, so the rollback below takes back
    // only this half.
    L.Exec("SAVEPOINT quarnel_block");
    if (L.LoadData(FLoadSQL, Rows(Lo, Mid), Error) == static_cast<int64_t>(Mid - Lo + 1)) {
      Lo = Mid + 1;
    } else {
      if (!L.Run("ROLLBACK TO SAVEPOINT quarnel_block", Error)) L.Fail(BlockError);
      Hi = Mid;
    }
  }
  if (L.LoadData(FLoadSQL, Rows(Lo, Lo), Error) != 1)
    L.FailWith(Format(SRowNotLoaded, {Block.FirstRow() + static_cast<int64_t>(Lo), WithoutStatementRow(Error)}));
  // The remaining row loads on its own, so no row can be blamed and the block's own error is
  // raised.
  L.Fail(WithoutStatementRow(BlockError));
}

void TMySQLTarget::Close() {
  // A load that has failed or is already committed leaves nothing to close, so calling this again
  // does no harm.
  if (FLoad->Failed() || !FLoad->Conn()) return;
  // The setting belongs to the session, so it is turned back on before the load goes on to other
  // tables.
  if (FDefers) FLoad->SetForeignKeyChecks(true);
  if (FCommits) FLoad->Commit();
}

}  // namespace quarnel
