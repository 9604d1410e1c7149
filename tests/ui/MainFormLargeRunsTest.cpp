// Runs of any size on the list page: the memory the window holds does not grow with the rows (a run
// ten times larger peaks no higher, by this process's own figures), and a full disk or an
// exhausted memory ends a run with a message whose count is the count the table shows, never a
// crash. The figures of 10 and 100 million rows are the window benchmark's.
#include <malloc.h>
#include <sys/resource.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <fstream>
#include <string>

#include "MainFormTestSupport.h"
#include "progress/uProgress.h"
#include "support/FileSizeLimit.h"

using namespace quarnel;
using quarnel::test::TMainFormTest;

namespace {

using TMainFormLargeRuns = TMainFormTest;

const QString Columns = QStringLiteral("Id=%%ROW%%\nName=(Jürgen|Zoë|Ann|Жанна) [a-z]{3,8}\nCode=[A-Z0-9]{12}");

// A figure of /proc/self/status in KiB ("VmHWM:", "VmRSS:", "VmSize:").
long StatusKiB(const char* Field) {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind(Field, 0) == 0) return std::stol(Line.substr(std::string(Field).size()));
  return -1;
}

// The peak resident memory a run adds to what the process holds before it, in KiB.
long RunPeakKiB(TQuarnelMainForm& F, int64_t Rows) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts anew from now
  const long Before = StatusKiB("VmRSS:");
  F.RowsEdit->setText(QString::number(Rows));
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goCompleted);
  EXPECT_EQ(F.ResultView->ItemCount(), Rows);
  return StatusKiB("VmHWM:") - Before;
}

bool AddressSanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace

TEST_F(TMainFormLargeRuns, TheMemoryDoesNotGrowWithTheRows) {
  TQuarnelMainForm& F = NewForm();
  F.RegExpMemo->setPlainText(Columns);
  TSafetyBreak Safety(F, 120000);
  RunPeakKiB(F, 20000);  // fonts, caches and the workers' buffers come once
  const long Small = RunPeakKiB(F, 100000);
  const long Large = RunPeakKiB(F, 1000000);
  // Held in memory, 900,000 more rows would be 150 MB and more. AddressSanitizer's quarantine keeps
  // what is freed for a while, so the figures say nothing there.
  if (!AddressSanitized()) {
    EXPECT_LT(Large, Small + 16 * 1024) << "100000 rows: " << Small << " KiB, 1000000 rows: " << Large << " KiB";
  }
  // Any row is there at once, and its values widen the columns measured on the first rows.
  EXPECT_EQ(QStr(F.ResultView->FetchItem(999999).SubItems.at(0)), "1000000");
  const int Measured = F.ResultView->ColumnWidth(1);
  F.ResultView->SetItemIndex(999999);
  F.ResultView->grab();
  QApplication::processEvents();
  EXPECT_GT(F.ResultView->ColumnWidth(1), Measured);
  EXPECT_GE(F.ResultView->ColumnWidth(1), F.ResultView->fontMetrics().horizontalAdvance("1000000") + 16);
}

TEST_F(TMainFormLargeRuns, AFullDiskStopsTheRunWithAMessageAndOneCount) {
  TQuarnelMainForm& F = NewForm();
  F.RegExpMemo->setPlainText(Columns);
  F.RowsEdit->setText("50000000");
  TSafetyBreak Safety(F, 60000);
  {
    const quarnel::testing::TFileSizeLimit Limit(8 << 20);
    F.GenerateButton->click();
  }
  EXPECT_EQ(F.LastOutcome(), goFailed);
  const int64_t Shown = F.ResultView->ItemCount();
  EXPECT_GT(Shown, 0);
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_EQ(FBoxes.Calls[0].Kind, mkError);
  EXPECT_EQ(QStr(FBoxes.Calls[0].Text), "Stream write error. " + QStr(SysErrorMessage(EFBIG)) +
                                            QString("\n%1 rows were written before the error.").arg(Shown));
  EXPECT_EQ(F.ResultLabel->text(), QString("Result list (%1):").arg(Shown));
  EXPECT_EQ(QStr(F.ResultView->FetchItem(Shown - 1).SubItems.at(0)), QString::number(Shown));
  EXPECT_TRUE(F.GenerateButton->isEnabled());

  // The window goes on.
  F.RowsEdit->setText("5");
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goCompleted);
  EXPECT_EQ(F.ResultView->ItemCount(), 5);
}

// Runs in a process of its own (below) under an address-space limit: values of 60 million
// characters ask for more than the limit leaves.
TEST_F(TMainFormLargeRuns, DISABLED_OutOfMemoryUnderALimit) {
  TQuarnelMainForm& F = NewForm();
  rlimit Limit{};
  getrlimit(RLIMIT_AS, &Limit);
  Limit.rlim_cur = rlim_t(StatusKiB("VmSize:") + 768 * 1024) * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &Limit), 0);
  F.RegExpMemo->setPlainText("Id=%%ROW%%\nBig=[a]{60000000}");
  F.RowsEdit->setText("10000");
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goFailed);
  const int64_t Shown = F.ResultView->ItemCount();
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_EQ(QStr(FBoxes.Calls[0].Text),
            QStr(SOutOfMemory) + QString("\n%1 rows were written before the error.").arg(Shown));
  EXPECT_EQ(F.ResultLabel->text(), QString("Result list (%1):").arg(Shown));

  F.RegExpMemo->setPlainText("Id=%%ROW%%");
  F.RowsEdit->setText("5");
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goCompleted);
  EXPECT_EQ(F.ResultView->ItemCount(), 5);
}

TEST_F(TMainFormLargeRuns, OutOfMemoryIsAMessageAndOneCountNeverACrash) {
  // The sanitizer's shadow memory does not live under an address-space limit.
  if (AddressSanitized()) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  QProcess Child;
  Child.setProcessChannelMode(QProcess::MergedChannels);
  Child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests", "--gtest_filter=TMainFormLargeRuns.DISABLED_OutOfMemoryUnderALimit"});
  ASSERT_TRUE(Child.waitForFinished(120000));
  const QString Out = QString::fromUtf8(Child.readAll());
  EXPECT_EQ(Child.exitStatus(), QProcess::NormalExit) << Out.toStdString();
  EXPECT_EQ(Child.exitCode(), 0) << Out.toStdString();
  EXPECT_TRUE(Out.contains("[  PASSED  ] 1 test")) << Out.toStdString();
}
