#include "run/GenerateCommand.h"

#include <algorithm>
#include <new>

#include "generator/QuarnelUnit.h"
#include "platform/Random.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/Threads.h"
#include "progress/uMsgEvent.h"
#include "progress/uProgress.h"
#include "settings/uMainSettings.h"
#include "settings/uStoredSettings.h"
#include "textio/uCSVParser.h"
#include "textio/uLineReaderWriter.h"

namespace quarnel {

namespace {

constexpr int PreviewMaxColumns = 500;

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

}  // namespace

// Runs the rows of one run and then sets the completion event; frees itself.
class TGenerateCommand::TGenerateRowsThread : public TThread {
 public:
  explicit TGenerateRowsThread(TGenerateCommand& AOwner) : FOwner(AOwner) {}

 protected:
  void Execute() override { FOwner.RunWorker(); }

 private:
  TGenerateCommand& FOwner;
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

void TGenerateCommand::RunWorker() {
  try {
    GenerateRows(FGRS, *FQuarnel, *FProgress);
  } catch (...) {
    FWorkerFailed = true;
    try {
      FWorkerError = CurrentExceptionMessage();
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
  if (FSeed)
    RandSeed(*FSeed);
  else
    Randomize();

  const TMainSettings& In = FHost.Inputs();
  if (In.Mode < mpResultList || In.Mode > mpSQLInsert) return goNotRun;
  const TGenerateMode Mode = ModeOfPage(In.Mode);

  UnicodeString StreamLineBreak = u"\r\n";
  TStream* Stream = Mode == gmFile ? nullptr : FHost.StreamOutput(Mode, StreamLineBreak);
  const bool Preview = Mode == gmList && Stream == nullptr;

  if (Mode == gmList) {
    FPreviewHeader = In.WriteHeader;
    FPreviewLines->Clear();
    FPreviewHeaderText.clear();
    FCSVParser->Clear(true);
    FPreviewStatus.clear();
  }
  FHost.PrepareDisplay(Mode);
  FHost.ProcessMessages();

  auto Values = std::make_unique<TStringList>();
  auto Columns = std::make_unique<TStringList>();
  std::unique_ptr<TStrings> RunLines;
  std::unique_ptr<TLineWriter> Writer;
  FHost.SetGenerateEnabled(false);

  FGRS = TGenerateRowsSettings();
  FWorkerFailed = false;
  FWorkerError.clear();
  bool ProgressStarted = false;
  bool ReachedEnd = false;
  bool Broken = false;
  TGenerateOutcome Outcome = goFailed;
  UnicodeString Error;
  bool HasError = false;
  int64_t HeaderLines = 0;
  // After a failure, the rows to report are those that reached the output: generated rows still
  // in the writer's buffer when its stream failed are not written.
  int64_t Delivered = -1;
  const auto NoteDelivered = [&] {
    if (Writer) Delivered = std::max<int64_t>(0, Writer->LinesWritten() - HeaderLines);
  };

  try {
    const UnicodeString TableName = In.SQLTableName;
    TSQLNameQuotes NameQuotes = qNone;
    if (In.SQLEscapeNames) {
      switch (In.SQLQuotes) {
        case 1:
          NameQuotes = qBackticks;
          break;
        case 2:
          NameQuotes = qSquareBrackets;
          break;
        default:
          NameQuotes = qDoubleQuotes;
      }
    }
    const int32_t Rows = StrToInt(In.Rows);
    const UnicodeString Delimiter = StringReplaceAll(In.Delimiter, u"^t", u"\t", true);

    bool Quote = In.QuoteValues;
    UnicodeString QuoteText = In.QuoteChar;
    if (Mode == gmSQL) {
      if (TableName.empty()) {
        FHost.Warning(SGenerateCaption, SEnterSQLTableName);
        throw ERefused();
      }
      Quote = true;
      QuoteText = u"'";
    }
    const UnicodeString DoubleQuote = QuoteText + QuoteText;
    const bool Header = In.WriteHeader;

    if (Mode == gmFile) {
      if (In.OutputFile.empty()) {
        FHost.Warning(SGenerateCaption, SEnterOutputFileName);
        throw ERefused();
      }
      Writer = std::make_unique<TLineWriter>(In.OutputFile, false, UnicodeString(), nullptr);
      Writer->SetWriteBOM(In.OutFileFormat == 1);
      if (In.OutFileEndings == 1) Writer->SetLineBreak(u"\n");
    } else if (Stream) {
      // Appending: a pipe has no size to truncate; the host hands the stream in as it is.
      Writer = std::make_unique<TLineWriter>(Stream, true, nullptr);
      Writer->SetLineBreak(StreamLineBreak);
    } else {
      RunLines = std::make_unique<TStringList>();
      Writer = std::make_unique<TLineWriter>(RunLines.get(), false, nullptr);
    }

    FQuarnel->SetMacroses(In.Macros);
    FQuarnel->LoadRotates(In.Rotates);
    FQuarnel->SetRotateRegExp(In.RotateRegExp);
    FQuarnel->SetPredefinedMacroses(In.PredefinedMacroses);

    const UnicodeString Alias = In.UseAliasSymbol ? In.AliasSymbol : UnicodeString();

    for (int I = 0; I < In.Columns.Count(); ++I) {
      const UnicodeString& Line = In.Columns[I];
      const size_t Eq = Line.find(u'=');
      if (Eq == UnicodeString::npos || Eq == 0) continue;  // no name
      UnicodeString Pattern = Line.substr(Eq + 1);
      FQuarnel->ProcessMacroses(Pattern, true);
      Columns->Add(Line.substr(0, Eq) + u"=" + Pattern);
    }

    FGRS.mode = Mode;
    FGRS.outLines = Writer.get();
    FGRS.nRows = Rows;
    FGRS.sDelimiter = Delimiter;
    FGRS.bQuote = Quote;
    FGRS.sQuote = QuoteText;
    FGRS.sDoubleQuote = DoubleQuote;
    FGRS.lstColumns = Columns.get();
    FGRS.lstValues = Values.get();
    FGRS.bProcessMacroses = false;
    FGRS.bAliasSymbol = !Alias.empty();
    FGRS.sAliasSymbol = Alias;
    FGRS.sSQLTableName = TableName;
    FGRS.qSQLNameQuotes = NameQuotes;

    const UnicodeString HeaderText = BuildHeaderLine(FGRS);
    if (Preview) FPreviewHeaderText = HeaderText;
    if (Header && Mode != gmSQL) {
      Writer->WriteLine(HeaderText);
      HeaderLines = 1;
    }

    FProgress->SetMin(0);
    FProgress->SetMax(Rows);
    FProgress->StartProgress();
    ProgressStarted = true;

    FCompleteEvent->ResetEvent();
    TThread::StartNew<TGenerateRowsThread>(*this);
    TWaitResult Wait;
    while ((Wait = FCompleteEvent->MsgWaitFor(1000)) == wrTimeout) FHost.ProcessMessages();
    // The run's objects are the worker's until it has set the event; a wait that ended any
    // other way must not hand them back early.
    if (Wait != wrSignaled) FCompleteEvent->WaitFor(INFINITE);
    Broken = FProgress->Terminated();
    // The final count shows before the results are laid out, which can take a while.
    FProgress->Refresh();

    if (FWorkerFailed) {
      // What the writer still holds goes out if it can; the first error is the one reported.
      try {
        Writer->Close();
      } catch (...) {
      }
      NoteDelivered();
    } else {
      Writer->Close();  // a failed final flush is an error, not a completed run
    }
    Writer.reset();

    if (Preview) {
      std::swap(FPreviewLines, RunLines);
      FHost.LayOutResult(gmList, *FPreviewLines);
    } else if (Mode == gmSQL && RunLines) {
      FHost.LayOutResult(gmSQL, *RunLines);
    }
    ReachedEnd = true;
  } catch (const ERefused&) {
    Outcome = goRefused;
  } catch (...) {
    HasError = true;
    Error = CurrentExceptionMessage();
  }

  // Clean-up, however the command ended.
  if (ProgressStarted) FProgress->EndProgress();
  FHost.SetGenerateEnabled(true);
  const int64_t Written = FProgress->Position();
  if (HasError && ProgressStarted) NoteDelivered();  // the final flush or close failed
  Columns.reset();
  Values.reset();
  FGRS.outLines = nullptr;
  FGRS.lstColumns = nullptr;
  FGRS.lstValues = nullptr;
  Writer.reset();  // only after an error; swallows a second failure of the same output

  if (!ReachedEnd) {
    RunLines.reset();
    FHost.HideWaitLabel(Mode);
    if (HasError && Delivered >= 0) Error += u"\n" + Format(SRunStoppedAfter, {Delivered});
    if (HasError) FHost.ShowError(Error);
    return HasError ? goFailed : Outcome;
  }

  if (FWorkerFailed) {
    // The rows written before the error stay; the run is reported as failed, not completed.
    FHost.HideWaitLabel(Mode);
    if (Preview) FHost.ShowListResult(Written);
    if (Mode == gmSQL && RunLines) FHost.ShowSQLResult(RunLines.get(), UnicodeString());
    RunLines.reset();
    UnicodeString Text = FWorkerError.empty() ? UnicodeString(SOutOfMemory) : FWorkerError;
    Text += u"\n" + Format(SRunStoppedAfter, {Delivered >= 0 ? Delivered : Written});
    FHost.ShowError(Text);
    return goFailed;
  }

  switch (Mode) {
    case gmFile:
      FHost.ShowFileResult(Format(SRowsCompleted, {Written}));
      break;
    case gmList:
      FHost.ShowListResult(Written);
      break;
    case gmSQL:
      FHost.ShowSQLResult(RunLines.get(), Format(SSQLCompleted, {Written}));
      break;
  }
  RunLines.reset();
  return Broken && Written < FGRS.nRows ? goBroken : goCompleted;
}

}  // namespace quarnel
