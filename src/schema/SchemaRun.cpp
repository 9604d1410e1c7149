#include "schema/SchemaRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "generator/QuarnelUnit.h"
#include "schema/RemadeRows.h"
#include "platform/Encoding.h"
#include "platform/FileOps.h"
#include "platform/Random.h"
#include "platform/Streams.h"
#include "platform/TemporaryFiles.h"
#include "run/ColumnChecks.h"
#include "run/MySQLTarget.h"
#include "run/PostgresTarget.h"
#include "run/Quoting.h"
#include "run/SQLiteTarget.h"
#include "run/TextTarget.h"
#include "textio/uLineReaderWriter.h"

namespace quarnel {

namespace {

// Made beside the table's file and put in its place once every table is made.
constexpr char16_t StagedSuffix[] = u".quarnel-part";
// A second name of the old file while the new ones take their places, to go back to.
constexpr char16_t KeptSuffix[] = u".quarnel-old";

bool IsFiles(TSchemaOutput Output) { return Output == soDelimitedFiles || Output == soJsonFiles; }
bool IsDatabase(TSchemaOutput Output) { return Output == soSQLite || Output == soPostgres || Output == soMySQL; }

// What each message about a table starts with.
UnicodeString TablePrefix(const TSchemaTable& Table) { return u"Table \"" + Table.Name + u"\": "; }

bool Exists(const std::string& Path) {
  struct stat St;
  return ::lstat(Path.c_str(), &St) == 0;
}

// Whether the visible columns of Run hold Column.
bool IsVisible(const TRunPlan& Run, UnicodeStringView Column) {
  for (const UnicodeString& N : VisibleColumnNames(Run))
    if (N == Column) return true;
  return false;
}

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
  std::vector<UnicodeString> Creates, Alters;
  for (const size_t T : Plan.Order) {
    const TRunPlan& Run = Runs[T];
    const TSQLNameQuotes Q = Run.NameQuotes;
    const UnicodeString Table = QuoteSQLTableName(Schema.Tables[T].Name, Q);
    std::vector<UnicodeString> Columns, Later;
    for (const UnicodeString& Column : VisibleColumnNames(Run)) {
      UnicodeString C = QuoteSQLIdentifier(Column, Q) + u" TEXT";
      bool Key = false;
      for (const TSchemaRef& R : Plan.Refs)
        Key = Key || (!R.Copy && R.Parent == T && R.ParentColumn == Column && IsVisible(Runs[R.Table], R.Column));
      if (Key) C += u" UNIQUE";
      const TSchemaRef* Ref = nullptr;
      for (const TSchemaRef& R : Plan.Refs)
        if (!Ref && !R.Copy && R.Table == T && R.Column == Column && IsVisible(Runs[R.Parent], R.ParentColumn)) Ref = &R;
      if (Ref) {
        C += u" REFERENCES " + QuoteSQLTableName(Schema.Tables[Ref->Parent].Name, Q) + u" (" +
             QuoteSQLIdentifier(Ref->ParentColumn, Q) + u")";
        // Added once its parent exists (a column added so may hold no UNIQUE in SQLite).
        if (Ref->Forward && !Key) {
          Later.push_back(C + u" DEFERRABLE INITIALLY DEFERRED");
          continue;
        }
      }
      Columns.push_back(C);
    }
    // A table needs a column of its own; its references then stand in it.
    if (Columns.empty() && !Later.empty()) {
      Columns.push_back(Later.front());
      Later.erase(Later.begin());
    }
    UnicodeString S = u"CREATE TABLE IF NOT EXISTS " + Table + u" (";
    for (size_t C = 0; C < Columns.size(); ++C) S += (C > 0 ? u", " : u"") + Columns[C];
    Creates.push_back(S + u");");
    for (const UnicodeString& C : Later) Alters.push_back(u"ALTER TABLE " + Table + u" ADD COLUMN " + C + u";");
  }
  Creates.insert(Creates.end(), Alters.begin(), Alters.end());
  return Creates;
}

std::vector<TDeferredLink> DeferredLinks(const TSchema& Schema, const TSchemaPlan& Plan,
                                         const std::vector<TRunPlan>& Runs) {
  std::vector<TDeferredLink> Links;
  for (const TSchemaRef& R : Plan.Refs)
    if (R.Forward && IsVisible(Runs[R.Table], R.Column))
      Links.push_back({Schema.Tables[R.Table].Name, R.Column, Schema.Tables[R.Parent].Name});
  return Links;
}

TRunSpec RunSpecForTable(const TSchema& Schema, size_t Index, const TSchemaRunOptions& Options,
                         const TMainSettings& Base, const TSchemaPlan* Plan) {
  const TSchemaTable& T = Schema.Tables[Index];
  UnicodeString Counts, Parent;
  std::optional<TSchemaPlan> Own;
  if (!Plan && ReadRowsPerParent(T.Rows, Counts, Parent)) Plan = &Own.emplace(PlanSchema(Schema, Options.Seed));
  TMainSettings In = Base;
  In.Columns.Assign(T.Columns);
  In.Macros.Assign(T.Macros);
  In.Rotates.Assign(T.Rotates);
  In.RotateRegExp = T.RotateRegExp;
  In.PredefinedMacroses = true;
  In.Rows = Plan ? UnicodeString(Format(u"%d", {Plan->Rows[Index]})) : T.Rows;
  In.SQLTableName = T.Name;
  In.Seed.clear();
  TRunSpec Spec = RunSpecFromSettings(In);
  Spec.Seed = TableSeed(Options.Seed, T.Name);
  Spec.Threads = Options.Threads;
  Spec.ShardIndex = Options.ShardIndex;
  Spec.ShardCount = Options.ShardCount;
  // Rows grouped by parent: the slice holds the children of the parent's slice.
  if (Plan && Plan->Children[Index]) {
    TRunSpec::TRowSlice Slice;
    const int32_t PerInsert = Options.Output == soSQLText ? std::max<int32_t>(Options.SQLRowsPerInsert, 1) : 1;
    SliceTable(*Plan, Index, Options.ShardIndex, Options.ShardCount, PerInsert, Slice.First, Slice.Last);
    Spec.Slice = Slice;
  }
  // Only a table written to a file needs a name that can be one.
  const auto File = [&] { return TableFileName(Options.OutputDir, T.Name, Options.Output); };
  switch (Options.Output) {
    case soDelimitedFiles: Spec.Output = TDelimitedOutput{File()}; break;
    case soJsonFiles: Spec.Output = TJsonLinesOutput{File()}; break;
    case soSQLText:
      // One script for every table, its stream lent to each table's run.
      Spec.Output = TSQLTextOutput{std::nullopt, Options.SQLRowsPerInsert};
      Spec.Conventions.StreamLineBreak =
          Options.FileName.empty() ? Options.StreamLineBreak : Spec.Conventions.FileLineBreak;
      break;
    case soSQLite: Spec.Output = TSQLiteOutput{Options.FileName}; break;
    case soPostgres: Spec.Output = TPostgresOutput{Options.ConnInfo}; break;
    case soMySQL: Spec.Output = TMySQLOutput{Options.ConnInfo}; break;
  }
  return Spec;
}

TSchemaRun::TSchemaRun(IGenerateHost& AHost, TMainSettings ABase, TSchema ASchema, TSchemaRunOptions AOptions)
    : FHost(AHost),
      FBase(std::move(ABase)),
      FSchema(std::move(ASchema)),
      FOptions(std::move(AOptions)),
      FCommand(std::make_unique<TGenerateCommand>(AHost)) {}

TSchemaRun::~TSchemaRun() = default;

bool TSchemaRun::Chosen(size_t Index) const {
  return FOptions.Tables.empty() || std::any_of(FOptions.Tables.begin(), FOptions.Tables.end(), [&](const UnicodeString& N) {
           return AnsiSameText(N, FSchema.Tables[Index].Name);
         });
}

UnicodeString TSchemaRun::StagedName(size_t Index) const {
  return TableFileName(FOptions.OutputDir, FSchema.Tables[Index].Name, FOptions.Output) + StagedSuffix;
}

std::vector<TRunPlan> TSchemaRun::PreCheck(const TSchemaPlan& Plan) {
  std::vector<TRunPlan> Runs(FSchema.Tables.size());
  FSpecs.assign(FSchema.Tables.size(), TRunSpec());
  FKeys.assign(FSchema.Tables.size(), nullptr);
  FRows.assign(FSchema.Tables.size(), nullptr);
  UnicodeString Errors;
  for (const size_t I : Plan.MakeOrder) {
    const TSchemaTable& T = FSchema.Tables[I];
    const UnicodeString Prefix = TablePrefix(T);
    try {
      FSpecs[I] = RunSpecForTable(FSchema, I, FOptions, FBase, &Plan);
      const TRunSpec& Spec = FSpecs[I];
      Runs[I] = MakeRunPlan(Spec, FOptions.Output == soSQLText, *Spec.Seed, 1);
      const TRunPlan& Run = Runs[I];
      auto Q = std::make_unique<TQuarnel>();
      Q->SetMacroses(Run.Macros);
      {
        // The lines shuffled as the table's run shuffles them: a copied column makes its rows again.
        TDraws Shuffle = ShuffleDraws(Run.Seed);
        Q->LoadRotates(Run.Rotates, Shuffle);
      }
      Q->SetRotateRegExp(Run.RotateRegExp);
      Q->SetPredefinedMacroses(Run.PredefinedMacroses);
      Q->SetRunSeed(Run.Seed);
      FKeys[I] = MakeKeySources(FSchema, Plan, FOptions.Seed, I, &FRows);
      Q->SetKeySources(FKeys[I]);
      for (const TColumnCheck& C : CheckColumns(Run, *Q, FCommand->RunContext()))
        for (const UnicodeString& E : C.Errors) {
          if (!Errors.empty()) Errors += u'\n';
          Errors += Prefix + Format(SColumnError, {C.Name, E});
        }
      if (std::any_of(Plan.Refs.begin(), Plan.Refs.end(), [&](const TSchemaRef& R) { return R.Copy && R.Parent == I; }))
        FRows[I] = std::make_shared<const TTableRows>(Run, std::move(Q), FCommand->RunContext());
      if (IsFiles(FOptions.Output)) {
        // A folder that is not there yet is made once every table is checked (PrepareFolder).
        const UnicodeString& Final = *TextFileOf(Spec.Output);
        if (DirectoryExists(FOptions.OutputDir)) CheckOutputFile(Final);
        CheckOutputIsNoInput(Final, Run.Rotates, FOptions.Inputs);
      }
      if (FOptions.Output == soSQLite) CheckOutputIsNoInput(FOptions.FileName, Run.Rotates, FOptions.Inputs);
      if (FOptions.Output == soSQLText && !FOptions.FileName.empty())
        CheckOutputIsNoInput(FOptions.FileName, Run.Rotates, FOptions.Inputs);
    } catch (const ESchemaError&) {
      throw;
    } catch (...) {
      throw ESchemaError(Prefix + CurrentExceptionMessage());
    }
  }
  if (!Errors.empty()) throw EColumnError(Errors);
  if (FOptions.Output == soSQLText && !FOptions.FileName.empty()) CheckOutputFile(FOptions.FileName);
  return Runs;
}

TGenerateOutcome TSchemaRun::MakeTables(const TSchemaPlan& Plan, const std::vector<TRunPlan>& Runs) {
  // The SQL script: one stream for every table, the CREATE statements first.
  std::unique_ptr<TOutputFile> ScriptFile;
  std::unique_ptr<TStream> ScriptStream;
  TStream* Script = nullptr;
  // Every table's TRunSpec ends the script's lines alike.
  const UnicodeString LineBreak =
      Plan.Order.empty() ? FOptions.StreamLineBreak : FSpecs[Plan.Order.front()].Conventions.StreamLineBreak;
  if (FOptions.Output == soSQLText) {
    if (FOptions.FileName.empty()) {
      Script = FHost.StreamOutput(gmSQL);
    } else {
      ScriptFile = std::make_unique<TOutputFile>(FOptions.FileName);
      ScriptStream = ScriptFile->TakeStream();
      Script = ScriptStream.get();
    }
    if (!Script) throw ESchemaError(u"The SQL script has no output.");
    // One transaction: a client takes the whole script or nothing of it, and checks the links of
    // cycles when it commits.
    TLineWriter Writer(Script, true, nullptr);
    Writer.SetLineBreak(LineBreak);
    Writer.WriteLine(u"BEGIN;");
    if (FOptions.CreateTables && FOptions.ShardIndex == 1)
      for (const UnicodeString& S : CreateTableStatements(FSchema, Plan, Runs)) Writer.WriteLine(S);
  }
  TGenerateOutcome Ended = goCompleted;
  bool NoRows = false;  // the tables made after a Break get no rows
  for (const size_t I : Plan.Order) {
    if (!Chosen(I)) continue;
    TRunSpec Spec = FSpecs[I];
    if (NoRows) Spec.Rows = 0;
    // Made beside the table's file until every table is made.
    if (auto* D = std::get_if<TDelimitedOutput>(&Spec.Output)) D->File = StagedName(I);
    if (auto* J = std::get_if<TJsonLinesOutput>(&Spec.Output)) J->File = StagedName(I);
    Spec.Load = FLoad;
    FCommand->Quarnel().SetKeySources(FKeys[I]);
    // A table's rows are loaded once the load commits: its text waits for it.
    const TRunShowing Showing{TablePrefix(FSchema.Tables[I]), Script, FLoad ? &FHeld : nullptr};
    const TGenerateOutcome Table = FCommand->Execute(std::move(Spec), Showing);
    FMade[I] = Table == goCompleted || Table == goBroken;
    if (Table != goCompleted) Ended = Table;
    if (Table == goBroken && IsFiles(FOptions.Output)) {
      // The files of a broken run are all new: the tables not reached get theirs, without rows.
      NoRows = true;
      continue;
    }
    if (Table != goCompleted) break;
  }
  if (Script && (Ended == goCompleted || Ended == goBroken)) {
    TLineWriter Writer(Script, true, nullptr);
    Writer.SetLineBreak(LineBreak);
    Writer.WriteLine(u"COMMIT;");
  }
  if (ScriptFile) {
    ScriptStream.reset();
    if (Ended == goCompleted || Ended == goBroken) ScriptFile->Commit();
  }
  return Ended;
}

std::vector<UnicodeString> TSchemaRun::PrepareFolder() {
  std::vector<UnicodeString> Made;
  UnicodeString Dir = FOptions.OutputDir;
  while (Dir.size() > 1 && Dir.back() == u'/') Dir.pop_back();
  // The missing folders, innermost first.
  std::vector<UnicodeString> Missing;
  for (UnicodeString D = Dir; !D.empty() && !Exists(Utf16ToUtf8(D));) {
    Missing.push_back(D);
    const UnicodeString Parent = ExtractFileDir(D);
    if (Parent == D) break;
    D = Parent;
  }
  for (auto It = Missing.rbegin(); It != Missing.rend(); ++It) {
    if (::mkdir(Utf16ToUtf8(*It).c_str(), 0777) != 0 && errno != EEXIST) {
      const int Error = errno;
      for (auto Back = Made.rbegin(); Back != Made.rend(); ++Back) ::rmdir(Utf16ToUtf8(*Back).c_str());
      throw ESchemaError(Format(SCannotCreateFolder, {*It, SysErrorMessage(Error)}));
    }
    Made.push_back(*It);
  }
  try {
    for (const TSchemaTable& T : FSchema.Tables) CheckOutputFile(TableFileName(FOptions.OutputDir, T.Name, FOptions.Output));
  } catch (...) {
    for (auto Back = Made.rbegin(); Back != Made.rend(); ++Back) ::rmdir(Utf16ToUtf8(*Back).c_str());
    throw;
  }
  return Made;
}

void TSchemaRun::OpenLoad(const TSchemaPlan& Plan, const std::vector<TRunPlan>& Runs) {
  if (FOptions.Output == soSQLite) {
    FLoad = std::make_shared<TSQLiteLoad>(FOptions.FileName);
  } else if (FOptions.Output == soMySQL) {
    FLoad = std::make_shared<TMySQLLoad>(FOptions.ConnInfo);
  } else {
    FLoad = std::make_shared<TPostgresLoad>(FOptions.ConnInfo);
  }
  // Every cycle's link can wait for the commit, and every table is ready, before any row.
  FLoad->DeferLinks(DeferredLinks(FSchema, Plan, Runs));
  for (const size_t I : Plan.Order) {
    try {
      FLoad->PrepareTable(FSchema.Tables[I].Name, VisibleColumnNames(Runs[I]));
    } catch (const EDatabaseError& E) {
      throw EDatabaseError(TablePrefix(FSchema.Tables[I]) + E.Message());
    }
  }
}

TGenerateOutcome TSchemaRun::CommitLoad(TGenerateOutcome Ended) {
  const std::shared_ptr<TDatabaseLoad> Load = std::move(FLoad);
  if (Ended != goCompleted && Ended != goBroken) {
    Load->Rollback();
    return Ended;
  }
  try {
    Load->Commit();
  } catch (...) {
    FHost.ShowError(CurrentExceptionMessage() + u"\n" + SNothingLoaded);
    return goFailed;
  }
  for (const UnicodeString& Text : FHeld) FHost.ShowFileResult(Text);
  return Ended;
}

TGenerateOutcome TSchemaRun::PlaceFiles(TGenerateOutcome Ended) {
  // The files take their places together even when the process is to end at once.
  const TTemporaryFilesHold Hold;
  const size_t Count = FSchema.Tables.size();
  struct TForget {
    std::vector<UnicodeString>& Names;
    ~TForget() {
      for (const UnicodeString& N : Names) ForgetTemporaryFile(N);
      Names.clear();
    }
  } Forget{FStaged};
  std::vector<std::string> Staged(Count), Final(Count), Kept(Count);
  for (size_t I = 0; I < Count; ++I) {
    Staged[I] = Utf16ToUtf8(FStaged[I]);
    Final[I] = Utf16ToUtf8(TableFileName(FOptions.OutputDir, FSchema.Tables[I].Name, FOptions.Output));
    Kept[I] = Final[I] + Utf16ToUtf8(UnicodeString(KeptSuffix));
  }
  const auto RemoveStaged = [&] {
    for (size_t I = 0; I < Count; ++I)
      if (FMade[I]) ::unlink(Staged[I].c_str());
  };
  bool Complete = Ended == goCompleted || Ended == goBroken;
  for (size_t I = 0; I < Count && Complete; ++I) Complete = FMade[I] && Exists(Staged[I]);
  if (!Complete) {
    RemoveStaged();
    return Ended == goCompleted || Ended == goBroken ? goFailed : Ended;
  }
  // Each old file keeps a second name until every new one is in place: a rename that fails puts
  // the old ones back, so the folder never holds old and new files together.
  std::vector<bool> HadOld(Count, false), Placed(Count, false);
  int Error = 0;
  size_t Failed = Count;
  for (size_t I = 0; I < Count && Failed == Count; ++I) {
    struct stat St;
    if (::stat(Final[I].c_str(), &St) == 0) {
      ::chmod(Staged[I].c_str(), St.st_mode & 07777);
      ::unlink(Kept[I].c_str());
      HadOld[I] = ::link(Final[I].c_str(), Kept[I].c_str()) == 0;
    }
    if (std::rename(Staged[I].c_str(), Final[I].c_str()) == 0) {
      Placed[I] = true;
    } else {
      Error = errno;
      Failed = I;
    }
  }
  for (size_t I = 0; I < Count; ++I) {
    if (Failed < Count && Placed[I]) {
      if (HadOld[I]) {
        std::rename(Kept[I].c_str(), Final[I].c_str());
      } else {
        ::unlink(Final[I].c_str());
      }
    }
    if (HadOld[I]) ::unlink(Kept[I].c_str());
  }
  if (Failed == Count) return Ended;
  RemoveStaged();
  FHost.ShowError(Format(SFCreateErrorEx, {Utf8ToUtf16(Final[Failed]), SysErrorMessage(Error)}));
  return goFailed;
}

TGenerateOutcome TSchemaRun::Execute() {
  FMade.assign(FSchema.Tables.size(), false);
  FHeld.clear();
  FLoad.reset();
  FStaged.clear();
  TGenerateOutcome Ended = goFailed;
  std::vector<UnicodeString> Folders;  // made for the run
  try {
    const TSchemaPlan Plan = PlanSchema(FSchema, FOptions.Seed);
    // The rows of a table given per parent row follow from the draws: said before any row.
    std::vector<UnicodeString> Totals;
    for (size_t I = 0; I < FSchema.Tables.size(); ++I)
      if (Plan.Children[I])
        Totals.push_back(TablePrefix(FSchema.Tables[I]) + Format(u"%d rows, ", {Plan.Rows[I]}) + FSchema.Tables[I].Rows +
                         u" row");
    if (!Totals.empty()) FHost.ShowColumnWarnings(Totals);
    for (const UnicodeString& Name : FOptions.Tables)
      if (std::none_of(FSchema.Tables.begin(), FSchema.Tables.end(),
                       [&](const TSchemaTable& T) { return AnsiSameText(T.Name, Name); }))
        throw ESchemaError(u"No table \"" + Name + u"\" in the schema.");
    const std::vector<TRunPlan> Runs = PreCheck(Plan);
    if (IsFiles(FOptions.Output)) {
      Folders = PrepareFolder();
      for (size_t I = 0; I < FSchema.Tables.size(); ++I) AddTemporaryFile(FStaged.emplace_back(StagedName(I)));
    }
    if (IsDatabase(FOptions.Output)) OpenLoad(Plan, Runs);
    Ended = MakeTables(Plan, Runs);
  } catch (...) {
    FHost.ShowError(CurrentExceptionMessage());
    Ended = goFailed;
  }
  if (FLoad) Ended = CommitLoad(Ended);
  if (!FStaged.empty()) Ended = PlaceFiles(Ended);
  // A folder made for a run that failed goes with it.
  if (Ended != goCompleted && Ended != goBroken)
    for (auto It = Folders.rbegin(); It != Folders.rend(); ++It) ::rmdir(Utf16ToUtf8(*It).c_str());
  return Ended;
}

}  // namespace quarnel
