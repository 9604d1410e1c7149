// A large run of non-ASCII values keeps the window serving its events after the worker ended:
// while the preview's columns are measured and while the SQL text is filled. Break cuts either
// short; the rows stay. Nothing here is timed: a zero timer tells when the window took its
// events (the longest gap is the window benchmark's figure).
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <functional>

#include "MainFormTestSupport.h"
#include "collections/uIntList.h"
#include "progress/uProgress.h"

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

TEST_F(TMainFormResponsiveness, FillingTheSQLTextServesEventsAndObeysBreak) {
  TQuarnelMainForm& F = NewForm();
  F.RegExpMemo->setPlainText(Columns);
  F.RowsEdit->setText(QString::number(Rows));
  F.SQLTableNameEdit->setText("people");
  F.PageControl1->setCurrentIndex(2);
  TSafetyBreak Safety(F, 60000);
  // Break once the window takes its events with the text partly filled.
  int FilledAtBreak = -1;
  TProbe Probe([&] {
    const int Blocks = F.SQLMemo->document()->blockCount();
    if (FilledAtBreak >= 0 || !F.Running() || Blocks < 2 || !F.BreakButton->isEnabled()) return;
    FilledAtBreak = Blocks;
    F.BreakButton->click();
  });
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goCompleted);
  ASSERT_GT(FilledAtBreak, 0);
  const int Shown = F.SQLMemo->document()->blockCount();
  EXPECT_LT(Shown, Rows);
  EXPECT_EQ(Shown, F.LinesLaidOut());
  EXPECT_EQ(F.SQLCompletedLabel->text(), QString("%1 SQL statements generated.").arg(Shown));
  EXPECT_TRUE(F.SQLMemo->document()->lastBlock().text().startsWith("INSERT INTO people"));
}

TEST_F(TMainFormResponsiveness, ALargeSQLTextMakesWayForTheNextRun) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("60000");
  F.SQLTableNameEdit->setText("t");
  F.PageControl1->setCurrentIndex(2);
  F.GenerateButton->click();
  ASSERT_EQ(F.SQLMemo->document()->blockCount(), 60000);
  // The next run's text replaces it, in a memo that is as it was.
  F.RowsEdit->setText("3");
  F.GenerateButton->click();
  EXPECT_EQ(F.SQLMemo->document()->blockCount(), 3);
  EXPECT_TRUE(F.SQLMemo->document()->firstBlock().text().startsWith("INSERT INTO t"));
  EXPECT_TRUE(F.SQLMemo->isReadOnly());
  EXPECT_FALSE(F.SQLMemo->document()->isUndoRedoEnabled());
  EXPECT_EQ(F.SQLMemo->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(F.SQLMemo->document()->defaultFont(), F.SQLMemo->font());
  EXPECT_EQ(F.SQLCompletedLabel->text(), "3 SQL statements generated.");
}
