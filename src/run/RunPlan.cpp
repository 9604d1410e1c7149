/*
 * Turns a run specification into the plan that the workers follow. The output variant fixes the
 * kind and the sink, and these in turn decide line breaks, header, byte-order mark and quoting.
 * The rows are then narrowed to one shard's share, and macros are expanded into the column
 * patterns. A missing table or file name raises ERunRefused before any of that. The remaining
 * functions read a finished plan or classify an output.
 */
#include "run/RunPlan.h"

#include <algorithm>

#include "generator/QuarnelUnit.h"
#include "platform/ColumnLine.h"

namespace quarnel {

namespace {

// Merges several lambdas into one visitor, so std::visit picks the one matching the alternative
// held. An alternative without a matching lambda fails to compile.
template <class... F>
struct TOverloaded : F... {
  using F::operator()...;
};
// Lets the lambda types be deduced from the braces.
template <class... F>
TOverloaded(F...) -> TOverloaded<F...>;

}  // namespace

TOutputKind OutputKindOf(const TRunOutput& Output) {
  return std::visit(TOverloaded{
                        [](const TDelimitedOutput& O) { return O.File ? okDelimitedFile : okList; },
                        [](const TJsonLinesOutput&) { return okJsonLines; },
                        [](const TSQLTextOutput&) { return okSQLText; },
                        [](const TSQLiteOutput&) { return okSQLite; },
                        [](const TPostgresOutput&) { return okPostgres; },
                        [](const TMySQLOutput&) { return okMySQL; },
                    },
                    Output);
}

bool CanStream(const TRunOutput& Output) { return !IsDatabaseOutput(Output) && !TextFileOf(Output); }

// Stream matters only when neither a database nor a text file claims the output.
TTextSink SinkOf(const TRunOutput& Output, bool Stream) {
  if (IsDatabaseOutput(Output)) return tsDatabase;
  if (TextFileOf(Output)) return tsFile;
  return Stream ? tsStream : tsRows;
}

// Gives shard K of N (K from 1) its share of the rows. Neighbouring shards meet without gap or
// overlap: 10 rows in 3 shards give 1..3, 4..6 and 7..10. The product is taken in 128 bits because
// Rows * K can exceed 63. With more shards than rows some are empty, shown by Last = First - 1.
void SliceRows(int64_t Rows, int32_t K, int32_t N, int64_t& First, int64_t& Last) {
  const __int128 R = std::max<int64_t>(Rows, 0);
  First = static_cast<int64_t>(R * (K - 1) / N) + 1;
  Last = static_cast<int64_t>(R * K / N);
}

// Slices by statement instead of by row when a statement takes several rows. 10 rows at 3 per
// statement make 4 statements, so two shards get rows 1..6 and 7..10.
void SliceRun(int64_t Rows, int32_t K, int32_t N, int32_t PerInsert, int64_t& First, int64_t& Last) {
  SliceRows(Rows, K, N, First, Last);
  if (PerInsert <= 1) return;
  // A slice of SQL text holds whole statements, so that each slice runs on its own.
  const int64_t R = std::max<int64_t>(Rows, 0);
  // Rounds up by the remainder; adding PerInsert - 1 to R first could overflow.
  const int64_t Statements = R / PerInsert + (R % PerInsert != 0 ? 1 : 0);
  int64_t FirstStatement = 0, LastStatement = 0;
  SliceRows(Statements, K, N, FirstStatement, LastStatement);
  First = (FirstStatement - 1) * PerInsert + 1;
  // The last statement ends with the run; any other is full (and its end fits in 63 bits).
  Last = LastStatement < FirstStatement ? First - 1 : LastStatement >= Statements ? R : LastStatement * PerInsert;
}

TRunPlan MakeRunPlan(const TRunSpec& Spec, bool Stream, uint64_t Seed, int Threads) {
  const TOutputConventions& C = Spec.Conventions;
  TRunPlan P;
  P.Output = OutputKindOf(Spec.Output);
  P.Sink = SinkOf(Spec.Output, Stream);
  P.Seed = Seed;
  P.Threads = std::max(1, Threads);
  P.ShardIndex = Spec.ShardIndex;
  P.ShardCount = Spec.ShardCount;
  // Only the first shard writes the header and byte-order mark, so shard outputs joined in order
  // carry them once.
  const bool First = P.ShardIndex == 1;
  P.Rows = std::max<int64_t>(Spec.Rows, 0);

  P.Table = C.Table;
  if ((P.Output == okSQLText || IsDatabase(P)) && P.Table.empty()) throw ERunRefused(SEnterSQLTableName);
  if (const UnicodeString* File = TextFileOf(Spec.Output)) {
    if (File->empty()) throw ERunRefused(SEnterOutputFileName);
    P.FileName = *File;
  }
  if (const auto* SQLite = std::get_if<TSQLiteOutput>(&Spec.Output)) P.FileName = SQLite->File;
  if (const auto* Postgres = std::get_if<TPostgresOutput>(&Spec.Output)) P.ConnInfo = Postgres->ConnInfo;
  if (const auto* MySQL = std::get_if<TMySQLOutput>(&Spec.Output)) P.ConnInfo = MySQL->ConnInfo;

  switch (P.Sink) {
    case tsFile:
      // JSON Lines: UTF-8 without a byte-order mark and a line feed after each object, whatever
      // the file conventions say.
      P.LineBreak = P.Output == okJsonLines ? u"\n" : C.FileLineBreak;
      P.WriteBOM = P.Output == okDelimitedFile && C.WriteBOM && First;
      break;
    case tsStream: P.LineBreak = P.Output == okJsonLines ? u"\n" : C.StreamLineBreak; break;
    case tsRows:
    case tsDatabase: break;
  }
  P.WriteHeader = C.WriteHeader && (P.Output == okList || P.Output == okDelimitedFile) && First;

  P.Delimiter = C.Delimiter;
  // SQL text overrides the quoting conventions: values are quoted with an apostrophe whatever the
  // settings say.
  if (const auto* SQL = std::get_if<TSQLTextOutput>(&Spec.Output)) {
    P.QuoteValues = true;
    P.Quote.assign(1, u'\'');
    P.SQLRowsPerInsert = std::max<int32_t>(1, SQL->RowsPerInsert);
  } else {
    P.QuoteValues = C.QuoteValues;
    P.Quote = C.Quote;
  }
  // Must follow the choice of quote above. For SQL text an apostrophe inside a value becomes two.
  P.DoubledQuote = P.Quote + P.Quote;
  // An explicit slice replaces the shard's computed share, but the shard index still decides the
  // header and byte-order mark.
  if (Spec.Slice) {
    P.FirstRow = Spec.Slice->First;
    P.LastRow = Spec.Slice->Last;
  } else {
    SliceRun(P.Rows, P.ShardIndex, P.ShardCount, P.Output == okSQLText ? P.SQLRowsPerInsert : 1, P.FirstRow, P.LastRow);
  }
  // The databases always quote their names, whatever the SQL page says.
  P.NameQuotes = IsDatabase(P) ? qDoubleQuotes : C.NameQuotes;
  P.NullText = C.NullText;

  P.Macros = Spec.Macros;
  P.Rotates = Spec.Rotates;
  P.RotateRegExp = Spec.RotateRegExp;
  P.PredefinedMacroses = Spec.PredefinedMacroses;
  // The macros go into the column patterns once, here: each tag becomes a group of its pattern.
  TQuarnel Macros;
  Macros.SetMacroses(Spec.Macros);
  for (const TColumnSpec& Column : Spec.Columns) {
    UnicodeString Pattern = Column.Pattern;
    Macros.ProcessMacroses(Pattern);
    // Stored as one "name=pattern" line, from which VisibleColumnNames takes the name back. Hidden
    // gets one entry per column, so both share an index.
    P.Columns.Add(Column.Name + u"=" + Pattern);
    P.Hidden.push_back(Column.Hidden ? 1 : 0);
  }
  // Needs the columns and the name quotes, so it comes last.
  if (P.Output == okSQLText) CheckSQLNames(P.Table, VisibleColumnNames(P), P.NameQuotes);
  return P;
}

// Files and databases share one display. Among the rest the kind decides, and JSON lines kept as
// rows are shown like SQL text.
TGenerateMode DisplayOf(TOutputKind Kind, TTextSink Sink) {
  if (Sink == tsFile || Sink == tsDatabase) return gmFile;
  switch (Kind) {
    case okList: return gmList;
    case okSQLText: return gmSQL;
    case okJsonLines: return Sink == tsRows ? gmSQL : gmFile;
    default: return gmFile;
  }
}

std::vector<UnicodeString> VisibleColumnNames(const TRunPlan& Plan) {
  std::vector<UnicodeString> Names;
  for (int I = 0; I < Plan.Columns.Count(); ++I)
    if (!IsHiddenColumn(Plan, I)) Names.emplace_back(ColumnLineName(Plan.Columns[I]));
  return Names;
}

// Reads the quotes from the plan, so the SQL override is already applied.
TValueQuoter ValueQuoterOf(const TRunPlan& Plan) {
  return TValueQuoter(Plan.QuoteValues, Plan.Quote, Plan.DoubledQuote);
}

}  // namespace quarnel
