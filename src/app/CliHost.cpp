/*
 * Connects a generate run to a terminal: the host's callbacks turn messages into stderr lines, a
 * stream passes output to a file descriptor, and a progress line is redrawn in place. Bind hands
 * the display's controls to a TProgress, whose display callback formats their current values into
 * that line. Hiding the bar wipes it.
 */
#include "app/CliHost.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/SysUtils.h"
#include "progress/uProgress.h"
#include "settings/uAppFolder.h"
#include "settings/uMainSettings.h"
#include "settings/uStoredSettings.h"

namespace quarnel {

namespace {

// write(2) until everything is out; false on an error.
bool WriteAll(int Fd, const char* Data, size_t Count) {
  while (Count > 0) {
    const ssize_t N = ::write(Fd, Data, Count);
    if (N < 0) {
      // Interrupted before any byte went out, so the same range is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    Data += N;
    Count -= static_cast<size_t>(N);
  }
  return true;
}

}  // namespace

int64_t TFdStream::Read(void*, int64_t) { return 0; }

int64_t TFdStream::Write(const void* Buffer, int64_t Count) {
  const char* P = static_cast<const char*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    const ssize_t N = ::write(FFd, P + Done, static_cast<size_t>(Count - Done));
    if (N < 0) {
      if (errno == EINTR) continue;
      // Bytes already accepted still count: if 60 of 100 are out when write fails, 60 is returned
      // and the position moves by 60.
      FLastError = errno;
      break;
    }
    Done += N;
  }
  FPosition += Done;
  return Done;
}

int64_t TFdStream::Seek(int64_t, TSeekOrigin) { return FPosition; }

void TFdStream::SetSize(int64_t) {}

void WriteErrLine(UnicodeStringView Text) {
  std::string S = Utf16ToUtf8(Text);
  S.push_back('\n');
  WriteAll(2, S.data(), S.size());
}

// ---- progress display

TConsoleProgressDisplay::TConsoleProgressDisplay(int AFd) : FFd(AFd) {
  // This runs TBar's override, which calls Clear; FDrawn is still false, so nothing reaches the
  // descriptor.
  FBar.SetVisible(false);
  FBreakButton.SetCaption(u"Break");
  FElapsedTitle.SetCaption(u"Elapsed Time:");
  FElapsed.SetCaption(u"0:00:00");
  FProcessedTitle.SetCaption(u"Generated Rows:");
  FProcessed.SetCaption(u"0");
}

void TConsoleProgressDisplay::Bind(TProgress& AProgress) {
  AProgress.SetProgressBar(&FBar);
  AProgress.SetBreakButton(&FBreakButton);
  AProgress.SetElapsedTitleLabel(&FElapsedTitle);
  AProgress.SetElapsedLabel(&FElapsed);
  AProgress.SetProcessedTitleLabel(&FProcessedTitle);
  AProgress.SetProcessedLabel(&FProcessed);
  AProgress.SetFlags(TProgressFlags{pfPBHidden, pfBBHidden});
  AProgress.SetUpdatePeriod(1000);
  // The callback captures this and the setters get member addresses, so the display must outlive
  // its use by AProgress.
  AProgress.OnDisplay = [this](TObject*) { Render(); };
}

void TConsoleProgressDisplay::Render() {
  if (!FBar.Visible()) return;
  constexpr int BarWidth = 30;
  const int64_t Percent = FBar.Position();
  // Clamping keeps both append counts within 0..30, as a negative one would become huge as size_t.
  // At 45 percent, 45 * 30 / 100 gives 13 '#' and 17 '-'.
  const int64_t Filled = Percent <= 0 ? 0 : Percent >= 100 ? BarWidth : Percent * BarWidth / 100;
  std::string Line = "\r[";
  Line.append(static_cast<size_t>(Filled), '#');
  Line.append(static_cast<size_t>(BarWidth - Filled), '-');
  Line += "] " + std::to_string(Percent) + " %  ";
  Line += Utf16ToUtf8(FElapsedTitle.Caption()) + " " + Utf16ToUtf8(FElapsed.Caption()) + "  ";
  Line += Utf16ToUtf8(FProcessedTitle.Caption()) + " " + Utf16ToUtf8(FProcessed.Caption());
  // Erases to the end of the line, so a shorter text leaves no tail of the longer one before it.
  Line += "\x1b[K";
  WriteAll(FFd, Line.data(), Line.size());
  FDrawn = true;
}

void TConsoleProgressDisplay::Clear() {
  if (!FDrawn) return;
  static constexpr char Erase[] = "\r\x1b[K";
  WriteAll(FFd, Erase, sizeof(Erase) - 1);
  FDrawn = false;
}

void TConsoleProgressDisplay::TBar::SetVisible(bool Value) {
  TPlainProgressBar::SetVisible(Value);
  if (!Value) FOwner.Clear();
}

// ---- host

TCliHost::TCliHost(bool ASaveSettings) : FSaveSettings(ASaveSettings) {}

void TCliHost::SaveSettings() {
  if (!FSaveSettings) return;
  // Stands in when no stored columns were set.
  TStoredSettingsList Empty;
  // Qualified because the member of the same name hides the free function.
  quarnel::SaveSettings(GetSettingsFileName(false), FSettings, FStored ? *FStored : Empty);
}

void TCliHost::ProcessMessages() { Application().ProcessMessages(); }

void TCliHost::Warning(const UnicodeString&, const UnicodeString& Text) { WriteErrLine(Text); }

void TCliHost::ShowColumnWarnings(const std::vector<UnicodeString>& Lines) {
  for (const UnicodeString& Line : Lines) WriteErrLine(Line);
}

void TCliHost::ShowError(const UnicodeString& Text) { WriteErrLine(Text); }

void TCliHost::ShowFileResult(const UnicodeString& Text) { WriteErrLine(Text); }

void TCliHost::ShowListResult(int64_t, const UnicodeString& Text) {
  // WriteErrLine adds a line break even to empty text, which would leave a blank line.
  if (!Text.empty()) WriteErrLine(Text);
}

void TCliHost::ShowSQLResult(const TRowFile*, const UnicodeString& Text) {
  if (!Text.empty()) WriteErrLine(Text);
}

}  // namespace quarnel
