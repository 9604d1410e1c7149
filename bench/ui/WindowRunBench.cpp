// Large runs in the window, as a user starts them with the Generate button, on the list page and
// on the SQL page, at 1, 10 and 100 million rows: the time from the click until the first rows are
// on screen, the time of the whole run, the longest time the window thread was away from its
// events, and the peak memory of the process; then the longest such time while the next run frees
// the result. Each run in a process of its own, so that the peak is the run's. At the end each
// page against its goals: the peak within 1.5x the 1 million rows' peak, the first rows within a
// second, at any size.
//
//   WindowRunBench [largest rows, default 100000000]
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
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "progress/uProgress.h"
#include "settings/uAppFolder.h"
#include "ui/QtControls.h"
#include "ui/QtStrings.h"
#include "ui/QuarnelMainFormUnit.h"
#include "ui/RowsViewUnit.h"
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
// its events (plus at most one period). OnTick runs at every tick.
class TGapMeter {
 public:
  TGapMeter() {
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      const qint64 Now = FClock.elapsed();
      FLongest = std::max(FLongest, Now - FLast);
      FLast = Now;
      if (OnTick) OnTick();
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
  std::function<void()> OnTick;

 private:
  QTimer FTimer;
  QElapsedTimer FClock;
  qint64 FLast = 0, FLongest = 0;
};

// What a run's process hands back to the first.
struct TFigures {
  double FirstRows = -1, Run = 0;
  long PeakMiB = 0;
  qint64 Gap = 0, FreeGap = 0;
  bool Completed = false;
};

const char* const Columns = "Id=%%ROW%%\nName=(Jürgen|Zoë|Ann) [a-z]{3,8}";

// One run of Rows rows on Page (0 the list, 2 SQL) in a new window, then a small one.
TFigures RunCase(int argc, char** argv, int Page, int64_t Rows) {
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
  TFigures Figures;
  {
    TQuarnelMainForm F;
    F.Generate().SetRandomSeed(20240601);
    F.show();
    QApplication::processEvents();
    F.PageControl1->setCurrentIndex(Page);
    F.SQLTableNameEdit->setText(QStringLiteral("people"));
    F.RegExpMemo->setPlainText(QString::fromUtf8(Columns));
    F.RowsEdit->setText(QString::number(Rows));
    TRowsView* View = Page == 0 ? F.ResultView : F.SQLMemo;
    QApplication::processEvents();
    ResetPeakMemory();

    TGapMeter Gaps;
    TMoment Click = 0;
    Gaps.OnTick = [&] {
      if (Figures.FirstRows >= 0 || View->ItemCount() == 0) return;
      View->repaint();
      Figures.FirstRows = double(MonotonicNow() - Click);
    };
    Gaps.Start();
    Click = MonotonicNow();
    F.GenerateButton->click();
    Figures.Run = double(MonotonicNow() - Click);
    QApplication::processEvents();
    View->repaint();
    Figures.Gap = Gaps.Stop();
    Figures.PeakMiB = MemoryMiB("VmHWM:");
    Figures.Completed = F.LastOutcome() == goCompleted && View->ItemCount() == Rows;

    // The next run lets go of this one's rows.
    Gaps.OnTick = nullptr;
    F.RowsEdit->setText(QStringLiteral("1000"));
    Gaps.Start();
    F.GenerateButton->click();
    QApplication::processEvents();
    Figures.FreeGap = Gaps.Stop();
  }
  SetApplication(nullptr);
  return Figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int64_t Largest = argc > 1 ? std::atoll(argv[1]) : 100000000;
  std::vector<int64_t> Sizes;
  for (int64_t N = 1000000; N <= Largest; N *= 10) Sizes.push_back(N);
  int Result = 0;
  for (const int Page : {0, 2}) {
    const char* Name = Page == 0 ? "list" : "SQL ";
    std::vector<TFigures> Got;
    for (const int64_t Rows : Sizes) {
      int Pipe[2];
      if (pipe(Pipe) != 0) return 1;
      const pid_t Child = fork();
      if (Child == 0) {
        close(Pipe[0]);
        const TFigures F = RunCase(argc, argv, Page, Rows);
        _exit(write(Pipe[1], &F, sizeof F) == sizeof F ? 0 : 1);
      }
      close(Pipe[1]);
      TFigures F;
      int Status = 0;
      if (read(Pipe[0], &F, sizeof F) != sizeof F) Result = 1;
      if (Child < 0 || waitpid(Child, &Status, 0) < 0 || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) Result = 1;
      close(Pipe[0]);
      std::printf("%s page, %10lld rows: first rows shown %5.0f ms after the click, run %7.0f ms, peak memory %4ld MiB, "
                  "longest gap %4lld ms, freeing it for the next run %4lld ms%s\n",
                  Name, static_cast<long long>(Rows), F.FirstRows, F.Run, F.PeakMiB, static_cast<long long>(F.Gap),
                  static_cast<long long>(F.FreeGap), F.Completed ? "" : "  (the run did not complete)");
      std::fflush(stdout);
      Got.push_back(F);
    }
    for (size_t I = 1; I < Got.size(); ++I)
      if (Got[0].PeakMiB > 0)
        std::printf("%s page: peak at %lld rows %.2fx the peak at %lld rows (goal within 1.5x)\n", Name,
                    static_cast<long long>(Sizes[I]), double(Got[I].PeakMiB) / double(Got[0].PeakMiB),
                    static_cast<long long>(Sizes[0]));
    double Slowest = 0;
    for (const TFigures& F : Got) Slowest = std::max(Slowest, F.FirstRows);
    std::printf("%s page: first rows at most %.0f ms after the click at any size (goal under 1000 ms)\n", Name, Slowest);
  }
  return Result;
}
