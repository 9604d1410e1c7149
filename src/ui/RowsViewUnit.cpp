/*
 * Paints a list of rows without storing them: it holds a row count, a top row, sorted selected
 * ranges and the column captions, and fetches a row's texts through OnData while painting it. A
 * change of the count, the size, the font or a column width leads to UpdateScrollBars, which
 * clamps FTop and sets both scroll bars; scrolling by the user comes back through
 * scrollContentsBy. Keys and mouse move FCurrent and FAnchor, rebuild FRanges through SelectRange
 * and end in SelectionChanged, which repaints and tells the owner. Column widths live in the
 * QHeaderView alone, so they must be carried over when the header model is reset.
 */
#include "ui/RowsViewUnit.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "collections/uIntList.h"
#include "ui/QtStrings.h"

namespace quarnel {

namespace {

// Blank pixels on each side of a text; a column of 6 pixels or less has no room left and is not
// painted.
constexpr int Margin = 3;
constexpr int DefaultColumnWidth = 50;
// A scroll bar counts in int: past this many positions it stands for the rows in proportion.
constexpr int64_t ScrollScale = int64_t(1) << 30;
constexpr int WheelRows = 3;

}  // namespace

// The header's captions: a model with columns and no rows.
class TRowsView::THeaderModel : public QAbstractTableModel {
 public:
  explicit THeaderModel(TRowsView& AView) : QAbstractTableModel(&AView), FView(AView) {}
  int rowCount(const QModelIndex&) const override { return 0; }
  int columnCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : FView.ColumnCount(); }
  QVariant data(const QModelIndex&, int) const override { return {}; }
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 || Section >= FView.ColumnCount())
      return {};
    return ShownText(FView.FCaptions[static_cast<size_t>(Section)]);
  }
  // The captions must change between the begin and end calls, because columnCount reads them live
  // and the header has to learn of the new count.
  void Reset(const std::function<void()>& AChange) {
    beginResetModel();
    AChange();
    endResetModel();
  }

 private:
  TRowsView& FView;
};

TRowsView::TRowsView(QWidget* AParent)
    : QAbstractScrollArea(AParent), FHeader(new QHeaderView(Qt::Horizontal, this)), FHeaderModel(new THeaderModel(*this)) {
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  FHeader->setModel(FHeaderModel);
  FHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Without stretching, length() is the plain sum of the column widths, which UpdateScrollBars
  // takes as the content width.
  FHeader->setStretchLastSection(false);
  FHeader->setHighlightSections(false);
  FHeader->setSectionsMovable(false);
  FHeader->setSectionsClickable(false);
  FHeader->setSectionResizeMode(QHeaderView::Interactive);
  FHeader->setDefaultSectionSize(DefaultColumnWidth);
  FHeader->setFocusPolicy(Qt::NoFocus);
  // Fires for resizing in code as well as by the mouse, so SetColumnWidth needs no update of its
  // own.
  connect(FHeader, &QHeaderView::sectionResized, this, [this] {
    UpdateScrollBars();
    viewport()->update();
  });
  UpdateHeader();
}

TRowsView::~TRowsView() = default;

// ---- rows ----

void TRowsView::SetItemCount(int64_t ACount) {
  ACount = std::max<int64_t>(ACount, 0);
  if (ACount == FCount) return;
  const bool Shrinks = ACount < FCount;
  // One row more than the whole ones can be partly in sight. With FTop 0 and 10 visible rows,
  // growing from 10 rows repaints, growing from 11 does not.
  const bool Shown = FCount < FTop + VisibleRows() + 1;  // new rows may come into sight
  FCount = ACount;
  FCachedRow = -1;
  if (Shrinks) {
    std::vector<TRange> Kept;
    // Ranges past the new end go and one across it is cut: with {2,5} and {8,12}, a count of 10
    // leaves {2,5} and {8,9}.
    for (const TRange& R : FRanges)
      if (R.first < FCount) Kept.push_back({R.first, std::min(R.second, FCount - 1)});
    const bool Changed = Kept != FRanges;
    FRanges = std::move(Kept);
    // With no rows left this gives -1, the mark for no current row, and the anchor follows.
    if (FCurrent >= FCount) FCurrent = FCount - 1;
    if (FAnchor >= FCount) FAnchor = FCurrent;
    if (Changed) SelectionChanged();
  }
  // The first rows to arrive make row 0 current but do not select it, so OnSelected is not called.
  if (FCurrent < 0 && FCount > 0) FCurrent = FAnchor = 0;
  UpdateScrollBars();
  if (Shrinks || Shown) viewport()->update();
}

// Keeps one row in FItem, so asking again for the same row does not call OnData. Changed data
// therefore shows only after InvalidateItemCache. An index past the last row gives a cleared item
// with just Index set.
const TListItem& TRowsView::FetchItem(int64_t AIndex) {
  if (AIndex == FCachedRow) return FItem;
  FItem.Clear();
  FItem.Index = AIndex;
  if (OnData && AIndex >= 0 && AIndex < FCount) OnData(this, FItem);
  FCachedRow = AIndex;
  return FItem;
}

// ---- columns ----

void TRowsView::UpdateHeader() {
  FHeader->setVisible(FShowHeaders);
  const int Height = FShowHeaders ? FHeader->sizeHint().height() : 0;
  // The margin frees a strip above the viewport for the header. It is set before the geometry is
  // read, since it moves the viewport: if that then starts at y 25 and the header is 24 high, the
  // header goes to y 1.
  setViewportMargins(0, Height, 0, 0);
  if (FShowHeaders) {
    const QRect V = viewport()->geometry();
    FHeader->setGeometry(V.left(), V.top() - Height, V.width(), Height);
  }
  UpdateScrollBars();
}

void TRowsView::SetShowColumnHeaders(bool AValue) {
  FShowHeaders = AValue;
  // The widest line is measured anew as lines are painted.
  FContentWidth = 0;
  UpdateHeader();
  viewport()->update();
}

UnicodeString TRowsView::ColumnCaption(int AIndex) const {
  return AIndex >= 0 && AIndex < ColumnCount() ? FCaptions[static_cast<size_t>(AIndex)] : UnicodeString();
}

int TRowsView::ColumnWidth(int AIndex) const {
  return AIndex >= 0 && AIndex < ColumnCount() ? FHeader->sectionSize(AIndex) : 0;
}

void TRowsView::SetColumnWidth(int AIndex, int AWidth) {
  // A negative width means 0 here, while in AddColumn it means the default.
  if (AIndex >= 0 && AIndex < ColumnCount()) FHeader->resizeSection(AIndex, std::max(AWidth, 0));
}

void TRowsView::AddColumn(const UnicodeString& ACaption, int AWidth) {
  TStringList Names;
  Names.Add(ACaption);
  TIntList Widths;
  Widths.Add(AWidth < 0 ? DefaultColumnWidth : AWidth);
  AddColumns(Names, &Widths);
}

void TRowsView::AddColumns(const TStringList& ColumnNames, const TIntList* ColumnWidths) {
  // Reads the last width needed before anything changes, so a list that is too short shows up here
  // and not halfway through the reset. Three names with two widths read index 2.
  if (ColumnWidths && ColumnWidths->Count() < ColumnNames.Count()) (void)(*ColumnWidths)[ColumnNames.Count() - 1];
  std::vector<int> Widths;
  // The current widths, including those the user dragged, are saved here and set again after the
  // reset: columns of 80 and 120 plus one by default become 80, 120 and 50.
  for (int I = 0; I < ColumnCount(); ++I) Widths.push_back(ColumnWidth(I));
  FHeaderModel->Reset([&] {
    for (int I = 0; I < ColumnNames.Count(); ++I) {
      FCaptions.push_back(ColumnNames[I]);
      Widths.push_back(ColumnWidths ? (*ColumnWidths)[I] : DefaultColumnWidth);
    }
  });
  for (int I = 0; I < ColumnCount(); ++I) FHeader->resizeSection(I, Widths[static_cast<size_t>(I)]);
  // FItem was filled for the earlier columns, so OnData has to be asked again.
  FCachedRow = -1;
  UpdateHeader();
  viewport()->update();
}

void TRowsView::ClearColumns() {
  if (FCaptions.empty()) return;
  FHeaderModel->Reset([this] { FCaptions.clear(); });
  FCachedRow = -1;
  UpdateScrollBars();
  viewport()->update();
}

// ---- selection ----

int64_t TRowsView::SelCount() const {
  int64_t N = 0;
  // Both ends belong to a range, so {3,5} counts 3. The cost grows with the number of ranges, not
  // of rows.
  for (const TRange& R : FRanges) N += R.second - R.first + 1;
  return N;
}

bool TRowsView::IsSelected(int64_t AIndex) const {
  // Finds the first range that starts after AIndex; only the one before it can hold the row. With
  // {2,4} and {7,9}, row 8 lands on {7,9} and is selected, row 5 on {2,4} and is not.
  const auto It = std::upper_bound(FRanges.begin(), FRanges.end(), TRange(AIndex, INT64_MAX));
  return It != FRanges.begin() && std::prev(It)->second >= AIndex;
}

// Replaces the selection or merges a range into it, keeping FRanges sorted with gaps between
// ranges. It does not notify; callers follow with SelectionChanged.
void TRowsView::SelectRange(int64_t AFirst, int64_t ALast, bool AAdd) {
  if (!AAdd) FRanges.clear();
  // Comes after the clearing, so SelectAll on a view without rows, which passes 0 and -1, still
  // leaves an empty selection.
  if (AFirst > ALast || FCount == 0) return;
  AFirst = std::max<int64_t>(AFirst, 0);
  ALast = std::min(ALast, FCount - 1);
  std::vector<TRange> Out;
  for (const TRange& R : FRanges) {
    // The + 1 also joins ranges that merely touch: adding 5..7 to {2,4} and {8,9} gives the single
    // range {2,9}.
    if (R.second + 1 < AFirst || R.first > ALast + 1) {
      Out.push_back(R);
    } else {
      AFirst = std::min(AFirst, R.first);
      ALast = std::max(ALast, R.second);
    }
  }
  Out.push_back({AFirst, ALast});
  // The merged range was appended last; IsSelected's binary search and Selected() need the order
  // restored.
  std::sort(Out.begin(), Out.end());
  FRanges = std::move(Out);
}

void TRowsView::SetSelected(int64_t AIndex, bool AValue) {
  // Setting a state the row already has does nothing, so the owner hears of real changes only.
  if (AIndex < 0 || AIndex >= FCount || IsSelected(AIndex) == AValue) return;
  if (AValue) {
    SelectRange(AIndex, AIndex, true);
  } else {
    std::vector<TRange> Out;
    for (const TRange& R : FRanges) {
      if (AIndex < R.first || AIndex > R.second) {
        Out.push_back(R);
        continue;
      }
      // The range splits around the row: {2,6} without 4 becomes {2,3} and {5,6}. At an end one
      // part is left, and a range of one row disappears.
      if (R.first < AIndex) Out.push_back({R.first, AIndex - 1});
      if (AIndex < R.second) Out.push_back({AIndex + 1, R.second});
    }
    FRanges = std::move(Out);
  }
  SelectionChanged();
}

void TRowsView::SelectAll() {
  SelectRange(0, FCount - 1, false);
  SelectionChanged();
}

void TRowsView::UnSelectAll() {
  if (FRanges.empty()) return;
  FRanges.clear();
  SelectionChanged();
}

void TRowsView::SelectionChanged() {
  // update() only schedules the paint, so the owner's handler runs before it. FRanges must be
  // final by now.
  viewport()->update();
  if (OnSelected) OnSelected(this);
}

void TRowsView::SetCurrentRow(int64_t ARow, bool AExtend) {
  if (FCount == 0) return;
  // Clamping lets callers pass FCurrent - 1 or a whole page beyond the ends and stop at the first
  // or last row.
  FCurrent = std::clamp<int64_t>(ARow, 0, FCount - 1);
  // The anchor stays while extending: from anchor 5, moving to 8 selects 5..8 and moving on to 3
  // selects 3..5.
  if (AExtend && FAnchor >= 0) {
    SelectRange(std::min(FAnchor, FCurrent), std::max(FAnchor, FCurrent), false);
  } else {
    FAnchor = FCurrent;
    SelectRange(FCurrent, FCurrent, false);
  }
  ScrollToRow(FCurrent);
  SelectionChanged();
}

void TRowsView::SetItemIndex(int64_t AIndex) {
  // An index out of range clears the selection instead of being clamped; the current row and the
  // anchor stay.
  if (AIndex < 0 || AIndex >= FCount) {
    UnSelectAll();
    return;
  }
  SetCurrentRow(AIndex);
}

// ---- scrolling ----

int TRowsView::RowHeight() const { return fontMetrics().height() + 4; }

// Counts whole rows only, and at least 1, so that paging still moves in a very low viewport.
int TRowsView::VisibleRows() const { return std::max(1, viewport()->height() / RowHeight()); }

// The top row that puts the last row at the bottom: 100 rows with 10 visible give 90.
int64_t TRowsView::MaxTop() const { return std::max<int64_t>(0, FCount - VisibleRows()); }

int64_t TRowsView::RowAt(int Y) const {
  // Tested apart because integer division rounds toward zero: with rows 20 high, -5 / 20 is 0 and
  // would hit the top row.
  if (Y < 0) return -1;
  const int64_t Row = FTop + Y / RowHeight();
  return Row < FCount ? Row : -1;
}

void TRowsView::UpdateScrollBars() {
  const int64_t Max = MaxTop();
  FTop = std::min(FTop, Max);
  // Changing the bars calls scrollContentsBy at once. The flag stops it from writing the bar's
  // value, rounded when scaled, back into FTop.
  FSettingScroll = true;
  QScrollBar* V = verticalScrollBar();
  if (Max <= ScrollScale) {
    V->setRange(0, static_cast<int>(Max));
    V->setValue(static_cast<int>(FTop));
  } else {
    V->setRange(0, static_cast<int>(ScrollScale));
    // The product no longer fits 64 bits from row 2^33 on, hence the 128-bit step. With Max 2^40,
    // FTop 2^39 gives 2^29, the middle, and one position stands for 1024 rows.
    V->setValue(static_cast<int>(static_cast<__int128>(FTop) * ScrollScale / Max));
  }
  V->setPageStep(VisibleRows());
  V->setSingleStep(1);
  const int Content = FShowHeaders ? FHeader->length() : FContentWidth;
  QScrollBar* H = horizontalScrollBar();
  H->setRange(0, std::max(0, Content - viewport()->width()));
  H->setPageStep(viewport()->width());
  H->setSingleStep(fontMetrics().averageCharWidth() * 4);
  FSettingScroll = false;
  // The header lies outside the viewport and must be shifted by hand. The cells take their x from
  // it, so this moves them too.
  FHeader->setOffset(H->value());
}

// Sets FTop directly and lets the bar follow, so each row can become the top even where one bar
// position stands for many.
void TRowsView::SetTopRow(int64_t ARow) {
  const int64_t Top = std::clamp<int64_t>(ARow, 0, MaxTop());
  if (Top == FTop) return;
  FTop = Top;
  UpdateScrollBars();
  viewport()->update();
}

void TRowsView::ScrollToRow(int64_t ARow) {
  // Scrolls no further than needed: with top 10 and 10 visible rows, row 25 makes the top 16 and
  // shows as the last whole row.
  const int Visible = VisibleRows();
  if (ARow < FTop)
    SetTopRow(ARow);
  else if (ARow >= FTop + Visible)
    SetTopRow(ARow - Visible + 1);
}

void TRowsView::scrollContentsBy(int DX, int) {
  if (DX != 0) FHeader->setOffset(horizontalScrollBar()->value());
  if (!FSettingScroll) {
    const int64_t Max = MaxTop();
    const int64_t Value = verticalScrollBar()->value();
    // The inverse of the scaling in UpdateScrollBars. The bar's last position gives exactly Max,
    // so dragging to the end reaches the last row.
    FTop = Max <= ScrollScale ? Value : static_cast<int64_t>(static_cast<__int128>(Value) * Max / ScrollScale);
  }
  viewport()->update();
}

// ---- painting ----

void TRowsView::paintEvent(QPaintEvent*) {
  QPainter P(viewport());
  const int H = RowHeight();
  const QFontMetrics M = fontMetrics();
  // The baseline that centres the text: RowHeight adds 4 pixels, so 2 stay free above it.
  const int Ascent = M.ascent() + (H - M.height()) / 2;
  const int W = viewport()->width();
  const int ScrollX = horizontalScrollBar()->value();
  const QPalette::ColorGroup Group = hasFocus() ? QPalette::Active : QPalette::Inactive;
  int Widest = FContentWidth;
  std::vector<int> Wider;  // of each column, for the texts painted
  for (int Y = 0; Y < viewport()->height(); Y += H) {
    const int64_t Row = FTop + Y / H;
    if (Row >= FCount) break;
    const bool Selected = IsSelected(Row);
    if (Selected) P.fillRect(0, Y, W, H, palette().brush(Group, QPalette::Highlight));
    P.setPen(palette().color(Group, Selected ? QPalette::HighlightedText : QPalette::Text));
    const TListItem& Item = FetchItem(Row);
    if (FShowHeaders) {
      for (int C = 0; C < ColumnCount(); ++C) {
        const int X = FHeader->sectionViewportPosition(C), CW = FHeader->sectionSize(C);
        if (X >= W || X + CW <= 0 || CW <= 2 * Margin) continue;
        const size_t Sub = static_cast<size_t>(C) - 1;
        // Column 0 is the caption and column 1 is SubItems[0]; a row with too few sub-items shows
        // empty cells.
        const UnicodeString& Text = C == 0 ? Item.Caption : Sub < Item.SubItems.size() ? Item.SubItems[Sub] : u"";
        if (Text.empty()) continue;
        const QString Shown = ShownText(Text);
        // With FWidenMost 0 this never holds, so widening is off. With padding 10 and a limit of
        // 200, a text of 90 in a column of 50 asks for 100.
        if (CW < FWidenMost) {
          const int Need = std::min(M.horizontalAdvance(Shown) + FWidenPadding, FWidenMost);
          if (Need > CW) {
            Wider.resize(size_t(ColumnCount()), 0);
            Wider[size_t(C)] = std::max(Wider[size_t(C)], Need);
          }
        }
        P.drawText(X + Margin, Y + Ascent, M.elidedText(Shown, Qt::ElideRight, CW - 2 * Margin));
      }
    } else {
      const QString Text = ShownText(Item.Caption);
      P.drawText(Margin - ScrollX, Y + Ascent, Text);
      Widest = std::max(Widest, M.horizontalAdvance(Text) + 2 * Margin);
    }
    if (Row == FCurrent && hasFocus()) {
      P.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
      P.drawRect(0, Y, W - 1, H - 1);
    }
  }
  // Only growth touches the bars, so painting the same lines again does not ask for another paint.
  if (Widest > FContentWidth) {
    FContentWidth = Widest;
    UpdateScrollBars();
  }
  // Widened after the paint, which paints again.
  if (!Wider.empty())
    QMetaObject::invokeMethod(
        this,
        [this, Wider] {
          // Columns may have been removed or widened before this queued call runs, so count and
          // widths are checked again. Columns without a need hold 0 and stay.
          for (int C = 0; C < ColumnCount() && size_t(C) < Wider.size(); ++C)
            if (Wider[size_t(C)] > ColumnWidth(C)) SetColumnWidth(C, Wider[size_t(C)]);
        },
        Qt::QueuedConnection);
}

void TRowsView::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  UpdateHeader();
}

void TRowsView::changeEvent(QEvent* Event) {
  QAbstractScrollArea::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) {
    // The row height, the header height and the measured line width all depend on the font.
    FContentWidth = 0;
    UpdateHeader();
  }
}

// ---- keys and mouse ----

void TRowsView::ExtendTo(int64_t ARow) {
  if (FCount == 0) return;
  FCurrent = std::clamp<int64_t>(ARow, 0, FCount - 1);
  if (FAnchor < 0) FAnchor = FCurrent;
  SelectRange(std::min(FAnchor, FCurrent), std::max(FAnchor, FCurrent), false);
  ScrollToRow(FCurrent);
  SelectionChanged();
}

void TRowsView::keyPressEvent(QKeyEvent* Event) {
  // The owner sees the key first. Only 0 has an effect: another value put into Key is ignored, as
  // the code below reads the event itself.
  if (OnKeyDown) {
    uint16_t Key = QtKeyToVirtualKey(Event->key());
    OnKeyDown(this, Key, QtModifiersToShiftState(Event->modifiers()));
    if (Key == 0) {
      Event->accept();
      return;
    }
  }
  if (Event->matches(QKeySequence::SelectAll)) {
    SelectAll();
    return;
  }
  const bool Shift = Event->modifiers() & Qt::ShiftModifier;
  const int64_t Page = VisibleRows();
  switch (Event->key()) {
    case Qt::Key_Up: SetCurrentRow(FCurrent - 1, Shift); break;
    case Qt::Key_Down: SetCurrentRow(FCurrent + 1, Shift); break;
    case Qt::Key_PageUp: SetCurrentRow(FCurrent - Page, Shift); break;
    case Qt::Key_PageDown: SetCurrentRow(FCurrent + Page, Shift); break;
    // With or without Ctrl: the first and the last row.
    case Qt::Key_Home:
      SetCurrentRow(0, Shift);
      horizontalScrollBar()->setValue(0);
      break;
    case Qt::Key_End: SetCurrentRow(FCount - 1, Shift); break;
    case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Right: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    // Returns before accept(), leaving it to the base class whether the event goes on to the
    // parent.
    default: QAbstractScrollArea::keyPressEvent(Event); return;
  }
  Event->accept();
}

void TRowsView::mousePressEvent(QMouseEvent* Event) {
  setFocus(Qt::MouseFocusReason);
  const int64_t Row = RowAt(Event->position().toPoint().y());
  // A click below the last row takes the focus but keeps the selection.
  if (Row < 0) return;
  // A right click inside the selection keeps it for the context menu.
  if (Event->button() == Qt::RightButton && IsSelected(Row)) return;
  const Qt::KeyboardModifiers Mods = Event->modifiers();
  if (Event->button() == Qt::LeftButton && (Mods & Qt::ShiftModifier)) {
    ExtendTo(Row);
  } else if (Event->button() == Qt::LeftButton && (Mods & Qt::ControlModifier)) {
    // The anchor moves along, so a later Shift+click extends from this row.
    FCurrent = FAnchor = Row;
    SetSelected(Row, !IsSelected(Row));
  } else {
    SetCurrentRow(Row);
  }
}

void TRowsView::mouseMoveEvent(QMouseEvent* Event) {
  if (!(Event->buttons() & Qt::LeftButton) || FCount == 0) return;
  const int Y = Event->position().toPoint().y();
  // Above the view, each move scrolls up one row. Below it the row is past the visible ones and
  // ExtendTo scrolls: with rows of 20, 10 visible and top 0, Y 230 gives row 11 and top 2.
  ExtendTo(Y < 0 ? FTop - 1 : FTop + Y / RowHeight());
}

void TRowsView::wheelEvent(QWheelEvent* Event) {
  const QPoint Delta = Event->angleDelta();
  // A delta of 120 moves three rows. With Shift, or with a sideways delta only, the view scrolls
  // horizontally by the delta in pixels.
  if (Delta.y() != 0 && !(Event->modifiers() & Qt::ShiftModifier))
    SetTopRow(FTop - int64_t(Delta.y()) * WheelRows / 120);
  else if (Delta.x() != 0 || Delta.y() != 0)
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (Delta.x() != 0 ? Delta.x() : Delta.y()));
  Event->accept();
}

}  // namespace quarnel
