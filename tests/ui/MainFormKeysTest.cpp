// Keys that Linux users expect: Return presses the focused button; Home and End go to the first
// and last row of a list; Ctrl+Home and Ctrl+End reach the ends of a read-only memo.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QComboBox>
#include <QScrollBar>
#include <map>
#include <QTest>

#include "MainFormTestSupport.h"
#include "ui/ShellDialogsUnit.h"
#include "ui/RowsViewUnit.h"
#include "progress/uProgress.h"
#include "ui/ViewCSVFileUnit.h"

using namespace quarnel;
using quarnel::test::TMainFormTest;

namespace {

using TMainFormKeys = TMainFormTest;

// The two overloads let one generic check below serve both kinds of list, each asked in its own
// way for the row that has the focus.
int64_t CurrentRow(TListView* V) { return V->currentIndex().row(); }
int64_t CurrentRow(TRowsView* V) { return V->CurrentRow(); }

}  // namespace

TEST_F(TMainFormKeys, ReturnAndEnterPressTheFocusedButton) {
  TQuarnelMainForm& F = NewForm();
  // Answers each file request as if the user had cancelled, so a button that asks for a file
  // cannot stop the test in a dialog. The former handler is put back after the loop.
  const TFileDialogHandler Old = SetFileDialogHandler([](QWidget*, TFileDialogRequest&) { return false; });
  F.RowsEdit->setText("3");
  F.ColumnsNameEdit->setText("set");
  F.PageControl1->setCurrentIndex(1);
  QApplication::processEvents();
  // The close button must stay last, since pressing it hides the form that the other buttons need.
  for (QPushButton* B : {F.GenerateButton, F.ColumnsSaveButton, F.ColumnsLoadButton, F.ColumnsDeleteButton,
                         F.BrowseButton, F.CloseButton}) {
    for (const Qt::Key Key : {Qt::Key_Return, Qt::Key_Enter}) {
      int Clicks = 0;
      const auto Connection = QObject::connect(B, &QPushButton::clicked, [&] { ++Clicks; });
      B->setFocus();
      QTest::keyClick(B, Key, Key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      // The lambda refers to the local Clicks, so the connection must end before that variable
      // does; it would also count the next key into a dead counter.
      QObject::disconnect(Connection);
      EXPECT_EQ(Clicks, 1) << B->text().toStdString();
    }
  }
  SetFileDialogHandler(Old);
  EXPECT_FALSE(F.isVisible());  // Close was pressed

  TViewCSVFileForm& V = F.ViewCSVFileForm();
  // A push button with autoDefault set answers Return while it has the focus, so here the property
  // is checked instead of pressing each button.
  for (QPushButton* B : {V.RefreshSourceViewButton, V.OpenFileButton, V.CloseButton}) EXPECT_TRUE(B->autoDefault());
}

TEST_F(TMainFormKeys, HomeAndEndGoToTheFirstAndLastRowOfEveryList) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("100");
  const QString File = TempPath("rows.csv");
  F.OutputFileEdit->setText(File);
  // Two runs follow: with page 1 current the rows go to the file that the viewer opens below, and
  // with page 0 they fill the result lists.
  F.PageControl1->setCurrentIndex(1);
  F.GenerateButton->click();
  F.PageControl1->setCurrentIndex(0);
  F.GenerateButton->click();
  TViewCSVFileForm& V = F.ViewCSVFileForm();
  V.PrepareExecute(u"Output File", UStr(File), false);
  V.show();
  // The row count of the preview can be relied on only after this wait.
  V.WaitForPreview();
  ASSERT_EQ(V.SourceView->ItemCount(), 100);

  const auto Check = [](auto* View) {
    SCOPED_TRACE(View->objectName().toStdString());
    View->show();
    // Starting from row 40, in the middle, makes both keys move. In the preview of 100 rows End
    // must reach 99 and Home 0, and the focus and the selection must arrive together.
    View->SetItemIndex(40);
    QTest::keyClick(View, Qt::Key_End);
    EXPECT_EQ(CurrentRow(View), View->ItemCount() - 1);
    EXPECT_EQ(View->Selected(), View->ItemCount() - 1);
    QTest::keyClick(View, Qt::Key_Home);
    EXPECT_EQ(CurrentRow(View), 0);
    // Home without Shift replaces the selection, so one row remains selected.
    EXPECT_EQ(View->SelCount(), 1);
    QTest::keyClick(View, Qt::Key_End, Qt::ControlModifier);  // as before
    EXPECT_EQ(CurrentRow(View), View->ItemCount() - 1);
    EXPECT_EQ(View->Selected(), View->ItemCount() - 1);
  };
  Check(F.ResultView);
  Check(F.ResultView2);
  Check(V.SourceView);
  V.hide();
}

TEST_F(TMainFormKeys, CtrlHomeAndCtrlEndReachTheEndsOfTheSQLText) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("300");
  F.SQLTableNameEdit->setText("t");
  F.PageControl1->setCurrentIndex(2);
  F.GenerateButton->click();
  QApplication::processEvents();
  QScrollBar* Bar = F.SQLMemo->verticalScrollBar();
  // Without a scroll range the comparisons below would hold even if no key worked; 300 rows are
  // meant to overflow the memo.
  ASSERT_GT(Bar->maximum(), 0);
  EXPECT_EQ(Bar->value(), 0);
  QTest::keyClick(F.SQLMemo, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Bar->value(), Bar->maximum());
  EXPECT_EQ(F.SQLMemo->CurrentRow(), 299);
  QTest::keyClick(F.SQLMemo, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(Bar->value(), 0);
  // The focus is at row 0 after Ctrl+Home, so extending to the end gives the single range 0 to
  // 299, both ends included.
  QTest::keyClick(F.SQLMemo, Qt::Key_End, Qt::ShiftModifier);  // selects to the end
  EXPECT_EQ(F.SQLMemo->SelectedRanges(), (std::vector<TRowsView::TRange>{{0, 299}}));
  QTest::keyClick(F.SQLMemo, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(F.SQLMemo, Qt::Key_C, Qt::ControlModifier);
  // Counting the statements shows that the copy holds all 300 rows and not just those on screen.
  EXPECT_EQ(QGuiApplication::clipboard()->text().count(QStringLiteral("INSERT INTO t")), 300);
}

// Ctrl+Home and Ctrl+End move the selection of a list, not only its focus.
TEST_F(TMainFormKeys, CtrlHomeAndCtrlEndMoveTheSelectionOfTheLists) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("50");
  F.GenerateButton->click();
  for (TRowsView* View : {F.ResultView, F.ResultView2}) {
    SCOPED_TRACE(View->objectName().toStdString());
    View->show();
    View->SetItemIndex(20);
    QTest::keyClick(View, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(View->Selected(), View->ItemCount() - 1);
    EXPECT_EQ(View->SelCount(), 1);
    QTest::keyClick(View, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(View->Selected(), 0);
    EXPECT_EQ(View->SelCount(), 1);
    // The selection is anchored at row 0 by the Ctrl+Home before it, so extending to the end takes
    // in the whole list.
    QTest::keyClick(View, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);  // extends
    EXPECT_EQ(View->SelCount(), View->ItemCount());
  }
}

// Ctrl+Return runs from anywhere in the window, Return in the row count too; Escape breaks.
TEST_F(TMainFormKeys, CtrlReturnGeneratesAndEscapeBreaks) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("4");
  // In this memo a plain Return would insert a line break, which makes it the strictest place to
  // try the shortcut.
  F.RegExpMemo->setFocus();
  QTest::keyClick(F.RegExpMemo, Qt::Key_Return, Qt::ControlModifier);
  // The click finishes from the event loop, so the rows would not be there yet without this wait.
  QTest::qWait(300);  // the button's animated click
  EXPECT_EQ(F.ResultView->ItemCount(), 4);
  EXPECT_FALSE(F.RegExpMemo->toPlainText().contains("\n\n"));  // the memo took no line break

  // A count other than 4 tells this run from the one before.
  F.RowsEdit->setText("6");
  F.RowsEdit->setFocus();
  QTest::keyClick(F.RowsEdit, Qt::Key_Return);
  EXPECT_EQ(F.ResultView->ItemCount(), 6);

  F.RowsEdit->setText("50000000");
  TSafetyBreak Safety(F, 30000);
  // This must be set up before the click below, which does not return until the run has ended. The
  // condition holds Escape back until rows are being made and the break button is on screen.
  WhenDuringRun([&] { return F.Generate().Progress().Position() > 0 && F.BreakButton->isVisible(); },
                [&] { QTest::keyClick(F.RegExpMemo, Qt::Key_Escape); });
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goBroken);
  EXPECT_TRUE(F.isVisible());  // Escape never closes the window
}

namespace {

// The Alt+letter of a caption, or 0.
QChar Mnemonic(const QString& Caption) {
  // A doubled ampersand stands for a literal one and is skipped as a pair, and one at the very end
  // has no letter and is ignored. In "A && &B" the pair at 2 and 3 is passed over and the one at 5
  // gives 'b'. Lower case makes &S and &s count as the same key.
  for (qsizetype I = 0; I + 1 < Caption.size(); ++I) {
    if (Caption[I] != u'&') continue;
    if (Caption[I + 1] != u'&') return Caption[I + 1].toLower();
    ++I;
  }
  return QChar();
}

}  // namespace

// On every page (and with either database of the SQL page) no two visible captions share their
// Alt+letter, and every button and check box has one.
TEST_F(TMainFormKeys, MnemonicsAreUniqueOnEveryPage) {
  TQuarnelMainForm& F = NewForm();
  F.BreakButton->show();  // shown during a run, with everything else
  // Page 2 is visited with targets 0, 1 and 2, because its visible captions may depend on the
  // target; the other pages are visited once.
  struct TView {
    int Page;
    int Target;
  } Views[] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {3, 0}};
  for (const TView& V : Views) {
    SCOPED_TRACE(std::to_string(V.Page) + "/" + std::to_string(V.Target));
    F.PageControl1->setCurrentIndex(V.Page);
    F.SQLTargetComboBox->setCurrentIndex(V.Target);
    QApplication::processEvents();
    std::map<QChar, QString> Seen;
    // The menu is not among the widgets examined below, so its letter is reserved by hand.
    Seen[QChar(u'h')] = QStringLiteral("the Help menu");
    for (QWidget* W : F.findChildren<QWidget*>()) {
      // Asks whether the widget would show if the form did, so controls on the other pages are
      // left out even while the form itself is hidden.
      if (!W->isVisibleTo(&F)) continue;
      QString Caption;
      if (auto* B = qobject_cast<QAbstractButton*>(W)) {
        Caption = B->text();
        // Push buttons and check boxes must have a letter. Other buttons may do without, but a
        // letter they do have still has to be unique.
        if (qobject_cast<QPushButton*>(W) || qobject_cast<QCheckBox*>(W)) {
          EXPECT_FALSE(Mnemonic(Caption).isNull()) << Caption.toStdString();
        }
      } else if (auto* L = qobject_cast<QLabel*>(W); L && L->buddy()) {
        Caption = L->text();
      }
      const QChar M = Mnemonic(Caption);
      if (M.isNull()) continue;
      // On a clash emplace keeps the first entry and returns it, so the message can name both
      // captions.
      const auto [It, New] = Seen.emplace(M, Caption);
      EXPECT_TRUE(New) << Caption.toStdString() << " and " << It->second.toStdString() << " share Alt+"
                       << QString(M).toStdString();
    }
  }

  // The viewer's buttons and check box.
  std::map<QChar, QString> Seen;
  // The viewer is a window of its own and gets its own map. Hidden buttons are included here, so
  // letters must differ even between controls that are never shown together.
  for (QAbstractButton* B : F.ViewCSVFileForm().findChildren<QAbstractButton*>()) {
    if (!qobject_cast<QPushButton*>(B) && !qobject_cast<QCheckBox*>(B)) continue;
    const QChar M = Mnemonic(B->text());
    EXPECT_FALSE(M.isNull()) << B->text().toStdString();
    EXPECT_TRUE(Seen.emplace(M, B->text()).second) << B->text().toStdString();
  }
}
