/*
 * Opens fixture and temporary files in the viewer window and compares its headers, rows, labels
 * and column widths with what the files hold. TViewer shows the form without a modal loop:
 * PrepareExecute sets the file and options, and the showing starts the reading. The rows are found
 * off the window thread, so code that looks at them has to wait for the preview first, as the
 * accessors of TViewer do. TTempFiles supplies files made during the test. Two tests go through
 * real modal loops, for the row limit and for Execute, and queue their actions before the call
 * that blocks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "ui/ViewCSVFileUnit.h"
#include "UiTestSupport.h"

using namespace quarnel;
using quarnel::test::WithModalDialog;

namespace {

// The folder comes from a macro, so the tests do not depend on the directory they are started in.
UnicodeString Fixture(const char* Name) {
  return Utf8ToUtf16(std::string(QUARNEL_FIXTURES_DIR) + "/viewer/" + Name);
}

// The window, shown without a modal loop, as Execute would show it.
struct TViewer {
  TViewCSVFileForm Form;

  // Without a Format the viewer has to work out the delimiter from the file. Reopening with
  // another file works on the same form, as the hide makes the next show a real one.
  void Open(const UnicodeString& FileName, bool NoHeader = false, const TLineFormat* Format = nullptr) {
    Form.hide();  // showing again reads the file
    Form.PrepareExecute(u"Output File", FileName, NoHeader, Format);
    Form.show();
  }
  // Each look waits for the reading, which goes on off the window thread.
  int Rows() {
    // Counts the items of the view, so a closing "..." row or a status row is included; RowsLabel
    // gives the number of rows read.
    Form.WaitForPreview();
    return Form.SourceView->ItemCount();
  }
  QStringList Headers() {
    Form.WaitForPreview();
    QStringList R;
    for (int C = 0; C < Form.SourceView->ColumnCount(); ++C)
      R << Form.SourceView->model()->headerData(C, Qt::Horizontal).toString();
    return R;
  }
  // The cells as displayed, from the left: cell 0 is the row's number, or the message if the view
  // shows a status, and the file's values start at cell 1.
  QStringList Row(int R) {
    Form.WaitForPreview();
    QStringList Cells;
    QAbstractItemModel* M = Form.SourceView->model();
    for (int C = 0; C < M->columnCount(); ++C) Cells << M->data(M->index(R, C)).toString();
    return Cells;
  }
  QString RowsLabel() {
    Form.WaitForPreview();
    return Form.RowsLabel->text();
  }
};

// The folder and the files in it are deleted with this object. The tests declare it before the
// viewer, so the window goes first and its file is still there until then.
class TTempFiles {
 public:
  UnicodeString Write(const char* Name, const std::string& Bytes) {
    const std::string Path = FDir.path().toStdString() + "/" + Name;
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before its name is returned. Binary mode keeps them as given.
    std::ofstream(Path, std::ios::binary) << Bytes;
    return Utf8ToUtf16(Path);
  }
  // Gives a name in the folder without creating anything, for files that must be missing or are
  // made in another way.
  UnicodeString Path(const char* Name) { return Utf8ToUtf16(FDir.path().toStdString() + "/" + Name); }

 private:
  QTemporaryDir FDir;
};

// A header and N lines: DataLines(2) is "id,value", "1,v1", "2,v2", each with a line break. Every
// value tells its line, so a shifted row shows up.
std::string DataLines(int N) {
  std::string S = "id,value\n";
  for (int I = 1; I <= N; ++I) S += std::to_string(I) + ",v" + std::to_string(I) + "\n";
  return S;
}

}  // namespace

TEST(Viewer, FileWithAHeader) {
  TViewer V;
  V.Open(Fixture("five_lines.csv"));
  EXPECT_EQ(V.Form.windowTitle(), QStr(Fixture("five_lines.csv")) + " - Output File");
  EXPECT_EQ(V.Rows(), 4);  // no "..." row: the end was seen
  EXPECT_EQ(V.RowsLabel(), "4");
  EXPECT_EQ(V.Headers(), (QStringList{"#", "Name", "Age", "City"}));
  EXPECT_EQ(V.Row(0), (QStringList{"1", "Anna", "31", "Berlin"}));
  // The comma inside quotes belongs to the value and must not split it into two cells.
  EXPECT_EQ(V.Row(2), (QStringList{"3", "Carla", "27", "Rome, Italy"}));
  EXPECT_EQ(V.Form.SourceView->ColumnWidth(0), 50);
  EXPECT_TRUE(V.Form.PreviewHeader());
}

// The same file as above now gives five rows instead of four, because its first line counts as
// data and the columns are named by position.
TEST(Viewer, NoHeaderNumbersTheColumnsAndShowsTheFirstLine) {
  TViewer V;
  V.Open(Fixture("five_lines.csv"), true);
  EXPECT_EQ(V.Form.NoHeaderCheckBox->isChecked(), true);
  EXPECT_EQ(V.Rows(), 5);
  EXPECT_EQ(V.RowsLabel(), "5");
  EXPECT_EQ(V.Headers(), (QStringList{"#", "Column 1", "Column 2", "Column 3"}));
  EXPECT_EQ(V.Row(0), (QStringList{"1", "Name", "Age", "City"}));
}

TEST(Viewer, TogglingNoHeaderReloadsAtOnceButExecuteDoesNot) {
  TViewer V;
  V.Open(Fixture("five_lines.csv"));
  ASSERT_EQ(V.Rows(), 4);
  V.Form.NoHeaderCheckBox->click();
  EXPECT_EQ(V.Rows(), 5);
  V.Form.NoHeaderCheckBox->click();
  EXPECT_EQ(V.Rows(), 4);
  // Execute sets the box without reading the file again; the showing reads it.
  V.Form.hide();
  // The two clicks left the box unchecked, so passing true really changes it; a reload set off by
  // that change would show in the next two checks.
  V.Form.PrepareExecute(u"Output File", Fixture("five_lines.csv"), true);
  EXPECT_FALSE(V.Form.Loading());
  EXPECT_EQ(V.Form.SourceView->ItemCount(), 0);  // closing let go of the rows
  V.Form.show();
  EXPECT_EQ(V.Rows(), 5);
}

// Reaching the limit is not the same as reaching the end. With 1000 lines the reading stops at the
// limit without having seen the end, so the label has a plus and a "..." row follows: 1001 items.
// With 999 the end is seen and neither appears.
TEST(Viewer, RowLimitWithPlusAndTheRowForTheRest) {
  struct Case {
    int DataLines;
    int Items;
    const char* Label;
    bool Ellipsis;
  } Cases[] = {
      {2000, 1001, "1000+", true},
      {1000, 1001, "1000+", true},  // the end was not seen
      {999, 999, "999", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.DataLines);
    TTempFiles Files;
    TViewer V;
    V.Open(Files.Write("rows.csv", DataLines(C.DataLines)));
    EXPECT_EQ(V.Rows(), C.Items);
    EXPECT_EQ(V.RowsLabel(), C.Label);
    // The number of rows read leaves out the "..." row, which is why it can differ from the item
    // count by one.
    EXPECT_EQ(V.Form.PreviewRowCount(), std::min(C.DataLines, 1000));
    EXPECT_EQ(V.Row(C.Items - 1).at(0) == "...", C.Ellipsis);
    // Index 998 is the 999th row, the last one that exists in all three cases.
    EXPECT_EQ(V.Row(998), (QStringList{"999", "999", "v999"}));
  }
}

TEST(Viewer, RaisingTheRowLimitThroughItsLabel) {
  TTempFiles Files;
  TViewer V;
  V.Open(Files.Write("rows.csv", DataLines(6000)));
  ASSERT_EQ(V.RowsLabel(), "1000+");
  EXPECT_EQ(V.Form.MaxRowsLabel->text(), "1000");
  // The click does not return until the dialog closes, so the driver is queued first and runs
  // inside the dialog's own event loop.
  WithModalDialog(
      [](QDialog& D) {
        EXPECT_EQ(D.windowTitle(), "Max. View Rows");
        auto* Edit = D.findChild<QLineEdit*>();
        // Selects the old number so that the typed digits replace it and are not added to it.
        Edit->selectAll();
        QTest::keyClicks(Edit, "5000");
        D.findChild<QPushButton*>("OKButton")->click();
      },
      [&] { QTest::mouseClick(V.Form.MaxRowsLabel, Qt::LeftButton); });
  EXPECT_EQ(V.Form.PreviewMaxLines(), 5000);
  EXPECT_EQ(V.Form.MaxRowsLabel->text(), "5000");
  EXPECT_EQ(V.RowsLabel(), "5000+");
  EXPECT_EQ(V.Rows(), 5001);

  // Cancelled: nothing changes.
  WithModalDialog([](QDialog& D) { D.reject(); }, [&] { QTest::mouseClick(V.Form.MaxRowsLabel, Qt::LeftButton); });
  EXPECT_EQ(V.Form.PreviewMaxLines(), 5000);
}

// The header has three names and the second row four values. The extra column is named by its
// position among the file's columns, without counting "#", and shorter rows get an empty cell
// there.
TEST(Viewer, MoreValuesThanNamesAddColumnsByPosition) {
  TViewer V;
  V.Open(Fixture("more_values.csv"));
  EXPECT_EQ(V.Headers(), (QStringList{"#", "a", "b", "c", "Column 4"}));
  EXPECT_EQ(V.Row(1), (QStringList{"2", "1", "2", "3", "4"}));
  EXPECT_EQ(V.Row(0), (QStringList{"1", "1", "2", "3", ""}));
}

TEST(Viewer, ColumnWidthsFromTheValues) {
  TViewer V;
  V.Open(Fixture("wide.csv"));
  V.Form.WaitForPreview();
  ASSERT_EQ(V.Form.PreviewColumnWidths().Count(), 2);
  EXPECT_EQ(V.Form.PreviewColumnWidths().GetValue(0), 50);   // all short: stays 50
  // A column is its widest text plus 16 pixels, between 50 and 300; 284 + 16 = 300, so any text
  // from 284 pixels up gives the same width.
  EXPECT_EQ(V.Form.PreviewColumnWidths().GetValue(1), 300);  // wider than 284 pixels
  // The view has the "#" column in front, so width 0 of the preview belongs to column 1 of the
  // view.
  EXPECT_EQ(V.Form.SourceView->ColumnWidth(1), 50);
  EXPECT_EQ(V.Form.SourceView->ColumnWidth(2), 300);
}

TEST(Viewer, DelimitersFoundOnTheFirstLine) {
  TViewer V;
  V.Open(Fixture("semicolon.csv"));
  // With the semicolon found as delimiter, commas are ordinary text in names and values alike.
  EXPECT_EQ(V.Headers(), (QStringList{"#", "Name", "Value,with comma"}));
  EXPECT_EQ(V.Row(0), (QStringList{"1", "one", "1,5"}));
  V.Open(Fixture("tab.txt"));  // a tab is one of the candidates too
  EXPECT_EQ(V.Headers(), (QStringList{"#", "a", "b", "c"}));
  EXPECT_EQ(V.Row(0), (QStringList{"1", "1", "2", "3"}));
}

// A line whose quotes do not work out is shown as it stands in the first column, quotes and commas
// included, with the rest left empty. The third line is split normally, so the damage stays within
// its own line.
TEST(Viewer, BrokenQuotingShowsTheWholeLineInOneColumn) {
  TViewer V;
  V.Open(Fixture("broken_quoting.csv"));
  EXPECT_EQ(V.Rows(), 3);
  EXPECT_EQ(V.Row(0), (QStringList{"1", "\"unclosed,1", ""}));
  EXPECT_EQ(V.Row(1), (QStringList{"2", "\"x\"y,2", ""}));
  EXPECT_EQ(V.Row(2), (QStringList{"3", "3", "4"}));
}

TEST(Viewer, EmptyFileHasOnlyTheNumberColumn) {
  TViewer V;
  V.Open(Fixture("empty.csv"));
  EXPECT_EQ(V.Headers(), QStringList{"#"});
  EXPECT_EQ(V.Rows(), 0);
  // No plus sign: the end of the file was seen, there was just nothing before it.
  EXPECT_EQ(V.RowsLabel(), "0");
}

TEST(Viewer, MissingFilesShowTheirStatus) {
  TTempFiles Files;
  const UnicodeString Missing = Files.Path("none.csv");
  // A file that was not made, an empty name, and the temporary folder itself, since Path("") ends
  // in a slash. A folder is reported like a missing file.
  for (const UnicodeString& Name : {Missing, UnicodeString(), Files.Path("")}) {
    TViewer V;
    V.Open(Name);
    EXPECT_EQ(V.Headers(), QStringList{"Status"});
    ASSERT_EQ(V.Rows(), 1);
    EXPECT_EQ(V.Row(0), QStringList{"File \"" + QStr(Name) + "\" does not exist."});
    // The status takes up one item in the view but does not count as a row of the file.
    EXPECT_EQ(V.RowsLabel(), "0");
    EXPECT_GT(V.Form.SourceView->ColumnWidth(0), 500);  // the view's width, less a scroll bar
  }
}

TEST(Viewer, FilesThatCannotBeReadShowTheError) {
  TTempFiles Files;
  TViewer V;
  // Reading this one fails at once (an input/output error), whoever reads it.
  V.Open(u"/proc/self/mem");
  EXPECT_EQ(V.Headers(), QStringList{"Status"});
  EXPECT_EQ(V.Row(0), QStringList{"Stream read error"});
  // The plus tells that the end was not reached, unlike the plain "0" of an empty or missing file.
  EXPECT_EQ(V.RowsLabel(), "0+");
  // A pipe would block the opening; it is refused instead.
  const UnicodeString Fifo = Files.Path("pipe");
  ASSERT_EQ(::mkfifo(Utf16ToUtf8(Fifo).c_str(), 0600), 0);
  V.Open(Fifo);
  EXPECT_EQ(V.Row(0), QStringList{"Cannot open file \"" + QStr(Fifo) + "\". Not a regular file."});
  if (::geteuid() != 0) {  // permissions do not stop root
    const UnicodeString Locked = Files.Write("locked.csv", "a,b\n");
    ::chmod(Utf16ToUtf8(Locked).c_str(), 0);
    V.Open(Locked);
    // Compares the beginning only, because the reason that follows is the system's own wording.
    EXPECT_TRUE(V.Row(0).at(0).startsWith("Cannot open file \"" + QStr(Locked) + "\". "));
    EXPECT_EQ(V.RowsLabel(), "0+");
  }
}

TEST(Viewer, BadBytesNeverStopIt) {
  TViewer V;
  V.Open(Fixture("invalid_utf8.csv"));
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character shown for bytes that cannot be
  // decoded. Valid text in the same file still decodes: C3 A9 is é.
  EXPECT_EQ(V.Headers(), (QStringList{"#", QString::fromUtf8("caf\xEF\xBF\xBD"), QString::fromUtf8("\xEF\xBF\xBD\xEF\xBF\xBD")}));
  EXPECT_EQ(V.Row(0), (QStringList{"1", QString::fromUtf8("\xC3\xA9t\xC3\xA9"), "ok"}));
  V.Open(Fixture("binary.bin"), true);
  EXPECT_GT(V.Rows(), 0);
  // There is no expected text for binary data; getting every row through the model without a
  // failure is the test.
  for (int R = 0; R < V.Rows(); ++R) V.Row(R);
  V.Form.grab();  // paints every visible cell
}

TEST(Viewer, HugeLinesAndManyColumns) {
  TTempFiles Files;
  TViewer V;
  // 10 << 20 is 10485760 characters, put into a single value.
  const std::string Long(10 << 20, 'x');
  V.Open(Files.Write("long.csv", "a,b\n" + Long + ",y\n1,2\n"));
  EXPECT_EQ(V.Rows(), 2);
  // The preview keeps the whole line without its line break: the long value plus the two
  // characters ",y".
  EXPECT_EQ(V.Form.PreviewRow(0).size(), Long.size() + 2);
  EXPECT_EQ(V.Form.SourceView->ColumnWidth(1), 300);
  EXPECT_LE(V.Row(0).at(1).size(), 4097);  // only what a cell can show
  V.Form.grab();

  std::string Wide;
  for (int I = 0; I < 600; ++I) Wide += (I ? "," : "") + std::string("h") + std::to_string(I);
  V.Open(Files.Write("wide.csv", Wide + "\n" + Wide + "\n"));
  V.Form.WaitForPreview();
  EXPECT_EQ(V.Form.SourceView->ColumnCount(), 501);  // "#" and the parser's 500 columns
  // Cell 0 is the row's number, so the file's column h499 is cell 500, the last one shown.
  EXPECT_EQ(V.Row(0).at(500), "h499");

  // A line longer than the reading takes in is left out, never shown half, and the file goes on.
  V.Open(Files.Write("endless.csv", "a\n1\n" + std::string(TFileRows::MaxLineBytes + 1000, 'z') + "\n3\n"));
  // The overlong line adds nothing to the count: the row before it stays, and the "..." row stands
  // for the rest.
  EXPECT_EQ(V.RowsLabel(), "1+");
  EXPECT_EQ(V.Rows(), 2);
  EXPECT_EQ(V.Row(0), (QStringList{"1", "1"}));
  EXPECT_EQ(V.Row(1).at(0), "...");
}

TEST(Viewer, RefreshShowsAFileThatGrew) {
  TTempFiles Files;
  TViewer V;
  const UnicodeString Name = Files.Write("grows.csv", DataLines(3));
  V.Open(Name);
  EXPECT_EQ(V.Rows(), 3);
  // The temporary stream closes at the end of this statement, so the new lines are in the file
  // before the button is clicked.
  std::ofstream(Utf16ToUtf8(Name), std::ios::app) << "4,v4\n5,v5\n";
  V.Form.RefreshSourceViewButton->click();
  EXPECT_EQ(V.Rows(), 5);
  EXPECT_EQ(V.Row(4), (QStringList{"5", "5", "v5"}));
}

TEST(Viewer, OpenFileTakesTheChosenFileAndKeepsTheCaption) {
  TViewer V;
  V.Open(Fixture("empty.csv"));
  const QString Caption = V.Form.windowTitle();
  TFileDialogRequest Asked;
  // The handler refers to local variables of this test, so the old one has to be put back before
  // they go out of scope.
  auto Old = SetFileDialogHandler([&](QWidget*, TFileDialogRequest& R) {
    // Copied before the file name is filled in, so Asked holds the request just as the window made
    // it.
    Asked = R;
    R.FileName = Fixture("five_lines.csv");
    return true;
  });
  V.Form.OpenFileButton->click();
  SetFileDialogHandler(Old);
  EXPECT_EQ(Asked.Kind, fdOpen);
  EXPECT_TRUE(Asked.FileMustExist);
  EXPECT_EQ(Asked.Filter, u"CSV files (*.csv)|*.csv|Text files (*.txt)|*.txt|All files (*.*)|*.*");
  EXPECT_EQ(V.Form.PreviewFileName(), Fixture("five_lines.csv"));
  EXPECT_EQ(V.Rows(), 4);
  // The caption still names empty.csv, although the rows now come from the chosen file.
  EXPECT_EQ(V.Form.windowTitle(), Caption);
}

TEST(Viewer, ExecuteIsModalAndEndsWithCloseOrEscape) {
  TViewCSVFileForm Form;
  // Queued before Execute, which blocks until the window closes; the timer fires inside its modal
  // loop. Without the click on CloseButton, Execute would not return.
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(Form.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), &Form);
    Form.WaitForPreview();
    EXPECT_EQ(Form.SourceView->ItemCount(), 4);
    Form.CloseButton->click();
  });
  Form.Execute(u"Output File", Fixture("five_lines.csv"), false);
  EXPECT_FALSE(Form.isVisible());

  QTimer::singleShot(0, [&] {
    QKeyEvent Esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes to the list and not to the form, so it also has to work when a child control
    // receives it.
    QApplication::sendEvent(Form.SourceView, &Esc);
  });
  Form.Execute(u"Output File", Fixture("five_lines.csv"), false);
  EXPECT_FALSE(Form.isVisible());
}

TEST(Viewer, EveryCaptionFitsItsPlaceInEitherStyle) {
  // Keeps the name and not the pointer: QApplication owns its style and deletes the old one when
  // another is set.
  const QString Default = QApplication::style()->name();
  for (const QString& Style : {QStringLiteral("Fusion"), QStringLiteral("Windows")}) {
    SCOPED_TRACE(Style.toStdString());
    QApplication::setStyle(QStyleFactory::create(Style));
    // Created after the style is set and destroyed before the next one, so the window is laid out
    // and measured under one style.
    TViewer V;
    V.Open(Fixture("five_lines.csv"));
    // The largest signed 32-bit number, the longest text that a count of that type can give here;
    // RowsLabel gets the plus sign as well.
    V.Form.MaxRowsLabel->setText("2147483647");
    V.Form.MaxRowsLabel->adjustSize();
    V.Form.RowsLabel->setText("2147483647+");
    V.Form.RowsLabel->adjustSize();
    // Each label ends before the next control begins.
    const std::pair<QWidget*, int> Labels[] = {{V.Form.Label1, 332},           {V.Form.RowsLabel, 424},
                                               {V.Form.MaxRowsTitleLabel, 512}, {V.Form.MaxRowsLabel, 600},
                                               {V.Form.ReadTimeTitleLabel, 691}};
    for (const auto& [Label, Next] : Labels)
      EXPECT_LT(Label->geometry().right(), Next) << Label->objectName().toStdString();
    // A button's caption with the style's frame and margins (measured past the least width a
    // style gives small buttons).
    for (QPushButton* B : {V.Form.RefreshSourceViewButton, V.Form.OpenFileButton, V.Form.CloseButton}) {
      QStyleOptionButton O;
      O.initFrom(B);
      O.text = B->text();
      if (B->autoDefault()) O.features |= QStyleOptionButton::AutoDefaultButton;
      // Asks the style for the size around a text 1000 pixels wide and takes the 1000 off again,
      // which leaves the frame and margins. A small width would run into the style's minimum and
      // give too large a result.
      const int Padding = B->style()->sizeFromContents(QStyle::CT_PushButton, &O, QSize(1000, 10), B).width() - 1000;
      EXPECT_LE(B->fontMetrics().horizontalAdvance(B->text()) + Padding, B->width()) << B->objectName().toStdString();
    }
    EXPECT_LE(V.Form.NoHeaderCheckBox->sizeHint().width(), V.Form.NoHeaderCheckBox->width());
    // QRect::right() is left + width - 1, so the added 1 gives the outer edge: the button ends
    // flush with its panel.
    EXPECT_EQ(V.Form.CloseButton->geometry().right() + 1, V.Form.Panel2->width());
  }
  QApplication::setStyle(QStyleFactory::create(Default));
}

TEST(Viewer, ColumnWidthsMatchQtsMeasure) {
  // Random printable values, kerning pairs among them: each column is as wide as Qt measures
  // its widest value, plus 16, within a pixel.
  std::string Header, Row;
  std::vector<std::string> Values;
  // A fixed start value makes the same texts in each run. The unsigned multiplication below wraps
  // at 32 bits, which is well defined, and the upper half of the bits picks the character.
  uint32_t Seed = 12345;
  // Holds neither a comma nor a double quote, so the values can be joined into a line without
  // quoting.
  const std::string Alphabet = "AVTeToWwyY.-_:/'()[]{}!?=+*&%$#@0123456789abcdefghijklmnopqrstuvwxyzFLP";
  for (int C = 0; C < 60; ++C) {
    std::string V;
    // Lengths run from 3 to 37, to have columns near the lower bound as well as wide ones.
    const int Length = 3 + C % 35;
    for (int I = 0; I < Length; ++I) {
      Seed = Seed * 1103515245u + 12345u;
      V += Alphabet[(Seed >> 16) % Alphabet.size()];
    }
    Values.push_back(V);
    Header += (C ? "," : "") + std::string("h");
    Row += (C ? "," : "") + V;
  }
  TTempFiles Files;
  TViewer V;
  V.Open(Files.Write("measure.csv", Header + "\n" + Row + "\n"));
  V.Form.WaitForPreview();
  const QFontMetrics Metrics(V.Form.font());
  for (int C = 0; C < 60; ++C) {
    // A text of 100 pixels gives 116, one of 20 gives 36 and is raised to 50, and one of 290 gives
    // 306 and is cut to 300.
    const int Expected = std::max(50, std::min(300, Metrics.horizontalAdvance(QString::fromStdString(Values[C])) + 16));
    EXPECT_NEAR(V.Form.PreviewColumnWidths().GetValue(C), Expected, 1) << Values[C];
  }
}

// At any row limit the window thread only starts the reading: it keeps serving events while
// the rows are found, the row numbers fit their column, and closing lets go of the rows' index.
TEST(Viewer, A20MillionLimitLoadsOffTheWindowThreadAndClosingFreesIt) {
  TTempFiles Files;
  std::string Bytes = "id,value\n";
  constexpr int N = 1000000;
  for (int I = 1; I <= N; ++I) Bytes += std::to_string(I) + ",v\n";
  const UnicodeString Name = Files.Write("big.csv", Bytes);
  TViewer V;
  // Set before the file is opened, so the first reading already uses it. The limit is above the
  // million rows, so the end is reached and the label has no plus.
  V.Form.SetPreviewMaxLines(20000000);
  bool LoadingAtTimer = false, TimerFired = false;
  // Queued before Open and run by processEvents below. If Open waited for the rows, the reading
  // would be over by then and LoadingAtTimer would stay false.
  QTimer::singleShot(0, [&] {
    TimerFired = true;
    LoadingAtTimer = V.Form.Rows().Running();
  });
  V.Open(Name);
  QCoreApplication::processEvents();
  EXPECT_TRUE(TimerFired);
  EXPECT_TRUE(LoadingAtTimer);  // the zero timer came while the rows were still being found
  EXPECT_EQ(V.Rows(), N);
  EXPECT_EQ(V.RowsLabel(), QString::number(N));
  EXPECT_EQ(V.Row(N - 1), (QStringList{QString::number(N), QString::number(N), "v"}));
  const QFontMetrics M(V.Form.SourceView->font());
  // The number column has to grow beyond its usual width to hold seven digits.
  EXPECT_GT(V.Form.SourceView->ColumnWidth(0), M.horizontalAdvance(QString::number(N)));
  EXPECT_GT(V.Form.Rows().IndexBytes(), 0u);

  // Hiding the window is what releases the rows; the form itself lives on, so the checks can still
  // ask it.
  V.Form.hide();
  EXPECT_EQ(V.Form.Rows().IndexBytes(), 0u);
  EXPECT_EQ(V.Form.Rows().RowCount(), 0);
  EXPECT_EQ(V.Form.SourceView->ItemCount(), 0);
}
