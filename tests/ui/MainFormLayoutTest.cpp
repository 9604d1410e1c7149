// The window as the user first sees it: captions, defaults, places, and nothing cut off or
// covered. With QUARNEL_SCREENSHOTS_DIR set, the pages and the viewer are also saved as PNG
// files there (scripts/screenshots).
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTabBar>
#include <vector>

#include "MainFormTestSupport.h"
#include "generator/QuarnelUnit.h"
#include "ui/ViewCSVFileUnit.h"
#include "ui/MainFormParts.h"
#include "ui/RowsViewUnit.h"
#include <QSpinBox>

using namespace quarnel;
using quarnel::test::TMainFormTest;

namespace {

using TMainFormLayout = TMainFormTest;

// A caption as it shows, without its mnemonic mark.
QString Text(QWidget* W) {
  // Qt takes an ampersand for a mnemonic only in a label with a buddy and draws it as it is in any
  // other, so only the first kind goes through PlainCaption.
  if (auto* L = qobject_cast<QLabel*>(W)) return L->buddy() ? PlainCaption(L->text()) : L->text();
  if (auto* B = qobject_cast<QAbstractButton*>(W)) return PlainCaption(B->text());
  if (auto* E = qobject_cast<QLineEdit*>(W)) return E->text();
  if (auto* C = qobject_cast<QComboBox*>(W)) return C->currentText();
  if (auto* M = qobject_cast<QPlainTextEdit*>(W)) return M->toPlainText();
  // A widget of another type has no caption here and gives an empty string, so CollectOverlaps
  // reports it with an empty name.
  return {};
}

// What a push button needs beyond its caption under its style: frame, margins, the default
// indicator (measured past the least width a style gives small buttons).
int ButtonPadding(QPushButton* B) {
  QStyleOptionButton O;
  O.initFrom(B);
  O.text = B->text();
  // Some styles draw extra room around a button that can become the default one. Without this flag
  // the padding would come out too small for them.
  if (B->autoDefault()) O.features |= QStyleOptionButton::AutoDefaultButton;
  constexpr int Wide = 1000;
  // A caption 1000 wide that comes back as 1020 means a padding of 20. Asked with a caption of 30,
  // a style with a least width of 75 would answer 75 and make the padding look like 45.
  return B->style()->sizeFromContents(QStyle::CT_PushButton, &O, QSize(Wide, B->fontMetrics().height()), B).width() -
         Wide;
}

// Where a label's text lies, as the label places it: the ink of every glyph and the text's advance
// inside the label, or why not. A wrapped label's lines inside it.
std::string LabelClipping(QLabel* L) {
  const QString What = Text(L);
  const QFontMetrics M(L->font());
  const QRect R = L->contentsRect();
  if (L->wordWrap()) {
    // The rectangle's width sets where the lines break. Too many lines then show as a height above
    // R's, and a single word that cannot be broken shows as a width above R's.
    const QRect Need = M.boundingRect(R, int(L->alignment()) | Qt::TextWordWrap, What);
    if (Need.height() <= R.height() && Need.width() <= R.width()) return {};
    return What.toStdString() + " wrapped needs " + std::to_string(Need.width()) + "x" + std::to_string(Need.height()) +
           ", has " + std::to_string(R.width()) + "x" + std::to_string(R.height());
  }
  const Qt::Alignment A = L->alignment();
  const int Advance = M.horizontalAdvance(What);
  // QRect::bottom() is the last pixel inside, hence the + 1: in a rectangle 20 high from 0,
  // bottom() is 19 and a text 14 high starts at 19 + 1 - 14 = 6. Without a top or bottom flag the
  // text is centred.
  const int Top = (A & Qt::AlignTop)      ? R.top()
                  : (A & Qt::AlignBottom) ? R.bottom() + 1 - M.height()
                                          : R.top() + (R.height() - M.height()) / 2;
  // The same rule as for Top: with a width of 100 from 0, right() is 99 and a right-aligned
  // advance of 30 starts at 70. A text too wide for a centred or right-aligned label gets a Left
  // before the rectangle, which the check below sees.
  const int Left = (A & Qt::AlignRight)     ? R.right() + 1 - Advance
                   : (A & Qt::AlignHCenter) ? R.left() + (R.width() - Advance) / 2
                                            : R.left();
  // tightBoundingRect measures from the baseline, where ink above it has negative coordinates.
  // Adding the ascent to Top moves the ink to where the label draws it.
  const QRect Ink = M.tightBoundingRect(What).translated(Left, Top + M.ascent());
  const QRect Box = L->rect();
  // Ink and advance are both checked because they differ: a slanted glyph can reach past its
  // advance, and a trailing space has an advance but no ink. Left + Advance is one past the last
  // pixel, so an advance of 50 from 0 still fits a label 50 wide, whose right() is 49.
  if (Box.contains(Ink) && Left >= Box.left() && Left + Advance <= Box.right() + 1) return {};
  return What.toStdString() + " needs ink " + std::to_string(Ink.left()) + ".." + std::to_string(Ink.right()) + " x " +
         std::to_string(Ink.top()) + ".." + std::to_string(Ink.bottom()) + " (advance " + std::to_string(Advance) +
         "), has " + std::to_string(Box.width()) + "x" + std::to_string(Box.height());
}

// Every visible widget below AParent whose caption does not fit its own rectangle.
void CollectClipped(QWidget* AParent, std::vector<std::string>& Out) {
  for (QWidget* W : AParent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // A hidden widget ends its whole branch, so a page of the tab control is examined only while
    // it is the current one. Callers have to switch to each page they want checked.
    if (!W->isVisible()) continue;
    const QFontMetrics M(W->font());
    // -1 stands for "no width to check", as it is never above a widget's width. Labels leave it
    // so, since LabelClipping has already reported them.
    int Need = -1;
    QString What;
    // Rich text is left out because LabelClipping would measure its markup as if it were shown.
    if (auto* L = qobject_cast<QLabel*>(W); L && !L->text().isEmpty() && L->textFormat() != Qt::RichText) {
      if (const std::string Why = LabelClipping(L); !Why.empty()) Out.push_back(Why);
    } else if (auto* B = qobject_cast<QPushButton*>(W)) {
      What = Text(B);
      Need = M.horizontalAdvance(What) + ButtonPadding(B);
    } else if (auto* C = qobject_cast<QCheckBox*>(W); C && C->height() < 2 * M.height()) {
      // The hint holds the box, the gap and the caption under the present style. A check box as
      // high as two lines of text or higher does not get here and keeps Need at -1.
      Need = C->sizeHint().width();
      What = C->text();
    } else if (auto* C = qobject_cast<QComboBox*>(W); C && !C->isEditable()) {
      // The style's own room for the longest item, with the frame and the drop-down arrow.
      Need = C->sizeHint().width();
      What = C->currentText() + " (the longest item of its list)";
    }
    if (Need > W->width()) Out.push_back(What.toStdString() + " needs " + std::to_string(Need) + ", has " +
                                         std::to_string(W->width()));
    // The search goes on below W even when W itself was reported, so one pass finds everything.
    CollectClipped(W, Out);
  }
}

// Pairs of visible sibling widgets that cover each other, anywhere below AParent.
void CollectOverlaps(QWidget* AParent, std::vector<std::string>& Out) {
  std::vector<QWidget*> Kids;
  // A dialog owned by the window is also its child, but its geometry is in screen coordinates and
  // cannot be compared with that of the controls.
  for (QWidget* W : AParent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (W->isVisible() && !W->isWindow()) Kids.push_back(W);
  for (size_t I = 0; I < Kids.size(); ++I) {
    for (size_t J = I + 1; J < Kids.size(); ++J)
      if (Kids[I]->geometry().intersects(Kids[J]->geometry()))
        Out.push_back(Text(Kids[I]).left(30).toStdString() + " / " + Text(Kids[J]).left(30).toStdString());
    CollectOverlaps(Kids[I], Out);
  }
}

// Reports every finding as a failure of its own that does not stop the test, with APage telling
// where it was. AWindow must be shown and its pending events handled first: both collectors skip
// what is not visible, so a hidden window would pass with nothing checked.
void ExpectTidy(QWidget* AWindow, const char* APage) {
  std::vector<std::string> Clipped, Overlaps;
  CollectClipped(AWindow, Clipped);
  CollectOverlaps(AWindow, Overlaps);
  for (const std::string& C : Clipped) ADD_FAILURE() << APage << ": clipped caption: " << C;
  for (const std::string& O : Overlaps) ADD_FAILURE() << APage << ": overlapping controls: " << O;
}

// Does nothing unless the folder is set, so ordinary runs write no pictures. A second shot of the
// same name replaces the first. The result of mkpath is not looked at: if the folder cannot be
// made, the save fails and names the path.
void SaveShot(QWidget* AWindow, const char* AName) {
  const QByteArray Dir = qgetenv("QUARNEL_SCREENSHOTS_DIR");
  if (Dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(Dir));
  const QString Path = QDir(QString::fromLocal8Bit(Dir)).filePath(QString::fromLatin1(AName) + ".png");
  EXPECT_TRUE(AWindow->grab().save(Path)) << Path.toStdString();
}

}  // namespace

TEST_F(TMainFormLayout, CaptionsAndDesignDefaults) {
  TQuarnelMainForm& F = NewForm();
  EXPECT_EQ(F.windowTitle(), "Quarnel " QUARNEL_VERSION);
  EXPECT_EQ(F.Client()->size(), QSize(1154, 715));  // below the menu bar
  // Text reads a widget whether it is visible or not, so captions that wait for a run, such as
  // "Break", are compared here too. For edits and memos the text is the content, for combo boxes
  // the current item.
  struct Case {
    QWidget* W;
    const char* Text;
  } Cases[] = {
      {F.RegExpLabel, "Columns (ColumnName=RegExp):"},
      {F.RegExpMemo, "Column1=[0-9]{6}\nColumn2=[A-Z]{5,10}"},
      {F.Label3, "Save, Load or Delete stored Columns:"},
      {F.ColumnsSaveButton, "Save"},
      {F.ColumnsLoadButton, "Load"},
      {F.ColumnsDeleteButton, "Delete"},
      {F.MacrosesLabel, "RegExp Macro Tags (TagName=RegExp):"},
      {F.MacroMemo, ""},
      {F.Label5, "Rotate Lines (TagName=FilePath):"},
      {F.RotateRegExpCheckBox, "Regular Expressions"},
      {F.RotateMemo, ""},
      {F.RowsLabel, "Rows:"},
      {F.RowsEdit, "1000"},
      {F.DelimiterLabel, "Delimiter:"},
      {F.DelimiterEdit, ","},
      {F.Label2, "Use ^t for TAB"},
      {F.QuoteCheckBox, "Quoted Columns"},
      {F.Label4, "Quote Char:"},
      {F.QuoteEdit, "\""},
      {F.HeadersCheckBox, "Output Header"},
      {F.AliasSymbolCheckBox, "Don't output Columns that start with:"},
      {F.AliasSymbolComboBox, "@"},
      {F.GenerateButton, "Generate List >>"},
      {F.BreakButton, "Break"},
      {F.ElapsedTitleLabel, "Elapsed Time:"},
      {F.ElapsedLabel, "0:00:00"},
      {F.ProcessedTitleLabel, "Generated Rows:"},
      {F.ProcessedLabel, "0"},
      {F.PredefinedMacrosesCheckBox, "Predefined Macro Tags:"},
      {F.ResultLabel, "Result list (0):"},
      {F.Button2, "Save to file..."},
      {F.Label1, "Output File:"},
      {F.OutputFileEdit, ""},
      {F.BrowseButton, "Browse..."},
      {F.Button1, "Explore to file"},
      {F.Label6, "Format:"},
      {F.OutFileFormatComboBox, "UTF-8 without BOM"},
      {F.Label7, "Line Endings:"},
      {F.OutFileEndingsComboBox, "Unix"},
      {F.ViewOutputFileButton, "View Output File..."},
      {F.FileWaitLabel, "Generating..."},
      {F.FileCompletedLabel, "Completed."},
      {F.Label9, "Table Name:"},
      {F.SQLTableNameEdit, ""},
      {F.SQLEscapeNamesCheckBox, "Escape Table and Column Names"},
      {F.Label11, "using"},
      {F.SQLQuotesComboBox, "Double Quotes"},
      {F.Label8, "SQL Insert Statements:"},
      {F.SQLWaitLabel, "Generating..."},
      {F.SQLCompletedLabel, "Completed."},
      {F.Button3, "Save to file..."},
      {F.CloseButton, "Close"},
  };
  for (const Case& C : Cases) EXPECT_EQ(Text(C.W).toStdString(), C.Text);

  // Text gives only a check box's caption, so the states need a table of their own.
  struct Check {
    QAbstractButton* B;
    bool Checked;
  } Checks[] = {{F.RotateRegExpCheckBox, false}, {F.QuoteCheckBox, true},           {F.HeadersCheckBox, true},
                {F.AliasSymbolCheckBox, true},   {F.PredefinedMacrosesCheckBox, true}, {F.SQLEscapeNamesCheckBox, false}};
  for (const Check& C : Checks) EXPECT_EQ(C.B->isChecked(), C.Checked) << C.B->text().toStdString();

  // The expected text is built from the program's own tag list, so a new tag needs no change here,
  // but the memo has to keep the list's order, one tag a line.
  QStringList PMacros;
  for (const UnicodeStringView T : AllPredefinedTagTexts()) PMacros << QStr(T);
  EXPECT_EQ(F.PMacroMemo->toPlainText(), PMacros.join('\n'));
  EXPECT_TRUE(F.PMacroMemo->isReadOnly());
  EXPECT_EQ(F.EditionLabel->text(), QStr(TVForm::FormatEdition()));
  EXPECT_EQ(F.LinkLabel->text(), QStr(SMakerName));

  // The whole lists are compared, so an added, missing or moved entry fails. The order matters to
  // the tests below, which choose pages by number: 1 is the result file, 2 the SQL page.
  QStringList Pages, Tabs, Aliases;
  for (int I = 0; I < F.PageControl1->count(); ++I) Pages << F.PageControl1->tabText(I);
  for (int I = 0; I < F.ResultTabSet->count(); ++I) Tabs << F.ResultTabSet->tabText(I);
  for (int I = 0; I < F.AliasSymbolComboBox->count(); ++I) Aliases << F.AliasSymbolComboBox->itemText(I);
  EXPECT_EQ(Pages, QStringList({"Result List", "Result File", "SQL Insert", "Tables"}));
  EXPECT_EQ(Tabs, QStringList({"List", "Text"}));
  EXPECT_EQ(Aliases, QStringList({"@", "#"}));
  EXPECT_EQ(F.PageControl1->currentIndex(), 0);
  EXPECT_EQ(F.ResultTabSet->currentIndex(), 0);
  EXPECT_TRUE(F.ResultView->isVisible());
  EXPECT_FALSE(F.ResultView2->isVisible());

  // Hidden until a run: the progress display, the Break button, the wait and result labels;
  // the stored-set buttons wait for a name.
  for (QWidget* W : {static_cast<QWidget*>(F.BreakButton), static_cast<QWidget*>(F.ProgressBar1),
                     static_cast<QWidget*>(F.ElapsedLabel), static_cast<QWidget*>(F.ProcessedLabel)})
    EXPECT_TRUE(W->isHidden());
  for (QWidget* W : {F.ColumnsSaveButton, F.ColumnsLoadButton, F.ColumnsDeleteButton}) EXPECT_FALSE(W->isEnabled());
}

// Checks exact positions at the design size, then again after the window has grown. Each rectangle
// is relative to the control's parent, so the menu bar does not shift it.
TEST_F(TMainFormLayout, PlacesAndAnchors) {
  TQuarnelMainForm& F = NewForm();
  EXPECT_EQ(F.RegExpMemo->geometry(), QRect(16, 35, 345, 195));
  EXPECT_EQ(F.GenerateButton->geometry(), QRect(392, 236, 105, 32));
  EXPECT_EQ(F.PageControl1->geometry(), QRect(584, 16, 546, 628));
  EXPECT_EQ(F.CloseButton->geometry(), QRect(1049, 666, 81, 32));
  EXPECT_EQ(F.MacroMemo->geometry(), QRect(16, 366, 345, 190));

  // 100 pixels wider and 50 higher: the pages grow, the Close button and the bottom-left
  // controls move, the macro memos grow in height, the rest stays. The menu bar is above it all.
  const int Menu = F.height() - F.Client()->height();
  // The client area is 1154 x 715 by design; 1254 x 765 adds the 100 and 50, and Menu makes up for
  // the height the menu bar takes. PageControl1 then goes from 546 x 628 to 646 x 678.
  F.resize(1254, 765 + Menu);
  QApplication::processEvents();
  EXPECT_EQ(F.PageControl1->geometry(), QRect(584, 16, 646, 678));
  EXPECT_EQ(F.CloseButton->geometry(), QRect(1149, 716, 81, 32));
  // The memo's lower edge moves from 366 + 190 = 556 to 606, and Label5 below it has to move along
  // to 612 so that the two stay apart.
  EXPECT_EQ(F.MacroMemo->geometry(), QRect(16, 366, 345, 240));
  EXPECT_EQ(F.PMacroMemo->geometry(), QRect(376, 394, 193, 300));
  EXPECT_EQ(F.RotateMemo->geometry(), QRect(16, 634, 345, 60));
  EXPECT_EQ(F.Label5->pos(), QPoint(16, 612));
  EXPECT_EQ(F.RegExpMemo->geometry(), QRect(16, 35, 345, 195));
  EXPECT_EQ(F.GenerateButton->geometry(), QRect(392, 236, 105, 32));
  // The page is brought to the front before its edit is measured, since Qt may put off laying out
  // a page that is not shown. The width read here is the base for the next 100 pixels.
  F.PageControl1->setCurrentIndex(1);
  QApplication::processEvents();
  const int EditWidth = F.OutputFileEdit->width();
  F.resize(1354, 765 + Menu);
  QApplication::processEvents();
  EXPECT_EQ(F.OutputFileEdit->width(), EditWidth + 100);  // anchored left and right
  EXPECT_EQ(F.ViewOutputFileButton->pos(), QPoint(400, 49));
}

TEST_F(TMainFormLayout, NothingClippedOrCoveredOnAnyPageInEitherStyle) {
  // Qt's two built-in styles: Fusion, the default on Linux, and Windows, whose frames are wider.
  const QString Default = QApplication::style()->name();
  for (const QString& Style : {QStringLiteral("Fusion"), QStringLiteral("Windows")}) {
    SCOPED_TRACE(Style.toStdString());
    // QApplication owns the style it is given and deletes the one before, which is why Default
    // holds a name and not a pointer. The window is made after the change, so it is built under
    // the style being tested.
    QApplication::setStyle(QStyleFactory::create(Style));
    TQuarnelMainForm& F = NewForm();
    // Every page, and the SQL page with each place its rows can go.
    struct TView {
      // Target is the index in SQLTargetComboBox; it matters for the SQL page, and the other pages
      // use 0.
      int Page, Target;
      const char* Name;
    } Views[] = {{0, 0, "main-list"},           {1, 0, "main-file"}, {2, 0, "main-sql"}, {2, 1, "main-sql-sqlite"},
                 {2, 2, "main-sql-postgresql"}, {3, 0, "main-tables"}};
    for (const TView& V : Views) {
      F.PageControl1->setCurrentIndex(V.Page);
      F.SQLTargetComboBox->setCurrentIndex(V.Target);
      QApplication::processEvents();
      ExpectTidy(&F, V.Name);
      // Both styles go through the same names, so saving under each would leave the pictures of
      // whichever ran last. Case is ignored because a style may report its name in lower case.
      if (Style.compare(Default, Qt::CaseInsensitive) == 0) SaveShot(&F, V.Name);
    }
    // The target is kept in the settings from one window to the next, so it is put back before
    // this window goes.
    F.SQLTargetComboBox->setCurrentIndex(0);
    DestroyForm();
  }
  // The style belongs to the whole process, so tests that run later would otherwise get the last
  // one of the loop.
  QApplication::setStyle(QStyleFactory::create(Default));
}

// The rows of the runs: 40, or QUARNEL_SCREENSHOT_ROWS (scripts/screenshots: 100 million).
TEST_F(TMainFormLayout, ScreenshotsAfterRuns) {
  const QByteArray Asked = qgetenv("QUARNEL_SCREENSHOT_ROWS");
  // An unset or empty variable gives 40; a text that is not a number gives 0.
  const int64_t Rows = Asked.isEmpty() ? 40 : Asked.toLongLong();
  TQuarnelMainForm& F = NewForm();
  F.RowsEdit->setText(QString::number(Rows));
  F.RegExpMemo->setPlainText(
      "ID=%%ROW%%\nName=(Jürgen|Zoë|Ann|Жанна|Ζωή|美咲|😀) [a-zäöüß]{3,8}\nCity=(Paris|Oslo|Lisboa|Kyōto|Москва|Αθήνα|東京)"
      "\nCode=[0-9]{6}");
  F.GenerateButton->click();
  // The click returns only once the run has ended, so the count can be read at once. A wrong count
  // stops the test here, as the steps below show these rows.
  ASSERT_EQ(F.ResultView->ItemCount(), Rows);
  // The middle of the run, as a user scrolls there.
  F.ResultView->SetItemIndex(Rows / 2);
  // Indexes start at 0: with 40 rows this is index 20, the row whose ID is 21. The text view is
  // set while still hidden, so it opens at the same row as the list.
  F.ResultView2->SetItemIndex(Rows / 2);
  ExpectTidy(&F, "list after a run");
  SaveShot(&F, "main-list-after-run");
  F.ResultTabSet->setCurrentIndex(1);
  QApplication::processEvents();
  SaveShot(&F, "main-text-after-run");
  F.ResultTabSet->setCurrentIndex(0);

  const QString File = TempPath("out.csv");
  F.OutputFileEdit->setText(File);
  // The current page decides what Generate does: the same button that filled the list now writes
  // File, and further down makes SQL statements and fills the tables.
  F.PageControl1->setCurrentIndex(1);
  F.GenerateButton->click();
  QApplication::processEvents();
  ExpectTidy(&F, "file after a run");
  SaveShot(&F, "main-file-after-run");

  F.SQLTableNameEdit->setText("people_w1m");
  F.PageControl1->setCurrentIndex(2);
  F.GenerateButton->click();
  QApplication::processEvents();
  ExpectTidy(&F, "SQL after a run");
  SaveShot(&F, "main-sql-after-run");

  // The texts of the largest runs fit their labels too.
  F.ProcessedLabel->setText("100000000");
  F.ElapsedLabel->setText("1:23:45");
  F.ResultLabel->setText("Result list (100000000):");
  F.FileCompletedLabel->setText("Stopped: 100000000 rows generated.");
  F.SQLCompletedLabel->setText("Completed. 100000000 rows loaded into \"people_w1m\".");
  // The labels changed above are on different pages, and ExpectTidy sees only the page that is
  // shown, so each one is brought up in turn.
  for (const int Page : {0, 1, 2}) {
    F.PageControl1->setCurrentIndex(Page);
    QApplication::processEvents();
    ExpectTidy(&F, "the texts of a large run");
  }

  // Two tables filled into a folder.
  F.PageControl1->setCurrentWidget(F.TablesTabSheet);
  F.TableInsertButton->click();
  F.TableInsertButton->click();
  // owner refers to the id column of table1, so that table has to be there before the run.
  F.TableColumnsMemo->setPlainText("id=%%ROW%%\nowner=%%REF:table1.id%%\nplaced=%%DATE:2024-01-01,2024-12-31%%");
  F.FillTargetComboBox->setCurrentIndex(fiFolderCsv);
  F.FillTargetEdit->setText(TempPath(""));
  F.GenerateButton->click();
  QApplication::processEvents();
  EXPECT_EQ(F.LastOutcome(), goCompleted);
  ExpectTidy(&F, "Tables after a run");
  SaveShot(&F, "main-tables-after-run");

  TViewCSVFileForm& V = F.ViewCSVFileForm();
  // The viewer opens the file written by the run on the file page, so this part has to stay after
  // it. show() returns at once, where a modal call would hold the test until someone closed the
  // viewer.
  V.PrepareExecute(u"Output File", UStr(File), false);
  V.show();
  V.WaitForPreview();
  SaveShot(&V, "viewer");
  V.hide();
}
