// Keys that Linux users expect: Return presses the focused button; Home and End go to the first
// and last row of a list; Ctrl+Home and Ctrl+End reach the ends of a read-only memo.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "MainFormTestSupport.h"
#include "ui/ShellDialogsUnit.h"
#include "ui/ViewCSVFileUnit.h"

using namespace quarnel;
using quarnel::test::TMainFormTest;

namespace {

using TMainFormKeys = TMainFormTest;

int CurrentRow(TListView* V) { return V->currentIndex().row(); }

}  // namespace

TEST_F(TMainFormKeys, ReturnAndEnterPressTheFocusedButton) {
  TQuarnelMainForm& F = NewForm();
  const TFileDialogHandler Old = SetFileDialogHandler([](QWidget*, TFileDialogRequest&) { return false; });
  F.RowsEdit->setText("3");
  F.ColumnsNameEdit->setText("set");
  F.PageControl1->setCurrentIndex(1);
  QApplication::processEvents();
  for (QPushButton* B : {F.GenerateButton, F.ColumnsSaveButton, F.ColumnsLoadButton, F.ColumnsDeleteButton,
                         F.BrowseButton, F.CloseButton}) {
    for (const Qt::Key Key : {Qt::Key_Return, Qt::Key_Enter}) {
      int Clicks = 0;
      const auto Connection = QObject::connect(B, &QPushButton::clicked, [&] { ++Clicks; });
      B->setFocus();
      QTest::keyClick(B, Key, Key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      QObject::disconnect(Connection);
      EXPECT_EQ(Clicks, 1) << B->text().toStdString();
    }
  }
  SetFileDialogHandler(Old);
  EXPECT_FALSE(F.isVisible());  // Close was pressed

  TViewCSVFileForm& V = F.ViewCSVFileForm();
  for (QPushButton* B : {V.RefreshSourceViewButton, V.OpenFileButton, V.CloseButton}) EXPECT_TRUE(B->autoDefault());
}

TEST_F(TMainFormKeys, HomeAndEndGoToTheFirstAndLastRowOfEveryList) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("100");
  const QString File = TempPath("rows.csv");
  F.OutputFileEdit->setText(File);
  F.PageControl1->setCurrentIndex(1);
  F.GenerateButton->click();
  F.PageControl1->setCurrentIndex(0);
  F.GenerateButton->click();
  TViewCSVFileForm& V = F.ViewCSVFileForm();
  V.PrepareExecute(u"Output File", UStr(File), false);
  V.show();
  QApplication::processEvents();
  ASSERT_EQ(V.SourceView->ItemCount(), 100);

  for (TListView* View : {F.ResultView, F.ResultView2, V.SourceView}) {
    SCOPED_TRACE(View->objectName().toStdString());
    View->show();
    View->SetItemIndex(40);
    QTest::keyClick(View, Qt::Key_End);
    EXPECT_EQ(CurrentRow(View), View->ItemCount() - 1);
    EXPECT_EQ(View->Selected(), View->ItemCount() - 1);
    QTest::keyClick(View, Qt::Key_Home);
    EXPECT_EQ(CurrentRow(View), 0);
    EXPECT_EQ(View->SelCount(), 1);
    QTest::keyClick(View, Qt::Key_End, Qt::ControlModifier);  // as before
    EXPECT_EQ(CurrentRow(View), View->ItemCount() - 1);
  }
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
  ASSERT_GT(Bar->maximum(), 0);
  EXPECT_EQ(Bar->value(), 0);
  QTest::keyClick(F.SQLMemo, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Bar->value(), Bar->maximum());
  QTest::keyClick(F.SQLMemo, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(Bar->value(), 0);
  QTest::keyClick(F.SQLMemo, Qt::Key_End);
  EXPECT_EQ(Bar->value(), Bar->maximum());
}
