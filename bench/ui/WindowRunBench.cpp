// A large run in the window, as a user starts it with the Generate button: for a list run of
// ASCII values and of non-ASCII ones, and for an SQL run, the time the worker generated, the time
// the result was laid out on the window thread afterwards (the preview pass: every line parsed
// and measured; or the SQL text filled), the time from the click until the result is painted,
// the longest time the window thread was away from its events, and the peak memory. A whole
// run is measured once; the figures are printed, the ratio of the layout to the generation too.
//
//   WindowRunBench [rows, default 1000000] [SQL rows, default 1000000]
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "progress/uProgress.h"
#include "settings/uAppFolder.h"
#include "ui/QtControls.h"
#include "ui/QtStrings.h"
#include "ui/QuarnelMainFormUnit.h"
#include "ui/ShellDialogsUnit.h"

using namespace quarnel;

namespace {

// Resident memory of this process in MiB: the peak since the last reset, or now.
long MemoryMiB(const char* Field) {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind(Field, 0) == 0) return std::stol(Line.substr(std::string(Field).size())) / 1024;
  return -1;
}

// Starts the peak anew from what the process holds now.
void ResetPeakMemory() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The longest wait between two ticks of a 5 ms timer: how long the window thread was away from
// its events (plus at most one period).
class TGapMeter {
 public:
  TGapMeter() {
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      const qint64 Now = FClock.elapsed();
      FLongest = std::max(FLongest, Now - FLast);
      FLast = Now;
    });
  }
  void Start() {
    FClock.start();
    FLast = 0;
    FLongest = 0;
    FTimer.start();
  }
  qint64 Stop() {
    FLongest = std::max(FLongest, FClock.elapsed() - FLast);
    FTimer.stop();
    return FLongest;
  }

 private:
  QTimer FTimer;
  QElapsedTimer FClock;
  qint64 FLast = 0, FLongest = 0;
};

void Run(const char* What, int Page, const QString& Columns, int Rows) {
  long PeakMiB = 0, BeforeMiB = 0;
  {
    auto Form = std::make_unique<TQuarnelMainForm>();
    TQuarnelMainForm& F = *Form;
    F.Generate().SetRandomSeed(20240601);
    F.show();
    QApplication::processEvents();
    F.PageControl1->setCurrentIndex(Page);
    F.SQLTableNameEdit->setText(QStringLiteral("people"));
    F.RegExpMemo->setPlainText(Columns);
    F.RowsEdit->setText(QString::number(Rows));
    QApplication::processEvents();
    ResetPeakMemory();
    BeforeMiB = MemoryMiB("VmRSS:");

    TGapMeter Gaps;
    Gaps.Start();
    F.GenerateButton->click();
    QApplication::processEvents();
    if (Page == 0)
      F.ResultView->repaint();
    else
      F.SQLMemo->repaint();
    const TMoment Shown = MonotonicNow();
    const qint64 Gap = Gaps.Stop();
    PeakMiB = MemoryMiB("VmHWM:");

    const auto& T = F.LastRunTimes();
    const double Generation = double(T.PreviewStart - F.Generate().Progress().StartTime());
    const double Layout = double(T.PreviewEnd - T.PreviewStart);
    std::printf("%-34s generation %5.0f ms, %s %5.0f ms (%.2fx generation), click to %s shown %5lld ms, "
                "longest gap %3lld ms, peak memory %4ld MiB (%ld MiB before)%s\n",
                What, Generation, Page == 0 ? "preview pass" : "text filled ", Layout,
                Generation > 0 ? Layout / Generation : 0.0, Page == 0 ? "table" : "text ",
                static_cast<long long>(Shown - T.Click), static_cast<long long>(Gap), PeakMiB, BeforeMiB,
                F.LastOutcome() == goCompleted ? "" : "  (run did not complete)");
    std::fflush(stdout);
  }
  ResetPeakMemory();
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  const int Rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int SQLRows = argc > 2 ? std::atoi(argv[2]) : 1000000;

  // The window's settings stay in a folder of this run; message boxes are printed, not shown.
  QTemporaryDir Dir;
  qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toLocal8Bit());
  ScanAppSettingsArguments({u"-config", UStr(Dir.filePath(QStringLiteral("quarnel.ini")))});
  TQtMessageLoop Loop;
  SetApplication(&Loop);
  SetMessageBoxHandler([](QWidget*, TMessageKind, const UnicodeString&, const UnicodeString& Text) {
    std::printf("message: %s\n", Utf16ToUtf8(Text).c_str());
    return true;
  });

  const std::string N = std::to_string(Rows);
  Run(("list, " + N + " rows, ASCII:").c_str(), 0, QStringLiteral("Id=%%ROW%%\nName=(Jurgen|Zoe|Ann) [a-z]{3,8}"),
      Rows);
  Run(("list, " + N + " rows, Latin diacritics:").c_str(), 0,
      QStringLiteral("Id=%%ROW%%\nName=(Jürgen|Zoë|Ann) [a-z]{3,8}"), Rows);
  Run(("list, " + N + " rows, mixed scripts:").c_str(), 0,
      QStringLiteral("Id=%%ROW%%\nName=(Jürgen|Zoë|Жанна|Ζωή|東京|😀) [a-zäöüß]{3,8}"), Rows);
  if (SQLRows > 0)
    Run(("SQL, " + std::to_string(SQLRows) + " rows, Latin diacritics:").c_str(), 2,
        QStringLiteral("Id=%%ROW%%\nName=(Jürgen|Zoë|Ann) [a-z]{3,8}"), SQLRows);
  SetApplication(nullptr);
  return 0;
}
