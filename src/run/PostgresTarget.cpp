#include "run/PostgresTarget.h"

#include <libpq-fe.h>

#include <algorithm>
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
    size_t From = 0;
    for (size_t I = 0; I < V.size(); ++I) {
      const char16_t C = V[I];
      const char Escape = C == u'\\' ? '\\' : C == u'\t' ? 't' : C == u'\n' ? 'n' : C == u'\r' ? 'r' : 0;
      if (Escape == 0) continue;
      D += TUTF8Encoding::EncodeUnchecked(V.substr(From, I - From), reinterpret_cast<uint8_t*>(D));
      *D++ = '\\';
      *D++ = Escape;
      From = I + 1;
    }
    D += TUTF8Encoding::EncodeUnchecked(V.substr(From), reinterpret_cast<uint8_t*>(D));
    Out.Commit(static_cast<size_t>(D - Start));
  }
  Out.push_back('\n');
}

TPostgresTarget::TPostgresTarget(const std::string& ConnInfo, const UnicodeString& Table,
                                 const std::vector<UnicodeString>& Columns, int64_t ACommitRows)
    : FCommitRows(std::max<int64_t>(1, ACommitRows)) {
  const std::string QuotedTable = DatabaseTableName(Table);
  const std::string Create = BuildCreateTableSQL(Table, Columns);
  FCopySQL = "COPY " + QuotedTable + " " + BuildColumnListSQL(Columns) + " FROM STDIN";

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

  // Creating only what is missing: a user who may fill a table need not be allowed to create one.
  const char* Params[] = {QuotedTable.c_str()};
  PGresult* Exists = PQexecParams(FConn, "SELECT to_regclass($1) IS NOT NULL", 1, nullptr, Params, nullptr, nullptr, 0);
  if (PQresultStatus(Exists) != PGRES_TUPLES_OK) FailWithResult(Exists);
  const bool Missing = PQntuples(Exists) == 1 && PQgetvalue(Exists, 0, 0)[0] != 't';
  PQclear(Exists);
  if (Missing) Exec(Create);
  // The first COPY starts at once: a table whose columns do not match fails before any row.
  StartCopy(1);
}

TPostgresTarget::~TPostgresTarget() { Release(); }

void TPostgresTarget::Release() {
  if (!FConn) return;
  if (FCopying && PQstatus(FConn) == CONNECTION_OK) {
    // A COPY ended with an error message is rolled back by the server.
    if (PQputCopyEnd(FConn, "the run did not finish") == 1)
      while (PGresult* R = PQgetResult(FConn)) PQclear(R);
  }
  FCopying = false;
  FPending = 0;
  PQfinish(FConn);
  FConn = nullptr;
}

void TPostgresTarget::Fail(const UnicodeString& Reason) {
  Release();
  throw EDatabaseError(Format(SPostgresError, {Reason}));
}

void TPostgresTarget::FailWithResult(PGresult* Result) {
  const char* Primary = PQresultErrorField(Result, PG_DIAG_MESSAGE_PRIMARY);
  UnicodeString Reason = Primary ? TrimEnd(Primary) : TrimEnd(PQresultErrorMessage(Result));
  if (Reason.empty()) Reason = TrimEnd(PQerrorMessage(FConn));
  if (const char* Detail = PQresultErrorField(Result, PG_DIAG_MESSAGE_DETAIL)) Reason += u" " + TrimEnd(Detail);
  const char* Context = PQresultErrorField(Result, PG_DIAG_CONTEXT);
  const int64_t Line = FCopying ? CopyLineOf(Context) : 0;
  if (Line == 0 && Context) Reason += u" (" + TrimEnd(Context) + u")";
  const int64_t FirstRow = FCopyFirstRow;
  PQclear(Result);
  // The server has ended the COPY; what is left of its answer is read before the connection goes.
  while (PGresult* R = PQgetResult(FConn)) PQclear(R);
  FCopying = false;
  if (Line > 0) {
    Release();
    throw EDatabaseError(Format(SRowNotLoaded, {FirstRow + (Line - 1), Reason}));
  }
  Fail(Reason);
}

void TPostgresTarget::Exec(const std::string& SQL) {
  PGresult* R = PQexec(FConn, SQL.c_str());
  if (PQresultStatus(R) != PGRES_COMMAND_OK) FailWithResult(R);
  PQclear(R);
}

void TPostgresTarget::StartCopy(int64_t FirstRow) {
  PGresult* R = PQexec(FConn, FCopySQL.c_str());
  if (PQresultStatus(R) != PGRES_COPY_IN) FailWithResult(R);
  PQclear(R);
  FCopying = true;
  FCopyFirstRow = FirstRow;
  FPending = 0;
}

void TPostgresTarget::EndCopy() {
  if (!FCopying) return;
  if (PQputCopyEnd(FConn, nullptr) != 1) Fail(TrimEnd(PQerrorMessage(FConn)));
  PGresult* R = PQgetResult(FConn);
  if (PQresultStatus(R) != PGRES_COMMAND_OK) FailWithResult(R);
  // The server's own count of the rows it took.
  int64_t Copied = FPending;
  const char* Tuples = PQcmdTuples(R);
  std::from_chars(Tuples, Tuples + std::char_traits<char>::length(Tuples), Copied);
  PQclear(R);
  while (PGresult* Rest = PQgetResult(FConn)) PQclear(Rest);
  FCopying = false;
  FPending = 0;
  FDelivered += Copied;
}

void TPostgresTarget::Write(const TRowBlock& Block) {
  if (!FConn) throw EDatabaseError(Format(SPostgresError, {UnicodeString(u"the connection is closed.")}));
  const size_t Rows = static_cast<size_t>(Block.RowCount());
  if (Rows == 0) return;
  if (!FCopying) StartCopy(Block.FirstRow());
  // The first COPY starts before the run's first row is known (a shard starts later than row 1).
  if (FPending == 0) FCopyFirstRow = Block.FirstRow();
  std::string_view Bytes = Block.Bytes().substr(0, Block.RowEnds().back());
  while (!Bytes.empty()) {
    const int Chunk = static_cast<int>(std::min<size_t>(Bytes.size(), INT_MAX));
    if (PQputCopyData(FConn, Bytes.data(), Chunk) != 1) {
      // The server ended the COPY early (a refused row, a lost connection): its answer says why.
      PGresult* R = PQgetResult(FConn);
      if (R && PQresultStatus(R) != PGRES_COPY_IN) FailWithResult(R);
      PQclear(R);
      Fail(TrimEnd(PQerrorMessage(FConn)));
    }
    Bytes.remove_prefix(static_cast<size_t>(Chunk));
  }
  FPending += static_cast<int64_t>(Rows);
  if (FPending >= FCommitRows) EndCopy();
}

void TPostgresTarget::Close() {
  if (!FConn) return;
  EndCopy();
  Release();
}

}  // namespace quarnel
