#include "run/PostgresTarget.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <charconv>
#include <climits>

#include "platform/Encoding.h"

namespace quarnel {

namespace {

// libpq's texts end with a line feed; several lines stay as they are.
UnicodeString TrimEnd(const char* Text) {
  std::string_view S = Text ? Text : "";
  while (!S.empty() && (S.back() == '\n' || S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return Utf8ToUtf16(S);
}

// The line of COPY's data that the server refused, from its context ("COPY t, line 3, column
// c: ..."), or 0 when the context does not tell.
int64_t CopyLineOf(const char* Context) {
  if (!Context) return 0;
  const std::string_view S = Context;
  const size_t At = S.find(", line ");
  if (At == std::string_view::npos) return 0;
  int64_t Line = 0;
  const char* From = S.data() + At + 7;
  const auto [End, Error] = std::from_chars(From, S.data() + S.size(), Line);
  return Error == std::errc() && End != From ? Line : 0;
}

void DiscardNotice(void*, const char*) {}

}  // namespace

namespace {

// What stands after a backslash for an ASCII unit that COPY's text format escapes; 0 for none.
constexpr std::array<char, 128> CopyEscapes = [] {
  std::array<char, 128> E{};
  E['\\'] = '\\';
  E['\t'] = 't';
  E['\n'] = 'n';
  E['\r'] = 'r';
  return E;
}();

// Whether none of the four units of Word needs more than its low byte in the copy: each is ASCII,
// no control character and no backslash.
inline bool PlainAscii4(uint64_t Word) {
  constexpr uint64_t Ones = 0x0001000100010001u, Highs = 0x8000800080008000u;
  if ((Word & 0xFF80FF80FF80FF80u) != 0) return false;
  const bool Control = ((Word - 0x20 * Ones) & ~Word & Highs) != 0;
  return !Control && !HasUnit(Word, u'\\');
}

}  // namespace

void TPostgresCopyEncoder::EncodeRow(int64_t, std::span<const UnicodeString* const> Values, TByteBuffer& Out) {
  bool First = true;
  for (const UnicodeString* Value : Values) {
    if (!Value) {
      // COPY's NULL marker of the text format.
      if (!First) Out.push_back('\t');
      First = false;
      Out.Append("\\N");
      continue;
    }
    const UnicodeStringView V = *Value;
    // Three bytes a code unit hold its UTF-8 and the two of an escape alike.
    char* const Start = Out.Reserve(V.size() * 3 + 1);
    char* D = Start;
    if (!First) *D++ = '\t';
    First = false;
    // One pass: plain ASCII four units at a time, escapes and other units one by one.
    const char16_t* P = V.data();
    const char16_t* const End = P + V.size();
    while (P < End) {
      if (End - P >= 4) {
        uint64_t Word;
        std::memcpy(&Word, P, sizeof Word);
        if (PlainAscii4(Word)) {
          D[0] = static_cast<char>(Word);
          D[1] = static_cast<char>(Word >> 16);
          D[2] = static_cast<char>(Word >> 32);
          D[3] = static_cast<char>(Word >> 48);
          D += 4;
          P += 4;
          continue;
        }
      }
      const char16_t C = *P;
      if (C < 0x80) {
        if (const char Escape = CopyEscapes[C]) {
          *D++ = '\\';
          *D++ = Escape;
        } else {
          *D++ = static_cast<char>(C);
        }
        ++P;
        continue;
      }
      // A run of other units, surrogate pairs whole.
      const char16_t* Q = P + 1;
      while (Q < End && *Q >= 0x80) ++Q;
      D += TUTF8Encoding::EncodeUnchecked(UnicodeStringView(P, static_cast<size_t>(Q - P)), reinterpret_cast<uint8_t*>(D));
      P = Q;
    }
    Out.Commit(static_cast<size_t>(D - Start));
  }
  Out.push_back('\n');
}

TPostgresLoad::TPostgresLoad(const std::string& ConnInfo, int64_t ACopyRows) : FCopyRows(std::max<int64_t>(1, ACopyRows)) {
  // libpq's own message for a malformed string may quote a part of it, a password perhaps.
  char* ParseError = nullptr;
  PQconninfoOption* Options = PQconninfoParse(ConnInfo.c_str(), &ParseError);
  PQfreemem(ParseError);
  if (!Options) throw EDatabaseError(SPostgresBadConnInfo);
  PQconninfoFree(Options);

  FConn = PQconnectdb(ConnInfo.c_str());
  if (PQstatus(FConn) != CONNECTION_OK) {
    const UnicodeString Reason = FConn ? TrimEnd(PQerrorMessage(FConn)) : UnicodeString(SOutOfMemory);
    Release();
    throw EDatabaseError(Format(SPostgresConnectError, {Reason}));
  }
  PQsetNoticeProcessor(FConn, DiscardNotice, nullptr);
  if (PQsetClientEncoding(FConn, "UTF8") != 0) Fail(TrimEnd(PQerrorMessage(FConn)));
  Exec("BEGIN");
}

TPostgresLoad::~TPostgresLoad() { Release(); }

void TPostgresLoad::Release() {
  // The server rolls back the transaction of a connection that ends, a COPY in it included.
  PQfinish(FConn);
  FConn = nullptr;
}

void TPostgresLoad::Fail(const UnicodeString& Reason) {
  FFailed = true;
  Release();
  throw EDatabaseError(Format(SPostgresError, {Reason}));
}

void TPostgresLoad::FailWithResult(PGresult* Result, int64_t CopyFirstRow) {
  const char* Primary = PQresultErrorField(Result, PG_DIAG_MESSAGE_PRIMARY);
  UnicodeString Reason = Primary ? TrimEnd(Primary) : TrimEnd(PQresultErrorMessage(Result));
  if (Reason.empty()) Reason = TrimEnd(PQerrorMessage(FConn));
  if (const char* Detail = PQresultErrorField(Result, PG_DIAG_MESSAGE_DETAIL)) Reason += u" " + TrimEnd(Detail);
  const char* Context = PQresultErrorField(Result, PG_DIAG_CONTEXT);
  const int64_t Line = CopyFirstRow > 0 ? CopyLineOf(Context) : 0;
  if (Line == 0 && Context) Reason += u" (" + TrimEnd(Context) + u")";
  PQclear(Result);
  if (Line == 0) Fail(Reason);
  FFailed = true;
  Release();
  throw EDatabaseError(Format(SRowNotLoaded, {CopyFirstRow + (Line - 1), Reason}));
}

void TPostgresLoad::Exec(const std::string& SQL) {
  if (!FConn || FFailed) Fail(u"the load has ended.");
  PGresult* R = PQexec(FConn, SQL.c_str());
  if (PQresultStatus(R) != PGRES_COMMAND_OK) FailWithResult(R);
  PQclear(R);
}

namespace {

// The rows of a query with text parameters; raises through Load's error when it fails.
class TPgRows {
 public:
  TPgRows(TPostgresLoad& Load, const char* SQL, const std::vector<std::string>& Params) {
    std::vector<const char*> Values;
    for (const std::string& P : Params) Values.push_back(P.c_str());
    FResult = PQexecParams(Load.Conn(), SQL, static_cast<int>(Values.size()), nullptr, Values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(FResult) != PGRES_TUPLES_OK) {
      PGresult* R = FResult;
      FResult = nullptr;
      Load.FailWithResult(R);
    }
  }
  ~TPgRows() { PQclear(FResult); }
  TPgRows(const TPgRows&) = delete;
  TPgRows& operator=(const TPgRows&) = delete;
  int Count() const { return PQntuples(FResult); }
  std::string Text(int Row, int Column) const { return PQgetvalue(FResult, Row, Column); }
  bool True(int Row, int Column) const { return PQgetvalue(FResult, Row, Column)[0] == 't'; }

 private:
  PGresult* FResult = nullptr;
};

std::string QuotedName(const std::string& Name) { return DatabaseIdentifier(Utf8ToUtf16(Name)); }

}  // namespace

void TPostgresLoad::PrepareTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) {
  const std::string QuotedTable = DatabaseTableName(Table);
  const std::string Create = BuildCreateTableSQL(Table, Columns);
  const std::string Copy = "COPY " + QuotedTable + " " + BuildColumnListSQL(Columns) + " FROM STDIN";
  if (!FConn || FFailed) Fail(u"the load has ended.");
  // Creating only what is missing: a user who may fill a table need not be allowed to create one.
  bool Missing = false;
  {
    const TPgRows Exists(*this, "SELECT to_regclass($1) IS NULL", {QuotedTable});
    Missing = Exists.Count() == 1 && Exists.True(0, 0);
  }
  if (Missing) Exec(Create);
  // A COPY of no rows: a table whose columns do not match fails here, before any row.
  PGresult* R = PQexec(FConn, Copy.c_str());
  if (PQresultStatus(R) != PGRES_COPY_IN) FailWithResult(R);
  PQclear(R);
  if (PQputCopyEnd(FConn, nullptr) != 1) Fail(TrimEnd(PQerrorMessage(FConn)));
  R = PQgetResult(FConn);
  if (PQresultStatus(R) != PGRES_COMMAND_OK) FailWithResult(R);
  PQclear(R);
  while (PGresult* Rest = PQgetResult(FConn)) PQclear(Rest);
}

void TPostgresLoad::DeferLinks(const std::vector<TDeferredLink>& Links) {
  // The foreign keys of the link's table over its column, but those a partition takes from its
  // parent (they go with the parent's).
  static constexpr char FindKeys[] =
      "SELECT c.conname, n.nspname, c.condeferrable, pg_get_constraintdef(c.oid), "
      "pg_has_role(t.relowner, 'USAGE') AND has_table_privilege(c.confrelid, 'REFERENCES') "
      "FROM pg_constraint c JOIN pg_class t ON t.oid = c.conrelid JOIN pg_namespace n ON n.oid = c.connamespace "
      "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = ANY (c.conkey) "
      "WHERE c.contype = 'f' AND c.conparentid = 0 AND c.conrelid = to_regclass($1) AND a.attname = $2 "
      "ORDER BY c.conname";
  std::vector<std::string> Done;  // a key over several columns is met once per column
  for (const TDeferredLink& L : Links) {
    const std::string Table = DatabaseTableName(L.Table);
    const TPgRows Keys(*this, FindKeys, {Table, Utf16ToUtf8(L.Column)});
    for (int K = 0; K < Keys.Count(); ++K) {
      const std::string Name = QuotedName(Keys.Text(K, 1)) + "." + QuotedName(Keys.Text(K, 0));
      if (std::find(Done.begin(), Done.end(), Name) != Done.end()) continue;
      Done.push_back(Name);
      if (Keys.True(K, 2)) {
        Exec("SET CONSTRAINTS " + Name + " DEFERRED");
        FDeferred = true;
      } else if (Keys.True(K, 4)) {
        FDropped.push_back({Table, QuotedName(Keys.Text(K, 0)), Keys.Text(K, 3)});
        Exec("ALTER TABLE " + Table + " DROP CONSTRAINT " + FDropped.back().Name);
      } else {
        const UnicodeString Key = Utf8ToUtf16(Keys.Text(K, 0));
        const std::string Message = Utf16ToUtf8(Format(
            SPostgresCycleRefused, {L.Table, L.Column, L.Parent, Key, Utf8ToUtf16(Table),
                                    Utf8ToUtf16(QuotedName(Keys.Text(K, 0))), L.Table}));
        FFailed = true;
        Release();
        throw EDatabaseError(Utf8ToUtf16(Message));
      }
    }
  }
}

std::unique_ptr<TRowTarget> TPostgresLoad::OpenTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) {
  auto Self = std::static_pointer_cast<TPostgresLoad>(shared_from_this());
  return std::make_unique<TPostgresTarget>(std::move(Self), Table, Columns, false);
}

int64_t TPostgresLoad::CopyRowsOf(const UnicodeString& Table) {
  // A partitioned table's rows fire the triggers of its partitions.
  const TPgRows Triggers(*this,
                         "SELECT EXISTS (SELECT 1 FROM pg_trigger WHERE (tgtype & 4) <> 0 AND tgenabled <> 'D' AND (tgrelid = "
                         "to_regclass($1) OR tgrelid IN (SELECT relid FROM pg_partition_tree(to_regclass($1)))))",
                         {DatabaseTableName(Table)});
  return Triggers.Count() == 1 && Triggers.True(0, 0) ? FCopyRows : INT64_MAX;
}

void TPostgresLoad::NoteTable(const UnicodeString& Table, const std::vector<UnicodeString>& Columns) {
  FLoaded.push_back({Table, Columns});
}

void TPostgresLoad::MoveCounters() {
  // The sequences behind the integer columns: a serial's or an identity's own, or any that a
  // default draws from.
  static constexpr char FindCounters[] =
      "SELECT a.attname, s.seq::text FROM pg_attribute a CROSS JOIN LATERAL ("
      "SELECT pg_get_serial_sequence($1, a.attname)::regclass AS seq UNION "
      "SELECT d.refobjid::regclass FROM pg_attrdef ad JOIN pg_depend d ON d.classid = 'pg_attrdef'::regclass "
      "AND d.objid = ad.oid AND d.refclassid = 'pg_class'::regclass JOIN pg_class q ON q.oid = d.refobjid "
      "AND q.relkind = 'S' WHERE ad.adrelid = a.attrelid AND ad.adnum = a.attnum) s "
      "WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped AND s.seq IS NOT NULL "
      "AND a.atttypid IN ('int2'::regtype, 'int4'::regtype, 'int8'::regtype)";
  for (const TLoaded& L : FLoaded) {
    const std::string Table = DatabaseTableName(L.Table);
    const TPgRows Counters(*this, FindCounters, {Table});
    for (int C = 0; C < Counters.Count(); ++C) {
      const UnicodeString Column = Utf8ToUtf16(Counters.Text(C, 0));
      if (std::find(L.Columns.begin(), L.Columns.end(), Column) == L.Columns.end()) continue;
      // Only forward: the next value the sequence gives is past every key of the table.
      const std::string Quoted = DatabaseIdentifier(Column);
      const std::string Move =
          "SELECT setval(q.seqrelid, CASE WHEN q.seqincrement > 0 THEN x.hi ELSE x.lo END) FROM (SELECT max(" + Quoted +
          ")::bigint AS hi, min(" + Quoted + ")::bigint AS lo FROM " + Table +
          ") x JOIN pg_sequence q ON q.seqrelid = $1::regclass WHERE x.hi IS NOT NULL AND CASE WHEN q.seqincrement > 0 "
          "THEN x.hi >= coalesce(pg_sequence_last_value(q.seqrelid) + q.seqincrement, q.seqstart) "
          "ELSE x.lo <= coalesce(pg_sequence_last_value(q.seqrelid) + q.seqincrement, q.seqstart) END";
      const TPgRows Moved(*this, Move.c_str(), {Counters.Text(C, 1)});
    }
  }
}

void TPostgresLoad::Commit() {
  if (FCommitted) return;
  if (!FConn || FFailed) Fail(u"the load has ended.");
  // The links of cycles are checked now, before anything that no rollback takes back.
  for (const TDropped& D : FDropped) Exec("ALTER TABLE " + D.Table + " ADD CONSTRAINT " + D.Name + " " + D.Definition);
  if (FDeferred) Exec("SET CONSTRAINTS ALL IMMEDIATE");
  // A sequence keeps its place whatever becomes of the transaction: moved last.
  MoveCounters();
  PGresult* R = PQexec(FConn, "COMMIT");
  // A transaction that an error ended answers COMMIT with ROLLBACK.
  if (PQresultStatus(R) != PGRES_COMMAND_OK || std::string_view(PQcmdStatus(R)) != "COMMIT") {
    if (PQresultStatus(R) == PGRES_COMMAND_OK) {
      PQclear(R);
      Fail(u"the transaction was rolled back.");
    }
    FailWithResult(R);
  }
  PQclear(R);
  FCommitted = true;
  Release();
}

void TPostgresLoad::Rollback() {
  if (FCommitted) return;
  FFailed = true;
  Release();
}

TPostgresTarget::TPostgresTarget(const std::string& ConnInfo, const UnicodeString& Table,
                                 const std::vector<UnicodeString>& Columns, int64_t CopyRows)
    : TPostgresTarget(
          [&] {
            // Names that cannot be loaded are refused before the server is reached.
            BuildCreateTableSQL(Table, Columns);
            auto Load = std::make_shared<TPostgresLoad>(ConnInfo, CopyRows);
            Load->PrepareTable(Table, Columns);
            return Load;
          }(),
          Table, Columns, true) {}

TPostgresTarget::TPostgresTarget(std::shared_ptr<TPostgresLoad> ALoad, const UnicodeString& Table,
                                 const std::vector<UnicodeString>& Columns, bool ACommits)
    : FLoad(std::move(ALoad)), FCommits(ACommits) {
  FCopySQL = "COPY " + DatabaseTableName(Table) + " " + BuildColumnListSQL(Columns) + " FROM STDIN";
  FLoad->NoteTable(Table, Columns);
  FCopyRows = FLoad->CopyRowsOf(Table);
}

TPostgresTarget::~TPostgresTarget() {
  // A COPY cut short cannot be committed: the load goes with it.
  if (FCopying || FCommits) FLoad->Rollback();
}

int64_t TPostgresTarget::RowsDelivered() const {
  if (FCommits) return FLoad->Committed() ? FRows : 0;
  return FLoad->Failed() ? 0 : FRows;
}

void TPostgresTarget::StartCopy(int64_t FirstRow) {
  PGresult* R = PQexec(FLoad->Conn(), FCopySQL.c_str());
  if (PQresultStatus(R) != PGRES_COPY_IN) FLoad->FailWithResult(R);
  PQclear(R);
  FCopying = true;
  FCopyFirstRow = FirstRow;
  FPending = 0;
}

void TPostgresTarget::EndCopy() {
  if (!FCopying) return;
  pg_conn* Conn = FLoad->Conn();
  FCopying = false;
  if (PQputCopyEnd(Conn, nullptr) != 1) FLoad->Fail(TrimEnd(PQerrorMessage(Conn)));
  PGresult* R = PQgetResult(Conn);
  if (PQresultStatus(R) != PGRES_COMMAND_OK) FLoad->FailWithResult(R, FCopyFirstRow);
  // The server's own count of the rows it took.
  int64_t Copied = FPending;
  const char* Tuples = PQcmdTuples(R);
  std::from_chars(Tuples, Tuples + std::char_traits<char>::length(Tuples), Copied);
  PQclear(R);
  while (PGresult* Rest = PQgetResult(Conn)) PQclear(Rest);
  FPending = 0;
  FRows += Copied;
}

void TPostgresTarget::Write(const TRowBlock& Block) {
  if (!FLoad->Conn() || FLoad->Failed()) FLoad->Fail(u"the load has ended.");
  const size_t Rows = static_cast<size_t>(Block.RowCount());
  if (Rows == 0) return;
  if (!FCopying) StartCopy(Block.FirstRow());
  pg_conn* Conn = FLoad->Conn();
  std::string_view Bytes = Block.Bytes().substr(0, Block.RowEnds().back());
  while (!Bytes.empty()) {
    const int Chunk = static_cast<int>(std::min<size_t>(Bytes.size(), INT_MAX));
    if (PQputCopyData(Conn, Bytes.data(), Chunk) != 1) {
      // The server ended the COPY early (a refused row, a lost connection): its answer says why.
      FCopying = false;
      PGresult* R = PQgetResult(Conn);
      if (R && PQresultStatus(R) != PGRES_COPY_IN) FLoad->FailWithResult(R, FCopyFirstRow);
      PQclear(R);
      FLoad->Fail(TrimEnd(PQerrorMessage(Conn)));
    }
    Bytes.remove_prefix(static_cast<size_t>(Chunk));
  }
  FPending += static_cast<int64_t>(Rows);
  if (FPending >= FCopyRows) EndCopy();
}

void TPostgresTarget::Close() {
  if (FLoad->Failed() || !FLoad->Conn()) return;
  EndCopy();
  if (FCommits) FLoad->Commit();
}

}  // namespace quarnel
