/*
 * Shows the first rows of a delimited text file as a virtual table in which only the rows on view
 * are read and split. ShowPreview clears the last preview with Release, turns away names it cannot
 * read, and starts FRows, which finds rows in the background. FTick then calls ShowFound, which
 * copies a snapshot of that progress into the columns, the item count and the labels until the
 * reading is done. The view asks for its rows through SourceViewData, which reads and splits a
 * single line per call. Errors take another path: ShowStatus replaces the table with one row of
 * text, and FStatusShown tells SourceViewData to serve that text.
 */
#include "ui/ViewCSVFileUnit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QCoreApplication>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "platform/FileOps.h"
#include "platform/SysUtils.h"
#include "ui/MultiInputUnit.h"
#include "ui/QtStrings.h"
#include "ui/ResStrings.h"

namespace quarnel {

namespace {

constexpr int BorderWidth = 8;
constexpr int ClientWidth = 845, ClientHeight = 559;
constexpr int PanelHeight = 39;
constexpr int NumberColumnWidth = 50;
constexpr int StatusColumnSlack = 21;

constexpr char16_t SFileDoesNotExist[] = u"File \"%s\" does not exist.";
constexpr char16_t SMaxViewRows[] = u"Max. View Rows";
constexpr char16_t SNotAPlainFile[] = u"Not a regular file.";

}  // namespace

namespace {

// Keeps its right-anchored children at their distance from the right edge.
class TPanel : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> OnResize;

 protected:
  void resizeEvent(QResizeEvent* Event) override {
    QWidget::resizeEvent(Event);
    if (OnResize) OnResize();
  }
};

// No layout manages the panel's labels, so each has to be sized to its text by hand. Code that
// changes a label's text later must call adjustSize again, or a longer text is cut off at the old
// width.
QLabel* PlaceLabel(QLabel* ALabel, const QString& ACaption, int ALeft, int ATop) {
  ALabel->setText(ACaption);
  ALabel->move(ALeft, ATop);
  ALabel->adjustSize();
  return ALabel;
}

}  // namespace

TViewCSVFileForm::TViewCSVFileForm(QWidget* AOwner) : TVForm(AOwner) {
  setObjectName(QStringLiteral("ViewCSVFileForm"));
  SetCaption(u"View File");

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(BorderWidth, BorderWidth, BorderWidth, BorderWidth);
  Layout->setSpacing(0);

  SourceViewPanel = new QWidget(this);
  SourceViewPanel->setObjectName(QStringLiteral("SourceViewPanel"));
  auto* ViewLayout = new QVBoxLayout(SourceViewPanel);
  ViewLayout->setContentsMargins(0, 0, 0, 0);
  SourceView = new TListView(SourceViewPanel);
  SourceView->setObjectName(QStringLiteral("SourceView"));
  SourceView->SetColumnClick(false);
  SourceView->SetMultiSelect(false);
  ViewLayout->addWidget(SourceView);
  Layout->addWidget(SourceViewPanel, 1);

  auto* Panel = new TPanel(this);
  Panel2 = Panel;
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFixedHeight(PanelHeight);
  Layout->addWidget(Panel2);

  RefreshSourceViewButton = new QPushButton(QStringLiteral("&Refresh"), Panel2);
  RefreshSourceViewButton->setObjectName(QStringLiteral("RefreshSourceViewButton"));
  RefreshSourceViewButton->setGeometry(0, 6, 75, 29);
  NoHeaderCheckBox = new QCheckBox(QStringLiteral("No &Header"), Panel2);
  NoHeaderCheckBox->setObjectName(QStringLiteral("NoHeaderCheckBox"));
  NoHeaderCheckBox->setGeometry(96, 12, 87, 17);
  OpenFileButton = new QPushButton(QStringLiteral("&Open File..."), Panel2);
  OpenFileButton->setObjectName(QStringLiteral("OpenFileButton"));
  OpenFileButton->setGeometry(189, 6, 84, 29);
  Label1 = PlaceLabel(new QLabel(Panel2), QStringLiteral("Rows:"), 296, 13);
  RowsLabel = PlaceLabel(new QLabel(Panel2), QStringLiteral("0"), 332, 13);
  RowsLabel->setObjectName(QStringLiteral("RowsLabel"));
  MaxRowsTitleLabel = PlaceLabel(new QLabel(Panel2), QStringLiteral("Max. View Rows:"), 424, 13);
  MaxRowsLabel = new TClickLabel(Panel2);
  MaxRowsLabel->setObjectName(QStringLiteral("MaxRowsLabel"));
  MaxRowsLabel->SetLinkStyle(true);
  PlaceLabel(MaxRowsLabel, QStringLiteral("0"), 512, 13);
  ReadTimeTitleLabel = PlaceLabel(new QLabel(Panel2), QStringLiteral("Read Time (sec.):"), 600, 13);
  ReadTimeLabel = PlaceLabel(new QLabel(Panel2), QStringLiteral("0"), 691, 13);
  ReadTimeLabel->setObjectName(QStringLiteral("ReadTimeLabel"));
  CloseButton = new QPushButton(QStringLiteral("&Close"), Panel2);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));
  CloseButton->setGeometry(770, 6, 75, 29);
  // Return presses the focused button, as Space does (a plain window has no default button).
  for (QPushButton* B : {RefreshSourceViewButton, OpenFileButton, CloseButton}) B->setAutoDefault(true);
  // Attached only now because LayoutPanel uses CloseButton, which has to exist before the first
  // resize reaches the handler.
  Panel->OnResize = [this] { LayoutPanel(); };

  FTick.setInterval(50);
  // The background reading never touches the controls; the window polls it from its own thread
  // instead.
  connect(&FTick, &QTimer::timeout, this, [this] { ShowFound(); });

  // FormCreate.
  FPreviewMaxLines = 1000;
  FPreviewHeader = false;
  FSourceSelectedItemIndex = -1;

  SourceView->OnData = [this](TObject* Sender, TListItem& Item) { SourceViewData(Sender, Item); };
  connect(RefreshSourceViewButton, &QPushButton::clicked, this, [this] { RefreshSourceViewButtonClick(); });
  connect(OpenFileButton, &QPushButton::clicked, this, [this] { OpenFileButtonClick(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
  connect(MaxRowsLabel, &TClickLabel::clicked, this, [this] { MaxRowsLabelClick(); });
  // Any change of the box, also one made in code, counts while the handler is attached: it is
  // attached only once the window shows, so Execute can set the box without a reload.
  connect(NoHeaderCheckBox, &QCheckBox::toggled, this, [this] {
    if (FNoHeaderClickAttached) NoHeaderCheckBoxClick();
  });
  OnShow = [this](TObject* Sender) { FormShow(Sender); };

  // The client size leaves out the margins, so the window is 845 + 16 = 861 by 559 + 16 = 575
  // pixels.
  resize(ClientWidth + 2 * BorderWidth, ClientHeight + 2 * BorderWidth);
  Layout->activate();
}

// Members such as FRows are destroyed before the QWidget base deletes the child controls, so
// SourceView outlives the data its handler reads.
TViewCSVFileForm::~TViewCSVFileForm() {
  // The view asks for rows while it comes down; the rows it would read go first.
  SourceView->OnData = nullptr;
  FRows.Stop();
}

// Keeps Close at the right edge: a panel 845 pixels wide puts the 75 pixel button at 770.
void TViewCSVFileForm::LayoutPanel() { CloseButton->move(Panel2->width() - CloseButton->width(), 6); }

void TViewCSVFileForm::PrepareExecute(const UnicodeString& Title, const UnicodeString& FileName, bool NoHeader,
                                      const TLineFormat* Format) {
  FTitle = Title;
  FPreviewFileName = FileName;
  // A known format belongs to this one file. The name is kept with it so that ShowPreview can tell
  // when another file has been opened and the delimiter must be guessed.
  FFormatFileName = Format ? FileName : UnicodeString();
  FFormat = Format ? std::optional<TLineFormat>(*Format) : std::nullopt;
  // An earlier showing leaves this flag set, so it is cleared before setChecked, which would
  // otherwise start a reading for a window not yet shown.
  FNoHeaderClickAttached = false;
  NoHeaderCheckBox->setChecked(NoHeader);
  SetCaption(FileName + u" - " + Title);
  RowsLabel->setText(QStringLiteral("0"));
  RowsLabel->adjustSize();
  MaxRowsLabel->setText(QString::number(FPreviewMaxLines));
  MaxRowsLabel->adjustSize();
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    QRect R = frameGeometry();
    R.moveCenter(Screen->availableGeometry().center());
    move(R.topLeft());
  }
}

// Nothing is read here: the reading starts in FormShow, once ShowModal has made the window
// visible.
void TViewCSVFileForm::Execute(const UnicodeString& Title, const UnicodeString& FileName, bool NoHeader,
                               const TLineFormat* Format) {
  PrepareExecute(Title, FileName, NoHeader, Format);
  ShowModal();
}

void TViewCSVFileForm::FormShow(TObject*) {
  ShowPreview(FPreviewFileName, NoHeaderCheckBox->isChecked());
  FNoHeaderClickAttached = true;
}

void TViewCSVFileForm::CloseButtonClick() { close(); }

void TViewCSVFileForm::RefreshSourceViewButtonClick() { ShowPreview(FPreviewFileName, NoHeaderCheckBox->isChecked()); }

// Goes through the Refresh button, so disabling that button also holds back reloads caused by the
// box.
void TViewCSVFileForm::NoHeaderCheckBoxClick() {
  if (RefreshSourceViewButton->isEnabled()) RefreshSourceViewButton->click();
}

void TViewCSVFileForm::OpenFileButtonClick() {
  TFileDialogRequest Request;
  Request.Kind = fdOpen;
  Request.Filter = SourceOpenDialogFilter;
  Request.FileName = FOpenDialogFileName;
  Request.FileMustExist = true;
  if (!ExecuteFileDialog(this, Request)) return;
  FOpenDialogFileName = Request.FileName;
  // From here on Refresh, the header box and a new row limit all reload the chosen file. A
  // cancelled dialog returns earlier and leaves the current preview as it is.
  FPreviewFileName = Request.FileName;
  ShowPreview(FPreviewFileName, NoHeaderCheckBox->isChecked());
}

void TViewCSVFileForm::MaxRowsLabelClick() {
  int32_t Value = FPreviewMaxLines;
  if (!TMultiInputBox::NumInputBox(this, SMaxViewRows, Format(SPleaseEnter, {UnicodeString(SMaxViewRows)}), Value, 1,
                                   2147483647))
    return;
  // The limit outlasts this file: PrepareExecute shows it again and does not reset it.
  FPreviewMaxLines = Value;
  MaxRowsLabel->setText(QString::number(Value));
  MaxRowsLabel->adjustSize();
  ShowPreview(FPreviewFileName, NoHeaderCheckBox->isChecked());
}

// Stops the timer and the reading first, so that nothing new comes in while the table is emptied.
// The file name and row limit stay, which lets the same file be loaded again.
void TViewCSVFileForm::Release() {
  FTick.stop();
  FRows.Stop();
  SourceView->SetItemCount(0);
  SourceView->ClearColumns();
  SourceView->InvalidateItemCache();
  FNames.Clear();
  FWidths.Clear();
  // With 0 here, ShowFound takes in the names and widths as soon as a snapshot carries another
  // version.
  FShownVersion = 0;
  FShownRows = 0;
  FStatusShown = false;
}

void TViewCSVFileForm::ShowStatus(const UnicodeString& AStatus) {
  FPreviewStatus = AStatus;
  // Set before the item count, because SourceViewData must already answer with the status when the
  // view asks for row 0.
  FStatusShown = true;
  // Fills the view without its frame: 845 pixels with a 1 pixel frame give 845 - 2 - 21 = 822. A
  // very narrow view falls back to the minimum width.
  const int StatusWidth = std::max(SourceView->width() - 2 * SourceView->frameWidth() - StatusColumnSlack,
                                   TPreviewColumns::MinWidth);
  SourceView->ClearColumns();
  SourceView->AddColumn(u"Status", StatusWidth);
  SourceView->SetItemCount(1);
  SourceView->InvalidateItemCache();
  SourceView->viewport()->update();
}

void TViewCSVFileForm::ShowPreview(const UnicodeString& FileName, bool NoHeader) {
  Release();
  FPreviewHeader = !NoHeader;
  FPreviewStatus.clear();
  FPreviewEof = false;
  ReadTimeLabel->setText(QStringLiteral("0"));
  ReadTimeLabel->adjustSize();
  auto ShowRows = [this](const QString& Text) {
    RowsLabel->setText(Text);
    RowsLabel->adjustSize();
  };
  if (FileName.empty() || !FileExists(FileName)) {
    ShowRows(QStringLiteral("0"));
    ShowStatus(Format(SFileDoesNotExist, {FileName}));
    return;
  }
  // A pipe or a device would block the opening or never end: only plain files are read.
  struct stat Info;
  // stat follows links, so a link to a plain file passes. If stat itself fails, the file still
  // goes on to FRows.Start.
  if (::stat(Utf16ToUtf8(FileName).c_str(), &Info) == 0 && !S_ISREG(Info.st_mode)) {
    ShowRows(QStringLiteral("0+"));
    ShowStatus(Format(SFOpenErrorEx, {FileName, UnicodeString(SNotAPlainFile)}));
    return;
  }
  const TLineFormat* Known = FFormat && FileName == FFormatFileName ? &*FFormat : nullptr;
  FRows.Start(FileName, !NoHeader, FPreviewMaxLines, Known, font());
  ShowRows(QStringLiteral("0"));
  FTick.start();
  // Shows what is there at once instead of waiting 50 ms for the first tick.
  ShowFound();
}

void TViewCSVFileForm::ShowFound() {
  // Everything below works from this one copy, since the reading may go on meanwhile.
  const TFileRows::TState S = FRows.Snapshot();
  if (S.Done) FTick.stop();
  // A failed reading gives up the rows already shown for the error text. It returns before
  // BeginUpdate, so the update calls stay paired.
  if (S.Done && S.Failed) {
    RowsLabel->setText(QString::number(S.Rows) + QStringLiteral("+"));
    RowsLabel->adjustSize();
    ReadTimeLabel->setText(QString::number(S.Milliseconds / 1000));
    ReadTimeLabel->adjustSize();
    FShownRows = S.Rows;
    ShowStatus(S.Error);
    return;
  }
  SourceView->BeginUpdate();
  if (S.Version != FShownVersion) {
    FShownVersion = S.Version;
    FNames.Assign(S.Names);
    FWidths.Assign(S.Widths);
    // The splitter needs the new guess before rows are asked for again, and items split under the
    // old one must leave the cache.
    FRows.Splitter().SetGuessed(S.Guessed);
    SourceView->InvalidateItemCache();
    // The extra column is the row number: 3 names need 4 columns. When the count already fits,
    // columns are only widened, never narrowed, and are not rebuilt.
    if (SourceView->ColumnCount() != FNames.Count() + 1) {
      SourceView->ClearColumns();
      SourceView->AddColumn(u"#", RowNumberColumnWidth(SourceView->font(), std::max<int64_t>(S.Rows, 1)));
      SourceView->AddColumns(FNames, &FWidths);
    } else {
      for (int C = 0; C < FWidths.Count(); ++C)
        if (SourceView->ColumnWidth(C + 1) < FWidths[C]) SourceView->SetColumnWidth(C + 1, FWidths[C]);
    }
  }
  // The row numbers fit their column as the rows grow.
  if (SourceView->ColumnCount() > 0) {
    const int Need = RowNumberColumnWidth(SourceView->font(), S.Rows);
    if (SourceView->ColumnWidth(0) < Need) SourceView->SetColumnWidth(0, Need);
  }
  // SourceViewData compares row indexes with this count, so it is set before the view learns of
  // new items.
  FShownRows = S.Rows;
  FPreviewEof = S.Eof;
  // A reading that ended before the end of the file gets one more item, shown as "...". With 1000
  // rows there are 1001 items, and index 1000 is the extra one.
  const int64_t Items = S.Rows + (S.Done && !S.Eof ? 1 : 0);
  // The view counts in int: 2147483647 rows plus the extra item would be 2147483648, so the count
  // is capped and the "..." row drops out.
  SourceView->SetItemCount(static_cast<int>(std::min<int64_t>(Items, INT32_MAX)));
  SourceView->EndUpdate();
  // An ellipsis after the number means still reading, "+" means stopped before the end of the
  // file, and a bare number is the full count.
  RowsLabel->setText(QString::number(S.Rows) + (S.Done ? (S.Eof ? QString() : QStringLiteral("+")) : QString(QChar(0x2026))));
  RowsLabel->adjustSize();
  if (S.Done) {
    ReadTimeLabel->setText(QString::number(S.Milliseconds / 1000));
    ReadTimeLabel->adjustSize();
  }
}

bool TViewCSVFileForm::LoadPreview(const UnicodeString& FileName, bool NoHeader) {
  ShowPreview(FileName, NoHeader);
  FRows.Wait();
  ShowFound();
  return !FStatusShown;
}

void TViewCSVFileForm::WaitForPreview() {
  // ShowFound stops the timer when the reading is done, but only the timer's own event calls it
  // here, hence processEvents. Closing the window meanwhile also ends the loop, as Release stops
  // the timer.
  while (FTick.isActive()) {
    FRows.Wait();
    QCoreApplication::processEvents();
  }
}

UnicodeString TViewCSVFileForm::PreviewRow(int64_t Row) {
  UnicodeString Line;
  FRows.ReadRow(Row, Line);
  return Line;
}

void TViewCSVFileForm::SourceViewData(TObject*, TListItem& Item) {
  if (FStatusShown || FNames.Count() == 0) {
    Item.Caption = FStatusShown ? FPreviewStatus : UnicodeString();
    return;
  }
  if (Item.Index < FShownRows) {
    Item.Caption = IntToStr(Item.Index + 1);
    UnicodeString Line;
    // A row that cannot be read keeps its number and has empty cells.
    if (!FRows.ReadRow(Item.Index, Line)) return;
    TPreviewSplitter& Splitter = FRows.Splitter();
    const int N = Splitter.Split(Line, false);
    for (int C = 0; C < N; ++C) Item.SubItems.emplace_back(Splitter.Column(C));
    return;
  }
  Item.Caption = u"...";
}

void TViewCSVFileForm::hideEvent(QHideEvent* Event) {
  // Closing lets go of everything the reading found.
  Release();
  TVForm::hideEvent(Event);
}

void TViewCSVFileForm::keyPressEvent(QKeyEvent* Event) {
  // Close is the cancel button.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    // With the button disabled the key is still used up here and the window stays open.
    if (CloseButton->isEnabled()) CloseButton->click();
    return;
  }
  TVForm::keyPressEvent(Event);
}

void TViewCSVFileForm::resizeEvent(QResizeEvent* Event) {
  TVForm::resizeEvent(Event);
  LayoutPanel();
}

}  // namespace quarnel
