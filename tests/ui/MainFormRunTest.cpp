// Runs started from the window: the three pages, refused checks and errors, Break, the page
// that cannot change during a run, and closing the window while a run is active.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextStream>

#include "MainFormTestSupport.h"
#include "ui/RowsViewUnit.h"
#include "ui/MainFormParts.h"
#include "progress/uProgress.h"

using namespace quarnel;
using quarnel::test::TMainFormTest;

namespace {

using TMainFormRun = TMainFormTest;

// Drives whole runs through the form's widgets and checks what the user is left with: outcome,
// labels, buttons, views and files. Each test takes a form from NewForm(), fills in the edits and
// clicks GenerateButton; the click returns when the run is over, so the expectations can follow it
// directly. Whatever must happen during a run is therefore registered before the click, mostly
// through WhenDuringRun with a condition and an action. Message boxes are collected in
// FBoxes.Calls, where the tests count them and read their text.
QStringList FileLines(const QString& Path) {
  QFile F(Path);
  if (!F.open(QIODevice::ReadOnly)) return {};
  QString Text = QString::fromUtf8(F.readAll());
  QStringList L = Text.split(QLatin1Char('\n'));
  // Without the carriage returns a file with Windows line ends gives the same lines as one with
  // Unix ends.
  for (QString& Line : L)
    if (Line.endsWith(QLatin1Char('\r'))) Line.chop(1);
  // "a\nb\n" splits into "a", "b" and an empty string; only that last one goes, so an empty line
  // inside the file still counts. An empty file ends up with no lines, as does one that cannot be
  // opened.
  if (!L.isEmpty() && L.last().isEmpty()) L.removeLast();
  return L;
}

QString Caption(TRowsView* V, int64_t Row) { return QStr(V->FetchItem(Row).Caption); }
// SubItem counts from the column after "#", whose text is the row's Caption. A row with too few
// values gives an empty string, so the caller's comparison fails instead of reading past the
// vector.
QString Cell(TRowsView* V, int64_t Row, int SubItem) {
  const TListItem& I = V->FetchItem(Row);
  return SubItem < static_cast<int>(I.SubItems.size()) ? QStr(I.SubItems[static_cast<size_t>(SubItem)]) : QString();
}

}  // namespace

TEST_F(TMainFormRun, ListRunOfThreeRowsWithAndWithoutHeader) {
  for (const bool Header : {true, false}) {
    SCOPED_TRACE(Header ? "with header" : "without header");
    TQuarnelMainForm& F = NewForm();
    F.RowsEdit->setText("3");
    F.HeadersCheckBox->setChecked(Header);
    F.GenerateButton->click();
    EXPECT_EQ(F.LastOutcome(), goCompleted);
    EXPECT_TRUE(F.GenerateButton->isEnabled());
    EXPECT_TRUE(F.ProgressBar1->isHidden());
    // The run's time and count stay shown until the next run.
    for (QLabel* L : {F.ElapsedTitleLabel, F.ElapsedLabel, F.ProcessedTitleLabel, F.ProcessedLabel})
      EXPECT_TRUE(L->isVisibleTo(&F)) << L->text().toStdString();
    EXPECT_TRUE(QRegularExpression("^0:00:[0-9]{2}$").match(F.ElapsedLabel->text()).hasMatch());
    EXPECT_EQ(F.ProcessedLabel->text(), "3");

    // The table: rows 1 to 3 under the column names, whether or not a header line was written.
    TRowsView* T = F.ResultView;
    ASSERT_EQ(T->ItemCount(), 3);
    ASSERT_EQ(T->ColumnCount(), 3);
    EXPECT_EQ(QStr(T->ColumnCaption(0)), "#");
    EXPECT_EQ(QStr(T->ColumnCaption(1)), "Column1");
    EXPECT_EQ(QStr(T->ColumnCaption(2)), "Column2");
    EXPECT_EQ(T->ColumnWidth(0), 50);
    for (int Row = 0; Row < 3; ++Row) {
      EXPECT_EQ(Caption(T, Row), QString::number(Row + 1));
      EXPECT_TRUE(QRegularExpression("^[0-9]{6}$").match(Cell(T, Row, 0)).hasMatch()) << Cell(T, Row, 0).toStdString();
      EXPECT_TRUE(QRegularExpression("^[A-Z]{5,10}$").match(Cell(T, Row, 1)).hasMatch());
    }

    // The text view: the lines as generated, quotes and all, the header line first.
    TRowsView* V = F.ResultView2;
    // The header is a line of its own here: three rows make four lines with it and three without.
    ASSERT_EQ(V->ItemCount(), Header ? 4 : 3);
    if (Header) {
      EXPECT_EQ(Caption(V, 0), "\"Column1\",\"Column2\"");
    }
    for (int Row = 0; Row < 3; ++Row)
      EXPECT_EQ(Caption(V, Row + (Header ? 1 : 0)), "\"" + Cell(T, Row, 0) + "\",\"" + Cell(T, Row, 1) + "\"");
    // The caption counts rows, not lines.
    EXPECT_EQ(F.ResultLabel->text(), "Result list (3):");
    EXPECT_EQ(F.ResultStatusLabel->text(), "Completed. 3 rows generated.");

    // Rows past the buffer show "...", never fail.
    EXPECT_EQ(Caption(V, 10), "");
  }
}

TEST_F(TMainFormRun, RunsToAFileOrSQLLeaveTheListAlone) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("5");
  F.GenerateButton->click();
  const QString First = Caption(F.ResultView2, 1);

  F.OutputFileEdit->setText(TempPath("out.csv"));
  F.PageControl1->setCurrentIndex(1);
  EXPECT_EQ(PlainCaption(F.GenerateButton->text()), "Generate File >>");
  F.GenerateButton->click();
  EXPECT_EQ(F.FileCompletedLabel->text(), "Completed. 5 rows generated.");
  EXPECT_TRUE(F.FileCompletedLabel->isVisibleTo(&F));
  EXPECT_FALSE(F.FileWaitLabel->isVisibleTo(&F));
  // Five rows and the header line.
  EXPECT_EQ(FileLines(TempPath("out.csv")).size(), 6);

  F.SQLTableNameEdit->setText("t");
  F.PageControl1->setCurrentIndex(2);
  EXPECT_EQ(PlainCaption(F.GenerateButton->text()), "Generate List >>");
  F.GenerateButton->click();
  EXPECT_EQ(F.SQLMemo->ItemCount(), 5);
  EXPECT_TRUE(Caption(F.SQLMemo, 0).startsWith("INSERT INTO t (Column1,Column2) VALUES ('"));
  EXPECT_EQ(F.SQLCompletedLabel->text(), "5 SQL statements generated.");

  EXPECT_EQ(F.ResultView->ItemCount(), 5);
  // All three runs make five rows, so the counts alone could not tell an untouched list from a
  // replaced one; the generated text can.
  EXPECT_EQ(Caption(F.ResultView2, 1), First);
  EXPECT_EQ(F.ResultLabel->text(), "Result list (5):");
}

TEST_F(TMainFormRun, RefusedChecksAndErrorsLeaveTheButtonEnabled) {
  // One refused run: the page to start it from, what to change on a fresh form, and the single
  // message box expected.
  struct Case {
    const char* Name;
    int Page;
    // Called after the page is selected and before the click. Cases that fail on the form's
    // initial state leave it empty.
    std::function<void(TQuarnelMainForm&)> Setup;
    // In these cases a missing name is a warning with its own title, while the errors carry the
    // window's caption.
    TMessageKind Kind;
    QString Title;  // empty: the window's caption
    QString TextStart;
  };
  const Case Cases[] = {
      {"SQL without a table name", 2, [](TQuarnelMainForm&) {}, mkWarning, "Generate List",
       "Please, enter SQL Table Name."},
      {"file without a name", 1, [](TQuarnelMainForm&) {}, mkWarning, "Generate List",
       "Please, enter Output File Name."},
      {"file in a missing folder", 1,
       [this](TQuarnelMainForm& F) { F.OutputFileEdit->setText(TempPath("missing/folder/out.csv")); },
       mkError, "", "Cannot create file \""},
      {"rows not a number", 0, [](TQuarnelMainForm& F) { F.RowsEdit->setText("1e3"); }, mkError,
       "", "Rows: \"1e3\" is not a whole number"},
      {"a name that needs quotes", 2,
       [](TQuarnelMainForm& F) {
         // The space is what makes this name need quotes, and with escaping switched off below it
         // cannot get them.
         F.SQLTableNameEdit->setText("my table");
         F.SQLEscapeNamesCheckBox->setChecked(false);
       },
       mkError, "", "The SQL name \"my table\" is not a plain identifier"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQuarnelMainForm& F = NewForm();
    F.PageControl1->setCurrentIndex(C.Page);
    C.Setup(F);
    // The recorder is shared by all the cases, so earlier boxes must go before the click for the
    // count of one to hold.
    FBoxes.Calls.clear();
    F.GenerateButton->click();
    ASSERT_EQ(FBoxes.Calls.size(), 1u);
    EXPECT_EQ(FBoxes.Calls[0].Kind, C.Kind);
    EXPECT_EQ(QStr(FBoxes.Calls[0].Title), C.Title.isEmpty() ? F.windowTitle() : C.Title);
    EXPECT_TRUE(QStr(FBoxes.Calls[0].Text).startsWith(C.TextStart)) << QStr(FBoxes.Calls[0].Text).toStdString();
    // A refused run must leave the form as if idle, ready for another click: no wait label and no
    // progress bar.
    EXPECT_TRUE(F.GenerateButton->isEnabled());
    EXPECT_FALSE(F.FileWaitLabel->isVisibleTo(&F));
    EXPECT_FALSE(F.SQLWaitLabel->isVisibleTo(&F));
    EXPECT_TRUE(F.ProgressBar1->isHidden());
  }
}

TEST_F(TMainFormRun, AWriteErrorOfTheWorkerIsShownWithTheRowsWritten) {
  // /dev/full can be opened but refuses the data written to it, so the failure comes from the
  // worker during the run and not from creating the file.
  if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TQuarnelMainForm& F = NewForm();
  F.PageControl1->setCurrentIndex(1);
  F.OutputFileEdit->setText("/dev/full");
  F.RowsEdit->setText("200000");
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goFailed);
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_EQ(FBoxes.Calls[0].Kind, mkError);
  const QString Text = QStr(FBoxes.Calls[0].Text);
  EXPECT_TRUE(Text.contains("0 rows were written before the error.")) << Text.toStdString();
  EXPECT_TRUE(F.GenerateButton->isEnabled());
  EXPECT_FALSE(F.FileWaitLabel->isVisibleTo(&F));
  EXPECT_FALSE(F.FileCompletedLabel->isVisibleTo(&F));
}

TEST_F(TMainFormRun, BreakKeepsTheRowsWrittenAndCountsThem) {
  for (const int Page : {0, 1, 2}) {
    SCOPED_TRACE(Page);
    TQuarnelMainForm& F = NewForm();
    F.PageControl1->setCurrentIndex(Page);
    F.RowsEdit->setText("3000000");
    TSafetyBreak Safety(F, 20000);
    // The file name and the table name are set on every pass; each matters only to its own page.
    F.OutputFileEdit->setText(TempPath("broken.csv"));
    F.SQLTableNameEdit->setText("t");
    bool SawRunning = false;
    // Waiting for a thousand rows ensures that there is something to keep when Break comes.
    WhenDuringRun([&] { return F.Generate().Progress().Position() >= 1000; },
                  [&] {
                    // The state is stored in a flag because the run has ended by the time the
                    // expectations are reached. It is read before the click on Break, which
                    // changes it.
                    SawRunning = !F.GenerateButton->isEnabled() && F.BreakButton->isVisible() &&
                                 F.ProgressBar1->isVisible();
                    QTest::mouseClick(F.BreakButton, Qt::LeftButton);
                  });
    F.GenerateButton->click();
    EXPECT_TRUE(SawRunning);
    EXPECT_EQ(F.LastOutcome(), goBroken);
    // The worker can pass the thousandth row before Break reaches it, so the exact count is known
    // only now. Every label, view and file below must agree with this one number.
    const int64_t N = F.Generate().Progress().Position();
    EXPECT_GE(N, 1000);
    EXPECT_LT(N, 3000000);
    EXPECT_TRUE(F.BreakButton->isHidden());
    EXPECT_TRUE(F.GenerateButton->isEnabled());
    switch (Page) {
      case 0:
        EXPECT_EQ(F.ResultView->ItemCount(), N);
        // The text view and the file hold the header as well: 1500 rows would make 1501 lines.
        EXPECT_EQ(F.ResultView2->ItemCount(), N + 1);
        EXPECT_EQ(F.ResultLabel->text(), QString("Result list (%1):").arg(N));
        EXPECT_EQ(F.ResultStatusLabel->text(), QString("Stopped: %1 rows generated.").arg(N));
        break;
      case 1:
        EXPECT_EQ(F.FileCompletedLabel->text(), QString("Stopped: %1 rows generated.").arg(N));
        EXPECT_EQ(FileLines(TempPath("broken.csv")).size(), N + 1);
        break;
      case 2:
        EXPECT_EQ(F.SQLCompletedLabel->text(), QString("Stopped: %1 SQL statements generated.").arg(N));
        // The SQL list has no header, so there is one statement for each row.
        EXPECT_EQ(F.SQLMemo->ItemCount(), N);
        break;
    }
  }
}

TEST_F(TMainFormRun, ThePageCannotChangeDuringARun) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("3000000");
  TSafetyBreak Safety(F, 20000);
  QTabBar* Tabs = F.PageControl1->tabBar();
  // No page has this index, so the check after the run also fails if the action was never called.
  int PageDuringRun = -1;
  WhenDuringRun([&] { return F.Generate().Progress().Position() > 0; },
                [&] {
                  // Three ways to turn the page: a click on the tab, Ctrl+Tab and the arrow key on
                  // the tab bar.
                  QTest::mouseClick(Tabs, Qt::LeftButton, Qt::NoModifier, Tabs->tabRect(1).center());
                  QTest::keyClick(F.PageControl1, Qt::Key_Tab, Qt::ControlModifier);
                  QTest::keyClick(Tabs, Qt::Key_Right);
                  // Read before Break is clicked, while the run is still active.
                  PageDuringRun = F.PageControl1->currentIndex();
                  F.BreakButton->click();
                });
  F.GenerateButton->click();
  EXPECT_EQ(PageDuringRun, 0);
  EXPECT_EQ(PlainCaption(F.GenerateButton->text()), "Generate List >>");
  // Idle again: the same click turns the page, and the button's caption follows.
  QTest::mouseClick(Tabs, Qt::LeftButton, Qt::NoModifier, Tabs->tabRect(1).center());
  EXPECT_EQ(F.PageControl1->currentIndex(), 1);
  EXPECT_EQ(PlainCaption(F.GenerateButton->text()), "Generate File >>");
}

TEST_F(TMainFormRun, ClosingTheWindowDuringARunBreaksItAndClosesAfterwards) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("3000000");
  TSafetyBreak Safety(F, 20000);
  // Starts as true so that the expectation below fails if the action was never called.
  bool ClosedDuringRun = true;
  WhenDuringRun([&] { return F.Generate().Progress().Position() >= 500; },
                [&] {
                  F.close();  // as the window's close box or the desktop's quit would
                  // Read right after close(): a window still visible here has refused the close.
                  ClosedDuringRun = !F.isVisible();
                });
  F.GenerateButton->click();
  EXPECT_FALSE(ClosedDuringRun);  // refused while the worker ran
  EXPECT_EQ(F.LastOutcome(), goBroken);
  EXPECT_FALSE(F.isVisible());  // closed once the run had ended
  const int64_t N = F.Generate().Progress().Position();
  EXPECT_GE(N, 500);
  // The rows made before the close are kept and shown, just as after Break.
  EXPECT_EQ(F.ResultView->ItemCount(), N);
  // Destroying the window writes the settings as usual.
  DestroyForm();
  EXPECT_TRUE(QFile::exists(QStr(FSettingsFile)));
}

TEST_F(TMainFormRun, TheCloseButtonDuringARunWaitsForTheWorker) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("3000000");
  TSafetyBreak Safety(F, 20000);
  WhenDuringRun([&] { return F.Generate().Progress().Position() >= 500; },
                [&] { QTest::mouseClick(F.CloseButton, Qt::LeftButton); });
  F.GenerateButton->click();
  // A broken outcome shows that the button stopped the run and did not wait for all three million
  // rows.
  EXPECT_EQ(F.LastOutcome(), goBroken);
  EXPECT_FALSE(F.isVisible());
}

TEST_F(TMainFormRun, ACloseBeforeTheWorkerStartsStillBreaksTheRun) {
  TQuarnelMainForm& F = NewForm();
  // A run that would take minutes, into a file that keeps nothing.
  F.PageControl1->setCurrentIndex(1);
  F.OutputFileEdit->setText("/dev/null");
  F.RowsEdit->setText("2000000000");
  TSafetyBreak Safety(F, 20000);
  // Arrives while the command prepares the display, before the tracker starts.
  QTimer::singleShot(0, &F, [&] { F.close(); });
  // The timer was set before this click, so its close arrives as soon as the command handles
  // events. The request has to outlast the start of the run, or two billion rows would follow.
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goBroken);
  EXPECT_FALSE(F.isVisible());
  EXPECT_LT(F.Generate().Progress().Position(), 2000000000);
  // Only the start is compared, since the number of rows made before the stop is not fixed.
  EXPECT_TRUE(F.FileCompletedLabel->text().startsWith("Stopped: "));
}

// What the columns cannot mean as written shows in a line below the pages, without a box and
// without stopping the run; a run without such columns clears it.
TEST_F(TMainFormRun, PatternWarningsShowInALineThatDoesNotStopTheRun) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("2");
  // The first two columns each give a warning: a bracket left open and a count with its bounds
  // reversed. The third is valid.
  F.RegExpMemo->setPlainText("Bad=[a-\nCount=x{5,2}\nFine=[0-9]");
  // Only boxes raised by the run itself may count below.
  FBoxes.Calls.clear();
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goCompleted);
  EXPECT_TRUE(FBoxes.Calls.empty());
  EXPECT_EQ(F.ResultView->ItemCount(), 2);
  ASSERT_TRUE(F.ColumnWarningLabel->isVisible());
  // The line has room for the first warning and the number of the others: two warnings give "(and
  // 1 more)". The tool tip lists them all, one to a line.
  EXPECT_EQ(F.ColumnWarningLabel->text(),
            "warning: column \"Bad\": \"[\" is never closed; it produces nothing (and 1 more)");
  EXPECT_EQ(F.ColumnWarningLabel->toolTip(),
            "warning: column \"Bad\": \"[\" is never closed; it produces nothing\n"
            "warning: column \"Count\": the count \"{5,2}\" is reversed; it is read as \"{5}\"");

  // With only the valid column left, the next run must hide the line again.
  F.RegExpMemo->setPlainText("Fine=[0-9]");
  F.GenerateButton->click();
  EXPECT_FALSE(F.ColumnWarningLabel->isVisible());
}
