// A large run of non-ASCII values keeps the window serving its events after the worker ended,
// while the preview's columns are measured; Break cuts that short and the rows stay. The SQL
// text needs no such pass. Nothing here is timed: a zero timer tells when the window took its
// events (the longest gap is the window benchmark's figure).
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <functional>

#include "MainFormTestSupport.h"
#include "collections/uIntList.h"
#include "progress/uProgress.h"
#include "ui/LinesViewUnit.h"

using namespace quarnel;
using quarnel::test::TMainFormTest;

namespace {

using TMainFormResponsiveness = TMainFormTest;

constexpr int Rows = 200000;
const QString Columns = QStringLiteral("Id=%%ROW%%\nName=(Jürgen|Zoë|Ann|Жанна|Ζωή|東京|😀) [a-zäöüß]{3,8}");

// Runs Tick whenever the window processes its events, from now until it goes.
class TProbe {
 public:
  explicit TProbe(std::function<void()> ATick) {
    FTimer.setInterval(0);
    QObject::connect(&FTimer, &QTimer::timeout, std::move(ATick));
    FTimer.start();
  }

 private:
  QTimer FTimer;
};

bool InPreviewPass(TQuarnelMainForm& F) {
  const auto& T = F.LastRunTimes();
  return F.Running() && T.PreviewStart != 0 && T.PreviewEnd == 0;
}

// Presses Break the first time the window takes its events during the preview pass.
struct TBreakDuringPass {
  explicit TBreakDuringPass(TQuarnelMainForm& F)
      : Probe([this, &F] {
          if (Clicked || !InPreviewPass(F) || !F.BreakButton->isEnabled()) return;
          Clicked = true;
          F.BreakButton->click();
        }) {}
  bool Clicked = false;
  TProbe Probe;
};

}  // namespace

TEST_F(TMainFormResponsiveness, ThePreviewPassServesEventsAndShowsTheFinalCountFirst) {
  TQuarnelMainForm& F = NewForm();
  F.RegExpMemo->setPlainText(Columns);
  F.RowsEdit->setText(QString::number(Rows));
  TSafetyBreak Safety(F, 60000);
  bool Served = false;
  QString CountShown;
  TProbe Probe([&] {
    if (Served || !InPreviewPass(F)) return;
    Served = true;
    CountShown = F.ProcessedLabel->text();
  });
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goCompleted);
  EXPECT_TRUE(Served);
  EXPECT_EQ(CountShown, QString::number(Rows));
  EXPECT_EQ(F.LinesLaidOut(), Rows + 1);  // the header and every row measured
  EXPECT_EQ(F.ResultView->ItemCount(), Rows);
  EXPECT_EQ(F.PreviewColumnNames().Count(), 2);
  EXPECT_GT(F.PreviewColumnWidths()[1], 50);
}

TEST_F(TMainFormResponsiveness, BreakDuringThePreviewPassEndsItAndKeepsTheRows) {
  TQuarnelMainForm& F = NewForm();
  F.RegExpMemo->setPlainText(Columns);
  F.RowsEdit->setText(QString::number(Rows));
  TSafetyBreak Safety(F, 60000);
  TBreakDuringPass Break(F);
  F.GenerateButton->click();
  EXPECT_TRUE(Break.Clicked);
  EXPECT_EQ(F.LastOutcome(), goCompleted);  // every row had been written
  EXPECT_LT(F.LinesLaidOut(), Rows + 1);
  EXPECT_EQ(F.ResultView->ItemCount(), Rows);
  EXPECT_EQ(F.ResultView2->ItemCount(), Rows + 1);
  EXPECT_EQ(F.ResultView->ColumnCount(), 3);  // "#" and the two named by the header text
  EXPECT_TRUE(F.BreakButton->isHidden());
}

TEST_F(TMainFormResponsiveness, ARunBrokenBeforeCanStillCutThePassShort) {
  TQuarnelMainForm& F = NewForm();
  F.RegExpMemo->setPlainText(Columns);
  F.RowsEdit->setText("3000000");
  TSafetyBreak Safety(F, 60000);
  WhenDuringRun([&] { return F.Generate().Progress().Position() >= 5000; }, [&] { F.BreakButton->click(); });
  TBreakDuringPass Break(F);
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goBroken);
  EXPECT_TRUE(Break.Clicked);
  const int64_t N = F.Generate().Progress().Position();
  EXPECT_GE(N, 5000);
  EXPECT_LT(F.LinesLaidOut(), N + 1);
  EXPECT_EQ(F.ResultView->ItemCount(), N);
}

// The SQL page shows the statements where the run left them: the last of a million is on screen
// at once, no text document holds a copy, and the next run's statements take their place.
TEST_F(TMainFormResponsiveness, TheSQLViewShowsTheMillionthStatementRightAfterTheRun) {
  TQuarnelMainForm& F = NewForm();
  F.RegExpMemo->setPlainText("Id=%%ROW%%");
  F.RowsEdit->setText("1000000");
  F.SQLTableNameEdit->setText("t");
  F.PageControl1->setCurrentIndex(2);
  TSafetyBreak Safety(F, 120000);
  F.GenerateButton->click();
  ASSERT_EQ(F.LastOutcome(), goCompleted);
  EXPECT_EQ(F.SQLMemo->Lines(), F.Generate().TextLines());  // the run's own lines, not a copy
  EXPECT_TRUE(F.SQLTabSheet->findChildren<QTextDocument*>().isEmpty());
  ASSERT_EQ(F.SQLMemo->LineCount(), 1000000);
  F.SQLMemo->setFocus();
  QTest::keyClick(F.SQLMemo, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(F.SQLMemo->CurrentLine(), 999999);
  EXPECT_GT(F.SQLMemo->TopLine() + F.SQLMemo->VisibleLines(), 999999);
  EXPECT_EQ(QStr((*F.SQLMemo->Lines())[999999]), "INSERT INTO t (Id) VALUES ('1000000');");
  F.SQLMemo->grab();  // paints the lines on screen
  EXPECT_EQ(F.SQLCompletedLabel->text(), "1000000 SQL statements generated.");

  F.RowsEdit->setText("3");
  F.GenerateButton->click();
  EXPECT_EQ(F.SQLMemo->LineCount(), 3);
  EXPECT_EQ(F.SQLMemo->CurrentLine(), 0);
  EXPECT_EQ(F.SQLCompletedLabel->text(), "3 SQL statements generated.");
}
