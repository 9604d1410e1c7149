/*
 * Shows a table whose rows come either from the owner's OnData, fetched when needed, or from items
 * kept in the view. Qt asks the model for cells, the model calls FetchItem, and FetchItem
 * remembers one row so that its cells share one fetch; code that changes rows or columns resets
 * FCachedRow. Qt's events and signals are passed to handler members such as OnKeyDown and
 * OnSelectItem, which the constructor fills with the view's own behaviour. Selection changes end
 * in SelectionChanged, which enables or disables the attached buttons.
 */
#include "ui/ListViewExUnit.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <algorithm>
#include <exception>

#include "collections/uIntList.h"
#include "ui/QtStrings.h"

namespace quarnel {

namespace {

// The view selects whole rows: a focus frame around one cell would only confuse.
class TRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
    QStyledItemDelegate::initStyleOption(Option, Index);
    Option->state &= ~QStyle::State_HasFocus;
  }
};

constexpr int DefaultColumnWidth = 50;

}  // namespace

// Qt's codes for digits and letters equal the virtual-key codes, so they pass unchanged, and the
// function keys are shifted as a block: Key_F5 gives vkF1 + 4. The result 0 means no counterpart,
// and keyPressEvent then skips OnKeyDown.
uint16_t QtKeyToVirtualKey(int AQtKey) {
  if ((AQtKey >= Qt::Key_0 && AQtKey <= Qt::Key_9) || (AQtKey >= Qt::Key_A && AQtKey <= Qt::Key_Z))
    return static_cast<uint16_t>(AQtKey);
  if (AQtKey >= Qt::Key_F1 && AQtKey <= Qt::Key_F24) return static_cast<uint16_t>(vkF1 + (AQtKey - Qt::Key_F1));
  switch (AQtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return vkReturn;
    case Qt::Key_Escape: return vkEscape;
    // Qt reports Shift+Tab as Backtab; the Shift itself still arrives through the modifiers.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return vkTab;
    case Qt::Key_Backspace: return vkBack;
    case Qt::Key_Space: return vkSpace;
    case Qt::Key_PageUp: return vkPrior;
    case Qt::Key_PageDown: return vkNext;
    case Qt::Key_End: return vkEnd;
    case Qt::Key_Home: return vkHome;
    case Qt::Key_Left: return vkLeft;
    case Qt::Key_Up: return vkUp;
    case Qt::Key_Right: return vkRight;
    case Qt::Key_Down: return vkDown;
    case Qt::Key_Insert: return vkInsert;
    case Qt::Key_Delete: return vkDelete;
    default: return 0;
  }
}

// Other modifiers, such as the keypad flag, are dropped, so a handler can compare the whole state
// with ssCtrl.
TShiftState QtModifiersToShiftState(Qt::KeyboardModifiers AModifiers) {
  TShiftState S = 0;
  if (AModifiers & Qt::ShiftModifier) S |= ssShift;
  if (AModifiers & Qt::AltModifier) S |= ssAlt;
  if (AModifiers & Qt::ControlModifier) S |= ssCtrl;
  return S;
}

// ---- TListViewExModel ----

TListViewExModel::TListViewExModel(TListViewEx& AView) : FView(AView) {}

// A valid parent is a cell, and cells have no children: the model is a flat table.
int TListViewExModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FItemCount; }

int TListViewExModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FColumnCaptions.size());
}

QVariant TListViewExModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= FItemCount) return {};
  const int Column = Index.column();
  if (Role == Qt::DisplayRole) {
    // The reference points to the view's one shared item, which the next fetch of another row
    // overwrites. Column 0 is the caption and column 1 is SubItems[0]; a row with too few subitems
    // shows empty cells.
    const TListItem& Item = FView.FetchItem(Index.row());
    if (Column == 0) return ShownText(Item.Caption);
    const size_t Sub = static_cast<size_t>(Column - 1);
    return Sub < Item.SubItems.size() ? ShownText(Item.SubItems[Sub]) : QString();
  }
  if (Role == Qt::CheckStateRole && Column == 0 && FView.FCheckboxes)
    return FView.FetchItem(Index.row()).Checked ? Qt::Checked : Qt::Unchecked;
  return {};
}

// Reached when the delegate toggles a check box. Rows supplied through OnData are refused, since
// the view holds no state for them; for kept rows SetItemChecked also sends the change signal.
bool TListViewExModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (Role != Qt::CheckStateRole || !Index.isValid() || Index.column() != 0 || FView.OnData) return false;
  FView.SetItemChecked(Index.row(), Value.toInt() == Qt::Checked);
  return true;
}

QVariant TListViewExModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  if (Section < 0 || static_cast<size_t>(Section) >= FColumnCaptions.size()) return {};
  return ShownText(FColumnCaptions[static_cast<size_t>(Section)]);
}

Qt::ItemFlags TListViewExModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags F = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // Kept rows toggle their own check boxes, unless the owner listens to the check zone.
  if (Index.column() == 0 && FView.FCheckboxes && !FView.OnData && !FView.OnItemChecked) F |= Qt::ItemIsUserCheckable;
  return F;
}

// ---- TListViewEx ----

TListViewEx::TListViewEx(QWidget* AOwner) : QTableView(AOwner), FModel(new TListViewExModel(*this)) {
  FModel->setParent(this);
  // setModel creates the selection model, so it has to come before the connections to
  // selectionModel() below.
  setModel(FModel);
  setItemDelegate(new TRowDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setTabKeyNavigation(false);
  setCornerButtonEnabled(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalHeader()->hide();
  // Lifts the style's own minimum, which could otherwise override the height UpdateRowHeight sets.
  verticalHeader()->setMinimumSectionSize(1);
  // Fixed rows keep the cost of a view independent of its row count.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* Header = horizontalHeader();
  Header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Header->setStretchLastSection(false);
  Header->setHighlightSections(false);
  Header->setSectionsMovable(false);
  Header->setSectionResizeMode(QHeaderView::Interactive);
  Header->setDefaultSectionSize(DefaultColumnWidth);
  UpdateRowHeight();

  // The default behaviour sits in the same members the events call, so assigning another handler
  // replaces it. A replacement for OnSelectItem, for instance, has to call SelectionChanged itself
  // if the buttons are to follow.
  OnChange = [this](TObject* S, int I, TItemChange C) { HandleChange(S, I, C); };
  OnColumnClick = [this](TObject* S, int C) { HandleColumnClick(S, C); };
  OnDblClick = [this](TObject* S) { HandleDblClick(S); };
  OnKeyDown = [this](TObject* S, uint16_t& K, TShiftState Sh) { HandleKeyDown(S, K, Sh); };
  OnKeyPress = [this](TObject* S, char16_t& K) { HandleKeyPress(S, K); };
  OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, int X, int Y) { HandleMouseDown(S, B, Sh, X, Y); };
  OnSelectItem = [this](TObject* S, int I, bool Sel) { HandleSelectItem(S, I, Sel); };

  connect(Header, &QHeaderView::sectionClicked, this, [this](int Column) {
    if (OnColumnClick) OnColumnClick(this, Column);
  });
  // Passes the current row, not the rows that changed; HandleSelectItem therefore ignores it and
  // asks Selected() instead.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const int Current = currentIndex().isValid() ? currentIndex().row() : -1;
    if (OnSelectItem) OnSelectItem(this, Current, Current >= 0 && IsSelected(Current));
  });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Current, const QModelIndex& Previous) {
            if (!OnChange) return;
            // Both the row left and the row entered are reported, so that HandleChange repaints
            // each of them.
            if (Previous.isValid()) OnChange(this, Previous.row(), ctState);
            if (Current.isValid()) OnChange(this, Current.row(), ctState);
          });
}

TListViewEx::~TListViewEx() {
  // The base classes still emit while they come down; nothing of ours may answer by then.
  disconnect(selectionModel(), nullptr, this, nullptr);
  disconnect(horizontalHeader(), nullptr, this, nullptr);
}

// The remembered row is dropped even when the count stays the same, because the data behind it may
// differ. FItemCount changes between the begin and end calls, as Qt's model protocol requires.
// Growing from 3 to 5 announces rows 3 to 4 as inserted, and shrinking from 5 to 3 announces the
// same rows as removed.
void TListViewEx::SetItemCount(int ACount) {
  ACount = std::max(ACount, 0);
  FCachedRow = -1;
  const int Old = FModel->FItemCount;
  if (ACount == Old) return;
  if (Old == 0) {
    // Rows for an empty view come as a reset: for a million rows it costs the window a third of
    // an insertion. A reset forgets the columns' widths; they are put back.
    QHeaderView* Header = horizontalHeader();
    std::vector<int> Widths(static_cast<size_t>(ColumnCount()));
    for (size_t I = 0; I < Widths.size(); ++I) Widths[I] = Header->sectionSize(static_cast<int>(I));
    FModel->beginResetModel();
    FModel->FItemCount = ACount;
    if (!OnData) FStoredItems.resize(static_cast<size_t>(ACount));
    FModel->endResetModel();
    for (size_t I = 0; I < Widths.size(); ++I) Header->resizeSection(static_cast<int>(I), Widths[I]);
  } else if (ACount > Old) {
    FModel->beginInsertRows(QModelIndex(), Old, ACount - 1);
    FModel->FItemCount = ACount;
    if (!OnData) FStoredItems.resize(static_cast<size_t>(ACount));
    FModel->endInsertRows();
  } else {
    FModel->beginRemoveRows(QModelIndex(), ACount, Old - 1);
    FModel->FItemCount = ACount;
    if (!OnData) FStoredItems.resize(static_cast<size_t>(ACount));
    FModel->endRemoveRows();
  }
}

// The result is valid until another row is fetched. FCachedRow is set last, so a fetch that is cut
// short is not remembered, while a row whose OnData threw a std::exception is remembered as empty
// and not asked again for its next cell.
const TListItem& TListViewEx::FetchItem(int AIndex) {
  if (AIndex == FCachedRow) return FItem;
  FCachedRow = -1;
  FItem.Clear();
  FItem.Index = AIndex;
  if (AIndex < 0 || AIndex >= ItemCount()) return FItem;
  if (OnData) {
    // Qt cannot carry an exception through a paint: a failing row shows empty.
    try {
      OnData(this, FItem);
    } catch (const std::exception&) {
      FItem.Clear();
    }
    // Clear or the owner's handler may have changed the index, so it is set again.
    FItem.Index = AIndex;
  } else if (static_cast<size_t>(AIndex) < FStoredItems.size()) {
    FItem = FStoredItems[static_cast<size_t>(AIndex)];
    FItem.Index = AIndex;
  }
  FCachedRow = AIndex;
  return FItem;
}

// Returns the new row's index, or -1 when the owner supplies the rows.
int TListViewEx::AddItem(const UnicodeString& ACaption) {
  if (OnData) return -1;  // the owner's rows are the owner's
  const int N = static_cast<int>(FStoredItems.size());
  FCachedRow = -1;
  FModel->beginInsertRows(QModelIndex(), N, N);
  TListItem Item;
  Item.Index = N;
  Item.Caption = ACaption;
  FStoredItems.push_back(std::move(Item));
  FModel->FItemCount = N + 1;
  FModel->endInsertRows();
  return N;
}

// Throws std::out_of_range for a bad index, negative ones included, as they become huge when cast.
// After editing the item call StoredItemChanged, or the view may go on showing the remembered row.
// Adding or deleting items can invalidate the reference.
TListItem& TListViewEx::StoredItem(int AIndex) { return FStoredItems.at(static_cast<size_t>(AIndex)); }

void TListViewEx::DeleteItem(int AIndex) {
  if (OnData) return;
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= FStoredItems.size()) return;
  FCachedRow = -1;
  FModel->beginRemoveRows(QModelIndex(), AIndex, AIndex);
  // Later items move up by one and keep their old Index in storage; FetchItem overwrites it with
  // the real row, so nothing is renumbered here.
  FStoredItems.erase(FStoredItems.begin() + AIndex);
  FModel->FItemCount = static_cast<int>(FStoredItems.size());
  FModel->endRemoveRows();
}

void TListViewEx::ClearItems() {
  if (OnData) return;
  // The items go before the rows do. If Qt asks for a row while SetItemCount removes them,
  // FetchItem's check against the stored size gives an empty item.
  FStoredItems.clear();
  SetItemCount(0);
}

void TListViewEx::StoredItemChanged(int AIndex) {
  FCachedRow = -1;
  if (AIndex < 0 || AIndex >= ItemCount()) return;
  emit FModel->dataChanged(FModel->index(AIndex, 0), FModel->index(AIndex, std::max(ColumnCount() - 1, 0)));
}

// Goes through FetchItem, so with OnData set it may call the owner.
bool TListViewEx::ItemChecked(int AIndex) { return FetchItem(AIndex).Checked; }

void TListViewEx::SetItemChecked(int AIndex, bool AValue) {
  if (OnData || AIndex < 0 || static_cast<size_t>(AIndex) >= FStoredItems.size()) return;
  FStoredItems[static_cast<size_t>(AIndex)].Checked = AValue;
  StoredItemChanged(AIndex);
}

// Calls nest: only the outermost pair switches painting off and on again, and an EndUpdate without
// a BeginUpdate is ignored.
void TListViewEx::BeginUpdate() {
  if (FUpdateCount++ == 0) setUpdatesEnabled(false);
}

void TListViewEx::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) setUpdatesEnabled(true);
}

// Gives the topmost selected row, or -1. Qt does not keep the ranges in row order, so all are
// compared: ranges 7 to 9 and 2 to 3 give 2.
int TListViewEx::Selected() const {
  int First = -1;
  for (const QItemSelectionRange& R : selectionModel()->selection())
    if (First < 0 || R.top() < First) First = R.top();
  return First;
}

bool TListViewEx::IsSelected(int AIndex) const {
  return AIndex >= 0 && AIndex < ItemCount() && selectionModel()->isRowSelected(AIndex, QModelIndex());
}

// Adds or removes this one row and leaves the other selected rows and the current row alone,
// unlike SetItemIndex. Without columns there is no cell to address a row by, so nothing happens.
void TListViewEx::SetSelected(int AIndex, bool AValue) {
  if (AIndex < 0 || AIndex >= ItemCount() || ColumnCount() == 0) return;
  selectionModel()->select(FModel->index(AIndex, 0),
                           (AValue ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                               QItemSelectionModel::Rows);
}

// An index outside the rows clears the selection but leaves Qt's current index where it was. A
// valid one becomes current and replaces the selection, which runs the handlers connected in the
// constructor.
void TListViewEx::SetItemIndex(int AIndex) {
  if (AIndex < 0 || AIndex >= ItemCount() || ColumnCount() == 0) {
    selectionModel()->clearSelection();
    return;
  }
  selectionModel()->setCurrentIndex(FModel->index(AIndex, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int TListViewEx::SelCount() const { return static_cast<int>(selectionModel()->selectedRows(0).size()); }

void TListViewEx::UnSelectAll() { selectionModel()->clearSelection(); }

UnicodeString TListViewEx::ColumnCaption(int AIndex) const {
  if (AIndex < 0 || AIndex >= ColumnCount()) return {};
  return FModel->FColumnCaptions[static_cast<size_t>(AIndex)];
}

int TListViewEx::ColumnWidth(int AIndex) const { return horizontalHeader()->sectionSize(AIndex); }

void TListViewEx::SetColumnWidth(int AIndex, int AWidth) {
  if (AIndex >= 0 && AIndex < ColumnCount()) horizontalHeader()->resizeSection(AIndex, std::max(AWidth, 0));
}

void TListViewEx::AddColumn(const UnicodeString& ACaption, int AWidth) {
  TStringList Names;
  Names.Add(ACaption);
  if (AWidth < 0) {
    AddColumns(Names, nullptr);
    return;
  }
  // The count before the insertion is the index the new column gets. A negative width leaves it at
  // the header's default size.
  const int N = ColumnCount();
  AddColumns(Names, nullptr);
  SetColumnWidth(N, AWidth);
}

void TListViewEx::AddColumns(const TStringList& ColumnNames, const TIntList* ColumnWidths) {
  const int N = ColumnNames.Count();
  if (N == 0) return;
  // Every width is read before the view changes, so a short width list leaves it untouched.
  std::vector<int> Widths;
  if (ColumnWidths) {
    Widths.reserve(static_cast<size_t>(N));
    for (int I = 0; I < N; ++I) Widths.push_back(ColumnWidths->GetValue(I));
  }
  // With 2 columns present and 3 names, the new ones are columns 2 to 4. Their header sections
  // exist once endInsertColumns has run, so the widths follow after it.
  const int First = ColumnCount();
  FCachedRow = -1;
  FModel->beginInsertColumns(QModelIndex(), First, First + N - 1);
  for (int I = 0; I < N; ++I) FModel->FColumnCaptions.push_back(ColumnNames[I]);
  FModel->endInsertColumns();
  // The header repaints once, at the next paint of the window, however many widths change.
  QHeaderView* Header = horizontalHeader();
  for (size_t I = 0; I < Widths.size(); ++I)
    Header->resizeSection(First + static_cast<int>(I), std::max(Widths[I], 0));
}

void TListViewEx::ClearColumns() {
  const int K = ColumnCount();
  if (K == 0) return;
  FCachedRow = -1;
  FModel->beginRemoveColumns(QModelIndex(), 0, K - 1);
  FModel->FColumnCaptions.clear();
  FModel->endRemoveColumns();
}

void TListViewEx::SetCheckboxes(bool AValue) {
  if (FCheckboxes == AValue) return;
  FCheckboxes = AValue;
  // The check boxes come from the model's data and flags, which read FCheckboxes, so a repaint is
  // enough and no rows or columns change.
  FCachedRow = -1;
  viewport()->update();
}

bool TListViewEx::MultiSelect() const { return selectionMode() == QAbstractItemView::ExtendedSelection; }

void TListViewEx::SetMultiSelect(bool AValue) {
  setSelectionMode(AValue ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool TListViewEx::ColumnClick() const { return horizontalHeader()->sectionsClickable(); }
void TListViewEx::SetColumnClick(bool AValue) { horizontalHeader()->setSectionsClickable(AValue); }
bool TListViewEx::ShowColumnHeaders() const { return !horizontalHeader()->isHidden(); }
void TListViewEx::SetShowColumnHeaders(bool AValue) { horizontalHeader()->setHidden(!AValue); }

// Call this after the owner's data has changed. The value -1 keeps the row count; an equal count
// keeps the rows too, and with them the selection. The count is set first and OnInvalidated runs
// last, so its handler finds the new rows, buttons and label in place.
void TListViewEx::InvalidateListView(int AItemsCount) {
  if (AItemsCount != -1 && AItemsCount != ItemCount()) SetItemCount(AItemsCount);
  FCachedRow = -1;
  viewport()->update();
  SelectionChanged();
  if (FCountLabel) FCountLabel->setText(QString::number(AItemsCount == -1 ? ItemCount() : AItemsCount));
  DoInvalidated();
}

// ---- internal handlers ----

void TListViewEx::HandleChange(TObject*, int ItemIndex, TItemChange) {
  if (ItemIndex >= 0) InvalidateRow(ItemIndex);
}

void TListViewEx::HandleColumnClick(TObject*, int Column) {
  // A second click on the column last sorted asks for descending order; DoSortByColumn keeps the
  // state this relies on.
  if (Column >= 0) DoSortByColumn(Column, Column == FSortedByColumn);
}

void TListViewEx::HandleDblClick(TObject*) { ClickIfEnabled(FEditButton); }

// Setting Key to 0 tells keyPressEvent that the key is used up. Return and Delete are used up even
// when their button is absent or disabled, so Qt does not act on them. Ctrl+A leaves Key as it is
// and goes on to the base class; the comparison is exact, so Ctrl+Shift+A does not match.
void TListViewEx::HandleKeyDown(TObject*, uint16_t& Key, TShiftState Shift) {
  switch (Key) {
    case vkReturn:
      ClickIfEnabled(FEditButton);
      Key = 0;
      break;
    case vkDelete:
      ClickIfEnabled(FDeleteButton);
      Key = 0;
      break;
    case u'A':
      if (Shift == ssCtrl) SelectAll();
      break;
    default: break;
  }
}

void TListViewEx::HandleKeyPress(TObject*, char16_t& Key) {
  // Tests the typed character, not the key, so the plus sign works from the keypad and on any
  // keyboard layout.
  if (Key == u'+') {
    ClickIfEnabled(FAddButton);
    Key = 0;
  }
}

void TListViewEx::HandleMouseDown(TObject*, TMouseButton, TShiftState, int X, int Y) {
  if (!OnItemChecked) return;
  const int Row = ItemAt(X, Y);
  if (Row < 0) return;
  // The check zone is 16 pixels wide and lies left of the caption. With LabelLeft 22 it starts at
  // (22 - 15) / 2 = 3 and covers X from 3 to 18; with LabelLeft 10 it starts at -2, because -5 / 2
  // truncates.
  const int Start = (LabelLeft(Row) - 15) / 2;  // truncates toward zero, as the zone is defined
  if (X >= Start && X < Start + 16) {
    DoItemChecked(Row);
    InvalidateRow(Row);
  }
}

void TListViewEx::HandleSelectItem(TObject*, int, bool) {
  const int N = Selected();
  if (N != FSelectedItemIndex) {
    // The row selected before may have been removed since, so its index is checked against the
    // present count.
    if (FSelectedItemIndex >= 0 && FSelectedItemIndex < ItemCount()) InvalidateRow(FSelectedItemIndex);
    FSelectedItemIndex = N;
  }
  // Runs even when the topmost selected row is the same, because in a multiple selection other
  // rows may have changed.
  SelectionChanged();
}

void TListViewEx::SelectionChanged() {
  // A button's own enabled flag counts, as the form designer sets it, not its parent's.
  auto OwnEnabled = [](QAbstractButton* B) { return !B->testAttribute(Qt::WA_ForceDisabled); };
  bool E;
  // Without a selected row the row buttons are off. Otherwise they follow the Add button, or the
  // Delete All button if there is no Add button: disabling Add therefore disables Edit, Delete and
  // the rest at the next selection change, even with a row selected.
  if (Selected() < 0)
    E = false;
  else if (FAddButton)
    E = OwnEnabled(FAddButton);
  else if (FDeleteAllButton)
    E = OwnEnabled(FDeleteAllButton);
  else
    E = true;
  for (QAbstractButton* B : {FEditButton.data(), FDeleteButton.data(), FCheckSelectedButton.data(),
                             FUnCheckSelectedButton.data(), FMoveUpButton.data(), FMoveDownButton.data()})
    if (B) B->setEnabled(E);
  if (OnSelected) OnSelected(this);
}

void TListViewEx::DoItemChecked(int ItemIndex) {
  if (OnItemChecked) OnItemChecked(this, ItemIndex);
}

void TListViewEx::DoInvalidated() {
  if (OnInvalidated) OnInvalidated(this);
}

// Alternates the order for repeated clicks. Starting from -1, a first click on column 2 passes
// Desc = false and stores 2, a second passes true and stores -1, and a third is ascending again.
// The owner's handler runs before the state changes, and the remembered row is dropped because its
// number may now hold another item.
void TListViewEx::DoSortByColumn(int Column, bool Desc) {
  if (!OnSortByColumn) return;
  OnSortByColumn(this, Column, Desc);
  FSortedByColumn = FSortedByColumn == Column ? -1 : Column;
  FCachedRow = -1;
  viewport()->update();
  SelectionChanged();
  DoInvalidated();
}

void TListViewEx::InvalidateRow(int AIndex) {
  if (AIndex < 0 || AIndex >= ItemCount()) return;
  viewport()->update(QRect(0, rowViewportPosition(AIndex), viewport()->width(), rowHeight(AIndex)));
}

// Estimates where the caption starts, for the check zone in HandleMouseDown; scrolling sideways
// moves it along. With the column at 0, a frame margin of 2 and an indicator 13 wide, Margin is 3
// and the result 3 + 13 + 6 = 22.
int TListViewEx::LabelLeft(int AIndex) const {
  const int Left = ColumnCount() > 0 ? visualRect(FModel->index(AIndex, 0)).left() : -horizontalOffset();
  const int Margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  int L = Left + Margin;
  if (FCheckboxes) L += style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + 2 * Margin;
  return L;
}

// The X position does not matter: a row counts over the full width. Below the last row rowAt gives
// -1.
int TListViewEx::ItemAt(int, int Y) const { return rowAt(Y); }

// ---- Qt events ----

void TListViewEx::keyPressEvent(QKeyEvent* Event) {
  // Ctrl+Home and Ctrl+End are Home and End: they move the selection too, where Qt would move
  // only the focus.
  if ((Event->key() == Qt::Key_Home || Event->key() == Qt::Key_End) && (Event->modifiers() & Qt::ControlModifier)) {
    // The copy has no Ctrl, so the nested call passes this test by and goes through the handlers
    // as a plain key. Its accepted state is copied back, because Qt looks at the original event.
    QKeyEvent Plain(Event->type(), Event->key(), Event->modifiers() & ~Qt::ControlModifier, Event->text(),
                    Event->isAutoRepeat(), static_cast<ushort>(Event->count()));
    keyPressEvent(&Plain);
    Event->setAccepted(Plain.isAccepted());
    return;
  }
  uint16_t Key = QtKeyToVirtualKey(Event->key());
  if (Key != 0 && OnKeyDown) {
    OnKeyDown(this, Key, QtModifiersToShiftState(Event->modifiers()));
    if (Key == 0) {
      Event->accept();
      return;
    }
  }
  // The character handler comes second and sees keys that OnKeyDown did not use up. It gets the
  // first UTF-16 unit of the text; if it sets that to 0, the base class never sees the key.
  const QString Text = Event->text();
  if (!Text.isEmpty() && OnKeyPress) {
    char16_t C = Text.at(0).unicode();
    OnKeyPress(this, C);
    if (C == 0) {
      Event->accept();
      return;
    }
  }
  QTableView::keyPressEvent(Event);
}

QModelIndex TListViewEx::moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) {
  // A list's Home and End go to its first and last row, not to the ends of the current row.
  if (Action == MoveHome || Action == MoveEnd) Modifiers |= Qt::ControlModifier;
  return QTableView::moveCursor(Action, Modifiers);
}

void TListViewEx::mousePressEvent(QMouseEvent* Event) {
  // The base class goes first, so the handler finds the selection already updated by this click.
  QTableView::mousePressEvent(Event);
  if (!OnMouseDown) return;
  const TMouseButton Button = Event->button() == Qt::RightButton    ? mbRight
                              : Event->button() == Qt::MiddleButton ? mbMiddle
                                                                    : mbLeft;
  const QPoint P = Event->position().toPoint();
  OnMouseDown(this, Button, QtModifiersToShiftState(Event->modifiers()), P.x(), P.y());
}

void TListViewEx::mouseDoubleClickEvent(QMouseEvent* Event) {
  QTableView::mouseDoubleClickEvent(Event);
  if (OnDblClick) OnDblClick(this);
}

void TListViewEx::changeEvent(QEvent* Event) {
  QTableView::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) UpdateRowHeight();
}

void TListViewEx::paintEvent(QPaintEvent* Event) {
  // Every paint asks the owner afresh; the remembered row only spares the cells of one row.
  FCachedRow = -1;
  QTableView::paintEvent(Event);
}

void TListViewEx::ClickIfEnabled(QAbstractButton* AButton) {
  // isEnabled counts a disabled parent as well, unlike the test in SelectionChanged.
  if (AButton && AButton->isEnabled()) AButton->click();
}

// Rows are of fixed size, so the default height applies to them all: a font 16 pixels high gives
// rows of 20.
void TListViewEx::UpdateRowHeight() { verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4); }

}  // namespace quarnel
