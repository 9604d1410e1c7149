// The "Result List" page: the rows of the last list run as a table and as text lines, split the
// way the run wrote them; copying and saving them.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "collections/uIntList.h"
#include "platform/SysUtils.h"
#include "settings/uAtomicFile.h"
#include "ui/MainFormParts.h"
#include "ui/QtStrings.h"
#include "ui/QuarnelMainFormUnit.h"

namespace quarnel {

namespace {

constexpr char16_t SResultList[] = u"Result list (%d):";

// The selected rows of a view in ascending order, walked range by range: a million selected
// rows cost one pass, not one lookup each.
template <typename F>
void ForEachSelectedRow(TListView* View, F&& Fn) {
  std::vector<std::pair<int, int>> Ranges;
  for (const QItemSelectionRange& R : View->selectionModel()->selection()) Ranges.emplace_back(R.top(), R.bottom());
  std::sort(Ranges.begin(), Ranges.end());
  int Next = 0;  // rows below it were visited
  for (const auto& [Top, Bottom] : Ranges)
    for (int Row = std::max(Top, Next); Row <= Bottom && Row < View->ItemCount(); ++Row) {
      Fn(Row);
      Next = Row + 1;
    }
}

}  // namespace

void TQuarnelMainForm::CreateListPage() {
  ListTabSheet = new QWidget(PageControl1);  // the window's font from the start
  auto* Layout = new QVBoxLayout(ListTabSheet);
  Layout->setContentsMargins(PageBorder, PageBorder, PageBorder, PageBorder);
  Layout->setSpacing(0);

  Panel1 = NewPanel(ListTabSheet);
  Panel1->setFixedHeight(22);
  ResultLabel = NewLabel(Panel1, SResultList);
  ResultLabel->setText(QStr(Format(SResultList, {int64_t(0)})));
  ResultLabel->move(0, 2);
  ResultLabel->resize(PageClientWidth, 16);
  Layout->addWidget(Panel1);

  auto SetUpView = [](TListView* V) {
    V->SetMultiSelect(true);
    V->setSelectionBehavior(QAbstractItemView::SelectRows);
    V->SetColumnClick(false);
    V->setContextMenuPolicy(Qt::CustomContextMenu);
  };
  ResultView = new TListView(ListTabSheet);
  ResultView->setObjectName(QStringLiteral("ResultView"));
  SetUpView(ResultView);
  Layout->addWidget(ResultView, 1);
  ResultView2 = new TListView(ListTabSheet);
  ResultView2->setObjectName(QStringLiteral("ResultView2"));
  SetUpView(ResultView2);
  ResultView2->SetShowColumnHeaders(false);
  ResultView2->AddColumn(u"Line");
  ResultView2->horizontalHeader()->setStretchLastSection(true);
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
  ResultView->OnChange = [this](TObject* S, int I, TItemChange C) { ResultViewChange(S, I, C); };
  ResultView2->OnChange = [this](TObject* S, int I, TItemChange C) { ResultViewChange(S, I, C); };
  ResultView->OnKeyDown = [this](TObject* S, uint16_t& K, TShiftState Sh) { ResultViewKeyDown(S, K, Sh); };
  ResultView2->OnKeyDown = [this](TObject* S, uint16_t& K, TShiftState Sh) { ResultView2KeyDown(S, K, Sh); };
  for (TListView* V : {ResultView, ResultView2})
    connect(V, &QWidget::customContextMenuRequested, this, [this, V](const QPoint& P) {
      FPopupComponent = V;
      PopupMenu1->popup(V->viewport()->mapToGlobal(P));
    });
  connect(ResultTabSet, &QTabBar::currentChanged, this, [this](int NewTab) { ResultTabSetChange(NewTab); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

const TStringList& TQuarnelMainForm::PreviewColumnNames() const { return FPreviewColumns->Names(); }

const TIntList& TQuarnelMainForm::PreviewColumnWidths() const { return FPreviewColumns->Widths(); }

void TQuarnelMainForm::LayOutPreview(const TStrings& Lines) {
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
  TSliceClock Clock(64);  // a line takes a microsecond or so
  int I = G.PreviewHeader() ? 1 : 0;
  for (; I < Lines.Count(); ++I) {
    if (!KeepResponsive(Clock)) break;
    FSplitter.Split(Lines[I], false);
    Columns.Add(FSplitter, true);
  }
  FLinesLaidOut = I;
}

void TQuarnelMainForm::ShowListResult(int64_t) {
  const TGenerateCommand& G = *FGenerate;
  const int Lines = G.PreviewLines().Count();
  const int Rows = G.PreviewHeader() ? std::max(Lines - 1, 0) : Lines;
  // The row numbers fit their column, however many rows there are.
  ResultView->AddColumn(u"#", RowNumberColumnWidth(ResultView->font(), Rows));
  ResultView->AddColumns(FPreviewColumns->Names(), &FPreviewColumns->Widths());
  ResultView->SetItemCount(Rows);
  ResultView2->SetItemCount(Lines);
  ResultView->InvalidateItemCache();
  ResultView2->InvalidateItemCache();
  ResultView->viewport()->update();
  ResultView2->viewport()->update();
  ListMemoChange();
}

void TQuarnelMainForm::ResultViewData(TObject*, TListItem& Item) {
  const TGenerateCommand& G = *FGenerate;
  const TStrings& Lines = G.PreviewLines();
  if (FPreviewColumns->Count() == 0) {
    Item.Caption = G.PreviewStatus();
    return;
  }
  const int Line = G.PreviewHeader() ? Item.Index + 1 : Item.Index;
  if (Line >= Lines.Count()) {
    Item.Caption = u"...";
    return;
  }
  Item.Caption = IntToStr(Item.Index + 1);
  const int N = FSplitter.Split(Lines[Line], false);
  Item.SubItems.reserve(static_cast<size_t>(N));
  for (int I = 0; I < N; ++I) Item.SubItems.emplace_back(FSplitter.Column(I));
}

void TQuarnelMainForm::ResultView2Data(TObject*, TListItem& Item) {
  const TGenerateCommand& G = *FGenerate;
  const TStrings& Lines = G.PreviewLines();
  if (FPreviewColumns->Count() == 0)
    Item.Caption = G.PreviewStatus();
  else if (Item.Index < Lines.Count())
    Item.Caption = Lines[Item.Index];
  else
    Item.Caption = u"...";
}

void TQuarnelMainForm::ResultViewChange(TObject* Sender, int ItemIndex, TItemChange Change) {
  ListViewChange(Sender, ItemIndex, Change);
}

void TQuarnelMainForm::ResultViewKeyDown(TObject*, uint16_t& Key, TShiftState Shift) {
  if (Key == u'C' && (Shift & ssCtrl)) {
    CopyFrom(ResultView);
    // Qt's own Ctrl+C would put the current cell alone on the clipboard.
    Key = 0;
  }
}

void TQuarnelMainForm::ResultView2KeyDown(TObject*, uint16_t& Key, TShiftState Shift) {
  if (Key == u'C' && (Shift & ssCtrl)) {
    CopyFrom(ResultView2);
    Key = 0;
  }
}

void TQuarnelMainForm::CopyFrom(TListView* AView) {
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

void TQuarnelMainForm::GetResultViewLines(TStringList& lst) {
  const TGenerateCommand& G = *FGenerate;
  const TStrings& Lines = G.PreviewLines();
  const bool NoColumns = FPreviewColumns->Count() == 0;
  ForEachSelectedRow(ResultView, [&](int Row) {
    const int Line = G.PreviewHeader() ? Row + 1 : Row;
    if (NoColumns)
      lst.Add(G.PreviewStatus());
    else if (Line < Lines.Count())
      lst.Add(Lines[Line]);
    else
      lst.Add(u"...");
  });
}

void TQuarnelMainForm::GetResultView2Lines(TStringList& lst) {
  const TGenerateCommand& G = *FGenerate;
  const TStrings& Lines = G.PreviewLines();
  const bool NoColumns = FPreviewColumns->Count() == 0;
  ForEachSelectedRow(ResultView2, [&](int Row) {
    if (NoColumns)
      lst.Add(G.PreviewStatus());
    else if (Row < Lines.Count())
      lst.Add(Lines[Row]);
    else
      lst.Add(u"...");
  });
}

UnicodeString TQuarnelMainForm::CopyLineBreak() const {
  return OutFileEndingsComboBox->currentIndex() == 0 ? u"\r\n" : u"\n";
}

void TQuarnelMainForm::Copy1Click() {
  TStringList Lines;
  if (FPopupComponent == ResultView)
    GetResultViewLines(Lines);
  else if (FPopupComponent == ResultView2)
    GetResultView2Lines(Lines);
  else
    return;
  const UnicodeString Break = CopyLineBreak();
  UnicodeString Text;
  for (int I = 0; I < Lines.Count(); ++I) Text.append(Lines[I]).append(Break);
  QGuiApplication::clipboard()->setText(QStr(Text));
}

void TQuarnelMainForm::SaveLines(const TStrings& Lines, TFileDialogRequest& Dialog) {
  if (!ExecuteFileDialog(this, Dialog)) return;
  try {
    // UTF-8 like the settings file, the line ends of Copy, replaced whole or not at all.
    std::string Bytes;
    const std::string Break = Utf16ToUtf8(CopyLineBreak());
    for (int I = 0; I < Lines.Count(); ++I) {
      AppendUtf16ToUtf8(Lines[I], Bytes);
      Bytes += Break;
    }
    WriteFileAtomically(Dialog.FileName, Bytes);
  } catch (...) {
    ShowError(CurrentExceptionMessage());
  }
}

void TQuarnelMainForm::Button2Click() { SaveLines(FGenerate->PreviewLines(), SaveDialog1); }

void TQuarnelMainForm::ListMemoChange() {
  ResultLabel->setText(QStr(Format(SResultList, {int64_t(FGenerate ? FGenerate->PreviewLines().Count() : 0)})));
}

}  // namespace quarnel
