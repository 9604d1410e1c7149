// quarnel-cli's host of the Generate command: the inputs come from the settings file and the
// command line, results and messages go to stderr, list and SQL lines stream to stdout, the
// progress display is a line on stderr, and Ctrl+C is the Break button.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Controls.h"
#include "platform/Streams.h"
#include "run/GenerateCommand.h"
#include "settings/uMainSettings.h"

namespace quarnel {

class TProgress;

// Writes to a file descriptor that it does not own (stdout). Not seekable: the position is the
// number of bytes written. A failed write(2) gives a short count, which the writer above turns
// into its write error with the system's reason (LastError), as for a file.
class TFdStream : public TStream {
 public:
  explicit TFdStream(int AFd) : FFd(AFd) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t Size() override { return FPosition; }
  int LastError() const override { return FLastError; }

 private:
  int FFd;
  int64_t FPosition = 0;
  int FLastError = 0;
};

// Text to stderr as UTF-8, unbuffered; a line break is added.
void WriteErrLine(UnicodeStringView Text);

// The tracker's display on a terminal: one line on stderr redrawn at each refresh while the bar
// is shown, cleared when it is hidden.
class TConsoleProgressDisplay {
 public:
  explicit TConsoleProgressDisplay(int AFd);
  // Binds the controls as the window does: bar, Break, the two titles and values.
  void Bind(TProgress& AProgress);
  void Render();
  TButtonControl& BreakButton() { return FBreakButton; }

 private:
  class TBar : public TPlainProgressBar {
   public:
    explicit TBar(TConsoleProgressDisplay& AOwner) : FOwner(AOwner) {}
    void SetVisible(bool Value) override;

   private:
    TConsoleProgressDisplay& FOwner;
  };

  int FFd;
  bool FDrawn = false;
  TBar FBar{*this};
  TPlainButton FBreakButton;
  TPlainLabel FElapsedTitle, FElapsed, FProcessedTitle, FProcessed;

  void Clear();
};

class TCliHost : public IGenerateHost {
 public:
  // ASaveSettings: the settings, options applied, are written at the start of the run.
  explicit TCliHost(bool ASaveSettings);

  TMainSettings& Settings() { return FSettings; }
  // The run that Execute makes.
  void SetSpec(TRunSpec ASpec) { FSpec = std::move(ASpec); }
  const TRunSpec& Spec() const { return FSpec; }
  // Where SaveSettings writes (empty: the location rules of the settings file).
  void SetStoredColumns(TStoredSettingsList* AStored) { FStored = AStored; }

  void SaveSettings() override;
  TRunSpec RunSpec() override { return FSpec; }
  TStream* StreamOutput(TGenerateMode) override { return &FStdout; }
  void PrepareDisplay(TGenerateMode) override {}
  void ProcessMessages() override;
  void SetGenerateEnabled(bool) override {}
  void Warning(const UnicodeString& Title, const UnicodeString& Text) override;
  void ShowColumnWarnings(const std::vector<UnicodeString>& Lines) override;
  void ShowError(const UnicodeString& Text) override;
  void HideWaitLabel(TGenerateMode) override {}
  void ShowFileResult(const UnicodeString& Text) override;
  void ShowListResult(int64_t Rows, const UnicodeString& Text) override;
  void ShowSQLResult(const TRowFile* Rows, const UnicodeString& Text) override;

 private:
  bool FSaveSettings;
  TMainSettings FSettings;
  TRunSpec FSpec;
  TStoredSettingsList* FStored = nullptr;
  TFdStream FStdout{1};
};

}  // namespace quarnel
