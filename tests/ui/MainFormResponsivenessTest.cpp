// A large run shows its rows while the worker makes them, read from the run's rows file: the first
// rows and the table's columns come before the run ends, any row can be read meanwhile, and Break
// keeps a count that the table, the caption and the message agree on. The SQL text is read the
// same way. Nothing here is timed.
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
#include "ui/RowsViewUnit.h"

using namespace quarnel;
using quarnel::test::TMainFormTest;

namespace {

using TMainFormResponsiveness = TMainFormTest;

const QString Columns = QStringLiteral("Id=%%ROW%%\nName=(Jürgen|Zoë|Ann|Жанна|Ζωή|東京|😀) [a-zäöüß]{3,8}");

QString Cell(TRowsView* V, int64_t Row, int SubItem) {
  const TListItem& I = V->FetchItem(Row);
  return SubItem < static_cast<int>(I.SubItems.size()) ? QStr(I.SubItems[static_cast<size_t>(SubItem)]) : QString();
}

}  // namespace

TEST_F(TMainFormResponsiveness, TheRowsShowWhileTheRunMakesThemAndBreakKeepsOneCount) {
  TQuarnelMainForm& F = NewForm();
  F.RegExpMemo->setPlainText(Columns);
  F.RowsEdit->setText("2000000000");
  TSafetyBreak Safety(F, 60000);
  int64_t Shown = 0;
  int ColumnsShown = 0;
  QString LastShown, Label;
  WhenDuringRun([&] { return F.ResultView->ItemCount() >= 2000; },
                [&] {
                  Shown = F.ResultView->ItemCount();
                  ColumnsShown = F.ResultView->ColumnCount();
                  LastShown = Cell(F.ResultView, Shown - 1, 0);
                  Label = F.ResultLabel->text();
                  F.BreakButton->click();
                });
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goBroken);
  EXPECT_GE(Shown, 2000);
  EXPECT_EQ(ColumnsShown, 3);  // "#" and the two named by the header text
  EXPECT_EQ(LastShown, QString::number(Shown));
  EXPECT_EQ(Label, QString("Result list (%1):").arg(Shown));
  EXPECT_EQ(F.LinesLaidOut(), 1001);  // the header text and the first thousand rows measured
  EXPECT_GT(F.PreviewColumnWidths()[1], 50);

  const int64_t N = F.Generate().RowsWritten();
  EXPECT_GE(N, Shown);
  EXPECT_EQ(F.ResultView->ItemCount(), N);
  EXPECT_EQ(F.ResultView2->ItemCount(), N + 1);
  EXPECT_EQ(Cell(F.ResultView, N - 1, 0), QString::number(N));
  EXPECT_EQ(F.ResultLabel->text(), QString("Result list (%1):").arg(N));
  EXPECT_EQ(F.ResultStatusLabel->text(), QString("Stopped: %1 rows generated.").arg(N));
  EXPECT_TRUE(F.BreakButton->isHidden());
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
  EXPECT_TRUE(F.SQLTabSheet->findChildren<QTextDocument*>().isEmpty());
  ASSERT_EQ(F.SQLMemo->ItemCount(), 1000000);
  EXPECT_EQ(F.Generate().TextRows()->RowCount(), 1000000);
  F.SQLMemo->setFocus();
  QTest::keyClick(F.SQLMemo, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(F.SQLMemo->CurrentRow(), 999999);
  EXPECT_GT(F.SQLMemo->TopRow() + F.SQLMemo->VisibleRows(), 999999);
  EXPECT_EQ(QStr(F.SQLMemo->FetchItem(999999).Caption), "INSERT INTO t (Id) VALUES ('1000000');");
  F.SQLMemo->grab();  // paints the lines on screen
  EXPECT_EQ(F.SQLCompletedLabel->text(), "1000000 SQL statements generated.");

  F.RowsEdit->setText("3");
  F.GenerateButton->click();
  EXPECT_EQ(F.SQLMemo->ItemCount(), 3);
  EXPECT_EQ(F.SQLMemo->CurrentRow(), 0);
  EXPECT_EQ(F.SQLCompletedLabel->text(), "3 SQL statements generated.");
}
