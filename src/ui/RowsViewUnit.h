// A read-only view of any number of rows, up to 2^63 - 1: it keeps nothing per row (no item, no
// row height, no selection flag), only the count, the selected ranges and the columns, and asks
// its owner for the texts of the rows it paints. With column headers it is a table whose cells
// are the row's caption and sub-items; without, a list of lines as wide as the widest one seen.
// Rows are selected whole (click, Ctrl+click, Shift+click, drag, the arrows with Shift, Ctrl+A).
//
// Qt's item views keep a record per row (a 100 million rows table costs 800 MB and seconds to
// lay out): this view is what lets a run of any size show at once.
#pragma once

#include <QAbstractScrollArea>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/Classes.h"
#include "ui/ListViewExUnit.h"

class QHeaderView;

namespace quarnel {

class TIntList;

class TRowsView : public QAbstractScrollArea, public TObject {
  Q_OBJECT
 public:
  explicit TRowsView(QWidget* AParent = nullptr);
  ~TRowsView() override;

  // ---- rows
  int64_t ItemCount() const { return FCount; }
  // The selection and the current row keep what still exists; the view stays where it was.
  void SetItemCount(int64_t ACount);
  // The row as the owner gives it (OnData); the reference stays valid until the next call.
  const TListItem& FetchItem(int64_t AIndex);
  // Forget the row remembered from the last data event (the owner's data changed).
  void InvalidateItemCache() { FCachedRow = -1; }
  TLVOwnerDataEvent OnData;

  // ---- columns: a header with the captions and widths; without it, one column of lines
  bool ShowColumnHeaders() const { return FShowHeaders; }
  void SetShowColumnHeaders(bool AValue);
  int ColumnCount() const { return static_cast<int>(FCaptions.size()); }
  UnicodeString ColumnCaption(int AIndex) const;
  int ColumnWidth(int AIndex) const;
  void SetColumnWidth(int AIndex, int AWidth);
  // Appends one column; AWidth < 0 keeps the default width (50).
  void AddColumn(const UnicodeString& ACaption, int AWidth = -1);
  // Appends a column per name with the width at its position (or the default), as one change.
  void AddColumns(const TStringList& ColumnNames, const TIntList* ColumnWidths);
  void ClearColumns();
  // Columns widen to the widest text painted in them, plus APadding, up to AMost (0: they keep
  // their widths), so that rows far from those the widths were measured on still show whole.
  void SetWidenColumns(int APadding, int AMost) {
    FWidenPadding = APadding;
    FWidenMost = AMost;
  }

  // ---- selection: sorted ranges of rows, none touching another
  using TRange = std::pair<int64_t, int64_t>;  // first and last row, both in
  const std::vector<TRange>& SelectedRanges() const { return FRanges; }
  int64_t SelCount() const;
  int64_t Selected() const { return FRanges.empty() ? -1 : FRanges.front().first; }
  bool IsSelected(int64_t AIndex) const;
  void SetSelected(int64_t AIndex, bool AValue);
  void SelectAll();
  void UnSelectAll();
  // The row with the focus (-1 without rows); Extend selects from the anchor to it, otherwise it
  // becomes the only selected row.
  int64_t CurrentRow() const { return FCurrent; }
  void SetCurrentRow(int64_t ARow, bool AExtend = false);
  // Makes AIndex the only selected row and the current one; -1 clears the selection.
  void SetItemIndex(int64_t AIndex);
  TNotifyEvent OnSelected;

  // ---- scrolling and places
  int64_t TopRow() const { return FTop; }
  int VisibleRows() const;
  void ScrollToRow(int64_t ARow);
  void SetTopRow(int64_t ARow);
  // The row at a viewport point, or -1.
  int64_t RowAt(int Y) const;
  int RowHeight() const;

  // A key before the view's own handling: a Key set to 0 is consumed.
  TKeyEvent OnKeyDown;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void scrollContentsBy(int DX, int DY) override;
  void changeEvent(QEvent* Event) override;

 private:
  class THeaderModel;
  QHeaderView* FHeader;          // owned through Qt's parent
  THeaderModel* FHeaderModel;    // owned through Qt's parent
  bool FShowHeaders = true;
  std::vector<UnicodeString> FCaptions;
  int64_t FCount = 0;
  int64_t FTop = 0;
  int64_t FCurrent = -1, FAnchor = -1;
  std::vector<TRange> FRanges;
  int FContentWidth = 0;  // lines: the widest line seen
  int FWidenPadding = 0, FWidenMost = 0;
  bool FSettingScroll = false;
  TListItem FItem;
  int64_t FCachedRow = -1;

  int64_t MaxTop() const;
  void UpdateScrollBars();
  void UpdateHeader();
  void SelectRange(int64_t AFirst, int64_t ALast, bool AAdd);
  void SelectionChanged();
  void ExtendTo(int64_t ARow);
};

}  // namespace quarnel
