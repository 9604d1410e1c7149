// The "Result List" page: the rows of the last list run as a table and as text lines, read from
// the run's rows file as they are shown (also while the run makes them) and split the way the run
// wrote them; copying and saving the lines of any view of the window.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "collections/uIntList.h"
#include "platform/Clock.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "settings/uAtomicFile.h"
#include "ui/MainFormParts.h"
#include "ui/QtStrings.h"
#include "ui/QuarnelMainFormUnit.h"

namespace quarnel {

namespace {

constexpr char16_t SResultList[] = u"Result list (%d):";
constexpr char16_t SCopyTitle[] = u"Copy";
constexpr char16_t SClipboardTooLarge[] =
    u"The %d selected lines hold more than the clipboard takes (%d million characters).\n\n"
    u"Save them to a file instead?";
constexpr char16_t SSavingLines[] = u"Saving %d lines...";
constexpr char16_t SRowsUnreadable[] = u"The rows of the run cannot be read back.";

// The table's columns are named and sized by the header text and this many first rows.
constexpr int64_t MeasuredRows = 1000;
// How often the rows of a run show as it makes them.
constexpr int RowsTimerMs = 100;
// Bytes gathered before a write when saving.
constexpr size_t SaveChunk = size_t(1) << 20;

// Calls Fn(Row) for every selected row of View in ascending order, or for every row; stops when
// Fn returns false.
template <typename F>
bool ForEachRow(const TRowsView* View, bool Selection, F&& Fn) {
  if (!Selection) {
    for (int64_t Row = 0; Row < View->ItemCount(); ++Row)
      if (!Fn(Row)) return false;
    return true;
  }
  for (const auto& [First, Last] : View->SelectedRanges())
    for (int64_t Row = First; Row <= Last; ++Row)
      if (!Fn(Row)) return false;
  return true;
}

}  // namespace

void TQuarnelMainForm::CreateListPage() {
  ListTabSheet = new QWidget(PageControl1);  // the window's font from the start
  auto* Layout = new QVBoxLayout(ListTabSheet);
  Layout->setContentsMargins(PageBorder, PageBorder, PageBorder, PageBorder);
  Layout->setSpacing(0);

  Panel1 = NewPanel(ListTabSheet);
  Panel1->setFixedHeight(22);
  auto* PanelLayout = new QHBoxLayout(Panel1);
  PanelLayout->setContentsMargins(0, 2, 0, 0);
  PanelLayout->setSpacing(12);
  ResultLabel = NewLabel(Panel1, SResultList);
  ResultLabel->setText(QStr(Format(SResultList, {int64_t(0)})));
  ResultStatusLabel = new QLabel(Panel1);
  PanelLayout->addWidget(ResultLabel, 0, Qt::AlignTop);
  PanelLayout->addWidget(ResultStatusLabel, 1, Qt::AlignTop);
  Layout->addWidget(Panel1);

  auto SetUpView = [this](TRowsView* V) {
    V->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(V, &QWidget::customContextMenuRequested, this, [this, V](const QPoint& P) {
      FPopupComponent = V;
      PopupMenu1->popup(V->viewport()->mapToGlobal(P));
    });
  };
  ResultView = new TRowsView(ListTabSheet);
  ResultView->setObjectName(QStringLiteral("ResultView"));
  // Rows far from the first, whose values were measured, widen their columns as they show.
  ResultView->SetWidenColumns(TPreviewColumns::Padding, TPreviewColumns::MaxWidth);
  SetUpView(ResultView);
  Layout->addWidget(ResultView, 1);
  ResultView2 = new TRowsView(ListTabSheet);
  ResultView2->setObjectName(QStringLiteral("ResultView2"));
  SetUpView(ResultView2);
  ResultView2->SetShowColumnHeaders(false);
  Layout->addWidget(ResultView2, 1);

  ResultTabSet = new QTabBar(ListTabSheet);
  ResultTabSet->setShape(QTabBar::RoundedSouth);
  ResultTabSet->setDrawBase(false);
  ResultTabSet->setExpanding(false);
  ResultTabSet->addTab(QStringLiteral("List"));
  ResultTabSet->addTab(QStringLiteral("Text"));
  ResultTabSet->setCurrentIndex(0);
  Layout->addWidget(ResultTabSet);

  Panel2 = NewPanel(ListTabSheet);
  Panel2->setFixedHeight(37);
  Button2 = new QPushButton(QStringLiteral("Sa&ve to file..."), Panel2);
  Button2->setGeometry(0, 6, 105, 25);
  Layout->addWidget(Panel2);

  PageControl1->addTab(ListTabSheet, QStringLiteral("Result List"));

  ResultView->OnData = [this](TObject* S, TListItem& I) { ResultViewData(S, I); };
  ResultView2->OnData = [this](TObject* S, TListItem& I) { ResultView2Data(S, I); };
  ResultView->OnKeyDown = [this](TObject* S, uint16_t& K, TShiftState Sh) { ResultViewKeyDown(S, K, Sh); };
  ResultView2->OnKeyDown = [this](TObject* S, uint16_t& K, TShiftState Sh) { ResultView2KeyDown(S, K, Sh); };
  connect(ResultTabSet, &QTabBar::currentChanged, this, [this](int NewTab) { ResultTabSetChange(NewTab); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

  FRowsTimer = new QTimer(this);
  FRowsTimer->setInterval(RowsTimerMs);
  connect(FRowsTimer, &QTimer::timeout, this, [this] { ShowRowsSoFar(); });
}

const TStringList& TQuarnelMainForm::PreviewColumnNames() const { return FPreviewColumns->Names(); }

const TIntList& TQuarnelMainForm::PreviewColumnWidths() const { return FPreviewColumns->Widths(); }

// ---- the rows of a run, as they come ----

void TQuarnelMainForm::RowsKept(TGenerateMode Mode, const TRowFile& Rows) {
  if (Mode == gmList) {
    FListRows = &Rows;
    FListReader = std::make_unique<TRowFile::TReader>(Rows);
    FPreviewColumns->Clear(font());
    FLinesLaidOut = 0;
  } else {
    FSQLRows = &Rows;
    FSQLReader = std::make_unique<TRowFile::TReader>(Rows);
  }
  FRowsTimer->start();
}

void TQuarnelMainForm::LayOutColumns() {
  // The lines are split as the run wrote them, with its delimiter and quote; the columns are
  // named by the header text (written or not), and by any line with more columns than those
  // before it.
  const TGenerateCommand& G = *FGenerate;
  const TRunPlan& Plan = G.LastPlan();
  FSplitter.Exact({Plan.Delimiter, Plan.QuoteValues ? Plan.Quote : UnicodeString()});
  TPreviewColumns& Columns = *FPreviewColumns;
  Columns.Clear(font());
  FSplitter.Split(G.PreviewHeaderText(), false);
  Columns.Add(FSplitter, true);
  const int64_t Measured = std::min(FListRows->RowCount(), MeasuredRows);
  UnicodeString Line;
  for (int64_t Row = 0; Row < Measured && FListReader->Read(Row, Line); ++Row) {
    FSplitter.Split(Line, false);
    Columns.Add(FSplitter, true);
  }
  FLinesLaidOut = Measured + (G.PreviewHeader() ? 1 : 0);
  ResultView->ClearColumns();
  // The row numbers fit their column, however many rows the run makes.
  ResultView->AddColumn(u"#", RowNumberColumnWidth(ResultView->font(), SliceRowCount(Plan)));
  ResultView->AddColumns(Columns.Names(), &Columns.Widths());
}

void TQuarnelMainForm::ShowRowsSoFar() {
  if (FListRows) {
    const int64_t Rows = FListRows->RowCount();
    const int64_t Measured = FLinesLaidOut - (FGenerate->PreviewHeader() ? 1 : 0);
    // Columns as soon as there are rows, once more when the first rows to measure are all there.
    if (Rows > 0 && (Measured <= 0 || (Measured < MeasuredRows && Rows >= MeasuredRows))) LayOutColumns();
    ResultView->SetItemCount(Rows);
    ResultView2->SetItemCount(Rows + (FGenerate->PreviewHeader() ? 1 : 0));
    ListMemoChange();
  }
  if (FSQLRows) SQLMemo->SetItemCount(FSQLRows->RowCount());
}

void TQuarnelMainForm::LayOutResult(TGenerateMode Mode, const TRowFile& Rows) {
  FRowsTimer->stop();
  FRunTimes.PreviewStart = MonotonicNow();
  if (Mode == gmList) {
    const int64_t Measured = FLinesLaidOut - (FGenerate->PreviewHeader() ? 1 : 0);
    if (Measured < std::min(Rows.RowCount(), MeasuredRows) || ResultView->ColumnCount() == 0) LayOutColumns();
  } else {
    FLinesLaidOut = Rows.RowCount();
  }
  ShowRowsSoFar();
  FRunTimes.PreviewEnd = MonotonicNow();
}

void TQuarnelMainForm::ShowListResult(int64_t, const UnicodeString& Text) {
  FRowsTimer->stop();
  if (FListRows && ResultView->ColumnCount() == 0) LayOutColumns();
  ShowRowsSoFar();
  ResultStatusLabel->setText(QStr(Text));
  ResultView->viewport()->update();
  ResultView2->viewport()->update();
}

// ---- the views' rows ----

bool TQuarnelMainForm::ViewLine(const TRowsView* View, int64_t Row, TRowFile::TReader& Reader,
                                UnicodeString& Line) const {
  Line.clear();
  if (View == ResultView2 && FGenerate->PreviewHeader()) {
    if (Row == 0) {
      Line = FGenerate->PreviewHeaderText();
      return true;
    }
    --Row;
  }
  return Reader.Read(Row, Line);
}

void TQuarnelMainForm::ResultViewData(TObject*, TListItem& Item) {
  if (!FListReader) return;
  if (FPreviewColumns->Count() == 0) {
    Item.Caption = FGenerate->PreviewStatus();
    return;
  }
  UnicodeString Line;
  if (!ViewLine(ResultView, Item.Index, *FListReader, Line)) {
    Item.Caption = u"...";
    return;
  }
  Item.Caption = IntToStr(Item.Index + 1);
  const int N = FSplitter.Split(Line, false);
  Item.SubItems.reserve(static_cast<size_t>(N));
  for (int I = 0; I < N; ++I) Item.SubItems.emplace_back(FSplitter.Column(I));
}

void TQuarnelMainForm::ResultView2Data(TObject*, TListItem& Item) {
  if (!FListReader) return;
  if (FPreviewColumns->Count() == 0)
    Item.Caption = FGenerate->PreviewStatus();
  else if (!ViewLine(ResultView2, Item.Index, *FListReader, Item.Caption))
    Item.Caption = u"...";
}

void TQuarnelMainForm::ResultViewKeyDown(TObject*, uint16_t& Key, TShiftState Shift) {
  if (Key == u'C' && (Shift & ssCtrl)) {
    CopyFrom(ResultView);
    Key = 0;
  }
}

void TQuarnelMainForm::ResultView2KeyDown(TObject*, uint16_t& Key, TShiftState Shift) {
  if (Key == u'C' && (Shift & ssCtrl)) {
    CopyFrom(ResultView2);
    Key = 0;
  }
}

void TQuarnelMainForm::CopyFrom(TRowsView* AView) {
  FPopupComponent = AView;
  Copy1Click();
}

void TQuarnelMainForm::ResultTabSetChange(int NewTab) {
  if (NewTab == 1) {
    ResultView->hide();
    ResultView2->show();
  } else {
    ResultView2->hide();
    ResultView->show();
  }
}

UnicodeString TQuarnelMainForm::CopyLineBreak() const {
  return OutFileEndingsComboBox->currentIndex() == 0 ? u"\r\n" : u"\n";
}

void TQuarnelMainForm::Copy1Click() {
  if (FPopupComponent == ResultView || FPopupComponent == ResultView2 || FPopupComponent == SQLMemo)
    CopyRows(FPopupComponent);
}

// ---- copy and save ----

void TQuarnelMainForm::CopyRows(TRowsView* View) {
  const TRowFile* Rows = View == SQLMemo ? FSQLRows : FListRows;
  const int64_t Count = View->SelCount();
  const UnicodeString Break = CopyLineBreak();
  const bool NoColumns = View != SQLMemo && FPreviewColumns->Count() == 0;
  UnicodeString Text, Line;
  // Every line takes at least its break: a selection of more lines than that is too much unread.
  bool Fits = Count * int64_t(Break.size()) <= ClipboardMaxChars;
  if (Fits && Rows) {
    TRowFile::TReader Reader(*Rows);
    Fits = ForEachRow(View, true, [&](int64_t Row) {
      if (NoColumns)
        Line = FGenerate->PreviewStatus();
      else if (!ViewLine(View, Row, Reader, Line))
        Line = u"...";
      Text.append(Line).append(Break);
      return int64_t(Text.size()) <= ClipboardMaxChars;
    });
  }
  if (!Fits) {
    UnicodeString().swap(Text);
    TFileDialogRequest& Dialog = View == SQLMemo ? SaveDialog2 : SaveDialog1;
    if (Confirm(SCopyTitle, SClipboardTooLarge, {Count, ClipboardMaxChars >> 20})) SaveRows(View, true, Dialog);
    return;
  }
  QGuiApplication::clipboard()->setText(QStr(Text));
}

bool TQuarnelMainForm::SaveRows(const TRowsView* View, bool Selection, TFileDialogRequest& Dialog) {
  if (!ExecuteFileDialog(this, Dialog)) return false;
  const TRowFile* Rows = View == SQLMemo ? FSQLRows : FListRows;
  const int64_t Total = Selection ? View->SelCount() : View->ItemCount();
  QProgressDialog Progress(QStr(Format(SSavingLines, {Total})), QStringLiteral("Cancel"), 0, 1000, this);
  Progress.setWindowModality(Qt::WindowModal);
  Progress.setMinimumDuration(500);
  Progress.setAutoClose(false);
  Progress.setAutoReset(false);
  try {
    // UTF-8 like the settings file, the line ends of Copy, replaced whole or not at all.
    TAtomicFile File(Dialog.FileName);
    TStream& Out = File.Stream();
    const std::string Break = Utf16ToUtf8(CopyLineBreak());
    const bool NoColumns = View != SQLMemo && FPreviewColumns->Count() == 0;
    std::unique_ptr<TRowFile::TReader> Reader = Rows ? std::make_unique<TRowFile::TReader>(*Rows) : nullptr;
    std::string Bytes;
    UnicodeString Line;
    int64_t Done = 0;
    TSliceClock Clock(256);
    const bool Whole = ForEachRow(View, Selection, [&](int64_t Row) {
      if (NoColumns)
        Line = FGenerate->PreviewStatus();
      else if (!Reader || !ViewLine(View, Row, *Reader, Line))
        throw EReadError(SRowsUnreadable);
      AppendUtf16ToUtf8(Line, Bytes);
      Bytes += Break;
      if (Bytes.size() >= SaveChunk) {
        Out.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
        Bytes.clear();
      }
      ++Done;
      if (Clock.Due()) {
        Progress.setValue(int(Done * 1000 / std::max<int64_t>(Total, 1)));
        QApplication::processEvents();
        Clock.StartSlice();
        if (Progress.wasCanceled()) return false;
      }
      return true;
    });
    if (!Whole) return false;  // the old file stays as it was
    Out.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    File.Commit();
    return true;
  } catch (...) {
    Progress.hide();
    ShowError(CurrentExceptionMessage());
    return false;
  }
}

void TQuarnelMainForm::Button2Click() { SaveRows(ResultView2, false, SaveDialog1); }

void TQuarnelMainForm::ListMemoChange() {
  // The rows the table shows: the caption and the table count the same.
  ResultLabel->setText(QStr(Format(SResultList, {ResultView->ItemCount()})));
  FitLabel(ResultLabel);
}

}  // namespace quarnel
