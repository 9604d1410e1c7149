// The view of any number of rows: counts past what a scroll bar counts, selections as ranges, and
// only the rows on screen asked for.
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <set>

#include "ui/QtStrings.h"
#include "ui/RowsViewUnit.h"

using namespace quarnel;

namespace {

using TRanges = std::vector<TRowsView::TRange>;

struct TView {
  TRowsView V;
  std::set<int64_t> Asked;
  TView() {
    V.resize(300, 200);
    V.SetShowColumnHeaders(false);
    V.OnData = [this](TObject*, TListItem& Item) {
      Asked.insert(Item.Index);
      Item.Caption = UStr(QString::number(Item.Index));
    };
    V.show();
    QApplication::processEvents();
  }
};

}  // namespace

TEST(RowsView, CountsPastAScrollBarsRangeScrollToAnyRow) {
  TView T;
  const int64_t Count = int64_t(1) << 50;
  T.V.SetItemCount(Count);
  T.V.setFocus();
  QTest::keyClick(&T.V, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(T.V.CurrentRow(), Count - 1);
  EXPECT_EQ(T.V.TopRow() + T.V.VisibleRows(), Count);
  QScrollBar* Bar = T.V.verticalScrollBar();
  EXPECT_EQ(Bar->value(), Bar->maximum());
  // The bar stands for the rows in proportion: its middle is the middle row.
  Bar->setValue(Bar->maximum() / 2);
  EXPECT_NEAR(double(T.V.TopRow()) / double(Count), 0.5, 1e-6);
  // Only the rows painted are asked for.
  T.Asked.clear();
  T.V.grab();
  ASSERT_FALSE(T.Asked.empty());
  EXPECT_LE(T.Asked.size(), size_t(T.V.VisibleRows()) + 1);
  EXPECT_EQ(*T.Asked.begin(), T.V.TopRow());
  // One row down from anywhere is one row down.
  T.V.SetCurrentRow(Count / 3);
  QTest::keyClick(&T.V, Qt::Key_Down);
  EXPECT_EQ(T.V.CurrentRow(), Count / 3 + 1);
  EXPECT_EQ(T.V.FetchItem(Count / 3 + 1).Caption, UStr(QString::number(Count / 3 + 1)));
}

TEST(RowsView, SelectionsAreRangesWhateverTheirSize) {
  TView T;
  const int64_t Count = int64_t(3) << 40;
  T.V.SetItemCount(Count);
  T.V.SelectAll();
  EXPECT_EQ(T.V.SelCount(), Count);
  EXPECT_EQ(T.V.SelectedRanges(), TRanges({{0, Count - 1}}));
  T.V.SetSelected(5, false);
  EXPECT_EQ(T.V.SelectedRanges(), TRanges({{0, 4}, {6, Count - 1}}));
  T.V.SetSelected(5, true);
  EXPECT_EQ(T.V.SelectedRanges(), TRanges({{0, Count - 1}}));

  // Click, Shift+Down, Ctrl+click elsewhere, Shift+End.
  T.V.SetItemIndex(10);
  QTest::keyClick(&T.V, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(T.V.SelectedRanges(), TRanges({{10, 11}}));
  T.V.SetSelected(20, true);
  T.V.SetSelected(12, true);
  EXPECT_EQ(T.V.SelectedRanges(), TRanges({{10, 12}, {20, 20}}));
  EXPECT_TRUE(T.V.IsSelected(11));
  EXPECT_FALSE(T.V.IsSelected(13));
  T.V.SetItemIndex(7);
  QTest::keyClick(&T.V, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(T.V.SelCount(), Count - 7);

  // Fewer rows keep what still exists.
  T.V.SetItemCount(9);
  EXPECT_EQ(T.V.SelectedRanges(), TRanges({{7, 8}}));
  EXPECT_EQ(T.V.CurrentRow(), 8);
  T.V.SetItemCount(0);
  EXPECT_TRUE(T.V.SelectedRanges().empty());
  EXPECT_EQ(T.V.SelCount(), 0);
}
