// Every input of the window survives a restart through the settings file; a file that cannot
// be read leaves the design values.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "MainFormTestSupport.h"
#include "ui/MainFormParts.h"
#include "settings/uStoredSettings.h"

#include <sys/stat.h>

using namespace quarnel;
using quarnel::test::TMainFormTest;

namespace {

using TMainFormSettings = TMainFormTest;

// Checks the settings one by one with EXPECT, so a single run names each compared setting that
// differs instead of stopping at the first. A field without a line here is not compared at all: a
// setting added to TMainSettings needs its own line, or its loss in the file goes unnoticed.
void ExpectSameSettings(const TMainSettings& A, const TMainSettings& B) {
  EXPECT_EQ(QStr(A.Columns.Text()), QStr(B.Columns.Text()));
  EXPECT_EQ(QStr(A.Macros.Text()), QStr(B.Macros.Text()));
  EXPECT_EQ(QStr(A.Rotates.Text()), QStr(B.Rotates.Text()));
  EXPECT_EQ(A.UseAliasSymbol, B.UseAliasSymbol);
  EXPECT_EQ(QStr(A.AliasSymbol), QStr(B.AliasSymbol));
  EXPECT_EQ(A.RotateRegExp, B.RotateRegExp);
  EXPECT_EQ(A.PredefinedMacroses, B.PredefinedMacroses);
  EXPECT_EQ(QStr(A.Rows), QStr(B.Rows));
  EXPECT_EQ(QStr(A.Delimiter), QStr(B.Delimiter));
  EXPECT_EQ(A.QuoteValues, B.QuoteValues);
  EXPECT_EQ(QStr(A.QuoteChar), QStr(B.QuoteChar));
  EXPECT_EQ(A.WriteHeader, B.WriteHeader);
  EXPECT_EQ(A.Mode, B.Mode);
  EXPECT_EQ(QStr(A.OutputFile), QStr(B.OutputFile));
  EXPECT_EQ(A.OutFileFormat, B.OutFileFormat);
  EXPECT_EQ(A.OutFileEndings, B.OutFileEndings);
  EXPECT_EQ(QStr(A.SQLTableName), QStr(B.SQLTableName));
  EXPECT_EQ(A.SQLEscapeNames, B.SQLEscapeNames);
  EXPECT_EQ(A.SQLQuotes, B.SQLQuotes);
}

}  // namespace

TEST_F(TMainFormSettings, EveryControlSurvivesARestart) {
  {
    TQuarnelMainForm& F = NewForm();
    // The lines cover what could get lost in a key=value file: an empty line at index 1, a leading
    // blank before @Hidden, a second equals sign inside a value, and letters outside ASCII.
    F.RegExpMemo->setPlainText(QString::fromUtf8("Name=[a-zä]{3}\n\n @Hidden = x=y\nÜnïcödé=%%ROW%%"));
    F.MacroMemo->setPlainText("Tag=[0-9]");
    F.RotateMemo->setPlainText("City=/tmp/cities.txt");
    F.AliasSymbolCheckBox->setChecked(false);
    F.AliasSymbolComboBox->setEditText("##");
    F.RotateRegExpCheckBox->setChecked(true);
    F.PredefinedMacrosesCheckBox->setChecked(false);
    // The edits take texts other than the defaults the next test expects (1000, comma, double
    // quote, @), so one that was not stored would come back different. The row count is compared
    // as text, so -5 has to return exactly as typed.
    F.RowsEdit->setText("-5");
    F.DelimiterEdit->setText("^t;");
    F.QuoteCheckBox->setChecked(false);
    F.QuoteEdit->setText("''");
    F.HeadersCheckBox->setChecked(false);
    F.OutputFileEdit->setText(TempPath("out put.csv"));
    F.OutFileFormatComboBox->setCurrentIndex(1);
    F.OutFileEndingsComboBox->setCurrentIndex(1);
    F.SQLTableNameEdit->setText("db.people");
    F.SQLEscapeNamesCheckBox->setChecked(true);
    F.SQLQuotesComboBox->setCurrentIndex(2);
    F.PageControl1->setCurrentIndex(1);
  }
  TMainSettings Before;
  FForm->ControlsToSettings(Before);
  DestroyForm();  // writes the file

  TQuarnelMainForm& F = NewForm();
  TMainSettings After;
  F.ControlsToSettings(After);
  // Empty memo lines are not kept; everything else comes back as it was.
  Before.Columns.Delete(1);
  // Before.Columns held four lines with the empty one at index 1; without it, three are left to
  // match what the second window loads.
  ExpectSameSettings(Before, After);
  EXPECT_EQ(F.PageControl1->currentIndex(), 1);
  EXPECT_EQ(PlainCaption(F.GenerateButton->text()), "Generate File >>");
  EXPECT_EQ(F.RegExpMemo->toPlainText(), QString::fromUtf8("Name=[a-zä]{3}\n @Hidden = x=y\nÜnïcödé=%%ROW%%"));
}

TEST_F(TMainFormSettings, EmptiedEditsComeBackWithTheirDefaults) {
  {
    TQuarnelMainForm& F = NewForm();
    F.DelimiterEdit->clear();
    F.QuoteEdit->clear();
    F.RowsEdit->clear();
    F.AliasSymbolComboBox->setEditText("");
    F.OutputFileEdit->clear();
    F.RegExpMemo->clear();
  }
  DestroyForm();
  TQuarnelMainForm& F = NewForm();
  // Empty text is not kept for these four: each falls back to its default. The output file and the
  // columns below have no such fallback and come back empty.
  EXPECT_EQ(F.DelimiterEdit->text(), ",");
  EXPECT_EQ(F.QuoteEdit->text(), "\"");
  EXPECT_EQ(F.RowsEdit->text(), "1000");
  EXPECT_EQ(F.AliasSymbolComboBox->currentText(), "@");
  EXPECT_EQ(F.OutputFileEdit->text(), "");
  EXPECT_EQ(F.RegExpMemo->toPlainText(), "");
}

TEST_F(TMainFormSettings, TheGenerateCommandWritesTheSettingsFirst) {
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText("2");
  F.DelimiterEdit->setText(";");
  // The window stays open until the file has been read, so the values found there cannot come from
  // the write that DestroyForm causes.
  F.GenerateButton->click();
  TStringList Lines;
  Lines.LoadFromFile(FSettingsFile);
  EXPECT_EQ(QStr(Lines.GetValue(u"Delimiter")), ";");
  EXPECT_EQ(QStr(Lines.GetValue(u"Rows")), "2");
}

TEST_F(TMainFormSettings, AnUnreadableFileIsReportedAndTheWindowStillOpens) {
  // A pipe is no settings file: reading it is refused rather than blocking.
  ASSERT_EQ(mkfifo(QStr(FSettingsFile).toLocal8Bit().constData(), 0600), 0);
  // The pipe has to be in place before the window is made, because the settings are read while it
  // opens.
  TQuarnelMainForm& F = NewForm();
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_EQ(FBoxes.Calls[0].Kind, mkError);
  EXPECT_TRUE(F.isVisible());
  EXPECT_EQ(F.RowsEdit->text(), "1000");
  EXPECT_EQ(F.windowTitle(), "Quarnel " QUARNEL_VERSION);
}

TEST_F(TMainFormSettings, AFileThatCannotBeWrittenStopsTheRunAndIsReportedAtTheEnd) {
  // An ordinary file stands where the path below needs a folder, so file/quarnel.ini cannot be
  // created whatever rights the user running the test has.
  QFile Blocker(TempPath("file"));
  ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
  Blocker.close();
  ScanAppSettingsArguments({u"-config", UStr(TempPath("file/quarnel.ini"))});
  TQuarnelMainForm& F = NewForm();
  // The folder that cannot be made is said at once.
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_EQ(FBoxes.Calls[0].Kind, mkWarning);
  FBoxes.Calls.clear();
  F.GenerateButton->click();
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_TRUE(QStr(FBoxes.Calls[0].Text).startsWith("Cannot create file"));
  EXPECT_EQ(F.ResultView2->ItemCount(), 0);  // no run
  EXPECT_TRUE(F.GenerateButton->isEnabled());
  FBoxes.Calls.clear();
  // Closing tries to write the settings again, so the failure is reported once more.
  DestroyForm();
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_EQ(FBoxes.Calls[0].Kind, mkError);
  EXPECT_TRUE(QStr(FBoxes.Calls[0].Text).startsWith("Cannot create file"));
}

TEST_F(TMainFormSettings, APageSavedAsActiveOpensWithItsButtonCaption) {
  QFile File(QStr(FSettingsFile));
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  // The file is written by hand in its stored form: ColumnsN gives the number of column lines and
  // Columns1 is the first. A value starts after the first equals sign, so Columns1=A=[0-9] yields
  // A=[0-9]. The lower-case rows key is found as well, and Mode=1 selects the page at index 1.
  File.write("Mode=1\r\nrows=20\r\nColumnsN=1\r\nColumns1=A=[0-9]\r\n");
  File.close();
  TQuarnelMainForm& F = NewForm();
  EXPECT_EQ(F.PageControl1->currentIndex(), 1);
  EXPECT_EQ(PlainCaption(F.GenerateButton->text()), "Generate File >>");
  EXPECT_EQ(F.RowsEdit->text(), "20");
  EXPECT_EQ(F.RegExpMemo->toPlainText(), "A=[0-9]");
  EXPECT_EQ(F.DelimiterEdit->text(), ",");  // missing keys keep the design value
}

// The null text of the file reaches its control and the list runs, and goes back to the file.
TEST_F(TMainFormSettings, TheNullTextOfTheFileSurvivesTheWindow) {
  QFile File(QStr(FSettingsFile));
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  // In the file the null text is a backslash and an N. With quoting and the header off, two rows
  // make exactly two items, and the first shows the bare null text.
  File.write("NullText=\\N\r\nRows=2\r\nColumnsN=1\r\nColumns1=A=%%NULL:100%%\r\nQuoteValues=0\r\nWriteHeader=0\r\n");
  File.close();
  TQuarnelMainForm& F = NewForm();
  EXPECT_EQ(F.NullTextEdit->text(), "\\N");
  F.GenerateButton->click();
  ASSERT_EQ(F.ResultView2->ItemCount(), 2);
  EXPECT_EQ(QStr(F.ResultView2->FetchItem(0).Caption), "\\N");
  DestroyForm();
  TStringList Lines;
  Lines.LoadFromFile(FSettingsFile);
  EXPECT_EQ(QStr(Lines.GetValue(u"NullText")), "\\N");
}

// The window comes back where it was, as large, with its splitters where they were left.
TEST_F(TMainFormSettings, ThePlaceSizeAndSplittersSurviveARestart) {
  // Plays a vertical drag of Dy pixels on a splitter bar. sendEvent delivers each event before it
  // returns, so the order is fixed. A move names no button of its own but reports the left one as
  // held, and the release reports none held any more, as Qt does for real mouse input.
  auto Drag = [](QWidget* Bar, int Dy) {
    const QPointF From(5, 2), To(5, 2 + Dy);
    QMouseEvent Press(QEvent::MouseButtonPress, From, Bar->mapToGlobal(From), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(Bar, &Press);
    QMouseEvent Move(QEvent::MouseMove, To, Bar->mapToGlobal(To), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Bar, &Move);
    QMouseEvent Release(QEvent::MouseButtonRelease, To, Bar->mapToGlobal(To), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(Bar, &Release);
  };
  QRect Kept;
  int ColumnsHeight = 0, RotatesHeight = 0;
  {
    TQuarnelMainForm& F = NewForm();
    F.setGeometry(QRect(30, 40, 1250, 780));
    // The new size has to reach the layout before the heights are measured, or the differences
    // below would include the resize.
    QApplication::processEvents();
    const int Columns = F.RegExpMemo->height(), Rotates = F.RotateMemo->height();
    Drag(F.ColumnsSplitter, 40);
    // The signs differ: 40 down makes the columns memo 40 taller, while 20 up makes the rotate
    // memo 20 taller.
    Drag(F.RotatesSplitter, -20);
    QApplication::processEvents();
    EXPECT_EQ(F.RegExpMemo->height(), Columns + 40);
    EXPECT_EQ(F.RotateMemo->height(), Rotates + 20);
    Kept = F.geometry();
    ColumnsHeight = F.RegExpMemo->height();
    RotatesHeight = F.RotateMemo->height();
  }
  DestroyForm();
  TStringList Lines;
  Lines.LoadFromFile(FSettingsFile);
  EXPECT_EQ(QStr(Lines.GetValue(u"WindowWidth")), QString::number(Kept.width()));
  EXPECT_EQ(QStr(Lines.GetValue(u"WindowTop")), QString::number(Kept.top()));
  EXPECT_EQ(QStr(Lines.GetValue(u"ColumnsSplitter")), "40");

  // Qt's offscreen platform moves a window by its frame of a few pixels.
  TQuarnelMainForm& F = NewForm();
  EXPECT_NEAR(F.geometry().left(), Kept.left(), 4);
  EXPECT_NEAR(F.geometry().top(), Kept.top(), 4);
  EXPECT_NEAR(F.width(), Kept.width(), 4);
  EXPECT_NEAR(F.height(), Kept.height(), 4);
  // A width of 1250, give or take 4, clears this limit of 1204, which the design width of 1154
  // would miss.
  EXPECT_GT(F.width(), 1154 + 50);  // not the design size
  EXPECT_EQ(F.RegExpMemo->height(), ColumnsHeight);
  EXPECT_EQ(F.RotateMemo->height(), RotatesHeight);
}
