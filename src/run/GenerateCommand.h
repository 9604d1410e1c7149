// The Generate command: checks the inputs of a run, prepares its output, runs the rows on a
// worker thread while the host keeps processing messages, and hands the results to the host.
// The window and quarnel-cli are its two hosts; neither repeats a step of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <vector>

#include "platform/Classes.h"
#include "platform/UnicodeString.h"
#include "run/RowBlocks.h"
#include "run/RunPlan.h"

namespace quarnel {

class TLineWriter;
class TMsgEvent;
class TProgress;
class TQuarnel;
class TRowFile;
class TRunContext;
class TStoredSettingsList;
class TStream;

// What a host lends the command. Every call is made on the host's (window) thread, never from
// the worker. Calls in the order the command makes them:
//
//   SaveSettings        first of all (the window writes its controls to the settings file);
//                       an exception ends the command before anything changed: ShowError with
//                       its message, nothing else is called.
//   RunSpec             right after SaveSettings: the run, as one value. An exception ends the
//                       command before the display is touched: ERunRefused as a Warning, any
//                       other (a row count that is not a number) with ShowError.
//   StreamOutput        text outputs without a file (list, SQL text, JSON Lines), once, before
//                       the display is prepared.
//   RowsKept            text outputs kept for the host (no file, no stream), once their rows file
//                       is open, before the worker starts: the rows as the worker writes them, for
//                       the host to show as they come (read them from any thread, RowCount()
//                       published so far). They stay until the next run of the same display.
//   PrepareDisplay      the views of the mode are emptied: gmList the item counts of both result
//                       views to 0 and the table's columns removed; gmFile and gmSQL the completed
//                       label hidden, the SQL text emptied (gmSQL) and the wait label
//                       ("Generating...") shown. The command empties its preview buffers itself.
//   ProcessMessages     right after PrepareDisplay, and each time the wait for the worker times
//                       out (about once a second); the progress display and Break work meanwhile.
//                       An exception from it breaks the run; the command waits for the worker
//                       and then reports the error like any other (ShowError).
//   SetGenerateEnabled  false before the inputs are checked, true again in the clean-up.
//   Warning             a refused check, caption "Generate List": a warning box with OK.
//   ShowColumnWarnings  once the columns are checked, before anything is written: the lines
//                       ("warning: column "A": ...") of patterns that cannot mean what they say;
//                       the run goes on. Empty when there are none (a window clears its line).
//   ShowError           an error that ends the command: the standard error box with the text.
//   HideWaitLabel       the command ends without a completion text (refused check, error, a run
//                       that an error stopped).
//   LayOutResult        runs whose rows were kept, once the worker has ended and the progress
//                       display shows the final count: the run's rows (the preview's, or the
//                       statements), for the host to make ready for showing. The progress display
//                       still stands, so a host that takes long keeps processing messages and
//                       may stop early when Break is pressed.
//   Show*Result         the end of a run that reached its end, also after a Break; after a run
//                       that an error stopped, only the partial list or SQL lines (see below),
//                       followed by ShowError.
//
// A run whose TRunSpec is handed in (Execute(Spec, Showing)) calls neither SaveSettings nor RunSpec:
// the host only shows it, its texts as TRunShowing says.
//
// The host also binds its controls to Progress() (bar, Break button, labels, flags, period)
// before the first run, and keeps the stored column sets (StoredColumns()) with its settings.
class IGenerateHost {
 public:
  virtual ~IGenerateHost() = default;

  virtual void SaveSettings() = 0;
  virtual TRunSpec RunSpec() = 0;

  // Text outputs without a file keep their rows in a rows file for the preview and the SQL text,
  // unless this returns a stream: then the lines go to it as they are generated (the caller
  // keeps the stream; no byte-order mark; the TRunSpec's StreamLineBreak after every line) and no
  // preview is made.
  virtual TStream* StreamOutput(TGenerateMode /*Mode*/) { return nullptr; }
  virtual void RowsKept(TGenerateMode /*Mode*/, const TRowFile& /*Rows*/) {}

  virtual void PrepareDisplay(TGenerateMode Mode) = 0;
  virtual void ProcessMessages() = 0;
  virtual void SetGenerateEnabled(bool Enabled) = 0;
  virtual void Warning(const UnicodeString& Title, const UnicodeString& Text) = 0;
  virtual void ShowColumnWarnings(const std::vector<UnicodeString>& /*Lines*/) {}
  virtual void ShowError(const UnicodeString& Text) = 0;
  virtual void HideWaitLabel(TGenerateMode Mode) = 0;
  virtual void LayOutResult(TGenerateMode /*Mode*/, const TRowFile& /*Rows*/) {}

  // gmFile: hide the wait label and show Text ("Completed. 12 rows generated.").
  virtual void ShowFileResult(const UnicodeString& Text) = 0;
  // gmList: the command's preview rows hold the run (none when streamed); Rows is the number of
  // generated rows, the header not counted; Text says how the run ended ("Completed. 12 rows
  // generated.", "Stopped: 5 rows generated."). Also after a run that an error stopped, when the
  // preview holds the rows made before it: Text is empty then (ShowError follows).
  virtual void ShowListResult(int64_t Rows, const UnicodeString& Text) = 0;
  // gmSQL: Rows are the statements, a row a line (nullptr when streamed); hide the wait label and
  // show Text ("12 SQL statements generated."). After a run that an error stopped, Text is empty:
  // show the statements made before it, no completion text (ShowError follows).
  virtual void ShowSQLResult(const TRowFile* Rows, const UnicodeString& Text) = 0;
};

// The message texts of the command.
inline constexpr char16_t SRowsCompleted[] = u"Completed. %d rows generated.";
inline constexpr char16_t SSQLCompleted[] = u"%d SQL statements generated.";
inline constexpr char16_t SRowsLoaded[] = u"Completed. %d rows loaded into \"%s\".";
// The same after a Break that stopped the run before its last row.
inline constexpr char16_t SRowsStopped[] = u"Stopped: %d rows generated.";
inline constexpr char16_t SSQLStopped[] = u"Stopped: %d SQL statements generated.";
inline constexpr char16_t SRowsLoadedStopped[] = u"Stopped: %d rows loaded into \"%s\".";
// Added to the message of an error that stopped the worker.
inline constexpr char16_t SRunStoppedAfter[] = u"%d rows were written before the error.";
// A column's finding before the run: a warning (the run goes on) or an error (it does not start).
inline constexpr char16_t SColumnWarning[] = u"warning: column \"%s\": %s";
inline constexpr char16_t SColumnError[] = u"Column \"%s\": %s";

// How one Execute ended.
enum TGenerateOutcome : int {
  goNotRun,     // a run of this command is under way
  goCompleted,  // every row written and the output closed
  goBroken,     // stopped by Break; the rows written stay
  goRefused,    // a check failed; a warning was shown
  goFailed,     // an error was shown (before the run, while writing rows, or closing the output)
};

// How the host shows a run whose TRunSpec is handed in, one of several that it shows in turn (a
// schema's tables): every text of the run after Prefix (a completion text only when it is not
// empty); the text without a file on Stream, when set, instead of the host's; and, when Held is
// set, the completion text of a run that ended complete or broken appended there instead of shown
// (a load into a transaction that commits later).
struct TRunShowing {
  UnicodeString Prefix;
  TStream* Stream = nullptr;
  std::vector<UnicodeString>* Held = nullptr;
};

// The command and what it keeps between runs: the value generator, the progress tracker, the
// completion event, the preview lines, the CSV parser that splits them for the window, and the
// stored column sets. The host binds the tracker's controls (Progress()) and fills the stored
// sets when it loads settings.
class TGenerateCommand {
 public:
  explicit TGenerateCommand(IGenerateHost& AHost);
  ~TGenerateCommand();
  TGenerateCommand(const TGenerateCommand&) = delete;
  TGenerateCommand& operator=(const TGenerateCommand&) = delete;

  // Runs the command once; returns when the results are shown.
  TGenerateOutcome Execute();
  // Runs Spec as it is; the host shows it as Showing says.
  TGenerateOutcome Execute(TRunSpec Spec, const TRunShowing& Showing);

  // True from the start of Execute until it returns (the window refuses page changes then).
  bool Running() const { return FRunning; }

  // The seed of the runs whose TRunSpec has none, instead of one from the system's entropy source.
  void SetRandomSeed(std::optional<uint64_t> ASeed) { FSeed = ASeed; }
  // The seed of the last run.
  uint64_t RunSeed() const { return FRunSeed; }

  TQuarnel& Quarnel() { return *FQuarnel; }
  // What every worker of the next runs makes its rows with (its own copy): the conventions, the
  // clock and the limit of one value; the draws come from each run's seed.
  TRunContext& RunContext() { return *FRunContext; }
  TProgress& Progress() { return *FProgress; }
  TMsgEvent& CompleteEvent() { return *FCompleteEvent; }
  TStoredSettingsList& StoredColumns() { return *FStoredColumnsList; }

  // The preview of the last list run with a preview: its rows (nullptr before one), and whether
  // the header line comes before them. The header text names the table's columns whether or not
  // it was written as the first line.
  bool PreviewHeader() const { return FPreviewHeader; }
  const TRowFile* PreviewRows() const { return FPreviewRows.get(); }
  const UnicodeString& PreviewHeaderText() const { return FPreviewHeaderText; }
  const UnicodeString& PreviewStatus() const { return FPreviewStatus; }
  // The rows of the last run that kept text other than a list (the SQL statements), kept until
  // the next such run starts; nullptr before one.
  const TRowFile* TextRows() const { return FTextRows.get(); }

  // The plan of the last run that got one.
  const TRunPlan& LastPlan() const { return FLastPlan; }

  // Rows written by the last run, the header not counted.
  int64_t RowsWritten() const;

 private:
  class TGenerateRowsThread;

  IGenerateHost& FHost;
  std::unique_ptr<TQuarnel> FQuarnel;
  std::unique_ptr<TRunContext> FRunContext;
  bool FPreviewHeader = false;
  std::unique_ptr<TRowFile> FPreviewRows;
  UnicodeString FPreviewHeaderText;
  UnicodeString FPreviewStatus;
  std::unique_ptr<TRowFile> FTextRows;
  TRunPlan FLastPlan;
  std::unique_ptr<TMsgEvent> FCompleteEvent;
  std::unique_ptr<TStoredSettingsList> FStoredColumnsList;
  std::unique_ptr<TProgress> FProgress;
  std::optional<uint64_t> FSeed;
  uint64_t FRunSeed = 0;

  // Set while Execute runs: a click that reaches the command while it processes messages must
  // not start a second run over the same objects.
  bool FRunning = false;
  // How the run under way is shown (nothing added for the host's own).
  TRunShowing FShowing;

  // The steps of Execute. A run's objects live in a TRun on Execute's frame, so they outlive
  // RunAndWait, which does not return or raise before every worker has let go of them. Check
  // touches no output; Open is the first step that does.
  struct TRun;
  class TRunningGuard;
  TGenerateOutcome ExecuteSpec(TRun& Run);
  void Check(TRun& Run);
  void Open(TRun& Run);
  void RunAndWait(TRun& Run);
  void Finish(TRun& Run);
  TGenerateOutcome Report(TRun& Run, TGenerateOutcome Ended, UnicodeString Error);
  // The host's texts of the run, as FShowing says.
  void ShowError(const UnicodeString& Text);
  void ShowWarning(const UnicodeString& Text);
  void ShowFileResult(const UnicodeString& Text);
  UnicodeString ResultText(const UnicodeString& Text) const;

  void RunWorker(TRun& Run);
};

}  // namespace quarnel
