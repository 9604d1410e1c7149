#include "run/RunPlan.h"

#include <algorithm>
#include <limits>

#include "generator/QuarnelUnit.h"
#include "settings/uMainSettings.h"

namespace quarnel {

namespace {

TSQLNameQuotes NameQuotesOf(const TMainSettings& In) {
  if (!In.SQLEscapeNames) return qNone;
  switch (In.SQLQuotes) {
    case 1: return qBackticks;
    case 2: return qSquareBrackets;
    default: return qDoubleQuotes;  // the first item, or none selected
  }
}

UnicodeStringView NameOf(const UnicodeString& Line) {
  const size_t Eq = Line.find(u'=');
  return Eq == UnicodeString::npos ? UnicodeStringView() : UnicodeStringView(Line).substr(0, Eq);
}

}  // namespace

std::optional<TOutputKind> OutputKindOf(int Page, const TRunRequest& Request) {
  if (Request.Output) return Request.Output;
  switch (Page) {
    case mpResultList: return okList;
    case mpResultFile: return okDelimitedFile;
    case mpSQLInsert: return okSQLText;
    default: return std::nullopt;
  }
}

TTextSink SinkOf(TOutputKind Kind, const TRunRequest& Request, bool Stream) {
  switch (Kind) {
    case okDelimitedFile: return tsFile;
    case okSQLite:
    case okPostgres: return tsDatabase;
    case okJsonLines:
      if (!Request.FileName.empty()) return tsFile;
      break;
    case okList:
    case okSQLText: break;
  }
  return Stream ? tsStream : tsMemory;
}

bool CanStream(TOutputKind Kind, const TRunRequest& Request) {
  return Kind == okList || Kind == okSQLText || (Kind == okJsonLines && Request.FileName.empty());
}

int64_t ParseRowCount(UnicodeStringView Text, UnicodeStringView Field) {
  const bool Negative = !Text.empty() && Text[0] == u'-';
  const UnicodeStringView Digits = Text.substr(Negative ? 1 : 0);
  const auto Refuse = [&](const char16_t* Message) {
    throw ERowCountError(Format(Message, {UnicodeString(Field), UnicodeString(Text)}));
  };
  if (Digits.empty() || !std::all_of(Digits.begin(), Digits.end(), [](char16_t C) { return C >= u'0' && C <= u'9'; }))
    Refuse(SNotAWholeNumber);
  if (Negative) return 0;  // any negative count makes no rows, however large
  int64_t Value = 0;
  for (const char16_t C : Digits) {
    const int Digit = C - u'0';
    if (Value > (std::numeric_limits<int64_t>::max() - Digit) / 10) Refuse(SRowCountTooLarge);
    Value = Value * 10 + Digit;
  }
  return Value;
}

void SliceRows(int64_t Rows, int32_t K, int32_t N, int64_t& First, int64_t& Last) {
  const __int128 R = std::max<int64_t>(Rows, 0);
  First = static_cast<int64_t>(R * (K - 1) / N) + 1;
  Last = static_cast<int64_t>(R * K / N);
}

TRunPlan MakeRunPlan(const TMainSettings& In, const TRunRequest& Request, const TRunOptions& Options) {
  TRunPlan P;
  P.Output = OutputKindOf(In.Mode, Request).value_or(okList);
  P.Sink = SinkOf(P.Output, Request, Options.Stream);
  P.Seed = Options.Seed;
  P.Threads = std::max(1, Options.Threads);
  P.ShardIndex = Options.ShardIndex;
  P.ShardCount = Options.ShardCount;
  const bool First = P.ShardIndex == 1;

  P.Rows = ParseRowCount(In.Rows, Options.RowsField);
  SliceRows(P.Rows, P.ShardIndex, P.ShardCount, P.FirstRow, P.LastRow);

  P.Table = In.SQLTableName;
  if ((P.Output == okSQLText || IsDatabase(P)) && P.Table.empty()) throw ERunRefused(SEnterSQLTableName);
  if (P.Output == okDelimitedFile && In.OutputFile.empty()) throw ERunRefused(SEnterOutputFileName);

  switch (P.Output) {
    case okDelimitedFile:
      P.FileName = In.OutputFile;
      P.WriteBOM = In.OutFileFormat == 1 && First;
      P.LineBreak = In.OutFileEndings == 1 ? u"\n" : u"\r\n";
      break;
    case okJsonLines:
      // UTF-8 without a byte-order mark and a line feed after each object, whatever the file
      // settings say.
      P.FileName = Request.FileName;
      if (P.Sink != tsMemory) P.LineBreak = u"\n";
      break;
    case okSQLite: P.FileName = Request.FileName; break;
    case okPostgres: P.ConnInfo = Request.ConnInfo; break;
    case okList:
    case okSQLText:
      if (P.Sink == tsStream) P.LineBreak = Options.StreamLineBreak;
      break;
  }
  P.WriteHeader = In.WriteHeader && (P.Output == okList || P.Output == okDelimitedFile) && First;

  P.Delimiter = StringReplaceAll(In.Delimiter, u"^t", u"\t", true);
  if (P.Output == okSQLText) {
    P.QuoteValues = true;
    P.Quote = u"'";
    P.SQLRowsPerInsert = std::max<int32_t>(1, Request.SQLRowsPerInsert);
  } else {
    P.QuoteValues = In.QuoteValues;
    P.Quote = In.QuoteChar;
  }
  P.DoubledQuote = P.Quote + P.Quote;
  // The databases always quote their names, whatever the SQL page says.
  P.NameQuotes = IsDatabase(P) ? qDoubleQuotes : NameQuotesOf(In);
  P.AliasSymbol = In.UseAliasSymbol ? In.AliasSymbol : UnicodeString();
  P.NullText = In.NullText;

  P.Macros = In.Macros;
  P.Rotates = In.Rotates;
  P.RotateRegExp = In.RotateRegExp;
  P.PredefinedMacroses = In.PredefinedMacroses;
  // The macros go into the column patterns once, here: each tag becomes a group of its pattern.
  TQuarnel Macros;
  Macros.SetMacroses(In.Macros);
  for (int I = 0; I < In.Columns.Count(); ++I) {
    const UnicodeString& Line = In.Columns[I];
    const UnicodeStringView Name = NameOf(Line);
    if (Name.empty()) continue;  // lines without a name are no columns
    UnicodeString Pattern = Line.substr(Name.size() + 1);
    Macros.ProcessMacroses(Pattern);
    P.Columns.Add(UnicodeString(Name) + u"=" + Pattern);
  }
  if (P.Output == okSQLText) CheckSQLNames(P.Table, VisibleColumnNames(P), P.NameQuotes);
  return P;
}

TGenerateMode DisplayOf(TOutputKind Kind, TTextSink Sink) {
  switch (Kind) {
    case okList: return gmList;
    case okSQLText: return gmSQL;
    case okJsonLines: return Sink == tsMemory ? gmSQL : gmFile;
    default: return gmFile;
  }
}

bool IsHiddenColumn(const TRunPlan& Plan, UnicodeStringView Name) {
  const UnicodeString& Alias = Plan.AliasSymbol;
  return !Alias.empty() && Name.substr(0, Alias.size()) == Alias;
}

std::vector<UnicodeString> VisibleColumnNames(const TRunPlan& Plan) {
  std::vector<UnicodeString> Names;
  for (int I = 0; I < Plan.Columns.Count(); ++I) {
    const UnicodeStringView Name = NameOf(Plan.Columns[I]);
    if (!IsHiddenColumn(Plan, Name)) Names.emplace_back(Name);
  }
  return Names;
}

TValueQuoter ValueQuoterOf(const TRunPlan& Plan) {
  return TValueQuoter(Plan.QuoteValues, Plan.Quote, Plan.DoubledQuote);
}

}  // namespace quarnel
