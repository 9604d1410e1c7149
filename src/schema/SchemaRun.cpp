#include "schema/SchemaRun.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "generator/QuarnelUnit.h"
#include "platform/Encoding.h"
#include "platform/FileOps.h"
#include "platform/Random.h"
#include "platform/Streams.h"
#include "run/ColumnChecks.h"
#include "run/Quoting.h"
#include "run/TextTarget.h"
#include "textio/uLineReaderWriter.h"

namespace quarnel {

namespace {

// Made beside the table's file and put in its place once every table is made.
constexpr char16_t StagedSuffix[] = u".quarnel-part";

bool IsFiles(TSchemaOutput Output) { return Output == soDelimitedFiles || Output == soJsonFiles; }

}  // namespace

UnicodeString TableFileName(const UnicodeString& Dir, const UnicodeString& Table, TSchemaOutput Output) {
  // The table's name becomes a file name: nothing in it may lead out of the folder.
  if (Table.empty() || Table == u"." || Table == u".." || Table.find(u'/') != UnicodeString::npos ||
      Table.find(u'\0') != UnicodeString::npos)
    throw ESchemaError(u"Table \"" + Table + u"\": the name cannot be a file name in the output folder");
  UnicodeString Name = Dir;
  if (!Name.empty() && Name.back() != u'/') Name += u'/';
  return Name + Table + (Output == soJsonFiles ? u".jsonl" : u".csv");
}

std::vector<UnicodeString> CreateTableStatements(const TSchema& Schema, const TSchemaPlan& Plan,
                                                 const std::vector<TRunPlan>& Runs) {
  std::vector<UnicodeString> Statements;
  const auto Visible = [&](size_t Table, UnicodeStringView Column) {
    for (const UnicodeString& N : VisibleColumnNames(Runs[Table]))
      if (N == Column) return true;
    return false;
  };
  for (const size_t T : Plan.Order) {
    const TRunPlan& Run = Runs[T];
    const TSQLNameQuotes Q = Run.NameQuotes;
    UnicodeString S = u"CREATE TABLE IF NOT EXISTS " + QuoteSQLTableName(Schema.Tables[T].Name, Q) + u" (";
    bool FirstColumn = true;
    for (const UnicodeString& Column : VisibleColumnNames(Run)) {
      if (!FirstColumn) S += u", ";
      FirstColumn = false;
      S += QuoteSQLIdentifier(Column, Q) + u" TEXT";
      for (const TSchemaRef& R : Plan.Refs)
        if (R.Parent == T && R.ParentColumn == Column && Visible(R.Table, R.Column)) {
          S += u" UNIQUE";
          break;
        }
      for (const TSchemaRef& R : Plan.Refs)
        if (R.Table == T && R.Column == Column && Visible(R.Parent, R.ParentColumn)) {
          S += u" REFERENCES " + QuoteSQLTableName(Schema.Tables[R.Parent].Name, Q) + u" (" +
               QuoteSQLIdentifier(R.ParentColumn, Q) + u")";
          break;
        }
    }
    Statements.push_back(S + u");");
  }
  return Statements;
}

TSchemaRun::TSchemaRun(IGenerateHost& AOuter, TMainSettings ABase, TSchema ASchema, TSchemaRunOptions AOptions)
    : FOuter(AOuter),
      FBase(std::move(ABase)),
      FSchema(std::move(ASchema)),
      FOptions(std::move(AOptions)),
      FCommand(std::make_unique<TGenerateCommand>(static_cast<IGenerateHost&>(*this))) {}

TSchemaRun::~TSchemaRun() = default;

UnicodeString TSchemaRun::Prefixed(const UnicodeString& Text) const {
  return FTable ? u"Table \"" + FTable->Name + u"\": " + Text : Text;
}

TStream* TSchemaRun::StreamOutput(TGenerateMode Mode) { return FStream ? FStream : FOuter.StreamOutput(Mode); }

void TSchemaRun::ShowColumnWarnings(const std::vector<UnicodeString>& Lines) {
  std::vector<UnicodeString> Out;
  for (const UnicodeString& L : Lines) Out.push_back(Prefixed(L));
  FOuter.ShowColumnWarnings(Out);
}

void TSchemaRun::ShowListResult(int64_t, const UnicodeString& Text) {
  if (!Text.empty()) FOuter.ShowFileResult(Prefixed(Text));
}

void TSchemaRun::ShowSQLResult(const TRowFile* Rows, const UnicodeString& Text) {
  FOuter.ShowSQLResult(Rows, Text.empty() ? Text : Prefixed(Text));
}

UnicodeString TSchemaRun::StagedName(size_t Index) const {
  return TableFileName(FOptions.OutputDir, FSchema.Tables[Index].Name, FOptions.Output) + StagedSuffix;
}

void TSchemaRun::SelectTable(size_t Index) {
  const TSchemaTable& T = FSchema.Tables[Index];
  FTable = &T;
  TMainSettings In = FBase;
  In.Columns.Assign(T.Columns);
  In.Macros.Assign(T.Macros);
  In.Rotates.Assign(T.Rotates);
  In.RotateRegExp = T.RotateRegExp;
  In.PredefinedMacroses = true;
  In.Rows = T.Rows;
  In.SQLTableName = T.Name;
  In.Seed.clear();
  FSpec = RunSpecFromSettings(In);
  FSpec.Seed = TableSeed(FOptions.Seed, T.Name);
  FSpec.Threads = 1;
  FSpec.ShardIndex = FOptions.ShardIndex;
  FSpec.ShardCount = FOptions.ShardCount;
  FSpec.Conventions.StreamLineBreak = FLineBreak;
  switch (FOptions.Output) {
    case soDelimitedFiles: FSpec.Output = TDelimitedOutput{StagedName(Index)}; break;
    case soJsonFiles: FSpec.Output = TJsonLinesOutput{StagedName(Index)}; break;
    case soSQLText: FSpec.Output = TSQLTextOutput{std::nullopt, FOptions.SQLRowsPerInsert}; break;
    case soSQLite: FSpec.Output = TSQLiteOutput{FOptions.FileName}; break;
    case soPostgres: FSpec.Output = TPostgresOutput{FOptions.ConnInfo}; break;
  }
}

std::vector<TRunPlan> TSchemaRun::PreCheck(const TSchemaPlan& Plan) {
  std::vector<TRunPlan> Runs(FSchema.Tables.size());
  FKeys.assign(FSchema.Tables.size(), nullptr);
  UnicodeString Errors;
  for (const size_t I : Plan.Order) {
    SelectTable(I);
    const TSchemaTable& T = FSchema.Tables[I];
    try {
      Runs[I] = MakeRunPlan(FSpec, FOptions.Output == soSQLText, *FSpec.Seed, 1);
      const TRunPlan& Run = Runs[I];
      TQuarnel Q;
      Q.SetMacroses(Run.Macros);
      {
        // Loading shuffles the lines; the check only needs them to open.
        TRandomEngine Shuffle = StreamGenerator(Run.Seed, ~uint64_t(0));
        const TRandomEngineScope Scope(Shuffle);
        Q.LoadRotates(Run.Rotates);
      }
      Q.SetRotateRegExp(Run.RotateRegExp);
      Q.SetRunSeed(Run.Seed);
      FKeys[I] = MakeKeySources(FSchema, Plan, FOptions.Seed, I);
      Q.SetKeySources(FKeys[I]);
      for (const TColumnCheck& C : CheckColumns(Run, Q))
        for (const UnicodeString& E : C.Errors) {
          if (!Errors.empty()) Errors += u'\n';
          Errors += Prefixed(Format(SColumnError, {C.Name, E}));
        }
      if (IsFiles(FOptions.Output)) {
        const UnicodeString Final = TableFileName(FOptions.OutputDir, T.Name, FOptions.Output);
        CheckOutputFile(Final);
        CheckOutputIsNoInput(Final, Run.Rotates, FOptions.Inputs);
      }
      if (FOptions.Output == soSQLite) CheckOutputIsNoInput(FOptions.FileName, Run.Rotates, FOptions.Inputs);
      if (FOptions.Output == soSQLText && !FOptions.FileName.empty())
        CheckOutputIsNoInput(FOptions.FileName, Run.Rotates, FOptions.Inputs);
    } catch (const ESchemaError&) {
      throw;
    } catch (...) {
      throw ESchemaError(Prefixed(CurrentExceptionMessage()));
    }
  }
  FTable = nullptr;
  if (!Errors.empty()) throw EColumnError(Errors);
  if (FOptions.Output == soSQLText && !FOptions.FileName.empty()) CheckOutputFile(FOptions.FileName);
  return Runs;
}

TGenerateOutcome TSchemaRun::MakeTables(const TSchemaPlan& Plan, const std::vector<TRunPlan>& Runs) {
  // The SQL script: one stream for every table, the CREATE statements first.
  std::unique_ptr<TOutputFile> ScriptFile;
  std::unique_ptr<TStream> ScriptStream;
  FStream = nullptr;
  if (FOptions.Output == soSQLText) {
    FLineBreak = FOptions.StreamLineBreak;
    if (FOptions.FileName.empty()) {
      FStream = FOuter.StreamOutput(gmSQL);
    } else {
      ScriptFile = std::make_unique<TOutputFile>(FOptions.FileName);
      ScriptStream = ScriptFile->TakeStream();
      FStream = ScriptStream.get();
      FLineBreak = FBase.OutFileEndings == 1 ? u"\n" : u"\r\n";
    }
    if (!FStream) throw ESchemaError(u"The SQL script has no output.");
    if (FOptions.CreateTables && FOptions.ShardIndex == 1) {
      TLineWriter Writer(FStream, true, nullptr);
      Writer.SetLineBreak(FLineBreak);
      for (const UnicodeString& S : CreateTableStatements(FSchema, Plan, Runs)) Writer.WriteLine(S);
    }
  }
  TGenerateOutcome Ended = goCompleted;
  for (const size_t I : Plan.Order) {
    SelectTable(I);
    FCommand->Quarnel().SetKeySources(FKeys[I]);
    Ended = FCommand->Execute();
    FMade[I] = Ended == goCompleted || Ended == goBroken;
    if (Ended != goCompleted) break;
  }
  FTable = nullptr;
  FStream = nullptr;
  if (ScriptFile) {
    ScriptStream.reset();
    if (Ended == goCompleted || Ended == goBroken) ScriptFile->Commit();
  }
  return Ended;
}

TGenerateOutcome TSchemaRun::Execute() {
  FTable = nullptr;
  FMade.assign(FSchema.Tables.size(), false);
  TGenerateOutcome Ended = goFailed;
  try {
    const TSchemaPlan Plan = PlanSchema(FSchema);
    const std::vector<TRunPlan> Runs = PreCheck(Plan);
    Ended = MakeTables(Plan, Runs);
  } catch (...) {
    FTable = nullptr;
    FStream = nullptr;
    FOuter.ShowError(CurrentExceptionMessage());
    Ended = goFailed;
  }
  if (!IsFiles(FOptions.Output)) return Ended;
  // The tables' files take the old files' places together, or not at all.
  const bool Keep = Ended == goCompleted || Ended == goBroken;
  for (size_t I = 0; I < FSchema.Tables.size(); ++I) {
    if (!FMade[I]) continue;
    const UnicodeString Staged = StagedName(I);
    const UnicodeString Final = TableFileName(FOptions.OutputDir, FSchema.Tables[I].Name, FOptions.Output);
    const std::string From = Utf16ToUtf8(Staged), To = Utf16ToUtf8(Final);
    struct stat St;
    if (::stat(From.c_str(), &St) != 0) continue;
    if (!Keep) {
      std::remove(From.c_str());
      continue;
    }
    if (::stat(To.c_str(), &St) == 0) ::chmod(From.c_str(), St.st_mode & 07777);
    if (std::rename(From.c_str(), To.c_str()) != 0 && Ended == goCompleted) {
      FOuter.ShowError(Format(SFCreateErrorEx, {Final, SysErrorMessage(errno)}));
      Ended = goFailed;
    }
  }
  return Ended;
}

}  // namespace quarnel
