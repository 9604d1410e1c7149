// The result preview (table and text views, copy, save) and the window's ways out: the file
// viewer, the file manager and the maker's web page.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QUrl>

#include "MainFormTestSupport.h"
#include "ui/RowsViewUnit.h"
#include "collections/uIntList.h"
#include "ui/ViewCSVFileUnit.h"

using namespace quarnel;
using quarnel::test::TLaunchRecorder;
using quarnel::test::TMainFormTest;

namespace {

using TMainFormPreview = TMainFormTest;

QString Line(TRowsView* TextView, int64_t Row) { return QStr(TextView->FetchItem(Row).Caption); }

void Select(TRowsView* V, std::initializer_list<int64_t> Rows) {
  V->UnSelectAll();
  for (int R : Rows) V->SetSelected(R, true);
}

// Answers every file dialog with AFileName (or cancels with an empty one), recording the
// names it was offered.
class TFileDialogAnswerer {
 public:
  explicit TFileDialogAnswerer(QString AFileName) : FileName(std::move(AFileName)) {
    FOld = SetFileDialogHandler([this](QWidget*, TFileDialogRequest& R) {
      Offered.push_back(QStr(R.FileName));
      Requests.push_back(R);
      if (FileName.isEmpty()) return false;
      R.FileName = UStr(FileName);
      return true;
    });
  }
  ~TFileDialogAnswerer() { SetFileDialogHandler(FOld); }
  QString FileName;
  QStringList Offered;
  std::vector<TFileDialogRequest> Requests;

 private:
  TFileDialogHandler FOld;
};

QByteArray FileBytes(const QString& Path) {
  QFile F(Path);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

}  // namespace

TEST_F(TMainFormPreview, CopyGivesTheGeneratedLinesInRowOrder) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("12");
  F.GenerateButton->click();
  ASSERT_EQ(F.ResultView->ItemCount(), 12);
  // Rows 5, 2 and 9 of the table are lines 5, 2 and 9 after the header.
  const QString Expected = Line(F.ResultView2, 2) + "\n" + Line(F.ResultView2, 5) + "\n" +
                           Line(F.ResultView2, 9) + "\n";
  EXPECT_TRUE(Expected.startsWith('"'));  // whole lines, quotes and all

  Select(F.ResultView, {4, 1, 8});
  F.SetPopupComponent(F.ResultView);
  F.Copy1->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Expected);

  QGuiApplication::clipboard()->clear();
  F.ResultView->setFocus();
  QTest::keyClick(F.ResultView, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Expected);
  QTest::keyClick(F.ResultView, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Expected);

  // Ctrl+C in the text view copies from the text view, whatever the menu last belonged to;
  // there row 0 is the header line.
  F.ResultTabSet->setCurrentIndex(1);
  EXPECT_TRUE(F.ResultView2->isVisible());
  EXPECT_FALSE(F.ResultView->isVisible());
  Select(F.ResultView2, {3, 0});
  F.SetPopupComponent(F.ResultView);
  QTest::keyClick(F.ResultView2, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "\"Column1\",\"Column2\"\n" + Line(F.ResultView2, 3) + "\n");

  // Nothing selected: empty text.
  F.ResultView2->UnSelectAll();
  F.Copy1->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "");

  // The context menu belongs to the view it was opened on.
  emit F.ResultView->customContextMenuRequested(QPoint(5, 5));
  EXPECT_EQ(F.PopupComponent(), F.ResultView);
  F.PopupMenu1->hide();
  EXPECT_EQ(F.Copy1->text(), "&Copy");
}

TEST_F(TMainFormPreview, ColumnsWithoutOutputShowAndCopyEmptyRows) {
  TQuarnelMainForm& F = NewForm();
  F.RegExpMemo->setPlainText("@A=[0-9]{3}");
  F.RowsEdit->setText("3");
  F.GenerateButton->click();
  ASSERT_EQ(F.ResultView->ItemCount(), 3);
  EXPECT_EQ(F.ResultView->ColumnCount(), 1);  // "#" only
  EXPECT_EQ(QStr(F.ResultView->FetchItem(1).Caption), "");
  EXPECT_EQ(Line(F.ResultView2, 0), "");
  Select(F.ResultView, {0, 2});
  F.SetPopupComponent(F.ResultView);
  F.Copy1->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "\n\n");
}

// The table splits the lines with the run's own delimiter and quote, whatever they are; values
// keep their spaces and any delimiter inside their quotes.
TEST_F(TMainFormPreview, TheTableSplitsWithTheRunsOwnDelimiter) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("2");
  F.RegExpMemo->setPlainText("A=x\nB= y;z\\|w,v\nC=[0-9]");
  struct Case {
    const char* Delimiter;
    const char* Quote;
    bool Quoted;
  } Cases[] = {{";", "\"", true}, {"^t", "\"", false}, {"||", "'", true}, {",", "''", true}, {" ", "\"", true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Delimiter);
    F.DelimiterEdit->setText(C.Delimiter);
    F.QuoteEdit->setText(C.Quote);
    F.QuoteCheckBox->setChecked(C.Quoted);
    F.GenerateButton->click();
    ASSERT_EQ(F.ResultView->ColumnCount(), 4);
    EXPECT_EQ(QStr(F.ResultView->ColumnCaption(2)), "B");
    const TListItem& Row = F.ResultView->FetchItem(1);
    ASSERT_EQ(Row.SubItems.size(), 3u);
    EXPECT_EQ(QStr(Row.SubItems[0]), "x");
    EXPECT_EQ(QStr(Row.SubItems[1]), " y;z|w,v");
    EXPECT_EQ(Row.SubItems[2].size(), 1u);
  }
}

TEST_F(TMainFormPreview, ColumnNamesAndWidthsComeFromTheHeaderTextAndTheValues) {
  TQuarnelMainForm& F = NewForm();
  const QFontMetrics M(F.font());
  const auto Expected = [&](std::initializer_list<QString> Texts) {
    int W = 50;
    for (const QString& T : Texts) W = std::max(W, std::min(300, M.horizontalAdvance(T) + 16));
    return W;
  };
  F.RegExpMemo->setPlainText(QString("Short=1\nName=Zoë Жук\nLong=") + QString(60, 'W') + "\n@Hidden=h");
  F.RowsEdit->setText("2");
  F.GenerateButton->click();
  ASSERT_EQ(F.PreviewColumnNames().Count(), 3);
  EXPECT_EQ(F.PreviewColumnNames()[0], u"Short");
  EXPECT_EQ(F.PreviewColumnNames()[2], u"Long");
  EXPECT_NEAR(F.PreviewColumnWidths()[0], Expected({"Short", "1"}), 1);
  EXPECT_NEAR(F.PreviewColumnWidths()[1], Expected({"Name", "Zoë Жук"}), 1);
  EXPECT_EQ(F.PreviewColumnWidths()[2], 300);
  EXPECT_EQ(F.ResultView->ColumnWidth(3), 300);
  EXPECT_EQ(F.LinesLaidOut(), 3);

  // Without the header line the header text still names the columns; a line with more values
  // than any before it names the extra columns with its own values.
  F.HeadersCheckBox->setChecked(false);
  F.QuoteCheckBox->setChecked(false);
  F.RegExpMemo->setPlainText("A=(x|y,z)");
  F.RowsEdit->setText("30");
  F.GenerateButton->click();
  EXPECT_FALSE(F.Generate().PreviewHeader());
  ASSERT_EQ(F.PreviewColumnNames().Count(), 2);
  EXPECT_EQ(F.PreviewColumnNames()[0], u"A");
  EXPECT_EQ(F.PreviewColumnNames()[1], u"z");

  // A tab, the run's delimiter, splits the header text as it splits the lines.
  F.DelimiterEdit->setText("^t");
  F.RegExpMemo->setPlainText("A=1\nB=2");
  F.GenerateButton->click();
  ASSERT_EQ(F.PreviewColumnNames().Count(), 2);
  EXPECT_EQ(F.PreviewColumnNames()[0], u"A");
  EXPECT_EQ(F.PreviewColumnNames()[1], u"B");
}

TEST_F(TMainFormPreview, SaveWritesEveryBufferedLine) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("3");
  F.GenerateButton->click();
  const QString Path = TempPath("preview.csv");
  {
    TFileDialogAnswerer Dialog(Path);
    F.Button2->click();
    ASSERT_EQ(Dialog.Requests.size(), 1u);
    EXPECT_EQ(QStr(Dialog.Requests[0].DefaultExt), "csv");
    EXPECT_EQ(QStr(Dialog.Requests[0].Filter), "CSV files (*.csv)|*.csv|Text files (*.txt)|*.txt|All files (*.*)|*.*");
  }
  QByteArray Expected;
  for (int I = 0; I < 4; ++I) Expected += Line(F.ResultView2, I).toUtf8() + "\n";
  EXPECT_EQ(FileBytes(Path), Expected);

  // The browse button and the save button share the dialog: each offers the last name.
  {
    TFileDialogAnswerer Dialog(TempPath("chosen.csv"));
    F.OutputFileEdit->setText("typed.csv");
    F.BrowseButton->click();
    EXPECT_EQ(F.OutputFileEdit->text(), TempPath("chosen.csv"));
    F.Button2->click();
    EXPECT_EQ(Dialog.Offered, QStringList({"typed.csv", TempPath("chosen.csv")}));
  }
  // Cancelled: nothing changes.
  {
    TFileDialogAnswerer Cancel("");
    F.BrowseButton->click();
    EXPECT_EQ(F.OutputFileEdit->text(), TempPath("chosen.csv"));
  }
  // A file that cannot be written: the error box, the buffers stay.
  {
    TFileDialogAnswerer Dialog(TempPath("no/such/folder/x.csv"));
    F.Button2->click();
    ASSERT_EQ(FBoxes.Calls.size(), 1u);
    EXPECT_EQ(FBoxes.Calls[0].Kind, mkError);
    EXPECT_EQ(F.ResultView2->ItemCount(), 4);
  }
}

TEST_F(TMainFormPreview, TheSQLTextIsSavedLineByLine) {
  TQuarnelMainForm& F = NewForm();
  F.OutFileEndingsComboBox->setCurrentIndex(0);  // Windows
  F.RowsEdit->setText("2");
  F.SQLTableNameEdit->setText("t");
  F.PageControl1->setCurrentIndex(2);
  F.GenerateButton->click();
  const QString Path = TempPath("out.sql");
  TFileDialogAnswerer Dialog(Path);
  F.Button3->click();
  ASSERT_EQ(Dialog.Requests.size(), 1u);
  EXPECT_EQ(QStr(Dialog.Requests[0].DefaultExt), "sql");
  F.SQLMemo->SelectAll();
  F.CopyRows(F.SQLMemo);
  QByteArray Expected = QGuiApplication::clipboard()->text().toUtf8();
  EXPECT_EQ(Expected.count("\r\n"), 2);  // the line endings say Windows
  EXPECT_EQ(FileBytes(Path), Expected);
  // With Unix line ends, Save and Copy end their lines with LF alone.
  F.OutFileEndingsComboBox->setCurrentIndex(1);
  F.Button3->click();
  EXPECT_EQ(FileBytes(Path), QByteArray(Expected).replace("\r\n", "\n"));
  F.CopyRows(F.SQLMemo);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), FileBytes(Path));
  Select(F.ResultView2, {0});
  F.SetPopupComponent(F.ResultView2);
  F.Copy1->trigger();
  EXPECT_FALSE(QGuiApplication::clipboard()->text().contains('\r'));
}

TEST_F(TMainFormPreview, TheWebPageAndTheFileManager) {
  TQuarnelMainForm& F = NewForm();
  TLaunchRecorder Launch(true);
  QTest::mouseClick(F.LinkLabel, Qt::LeftButton);
  ASSERT_EQ(Launch.Launches.size(), 1u);
  EXPECT_EQ(Launch.Launches[0].first, "xdg-open");
  EXPECT_EQ(Launch.Launches[0].second, QStringList({"https://www.quarnel.org/quarnel.php?referer=quarnel"}));
  EXPECT_EQ(F.LinkLabel->cursor().shape(), Qt::PointingHandCursor);

  F.Button1->click();  // no file name: nothing happens
  EXPECT_TRUE(Launch.ShownUris.empty());
  EXPECT_EQ(Launch.Launches.size(), 1u);
  const QString Name = TempPath("not there yet.csv");
  F.OutputFileEdit->setText(Name);
  F.Button1->click();
  ASSERT_EQ(Launch.ShownUris.size(), 1u);
  EXPECT_EQ(Launch.ShownUris[0], QStringList({QString::fromLatin1(QUrl::fromLocalFile(Name).toEncoded())}));

  // Help: About names the version and the README; Read Me opens the README where there is one.
  F.AboutAction->trigger();
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_EQ(QStr(FBoxes.Calls[0].Title), "About Quarnel");
  EXPECT_TRUE(QStr(FBoxes.Calls[0].Text).startsWith("Quarnel " QUARNEL_VERSION));
  EXPECT_TRUE(QStr(FBoxes.Calls[0].Text).contains("README"));
  const QString ReadMe = QStr(TQuarnelMainForm::ReadMeFileName());
  F.ReadMeAction->trigger();
  if (ReadMe.isEmpty()) {
    EXPECT_EQ(FBoxes.Calls.size(), 2u);
  } else {
    EXPECT_TRUE(QStr(FBoxes.Calls[0].Text).contains(ReadMe));
    ASSERT_EQ(Launch.Launches.size(), 2u);
    EXPECT_EQ(Launch.Launches[1].second, QStringList({ReadMe}));
  }
}

TEST_F(TMainFormPreview, ViewOutputFileOpensTheViewerWithTheHeaderMode) {
  TQuarnelMainForm& F = NewForm();
  const QString Path = TempPath("out.csv");
  F.OutputFileEdit->setText(Path);
  F.RowsEdit->setText("5");
  F.PageControl1->setCurrentIndex(1);
  for (const bool Header : {true, false}) {
    SCOPED_TRACE(Header);
    F.HeadersCheckBox->setChecked(Header);
    F.GenerateButton->click();
    TViewCSVFileForm& V = F.ViewCSVFileForm();
    bool Shown = false, NoHeader = !Header;
    int Rows = -1;
    QString Title;
    QTimer::singleShot(0, [&] {
      Shown = V.isVisible();
      NoHeader = V.NoHeaderCheckBox->isChecked();
      V.WaitForPreview();
      Rows = V.SourceView->ItemCount();
      Title = V.windowTitle();
      V.close();
    });
    F.ViewOutputFileButton->click();
    EXPECT_TRUE(Shown);
    EXPECT_EQ(NoHeader, !Header);
    EXPECT_EQ(Rows, 5);  // a header line is taken as the names, else it does not exist
    EXPECT_EQ(Title, Path + " - Output File");
  }
}
