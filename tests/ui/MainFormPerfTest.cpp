// The cost of a large list run in the window: the worker's generation against the preview pass
// that follows it on the window thread (every line parsed, every value measured), the time from
// the click until the table is painted, and the peak memory. Figures are printed, not asserted:
// set QUARNEL_UI_PERF=1 (and QUARNEL_UI_PERF_ROWS, default 1000000) to run it.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdio>
#include <fstream>
#include <string>

#include "MainFormTestSupport.h"
#include "platform/Clock.h"
#include "progress/uProgress.h"

using namespace quarnel;
using quarnel::test::TMainFormTest;

namespace {

using TMainFormPerf = TMainFormTest;

// Peak resident memory of this process in KiB (VmHWM), or -1.
long PeakRssKiB() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("VmHWM:", 0) == 0) return std::stol(Line.substr(6));
  return -1;
}

}  // namespace

TEST_F(TMainFormPerf, MillionRowListRun) {
  if (qEnvironmentVariableIsEmpty("QUARNEL_UI_PERF")) GTEST_SKIP() << "set QUARNEL_UI_PERF=1 to measure";
  const QByteArray Rows = qEnvironmentVariableIsEmpty("QUARNEL_UI_PERF_ROWS") ? QByteArray("1000000")
                                                                             : qgetenv("QUARNEL_UI_PERF_ROWS");
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText(QString::fromLatin1(Rows));
  const QByteArray Columns = qgetenv("QUARNEL_UI_PERF_COLUMNS");
  if (!Columns.isEmpty()) F.RegExpMemo->setPlainText(QString::fromUtf8(Columns).replace("\\n", "\n"));
  const long RssBefore = PeakRssKiB();
  F.GenerateButton->click();
  QApplication::processEvents();
  F.ResultView->repaint();
  const TMoment Shown = MonotonicNow();
  ASSERT_EQ(F.LastOutcome(), goCompleted);
  const auto& T = F.LastRunTimes();
  const TMoment RunStart = F.Generate().Progress().StartTime();
  const double Generation = double(T.PreviewStart - RunStart);
  const double Preview = double(T.PreviewEnd - T.PreviewStart);
  std::printf("rows %s: generation %.0f ms, preview pass %.0f ms (ratio %.2f), click to table shown %lld ms, "
              "peak RSS %ld MiB (%ld MiB before the run)\n",
              Rows.constData(), Generation, Preview, Generation > 0 ? Preview / Generation : 0.0,
              static_cast<long long>(Shown - T.Click), PeakRssKiB() / 1024, RssBefore / 1024);
  EXPECT_EQ(F.ResultView->ItemCount(), Rows.toInt());
}
