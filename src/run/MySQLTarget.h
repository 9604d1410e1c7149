// Rows straight into MariaDB or MySQL through MariaDB Connector/C: one InnoDB transaction for the
// whole load, each block of rows one LOAD DATA LOCAL INFILE statement whose file is the block's
// bytes, handed over from memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UnicodeString.h"
#include "run/DatabaseTarget.h"
#include "run/RowOutput.h"

struct st_mysql;

namespace quarnel {

inline constexpr char16_t SMySQLBadConnInfo[] =
    u"The MariaDB/MySQL connection string cannot be read: %s. Write key=value pairs: host, port, socket, user, "
    u"database, password, connect_timeout.";
inline constexpr char16_t SMySQLConnectError[] = u"Cannot connect to MariaDB/MySQL: %s";
inline constexpr char16_t SMySQLError[] = u"MariaDB/MySQL: %s";
// A table whose engine cannot take back what a failed load wrote.
inline constexpr char16_t SMySQLNotTransactional[] =
    u"Table \"%s\" is stored by the %s engine, which cannot take back the rows of a load that fails: load it after "
    u"ALTER TABLE %s ENGINE=InnoDB.";

// A connection string of key=value pairs, as libpq writes them (a value in single quotes may hold
// blanks, \' and \\ inside). The password, when it is not there, comes from MYSQL_PWD or the
// [client] group of the option files.
struct TMySQLConnInfo {
  std::string Host, Socket, User, Database, Password;
  unsigned Port = 0;
  unsigned ConnectTimeout = 10;
  bool HasPassword = false;
};
// Raises EDatabaseError (SMySQLBadConnInfo) naming the key at fault, never a value.
TMySQLConnInfo ParseMySQLConnInfo(const std::string& ConnInfo);
// Takes the password out of a connection string: Without is the rest (as key='value' pairs),
// unchanged when it has none. False, with the string as it was, when it cannot be read.
bool SplitMySQLPassword(const std::string& ConnInfo, std::string& Without, std::string& Password);
// ConnInfo with Password in place of any it has; unchanged for an empty password.
std::string MySQLWithPassword(const std::string& ConnInfo, const std::string& Password);

// A connection for ConnInfo, in UTF-8 (utf8mb4) and UTC, strict about values; raises
// EDatabaseError with the server's reason (SMySQLConnectError), never the connection string.
// LocalInfile: LOAD DATA LOCAL may read the data this program hands it (never a file).
st_mysql* ConnectMySQL(const std::string& ConnInfo, bool LocalInfile);

// A name as MariaDB reads it: in backticks, a backtick inside doubled; a table's parts between
// full stops (database.table) each on its own. UTF-8; a NUL raises EDatabaseError.
std::string MySQLIdentifier(UnicodeStringView Name);
std::string MySQLTableName(UnicodeStringView Name);

// A load into MariaDB or MySQL. The connection string is never part of a message: it may hold a
// password.
class TMySQLLoad final : public TDatabaseLoad {
 public:
  // Connects and starts the transaction (autocommit off, so that nothing after an implicit commit
  // is committed on its own); raises EDatabaseError before any row.
  explicit TMySQLLoad(const std::string& ConnInfo);
  ~TMySQLLoad() override;
  TMySQLLoad(const TMySQLLoad&) = delete;
  TMySQLLoad& operator=(const TMySQLLoad&) = delete;

  // Creating a table commits what the transaction holds, so tables are made ready before any row;
  // one the load created is dropped again when the load fails. A table of an engine without
  // transactions (MyISAM, …) is refused.
  void PrepareTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) override;
  // MariaDB has no deferred checks: the referring table's rows are loaded with the session's
  // foreign key checks off, and every foreign key of that table is checked by a query before the
  // commit.
  void DeferLinks(const std::vector<TDeferredLink>& Links) override;
  std::unique_ptr<TRowTarget> OpenTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) override;
  void Commit() override;
  void Rollback() override;

  // For the load's targets.
  st_mysql* Conn() const { return FConn; }
  // Ends the load (rolled back) and raises Reason as the server's error.
  [[noreturn]] void Fail(const UnicodeString& Reason);
  // The same with the message as it is.
  [[noreturn]] void FailWith(const UnicodeString& Message);
  // Runs a statement that returns no rows; false with Error set when the server refuses it.
  bool Run(const std::string& SQL, UnicodeString& Error);
  void Exec(const std::string& SQL);
  // Loads Data (rows in LOAD DATA's default text form) into Table's Columns: the rows the server
  // took, or -1 with Error set when it refused one or changed a value on the way (a warning,
  // which LOAD DATA LOCAL gives instead of an error).
  int64_t LoadData(const std::string& Statement, std::string_view Data, UnicodeString& Error);
  // The LOAD DATA statement of Columns of Table.
  std::string LoadStatement(const UnicodeString& Table, const std::vector<UnicodeString>& Columns);
  // S as a string literal of the connection's character set.
  std::string Literal(const std::string& S);
  // Whether Table's rows are loaded with the foreign key checks off (a link of a cycle).
  bool Defers(const UnicodeString& Table) const;
  void SetForeignKeyChecks(bool On);

 private:
  st_mysql* FConn = nullptr;
  std::vector<TDeferredLink> FLinks;
  std::vector<std::string> FCreated;    // quoted
  std::vector<UnicodeString> FChecked;  // tables loaded with the checks off
  bool FChecksOff = false;
  // The data LOAD DATA LOCAL reads while it runs; nothing at any other time.
  std::string_view FData;
  bool FSending = false;

  static int InfileInit(void** Ptr, const char* FileName, void* User);
  static int InfileRead(void* Ptr, char* Buf, unsigned int Length);
  static void InfileEnd(void* Ptr);
  static int InfileError(void* Ptr, char* Message, unsigned int Length);

  // The first row of a table loaded with the checks off whose foreign key finds no parent row.
  UnicodeString FindBrokenReference();
  UnicodeString ServerError() const;
  void Release();
};

// One table's rows in a load. Made on its own (a connection string), it has a load of its own that
// its Close commits; opened by a load (TDatabaseLoad::OpenTable), its Close ends only the table.
class TMySQLTarget : public TRowTarget {
 public:
  TMySQLTarget(const std::string& ConnInfo, const UnicodeString& Table, const std::vector<UnicodeString>& Columns);
  TMySQLTarget(std::shared_ptr<TMySQLLoad> ALoad, const UnicodeString& Table, const std::vector<UnicodeString>& Columns,
               bool ACommits);
  // Without Close, a load of its own is rolled back.
  ~TMySQLTarget() override;
  TMySQLTarget(const TMySQLTarget&) = delete;
  TMySQLTarget& operator=(const TMySQLTarget&) = delete;

  // A row that the server refuses raises SRowNotLoaded with its number and the server's reason,
  // and ends the load: nothing of it is kept.
  void Write(const TRowBlock& Block) override;
  int64_t RowsDelivered() const override;
  void Close() override;

 private:
  std::shared_ptr<TMySQLLoad> FLoad;
  std::string FLoadSQL;
  bool FCommits = false;
  bool FDefers = false;
  int64_t FRows = 0;

  // After a block failed (rolled back to its start): the first of its rows that fails on its own,
  // found by halves, each half that loads kept.
  [[noreturn]] void FailAtRow(const TRowBlock& Block, const UnicodeString& BlockError);
};

}  // namespace quarnel
