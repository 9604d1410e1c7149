#include "run/GenerateCommand.h"

#include <algorithm>
#include <functional>
#include <new>

#include "generator/QuarnelUnit.h"
#include "platform/Random.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/Threads.h"
#include "progress/uMsgEvent.h"
#include "progress/uProgress.h"
#include "run/JsonRowEncoder.h"
#include "run/PostgresTarget.h"
#include "run/RowBlocks.h"
#include "run/SQLiteTarget.h"
#include "settings/uMainSettings.h"
#include "settings/uStoredSettings.h"
#include "textio/uCSVParser.h"
#include "textio/uLineReaderWriter.h"

namespace quarnel {

namespace {

constexpr int PreviewMaxColumns = 500;
// The random stream that shuffles the rotate lists; the row blocks take the streams from 0 up.
constexpr uint64_t ShuffleStream = ~uint64_t(0);

// Ends the command after a refused check (the warning was shown).
struct ERefused {};

TGenerateMode ModeOfPage(int Page) {
  switch (Page) {
    case mpResultFile:
      return gmFile;
    case mpSQLInsert:
      return gmSQL;
    default:
      return gmList;
  }
}

// Holds the window thread until the worker has set the completion event, however the wait is
// left: the run's objects are declared before it and so freed only after it. A wait left early
// (the host raised while processing messages, the wait failed) breaks the run first, so that the
// worker stops after its current row.
class TWorkerGuard {
 public:
  TWorkerGuard(TProgress& AProgress, TEvent& ACompleteEvent) : FProgress(AProgress), FCompleteEvent(ACompleteEvent) {}
  ~TWorkerGuard() {
    if (FCompleteEvent.IsSet()) return;
    try {
      FProgress.SetTerminated(true);  // the flag is set before any handler runs
    } catch (...) {
    }
    FCompleteEvent.WaitFor(INFINITE);
  }
  TWorkerGuard(const TWorkerGuard&) = delete;
  TWorkerGuard& operator=(const TWorkerGuard&) = delete;

 private:
  TProgress& FProgress;
  TEvent& FCompleteEvent;
};

// The names of the columns that are output, in order.
std::vector<UnicodeString> VisibleColumnNames(const TGenerateRowsSettings& GRS) {
  std::vector<UnicodeString> Names;
  for (int I = 0; I < GRS.lstColumns->Count(); ++I) {
    UnicodeString Name = GRS.lstColumns->Names(I);
    if (!IsHiddenColumn(GRS, Name)) Names.push_back(std::move(Name));
  }
  return Names;
}

// The SQL statements that the first Written rows of GRS's run ended: a statement ends with its
// last row, with the run's last row, and with the last row before a Break.
int64_t StatementsEnded(const TGenerateRowsSettings& GRS, int64_t Written, bool Broken) {
  if (Written <= 0) return 0;
  const int64_t N = std::max<int64_t>(1, GRS.nSQLRowsPerInsert);
  const int64_t First = GRS.firstRow, Last = First + Written - 1;
  const int64_t Full = Last / N - (First - 1) / N;
  return Full + (Last % N != 0 && (Broken || Last >= GRS.nRows) ? 1 : 0);
}

}  // namespace

// The objects of one run. The worker borrows them (through FGRS) from its start until it sets
// the completion event.
struct TGenerateCommand::TRun {
  TRunOutput Output;
  TGenerateMode Mode = gmList;
  TStream* Stream = nullptr;  // the host's, when list or SQL lines stream out
  UnicodeString StreamLineBreak = u"\r\n";
  bool Preview = false;  // a list run kept in memory for the preview

  TStringList Columns;
  std::unique_ptr<TStrings> Lines;  // list and SQL lines kept in memory
  std::unique_ptr<TLineWriter> Writer;  // the line outputs and JSON Lines
  std::unique_ptr<TRowTarget> Target;
  std::function<std::unique_ptr<TRowEncoder>()> NewEncoder;
  TRowBlockPlan Plan;
  bool ProgressStarted = false;
  bool Broken = false;

  // Written by the worker before it sets the completion event, read after the wait.
  bool WorkerFailed = false;
  UnicodeString WorkerError;
};

// Runs the rows of one run and then sets the completion event; frees itself.
class TGenerateCommand::TGenerateRowsThread : public TThread {
 public:
  TGenerateRowsThread(TGenerateCommand& AOwner, TRun& ARun) : FOwner(AOwner), FRun(ARun) {}

 protected:
  void Execute() override { FOwner.RunWorker(FRun); }

 private:
  TGenerateCommand& FOwner;
  TRun& FRun;
};

TGenerateCommand::TGenerateCommand(IGenerateHost& AHost)
    : FHost(AHost),
      FQuarnel(std::make_unique<TQuarnel>()),
      FPreviewLines(std::make_unique<TStringList>()),
      FCSVParser(std::make_unique<TCSVParser>(PreviewMaxColumns)),
      FCompleteEvent(std::make_unique<TMsgEvent>()),
      FStoredColumnsList(std::make_unique<TStoredSettingsList>()),
      FProgress(std::make_unique<TProgress>()) {}

TGenerateCommand::~TGenerateCommand() = default;

int64_t TGenerateCommand::RowsWritten() const { return FProgress->Position(); }

void TGenerateCommand::RunWorker(TRun& Run) {
  try {
    GenerateRowBlocks(FGRS, *FQuarnel, *FProgress, Run.NewEncoder, *Run.Target, Run.Plan);
  } catch (...) {
    Run.WorkerFailed = true;
    try {
      Run.WorkerError = CurrentExceptionMessage();
    } catch (...) {
      // No memory left even for the message: the flag alone still reports the failure.
    }
  }
  // The last act: after this the window thread owns the run's objects again.
  FCompleteEvent->SetEvent();
}

TGenerateOutcome TGenerateCommand::Execute() {
  if (FRunning) return goNotRun;
  FRunning = true;
  struct TRunningGuard {
    bool& Flag;
    ~TRunningGuard() { Flag = false; }
  } Guard{FRunning};

  // The inputs reach the settings file before anything else; a file that cannot be written
  // stops the command before it changed anything.
  try {
    FHost.SaveSettings();
  } catch (...) {
    FHost.ShowError(CurrentExceptionMessage());
    return goFailed;
  }
  FRunSeed = FSeed ? *FSeed : EntropySeed();
  RandSeed(FRunSeed);

  const TMainSettings& In = FHost.Inputs();
  TRun Run;
  Run.Output = FHost.RunOutput();
  const TOutputKind Kind = Run.Output.Kind;
  if (Kind == okPage && (In.Mode < mpResultList || In.Mode > mpSQLInsert)) return goNotRun;

  Run.Mode = Kind == okPage ? ModeOfPage(In.Mode) : gmFile;
  if (Kind == okPage ? Run.Mode != gmFile : Kind == okJson && Run.Output.FileName.empty())
    Run.Stream = FHost.StreamOutput(Kind == okPage ? Run.Mode : gmList, Run.StreamLineBreak);
  Run.Preview = Run.Mode == gmList && Run.Stream == nullptr;
  if (Run.Mode == gmList) {
    FPreviewHeader = In.WriteHeader;
    FPreviewLines->Clear();
    FPreviewHeaderText.clear();
    FCSVParser->Clear(true);
    FPreviewStatus.clear();
  }
  FHost.PrepareDisplay(Run.Mode);
  FHost.ProcessMessages();
  FHost.SetGenerateEnabled(false);

  TGenerateOutcome Ended = goCompleted;
  UnicodeString Error;
  try {
    FGRS = Check(In, Run);
    Prepare(In, Run);
    RunAndWait(Run);
    Finish(Run);
  } catch (const ERefused&) {
    Ended = goRefused;
  } catch (...) {
    Ended = goFailed;
    Error = CurrentExceptionMessage();
  }
  return Report(Run, Ended, std::move(Error));
}

// Reads the inputs into the settings of a run, the lists and the writer not yet set. A refused
// check warns and raises ERefused; a rows text that is not an integer raises the conversion error.
TGenerateRowsSettings TGenerateCommand::Check(const TMainSettings& In, const TRun& Run) {
  const TGenerateMode Mode = Run.Mode;
  const bool Database = Run.Output.Kind == okSQLite || Run.Output.Kind == okPostgres;
  TGenerateRowsSettings S;
  S.mode = Mode;
  S.sSQLTableName = In.SQLTableName;
  if (In.SQLEscapeNames) {
    switch (In.SQLQuotes) {
      case 1:
        S.qSQLNameQuotes = qBackticks;
        break;
      case 2:
        S.qSQLNameQuotes = qSquareBrackets;
        break;
      default:
        S.qSQLNameQuotes = qDoubleQuotes;
    }
  }
  S.nRows = StrToInt(In.Rows);
  // This slice of the run's rows (all of them without shards).
  const int64_t Rows = std::max<int64_t>(S.nRows, 0);
  S.firstRow = (FShardIndex - 1) * Rows / FShardCount + 1;
  S.lastRow = FShardIndex * Rows / FShardCount;
  S.sDelimiter = StringReplaceAll(In.Delimiter, u"^t", u"\t", true);
  S.bQuote = In.QuoteValues;
  S.sQuote = In.QuoteChar;
  if ((Mode == gmSQL || Database) && S.sSQLTableName.empty()) {
    FHost.Warning(SGenerateCaption, SEnterSQLTableName);
    throw ERefused();
  }
  if (Mode == gmSQL) {
    S.bQuote = true;
    S.sQuote = u"'";
    S.nSQLRowsPerInsert = std::max<int32_t>(1, Run.Output.SQLRowsPerInsert);
  }
  S.sDoubleQuote = S.sQuote + S.sQuote;
  if (Mode == gmFile && Run.Output.Kind == okPage && In.OutputFile.empty()) {
    FHost.Warning(SGenerateCaption, SEnterOutputFileName);
    throw ERefused();
  }
  S.sAliasSymbol = In.UseAliasSymbol ? In.AliasSymbol : UnicodeString();
  S.bAliasSymbol = !S.sAliasSymbol.empty();
  S.bProcessMacroses = false;  // the macros go into the column patterns once, here
  S.sNullText = In.NullText;
  return S;
}

// Opens the output, loads the definitions into the value generator, makes the column lines and
// writes the header line.
void TGenerateCommand::Prepare(const TMainSettings& In, TRun& Run) {
  const TRunOutput& Output = Run.Output;
  // The columns first, with the macros put in, and checked: a column that cannot run stops the
  // command before any output is touched.
  FQuarnel->SetMacroses(In.Macros);
  FQuarnel->SetPredefinedMacroses(In.PredefinedMacroses);
  FQuarnel->SetRunSeed(FRunSeed);
  for (int I = 0; I < In.Columns.Count(); ++I) {
    const UnicodeString& Line = In.Columns[I];
    const size_t Eq = Line.find(u'=');
    if (Eq == UnicodeString::npos || Eq == 0) continue;  // no name
    UnicodeString Pattern = Line.substr(Eq + 1);
    FQuarnel->ProcessMacroses(Pattern, true);
    Run.Columns.Add(Line.substr(0, Eq) + u"=" + Pattern);
  }
  FQuarnel->CheckColumns(Run.Columns, FGRS.nRows, In.Rotates);

  if (Output.Kind == okJson) {
    // JSON Lines: UTF-8 without a byte-order mark, whatever the file settings say.
    Run.Writer = Output.FileName.empty() ? std::make_unique<TLineWriter>(Run.Stream, true, nullptr)
                                         : std::make_unique<TLineWriter>(Output.FileName, false, UnicodeString(), nullptr);
  } else if (Output.Kind != okPage) {
    // A database: the target opens it below, once the columns are known.
  } else if (Run.Mode == gmFile) {
    Run.Writer = std::make_unique<TLineWriter>(In.OutputFile, false, UnicodeString(), nullptr);
    Run.Writer->SetWriteBOM(In.OutFileFormat == 1 && FShardIndex == 1);
    if (In.OutFileEndings == 1) Run.Writer->SetLineBreak(u"\n");
  } else if (Run.Stream) {
    // Appending: a pipe has no size to truncate; the host hands the stream in as it is.
    Run.Writer = std::make_unique<TLineWriter>(Run.Stream, true, nullptr);
    Run.Writer->SetLineBreak(Run.StreamLineBreak);
  } else {
    Run.Lines = std::make_unique<TStringList>();
    Run.Writer = std::make_unique<TLineWriter>(Run.Lines.get(), false, nullptr);
  }

  {
    // Every slice of the run shuffles the rotate lists alike, from the run's seed.
    TRandomEngine Shuffle = StreamGenerator(FRunSeed, ShuffleStream);
    SetThreadGenerator(&Shuffle);
    struct TRestore {
      ~TRestore() { SetThreadGenerator(nullptr); }
    } Restore;
    FQuarnel->LoadRotates(In.Rotates);
  }
  FQuarnel->SetRotateRegExp(In.RotateRegExp);
  FGRS.outLines = Run.Writer.get();
  FGRS.lstColumns = &Run.Columns;

  const UnicodeString HeaderText = BuildHeaderLine(FGRS);
  if (Run.Preview) FPreviewHeaderText = HeaderText;
  if (In.WriteHeader && Run.Mode != gmSQL && Output.Kind == okPage && FShardIndex == 1) Run.Writer->WriteLine(HeaderText);

  const std::vector<UnicodeString> Names = VisibleColumnNames(FGRS);
  switch (Output.Kind) {
    case okPage: {
      const UnicodeString LineBreak = Run.Writer->WritesBytes() ? Run.Writer->LineBreak() : UnicodeString();
      Run.NewEncoder = [this, LineBreak] { return std::make_unique<TLineRowEncoder>(FGRS, LineBreak); };
      break;
    }
    case okJson:
      Run.NewEncoder = [Names] { return std::make_unique<TJsonRowEncoder>(Names); };
      break;
    case okSQLite:
      Run.NewEncoder = [] { return std::make_unique<TSQLiteRecordEncoder>(); };
      Run.Target = std::make_unique<TSQLiteTarget>(Output.FileName, FGRS.sSQLTableName, Names);
      break;
    case okPostgres:
      Run.NewEncoder = [] { return std::make_unique<TPostgresCopyEncoder>(); };
      Run.Target = std::make_unique<TPostgresTarget>(Output.ConnInfo, FGRS.sSQLTableName, Names);
      break;
  }
  // The line outputs count their rows from here: the header line is no row.
  if (!Run.Target) Run.Target = std::make_unique<TLineWriterRowTarget>(*Run.Writer);
  Run.Plan = PlanRowBlocks(FGRS, *FQuarnel, FRunSeed, FThreads > 0 ? FThreads : AvailableCores());
}

// Starts the worker and waits for it while the host processes messages.
void TGenerateCommand::RunAndWait(TRun& Run) {
  FProgress->SetMin(0);
  FProgress->SetMax(std::max<int64_t>(0, FGRS.lastRow - FGRS.firstRow + 1));
  FProgress->StartProgress();
  Run.ProgressStarted = true;

  FCompleteEvent->ResetEvent();
  TThread::StartNew<TGenerateRowsThread>(*this, Run);
  const TWorkerGuard Guard(*FProgress, *FCompleteEvent);
  while (FCompleteEvent->MsgWaitFor(1000) == wrTimeout) FHost.ProcessMessages();
}

// After the worker: closes the output and hands the lines to the host to lay out.
void TGenerateCommand::Finish(TRun& Run) {
  Run.Broken = FProgress->Terminated();
  // The final count shows before the output is closed and the lines are laid out, which can
  // take a while.
  FProgress->Refresh();
  try {
    Run.Target->Close();
  } catch (...) {
    // A failed final flush or commit is an error, not a completed run; after an error of the
    // worker that first error is the one reported.
    if (!Run.WorkerFailed) throw;
  }
  if (Run.Preview) {
    std::swap(FPreviewLines, Run.Lines);
    FHost.LayOutResult(gmList, *FPreviewLines);
  } else if (Run.Mode == gmSQL && Run.Lines) {
    FHost.LayOutResult(gmSQL, *Run.Lines);
  }
}

// The clean-up, then the result or the error. Ended is goCompleted when every step ran to its
// end, goRefused after a refused check, goFailed after an error (Error) on this thread.
TGenerateOutcome TGenerateCommand::Report(TRun& Run, TGenerateOutcome Ended, UnicodeString Error) {
  if (Run.ProgressStarted) FProgress->EndProgress();
  FHost.SetGenerateEnabled(true);
  const int64_t Written = FProgress->Position();
  const bool Failed = Ended == goFailed || Run.WorkerFailed;
  // After a failure, the rows to report are those that reached the output: rows still in the
  // writer's buffer when its stream failed are not written, rows of a transaction that did not
  // commit are not loaded. What it still holds goes out if it can; the first error is the one
  // reported.
  int64_t Delivered = -1;  // none to report: the run did not start
  if (Run.Target && Run.ProgressStarted) {
    if (Failed) {
      try {
        Run.Target->Close();
      } catch (...) {
      }
    }
    Delivered = std::max<int64_t>(0, Run.Target->RowsDelivered());
  }
  // Closes the file or the database before any message about it.
  Run.Target.reset();
  Run.Writer.reset();
  FGRS.outLines = nullptr;
  FGRS.lstColumns = nullptr;

  if (Ended != goCompleted) {
    FHost.HideWaitLabel(Run.Mode);
    if (Ended == goFailed) {
      if (Delivered >= 0) Error += u"\n" + Format(SRunStoppedAfter, {Delivered});
      FHost.ShowError(Error);
    }
    return Ended;
  }

  if (Run.WorkerFailed) {
    // The rows written before the error stay; the run is reported as failed, not completed.
    FHost.HideWaitLabel(Run.Mode);
    if (Run.Preview) FHost.ShowListResult(Written);
    if (Run.Mode == gmSQL && Run.Lines) FHost.ShowSQLResult(Run.Lines.get(), UnicodeString());
    UnicodeString Text = Run.WorkerError.empty() ? UnicodeString(SOutOfMemory) : Run.WorkerError;
    Text += u"\n" + Format(SRunStoppedAfter, {Delivered >= 0 ? Delivered : Written});
    FHost.ShowError(Text);
    return goFailed;
  }

  if (Run.Output.Kind == okSQLite || Run.Output.Kind == okPostgres) {
    // What the database committed, not what was sent.
    FHost.ShowFileResult(Format(SRowsLoaded, {Delivered, FGRS.sSQLTableName}));
  } else {
    switch (Run.Mode) {
      case gmFile:
        FHost.ShowFileResult(Format(SRowsCompleted, {Written}));
        break;
      case gmList:
        FHost.ShowListResult(Written);
        break;
      case gmSQL:
        FHost.ShowSQLResult(Run.Lines.get(), Format(SSQLCompleted, {StatementsEnded(FGRS, Written, Run.Broken)}));
        break;
    }
  }
  return Run.Broken && Written < FGRS.lastRow - FGRS.firstRow + 1 ? goBroken : goCompleted;
}

}  // namespace quarnel
