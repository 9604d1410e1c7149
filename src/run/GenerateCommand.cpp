#include "run/GenerateCommand.h"

#include <algorithm>
#include <functional>
#include <new>

#include "generator/QuarnelUnit.h"
#include "platform/DateUtils.h"
#include "platform/Random.h"
#include "platform/RunContext.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/Threads.h"
#include "progress/uMsgEvent.h"
#include "progress/uProgress.h"
#include "run/ColumnChecks.h"
#include "run/JsonRowEncoder.h"
#include "run/LineRowEncoder.h"
#include "run/MySQLTarget.h"
#include "run/PostgresTarget.h"
#include "run/RowFile.h"
#include "run/SQLiteTarget.h"
#include "run/TextTarget.h"
#include "settings/uStoredSettings.h"
#include "textio/uLineReaderWriter.h"

namespace quarnel {

namespace {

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

// The SQL statements that the first Written rows of the plan's slice ended: a statement ends with
// its last row, with the slice's last row, and with the last row before a Break.
int64_t StatementsEnded(const TRunPlan& Plan, int64_t Written, bool Broken) {
  if (Written <= 0) return 0;
  const int64_t N = std::max<int64_t>(1, Plan.SQLRowsPerInsert);
  const int64_t Last = Plan.FirstRow + (Written - 1);
  const int64_t Full = Written / N;  // counted from the slice's first row
  return Full + (Written % N != 0 && (Broken || Last >= Plan.LastRow) ? 1 : 0);
}

// What a run that an error stopped leaves: the rows written, or a database load's nothing.
UnicodeString StoppedAfter(const TRunPlan& Plan, int64_t Delivered) {
  return IsDatabase(Plan) ? UnicodeString(SNothingLoaded) : Format(SRunStoppedAfter, {Delivered});
}

}  // namespace

// The objects of one run. The worker borrows them from its start until it sets the completion
// event. Declared so that the target goes before the writer, the writer (which closes the file)
// before the output file (which removes a temporary file it did not commit).
struct TGenerateCommand::TRun {
  TRunSpec Spec;
  TRunPlan Plan;
  TGenerateMode Display = gmList;
  TStream* Stream = nullptr;  // the host's, when the text streams out
  bool Preview = false;  // a list run kept in memory for the preview

  std::unique_ptr<TRowFile> Rows;  // text kept for the host
  std::unique_ptr<TOutputFile> File;
  std::unique_ptr<TLineWriter> Writer;
  std::unique_ptr<TRowTarget> Target;
  std::function<std::unique_ptr<TRowEncoder>()> NewEncoder;
  TRowBlockPlan Blocks;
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
      FRunContext(std::make_unique<TRunContext>()),
      FCompleteEvent(std::make_unique<TMsgEvent>()),
      FStoredColumnsList(std::make_unique<TStoredSettingsList>()),
      FProgress(std::make_unique<TProgress>()) {}

TGenerateCommand::~TGenerateCommand() = default;

int64_t TGenerateCommand::RowsWritten() const { return FProgress->Position(); }

void TGenerateCommand::RunWorker(TRun& Run) {
  try {
    GenerateRowBlocks(Run.Plan, *FQuarnel, *FRunContext, FProgress->Counters(), Run.NewEncoder, *Run.Target, Run.Blocks);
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

// Clears the running flag and the run's showing, however Execute is left.
class TGenerateCommand::TRunningGuard {
 public:
  explicit TRunningGuard(TGenerateCommand& AOwner) : FOwner(AOwner) { FOwner.FRunning = true; }
  ~TRunningGuard() {
    FOwner.FRunning = false;
    FOwner.FShowing = TRunShowing();
  }
  TRunningGuard(const TRunningGuard&) = delete;
  TRunningGuard& operator=(const TRunningGuard&) = delete;

 private:
  TGenerateCommand& FOwner;
};

TGenerateOutcome TGenerateCommand::Execute() {
  if (FRunning) return goNotRun;
  const TRunningGuard Guard(*this);

  // The inputs reach the settings file before anything else; a file that cannot be written
  // stops the command before it changed anything.
  try {
    FHost.SaveSettings();
  } catch (...) {
    ShowError(CurrentExceptionMessage());
    return goFailed;
  }
  TRun Run;
  try {
    Run.Spec = FHost.RunSpec();
  } catch (const ERunRefused& E) {
    ShowWarning(E.Message());
    return goRefused;
  } catch (...) {
    ShowError(CurrentExceptionMessage());
    return goFailed;
  }
  return ExecuteSpec(Run);
}

TGenerateOutcome TGenerateCommand::Execute(TRunSpec Spec, const TRunShowing& Showing) {
  if (FRunning) return goNotRun;
  const TRunningGuard Guard(*this);
  FShowing = Showing;
  TRun Run;
  Run.Spec = std::move(Spec);
  return ExecuteSpec(Run);
}

TGenerateOutcome TGenerateCommand::ExecuteSpec(TRun& Run) {
  const TRunSpec& Spec = Run.Spec;
  FRunSeed = Spec.Seed ? *Spec.Seed : FSeed ? *FSeed : EntropySeed();

  const TOutputKind Kind = OutputKindOf(Spec.Output);
  if (CanStream(Spec.Output))
    Run.Stream = FShowing.Stream ? FShowing.Stream : FHost.StreamOutput(Kind == okSQLText ? gmSQL : gmList);
  const TTextSink Sink = SinkOf(Spec.Output, Run.Stream != nullptr);
  Run.Display = DisplayOf(Kind, Sink);
  Run.Preview = Kind == okList && Sink == tsRows;
  FHost.PrepareDisplay(Run.Display);
  // The host let go of the rows of the run before when it emptied its display.
  if (Run.Display == gmList) {
    FPreviewHeader = Spec.Conventions.WriteHeader;
    FPreviewRows.reset();
    FPreviewHeaderText.clear();
    FPreviewStatus.clear();
  }
  if (Run.Display == gmSQL) FTextRows.reset();
  FHost.ProcessMessages();
  FHost.SetGenerateEnabled(false);

  TGenerateOutcome Ended = goCompleted;
  UnicodeString Error;
  try {
    Run.Plan = MakeRunPlan(Spec, Run.Stream != nullptr, FRunSeed, Spec.Threads > 0 ? Spec.Threads : AvailableCores());
    Check(Run);
    FLastPlan = Run.Plan;
    Open(Run);
    RunAndWait(Run);
    Finish(Run);
  } catch (const ERunRefused& E) {
    ShowWarning(E.Message());
    Ended = goRefused;
  } catch (...) {
    Ended = goFailed;
    Error = CurrentExceptionMessage();
  }
  return Report(Run, Ended, std::move(Error));
}

// Everything that can be checked before the output is touched: the inputs load (the rotate
// files open and decode), the columns make values a run can make, the output can be written and
// is not one of the inputs, a database takes the table.
void TGenerateCommand::Check(TRun& Run) {
  TRunPlan& Plan = Run.Plan;
  FQuarnel->SetMacroses(Plan.Macros);
  {
    // Every slice of the run shuffles the rotate lists alike, from the run's seed.
    TDraws Shuffle = ShuffleDraws(Plan.Seed);
    FQuarnel->LoadRotates(Plan.Rotates, Shuffle);
  }
  FQuarnel->SetRotateRegExp(Plan.RotateRegExp);
  FQuarnel->SetPredefinedMacroses(Plan.PredefinedMacroses);
  // Unique columns take their permutation from it.
  FQuarnel->SetRunSeed(Plan.Seed);

  Plan.ColumnChecks = CheckColumns(Plan, *FQuarnel, *FRunContext);
  std::vector<UnicodeString> Warnings;
  UnicodeString Errors;
  for (const TColumnCheck& C : Plan.ColumnChecks) {
    for (const UnicodeString& W : C.Warnings) Warnings.push_back(FShowing.Prefix + Format(SColumnWarning, {C.Name, W}));
    for (const UnicodeString& E : C.Errors) {
      if (!Errors.empty()) Errors.push_back(u'\n');
      Errors.append(Format(SColumnError, {C.Name, E}));
    }
  }
  FHost.ShowColumnWarnings(Warnings);
  if (!Errors.empty()) throw EColumnError(Errors);

  if (Plan.Sink == tsFile) CheckOutputFile(Plan.FileName);
  if (Plan.Sink == tsFile || Plan.Output == okSQLite) CheckOutputIsNoInput(Plan.FileName, Plan.Rotates, Run.Spec.Inputs);
  const std::vector<UnicodeString> Names = VisibleColumnNames(Plan);
  if (Run.Spec.Load) {
    Run.Target = Run.Spec.Load->OpenTable(Plan.Table, Names);
  } else if (Plan.Output == okSQLite) {
    Run.Target = std::make_unique<TSQLiteTarget>(Plan.FileName, Plan.Table, Names);
  } else if (Plan.Output == okPostgres) {
    Run.Target = std::make_unique<TPostgresTarget>(Plan.ConnInfo, Plan.Table, Names);
  } else if (Plan.Output == okMySQL) {
    Run.Target = std::make_unique<TMySQLTarget>(Plan.ConnInfo, Plan.Table, Names);
  }
}

// Opens the text output, writes the header line and sets up the encoders.
void TGenerateCommand::Open(TRun& Run) {
  const TRunPlan& Plan = Run.Plan;
  switch (Plan.Sink) {
    case tsFile:
      Run.File = std::make_unique<TOutputFile>(Plan.FileName);
      Run.Writer = std::make_unique<TLineWriter>(Run.File->TakeStream());
      break;
    case tsStream:
      // Appending: a pipe has no size to truncate; the host hands the stream in as it is.
      Run.Writer = std::make_unique<TLineWriter>(Run.Stream, true, nullptr);
      break;
    case tsRows: Run.Rows = std::make_unique<TRowFile>(); break;
    case tsDatabase: break;
  }
  if (Run.Writer) {
    Run.Writer->SetWriteBOM(Plan.WriteBOM);
    if (!Plan.LineBreak.empty()) Run.Writer->SetLineBreak(Plan.LineBreak);
  }

  const UnicodeString HeaderText = BuildHeaderLine(Plan);
  if (Run.Preview) {
    FPreviewHeaderText = HeaderText;
    FPreviewHeader = Plan.WriteHeader;  // a later slice writes none
  }
  // Kept rows leave the header to the host.
  if (Plan.WriteHeader && Run.Writer) Run.Writer->WriteLine(HeaderText);

  const UnicodeString LineBreak = Run.Writer && Run.Writer->WritesBytes() ? Run.Writer->LineBreak() : UnicodeString();
  switch (Plan.Output) {
    case okList:
    case okDelimitedFile:
    case okSQLText:
      Run.NewEncoder = [&Plan, LineBreak] { return std::make_unique<TLineRowEncoder>(Plan, LineBreak); };
      break;
    case okJsonLines:
      Run.NewEncoder = [Names = VisibleColumnNames(Plan), Break = Utf16ToUtf8(LineBreak)] {
        return std::make_unique<TJsonRowEncoder>(Names, Break);
      };
      break;
    case okSQLite: Run.NewEncoder = [] { return std::make_unique<TSQLiteRecordEncoder>(); }; break;
    // LOAD DATA's default text form is COPY's.
    case okPostgres:
    case okMySQL: Run.NewEncoder = [] { return std::make_unique<TPostgresCopyEncoder>(); }; break;
  }
  // The text outputs count their rows from here: the header line is no row.
  if (!Run.Target && Run.Rows) Run.Target = std::make_unique<TRowFileTarget>(*Run.Rows);
  if (!Run.Target) Run.Target = std::make_unique<TLineWriterRowTarget>(*Run.Writer);
  Run.Blocks = PlanRowBlocks(Plan, *FQuarnel);
  if (Run.Rows) FHost.RowsKept(Run.Display, *Run.Rows);
}

// Starts the worker and waits for it while the host processes messages.
void TGenerateCommand::RunAndWait(TRun& Run) {
  FProgress->SetMin(0);
  FProgress->SetMax(SliceRowCount(Run.Plan));
  FProgress->StartProgress();
  Run.ProgressStarted = true;

  FCompleteEvent->ResetEvent();
  TThread::StartNew<TGenerateRowsThread>(*this, Run);
  const TWorkerGuard Guard(*FProgress, *FCompleteEvent);
  while (FCompleteEvent->MsgWaitFor(1000) == wrTimeout) FHost.ProcessMessages();
}

// After the worker: closes the output, puts a finished file in place and hands the lines to the
// host to lay out.
void TGenerateCommand::Finish(TRun& Run) {
  Run.Broken = FProgress->Terminated();
  // The final count shows before the output is closed and the lines are laid out, which can
  // take a while.
  FProgress->Refresh();
  try {
    // A database load that failed is rolled back whole, however far it came.
    if (!(Run.WorkerFailed && IsDatabase(Run.Plan))) Run.Target->Close();
    // A run that failed leaves the old file as it was; a broken one keeps the rows written.
    if (Run.File && !Run.WorkerFailed) Run.File->Commit();
  } catch (...) {
    // A failed final flush, commit or rename is an error, not a completed run; after an error of
    // the worker that first error is the one reported.
    if (!Run.WorkerFailed) throw;
  }
  if (Run.Rows) FHost.LayOutResult(Run.Display, *Run.Rows);
}

// The clean-up, then the result or the error. Ended is goCompleted when every step ran to its
// end, goRefused after a refused check, goFailed after an error (Error) on this thread.
TGenerateOutcome TGenerateCommand::Report(TRun& Run, TGenerateOutcome Ended, UnicodeString Error) {
  // The rows stay for the host to show after the run; the file itself does not move.
  if (Run.Rows) (Run.Preview ? FPreviewRows : FTextRows) = std::move(Run.Rows);
  if (Run.ProgressStarted) FProgress->EndProgress();
  FHost.SetGenerateEnabled(true);
  const int64_t Written = FProgress->Position();
  const bool Failed = Ended == goFailed || Run.WorkerFailed;
  const TRunPlan& Plan = Run.Plan;
  // After a failure, the rows to report are those that reached the output: rows still in the
  // writer's buffer when its stream failed are not written, rows of a transaction that did not
  // commit are not loaded. What it still holds goes out if it can; the first error is the one
  // reported.
  int64_t Delivered = -1;  // none to report: the run did not start
  if (Run.Target && Run.ProgressStarted) {
    if (Failed && !IsDatabase(Plan)) {
      try {
        Run.Target->Close();
      } catch (...) {
      }
    }
    Delivered = std::max<int64_t>(0, Run.Target->RowsDelivered());
  }
  // Closes the file or the database before any message about it; an output file that was not
  // committed goes with its temporary file.
  Run.Target.reset();
  Run.Writer.reset();
  Run.File.reset();

  if (Ended != goCompleted) {
    FHost.HideWaitLabel(Run.Display);
    if (Ended == goFailed) {
      if (Delivered >= 0) Error.append(u"\n").append(StoppedAfter(Plan, Delivered));
      ShowError(Error);
    }
    return Ended;
  }

  if (Run.WorkerFailed) {
    // The rows written before the error stay (a file: the old one stays); the run is reported as
    // failed, not completed.
    FHost.HideWaitLabel(Run.Display);
    if (Run.Preview) FHost.ShowListResult(Delivered >= 0 ? Delivered : Written, UnicodeString());
    if (Run.Display == gmSQL && FTextRows) FHost.ShowSQLResult(FTextRows.get(), UnicodeString());
    UnicodeString Text = Run.WorkerError.empty() ? UnicodeString(SOutOfMemory) : Run.WorkerError;
    Text.append(u"\n").append(StoppedAfter(Plan, Delivered >= 0 ? Delivered : Written));
    ShowError(Text);
    return goFailed;
  }

  // A Break that came before the last row says so.
  const bool Stopped = Run.Broken && Written < SliceRowCount(Plan);
  if (IsDatabase(Plan)) {
    // What the database committed, not what was sent.
    ShowFileResult(Format(Stopped ? SRowsLoadedStopped : SRowsLoaded, {Delivered, Plan.Table}));
  } else {
    const UnicodeString Text = Plan.Output == okSQLText
                                   ? Format(Stopped ? SSQLStopped : SSQLCompleted,
                                            {StatementsEnded(Plan, Written, Run.Broken)})
                                   : Format(Stopped ? SRowsStopped : SRowsCompleted, {Written});
    switch (Run.Display) {
      case gmFile: ShowFileResult(Text); break;
      case gmList: FHost.ShowListResult(Written, ResultText(Text)); break;
      case gmSQL: FHost.ShowSQLResult(FTextRows.get(), ResultText(Text)); break;
    }
  }
  return Stopped ? goBroken : goCompleted;
}

void TGenerateCommand::ShowError(const UnicodeString& Text) { FHost.ShowError(FShowing.Prefix + Text); }

void TGenerateCommand::ShowWarning(const UnicodeString& Text) {
  FHost.Warning(SGenerateCaption, FShowing.Prefix + Text);
}

void TGenerateCommand::ShowFileResult(const UnicodeString& Text) {
  if (FShowing.Held) {
    FShowing.Held->push_back(FShowing.Prefix + Text);
  } else {
    FHost.ShowFileResult(FShowing.Prefix + Text);
  }
}

UnicodeString TGenerateCommand::ResultText(const UnicodeString& Text) const {
  return Text.empty() ? Text : FShowing.Prefix + Text;
}

}  // namespace quarnel
