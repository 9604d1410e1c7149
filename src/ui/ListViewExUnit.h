// The list view of every window: report style over Qt's model/view, rows supplied by the owner
// only when they are shown, with bound buttons, keyboard shortcuts, a check zone, sorting by
// column and column changes in batches.
#pragma once

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QLabel>
#include <QPointer>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Classes.h"
#include "platform/UnicodeString.h"

namespace quarnel {

class TIntList;
class TListViewEx;

// One row as the view shows it. The data event fills it; the view reuses one record for every
// row it asks for, so an owner only sets what the row has.
struct TListItem {
  int64_t Index = -1;
  UnicodeString Caption;
  std::vector<UnicodeString> SubItems;  // one per further column; missing ones show empty
  bool Checked = false;

  void Clear() {
    Caption.clear();
    SubItems.clear();
    Checked = false;
  }
};

enum TItemChange { ctText, ctImage, ctState };

// Modifier keys held during a key or mouse event.
enum TShiftStateFlag : uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
using TShiftState = uint8_t;
enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Virtual key codes of the keys the windows look at.
enum : uint16_t {
  vkBack = 8, vkTab = 9, vkReturn = 13, vkEscape = 27, vkSpace = 32, vkPrior = 33, vkNext = 34,
  vkEnd = 35, vkHome = 36, vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40, vkInsert = 45,
  vkDelete = 46, vkF1 = 112
};
// The virtual key of a Qt key: digits and letters as their upper-case character code, the keys
// above, F1..F24; 0 for a key without one.
uint16_t QtKeyToVirtualKey(int AQtKey);
TShiftState QtModifiersToShiftState(Qt::KeyboardModifiers AModifiers);

// Events of the platform's list view. A window may put its own handler in place of the
// internal one that the constructor assigns (see HandleChange and its kin).
using TLVOwnerDataEvent = std::function<void(TObject* Sender, TListItem& Item)>;
using TLVChangeEvent = std::function<void(TObject* Sender, int ItemIndex, TItemChange Change)>;
using TLVColumnClickEvent = std::function<void(TObject* Sender, int Column)>;
using TLVSelectItemEvent = std::function<void(TObject* Sender, int ItemIndex, bool Selected)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
// Events that this class adds.
using TItemCheckedEvent = std::function<void(TObject* Sender, int ItemIndex)>;
using TSortByColumnEvent = std::function<void(TObject* Sender, int Column, bool Desc)>;

// Asks the owning view for each row's texts, only for rows that are painted or read, and keeps
// the last row it was given so that the cells of one row cost one data event.
class TListViewExModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TListViewExModel(TListViewEx& AView);

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

 private:
  friend class TListViewEx;
  TListViewEx& FView;
  int FItemCount = 0;
  std::vector<UnicodeString> FColumnCaptions;
};

class TListViewEx : public QTableView, public TObject {
  Q_OBJECT
 public:
  explicit TListViewEx(QWidget* AOwner = nullptr);
  ~TListViewEx() override;

  // Rows. With OnData assigned the owner supplies every row; without it the view serves the
  // rows it keeps itself (AddItem and its kin).
  int ItemCount() const { return FModel->FItemCount; }
  void SetItemCount(int ACount);
  // The row as the view shows it (through OnData or the kept rows); the reference stays valid
  // until the next call.
  const TListItem& FetchItem(int AIndex);
  UnicodeString ItemCaption(int AIndex) { return FetchItem(AIndex).Caption; }
  // Forget the row remembered from the last data event (the owner's data changed).
  void InvalidateItemCache() { FCachedRow = -1; }

  // Kept rows, for views without OnData (with it they do nothing; AddItem returns -1).
  int AddItem(const UnicodeString& ACaption);
  TListItem& StoredItem(int AIndex);
  void DeleteItem(int AIndex);
  void ClearItems();
  // Tells the view that a kept row's texts or check box changed.
  void StoredItemChanged(int AIndex);
  bool ItemChecked(int AIndex);
  void SetItemChecked(int AIndex, bool AValue);  // kept rows only
  // Holds repaints until the matching EndUpdate.
  void BeginUpdate();
  void EndUpdate();

  // Selection.
  int Selected() const;  // the first selected row, or -1
  bool IsSelected(int AIndex) const;
  void SetSelected(int AIndex, bool AValue);
  // Makes AIndex the only selected row and the current one; -1 clears the selection.
  void SetItemIndex(int AIndex);
  int SelCount() const;
  void SelectAll() { selectAll(); }
  void UnSelectAll();

  // Columns.
  int ColumnCount() const { return static_cast<int>(FModel->FColumnCaptions.size()); }
  UnicodeString ColumnCaption(int AIndex) const;
  int ColumnWidth(int AIndex) const;
  void SetColumnWidth(int AIndex, int AWidth);
  // Appends one column; AWidth < 0 keeps the default width (50).
  void AddColumn(const UnicodeString& ACaption, int AWidth = -1);
  // Appends one column per name with the width at the same position of ColumnWidths (or the
  // default without it), as one change of the view. Raises EIntListError before anything is
  // added when ColumnWidths has fewer entries than there are names.
  void AddColumns(const TStringList& ColumnNames, const TIntList* ColumnWidths);
  // Removes all columns as one change of the view.
  void ClearColumns();

  // Appearance and behaviour of the platform's list view.
  bool Checkboxes() const { return FCheckboxes; }
  void SetCheckboxes(bool AValue);
  bool MultiSelect() const;
  void SetMultiSelect(bool AValue);
  bool ColumnClick() const;
  void SetColumnClick(bool AValue);
  bool ShowColumnHeaders() const;
  void SetShowColumnHeaders(bool AValue);

  // Sets the row count (unless -1 or unchanged), repaints everything, updates the bound
  // buttons and the count label (with -1: the current count), then DoInvalidated.
  void InvalidateListView(int AItemsCount);

  // Bound controls, borrowed; a control that is destroyed is unbound by itself.
  QAbstractButton* AddButton() const { return FAddButton; }
  void SetAddButton(QAbstractButton* AValue) { FAddButton = AValue; }
  QAbstractButton* EditButton() const { return FEditButton; }
  void SetEditButton(QAbstractButton* AValue) { FEditButton = AValue; }
  QAbstractButton* DeleteButton() const { return FDeleteButton; }
  void SetDeleteButton(QAbstractButton* AValue) { FDeleteButton = AValue; }
  QAbstractButton* DeleteAllButton() const { return FDeleteAllButton; }
  void SetDeleteAllButton(QAbstractButton* AValue) { FDeleteAllButton = AValue; }
  QAbstractButton* CheckSelectedButton() const { return FCheckSelectedButton; }
  void SetCheckSelectedButton(QAbstractButton* AValue) { FCheckSelectedButton = AValue; }
  QAbstractButton* UnCheckSelectedButton() const { return FUnCheckSelectedButton; }
  void SetUnCheckSelectedButton(QAbstractButton* AValue) { FUnCheckSelectedButton = AValue; }
  QAbstractButton* MoveUpButton() const { return FMoveUpButton; }
  void SetMoveUpButton(QAbstractButton* AValue) { FMoveUpButton = AValue; }
  QAbstractButton* MoveDownButton() const { return FMoveDownButton; }
  void SetMoveDownButton(QAbstractButton* AValue) { FMoveDownButton = AValue; }
  QLabel* CountLabel() const { return FCountLabel; }
  void SetCountLabel(QLabel* AValue) { FCountLabel = AValue; }

  int SortedByColumn() const { return FSortedByColumn; }
  void SetSortedByColumn(int AValue) { FSortedByColumn = AValue; }
  // The row remembered at the last selection event, or -1.
  int SelectedItemIndex() const { return FSelectedItemIndex; }

  // The platform list view's events.
  TLVOwnerDataEvent OnData;
  TLVChangeEvent OnChange;
  TLVColumnClickEvent OnColumnClick;
  TNotifyEvent OnDblClick;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TMouseEvent OnMouseDown;
  TLVSelectItemEvent OnSelectItem;
  // The events this class adds.
  TNotifyEvent OnSelected;
  TItemCheckedEvent OnItemChecked;
  TNotifyEvent OnInvalidated;
  TSortByColumnEvent OnSortByColumn;

  // The internal handlers, public so that a window's own handler can still call them.
  void HandleChange(TObject* Sender, int ItemIndex, TItemChange Change);
  void HandleColumnClick(TObject* Sender, int Column);
  void HandleDblClick(TObject* Sender);
  void HandleKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void HandleKeyPress(TObject* Sender, char16_t& Key);
  void HandleMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void HandleSelectItem(TObject* Sender, int ItemIndex, bool Selected);

  virtual void SelectionChanged();
  virtual void DoItemChecked(int ItemIndex);
  virtual void DoInvalidated();
  virtual void DoSortByColumn(int Column, bool Desc);

  // Repaints one row (with its background).
  virtual void InvalidateRow(int AIndex);
  // Left edge, in viewport coordinates, of the text of a row's first cell.
  int LabelLeft(int AIndex) const;
  // The row under a viewport point, or -1.
  int ItemAt(int X, int Y) const;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  QModelIndex moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

 private:
  friend class TListViewExModel;

  TListViewExModel* FModel;  // owned through Qt's parent
  int FSelectedItemIndex = -1;
  int FSortedByColumn = -1;
  bool FCheckboxes = false;
  int FUpdateCount = 0;

  QPointer<QAbstractButton> FAddButton, FEditButton, FDeleteButton, FDeleteAllButton,
      FCheckSelectedButton, FUnCheckSelectedButton, FMoveUpButton, FMoveDownButton;
  QPointer<QLabel> FCountLabel;

  std::vector<TListItem> FStoredItems;  // rows kept by the view itself
  TListItem FItem;                      // the reused record of the data event
  int FCachedRow = -1;

  void ClickIfEnabled(QAbstractButton* AButton);
  void UpdateRowHeight();
};

// The windows name their list views TListView; every one of them is an extended list view.
class TListView : public TListViewEx {
 public:
  using TListViewEx::TListViewEx;
};

}  // namespace quarnel
