// A large run in the window, as a user starts it with the Generate button: for a list run of
// ASCII values and of non-ASCII ones, and for an SQL run, the time the worker generated, the time
// the result was laid out on the window thread afterwards (the preview pass: every line parsed
// and measured; or the SQL text filled), the time from the click until the result is painted,
// the longest time the window thread was away from its events, and the peak memory. A whole
// run is measured once, each in a process of its own; the figures are printed, the ratio of the
// layout to the generation too, and at the end the SQL page against its goals: the text on
// screen within 2x the generation time, the peak under 2x the list page's (the same columns).
//
//   WindowRunBench [rows, default 1000000] [SQL rows, default 1000000]
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include <iterator>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "progress/uProgress.h"
#include "settings/uAppFolder.h"
#include "ui/RowsViewUnit.h"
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

// What a run's process hands back to the first.
struct TFigures {
  double Generation = 0, ClickToShown = 0;
  long PeakMiB = 0;
};

struct TCase {
  const char* What;
  int Page;  // 0 the list, 2 SQL
  const char* Columns;
};
const TCase Cases[] = {
    {"list, ASCII", 0, "Id=%%ROW%%\nName=(Jurgen|Zoe|Ann) [a-z]{3,8}"},
    {"list, Latin with diacritics", 0, "Id=%%ROW%%\nName=(Jürgen|Zoë|Ann) [a-z]{3,8}"},
    {"list, mixed scripts", 0, "Id=%%ROW%%\nName=(Jürgen|Zoë|Жанна|Ζωή|東京|😀) [a-zäöüß]{3,8}"},
    {"SQL, Latin with diacritics", 2, "Id=%%ROW%%\nName=(Jürgen|Zoë|Ann) [a-z]{3,8}"},
};

// One run in a new window of a process of its own, so that the peak memory is the run's.
int RunCase(int argc, char** argv, const TCase& C, int Rows, int Pipe) {
  QApplication App(argc, argv);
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
  {
    TQuarnelMainForm F;
    F.Generate().SetRandomSeed(20240601);
    F.show();
    QApplication::processEvents();
    F.PageControl1->setCurrentIndex(C.Page);
    F.SQLTableNameEdit->setText(QStringLiteral("people"));
    F.RegExpMemo->setPlainText(QString::fromUtf8(C.Columns));
    F.RowsEdit->setText(QString::number(Rows));
    QApplication::processEvents();
    ResetPeakMemory();
    const long BeforeMiB = MemoryMiB("VmRSS:");

    TGapMeter Gaps;
    Gaps.Start();
    F.GenerateButton->click();
    QApplication::processEvents();
    if (C.Page == 0)
      F.ResultView->repaint();
    else
      F.SQLMemo->repaint();
    const TMoment Shown = MonotonicNow();
    const qint64 Gap = Gaps.Stop();

    const auto& T = F.LastRunTimes();
    const double Generation = double(T.PreviewStart - F.Generate().Progress().StartTime());
    const double Layout = double(T.PreviewEnd - T.PreviewStart);
    const std::string What = std::string(C.What) + ", " + std::to_string(Rows) + " rows:";
    std::printf("%-40s generation %5.0f ms, %s %5.0f ms (%.2fx generation), click to %s shown %5lld ms, "
                "longest gap %3lld ms, peak memory %4ld MiB (%ld MiB before)%s\n",
                What.c_str(), Generation, C.Page == 0 ? "preview pass" : "text filled ", Layout,
                Generation > 0 ? Layout / Generation : 0.0, C.Page == 0 ? "table" : "text ",
                static_cast<long long>(Shown - T.Click), static_cast<long long>(Gap), MemoryMiB("VmHWM:"), BeforeMiB,
                F.LastOutcome() == goCompleted ? "" : "  (the run did not complete)");
    std::fflush(stdout);
    const TFigures Figures{Generation, double(Shown - T.Click), MemoryMiB("VmHWM:")};
    if (write(Pipe, &Figures, sizeof Figures) != sizeof Figures) return 1;
  }
  SetApplication(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int Rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int SQLRows = argc > 2 ? std::atoi(argv[2]) : 1000000;
  int Result = 0;
  TFigures Got[std::size(Cases)];
  for (size_t I = 0; I < std::size(Cases); ++I) {
    const TCase& C = Cases[I];
    const int N = C.Page == 0 ? Rows : SQLRows;
    if (N <= 0) continue;
    int Pipe[2];
    if (pipe(Pipe) != 0) return 1;
    const pid_t Child = fork();
    if (Child == 0) {
      close(Pipe[0]);
      _exit(RunCase(argc, argv, C, N, Pipe[1]));
    }
    close(Pipe[1]);
    int Status = 0;
    if (Child < 0 || waitpid(Child, &Status, 0) < 0 || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) Result = 1;
    if (read(Pipe[0], &Got[I], sizeof Got[I]) != sizeof Got[I]) Result = 1;
    close(Pipe[0]);
  }
  // The SQL run against the list run of the same columns.
  const TFigures& List = Got[1];
  const TFigures& SQL = Got[3];
  if (SQL.Generation > 0 && List.PeakMiB > 0)
    std::printf("SQL page: click to text %.2fx its generation time (goal under 2x), peak memory %.2fx the list "
                "page's (goal under 2x)\n",
                SQL.ClickToShown / SQL.Generation, double(SQL.PeakMiB) / double(List.PeakMiB));
  return Result;
}
