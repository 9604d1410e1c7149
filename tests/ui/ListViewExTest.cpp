/*
 * Drives a list view through its calls, its Qt model and simulated mouse and key events, and
 * checks the resulting columns, selection, button clicks and callbacks. The view is given a row
 * count and asks OnData for the text of a row when it needs it, so most tests start by installing
 * such a handler and setting the count. Tests that click at a position resize and show the view
 * first, because the coordinates come from its laid-out rows and header. Counters captured by the
 * callbacks show how often something happened, which matters as much here as whether it did.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <set>

#include "collections/uIntList.h"
#include "ui/ListViewExUnit.h"
#include "UiTestSupport.h"

using namespace quarnel;

namespace {

// Records the rows the view repaints one by one.
class TRecordingListView : public TListViewEx {
 public:
  using TListViewEx::TListViewEx;
  std::vector<int> Repainted;
  // Passes the call on after noting the row, so the view still repaints as usual. Tests clear the
  // list just before the step they measure.
  void InvalidateRow(int AIndex) override {
    Repainted.push_back(AIndex);
    TListViewEx::InvalidateRow(AIndex);
  }
};

// Counts the keys that the view leaves to its parent.
class TKeySink : public QWidget {
 public:
  std::vector<int> Keys;

 protected:
  // Qt offers a key press that a widget ignores to its parent, so an entry here means that the
  // view did not take the key.
  void keyPressEvent(QKeyEvent* Event) override { Keys.push_back(Event->key()); }
};

TStringList Names(std::initializer_list<const char16_t*> L) {
  TStringList R;
  for (const char16_t* S : L) R.Add(S);
  return R;
}

// The handler supplies a caption and one sub item whatever AColumns is, so with three columns the
// last one gets no text from it.
void FillRows(TListViewEx& View, int ACount, int AColumns = 2) {
  for (int C = 0; C < AColumns; ++C) View.AddColumn(u"C" + IntToStr(C));
  View.OnData = [](TObject*, TListItem& Item) {
    Item.Caption = IntToStr(Item.Index);
    Item.SubItems.push_back(u"sub" + IntToStr(Item.Index));
  };
  View.SetItemCount(ACount);
}

// Asks the model for the display text, which works without showing or painting the view.
QString Cell(TListViewEx& View, int Row, int Column) {
  return View.model()->data(View.model()->index(Row, Column), Qt::DisplayRole).toString();
}

}  // namespace

TEST(ListViewEx, AddColumnsIsOneChangeWithTheWidthsInOrder) {
  TListViewEx View;
  QSignalSpy Inserted(View.model(), &QAbstractItemModel::columnsInserted);
  TIntList Widths;
  for (int W : {50, 120, 80}) Widths.Add(W);
  View.AddColumns(Names({u"a", u"b", u"c"}), &Widths);
  // Three columns must arrive in one insertion; adding them one at a time would signal three
  // times.
  EXPECT_EQ(Inserted.count(), 1);
  ASSERT_EQ(View.ColumnCount(), 3);
  EXPECT_EQ(View.ColumnWidth(0), 50);
  EXPECT_EQ(View.ColumnWidth(1), 120);
  EXPECT_EQ(View.ColumnWidth(2), 80);
  EXPECT_EQ(View.model()->headerData(1, Qt::Horizontal).toString(), "b");

  View.AddColumns(TStringList(), &Widths);  // no names: nothing at all
  EXPECT_EQ(Inserted.count(), 1);
  View.AddColumns(Names({u"d"}), nullptr);  // no widths: the default
  EXPECT_EQ(View.ColumnWidth(3), 50);
  EXPECT_EQ(Inserted.count(), 2);
}

TEST(ListViewEx, ShortWidthListRaisesAndLeavesTheColumns) {
  TListViewEx View;
  TIntList Widths;
  Widths.Add(70);
  // There are two names but one width, so the lookup for "b" fails. Column "a" must not be left
  // behind by the failed call.
  EXPECT_THROW(View.AddColumns(Names({u"a", u"b"}), &Widths), EIntListError);
  EXPECT_EQ(View.ColumnCount(), 0);
}

TEST(ListViewEx, ClearColumnsIsOneChangeAndNothingWithoutColumns) {
  TListViewEx View;
  QSignalSpy Removed(View.model(), &QAbstractItemModel::columnsRemoved);
  View.ClearColumns();
  EXPECT_EQ(Removed.count(), 0);
  TStringList Many;
  // With 600 columns, removing them one by one would give 600 signals instead of the single one
  // expected below.
  for (int I = 0; I < 600; ++I) Many.Add(u"c" + IntToStr(I));
  View.AddColumns(Many, nullptr);
  View.ClearColumns();
  EXPECT_EQ(Removed.count(), 1);
  EXPECT_EQ(View.ColumnCount(), 0);
}

TEST(ListViewEx, AsksForRowsOnlyWhenShownAndOncePerRow) {
  TListViewEx View;
  for (int C = 0; C < 6; ++C) View.AddColumn(u"C" + IntToStr(C));
  std::vector<int> Asked;
  View.OnData = [&](TObject*, TListItem& Item) {
    Asked.push_back(Item.Index);
    Item.Caption = u"r" + IntToStr(Item.Index);
    for (int C = 1; C < 6; ++C) Item.SubItems.push_back(IntToStr(C));
  };
  View.SetItemCount(1000000);
  // A million rows are announced, yet setting the count alone must not request a single one.
  EXPECT_TRUE(Asked.empty());
  View.resize(400, 200);
  View.show();
  QApplication::processEvents();
  // Showing the view has already painted it, perhaps more than once. Clearing here and repainting
  // at once leaves the requests of a single pass in Asked.
  Asked.clear();
  View.viewport()->repaint();
  ASSERT_FALSE(Asked.empty());
  const std::set<int> Distinct(Asked.begin(), Asked.end());
  EXPECT_LT(*Distinct.rbegin(), 50);  // only the rows on screen
  // The six cells of a painted row come from one data event.
  EXPECT_EQ(Asked.size(), Distinct.size());
  EXPECT_EQ(Cell(View, 3, 0), "r3");
  // Column 0 is the caption and column N is sub item N - 1, so column 5 shows the fifth sub item,
  // "5".
  EXPECT_EQ(Cell(View, 3, 5), "5");
}

// Enter, Delete and plus are consumed even when no button is bound or the button is disabled;
// Escape is the one key in the table that must travel on to the parent.
TEST(ListViewEx, KeysAndTheirButtons) {
  struct Case {
    const char* Name;
    int Key;
    Qt::KeyboardModifiers Mods;
    QString Text;
    bool BindButtons;
    bool ButtonsEnabled;
    int EditClicks, DeleteClicks, AddClicks;
    bool ReachesParent;
  } Cases[] = {
      {"Enter, no buttons", Qt::Key_Return, Qt::NoModifier, "\r", false, true, 0, 0, 0, false},
      {"Enter clicks Edit", Qt::Key_Return, Qt::NoModifier, "\r", true, true, 1, 0, 0, false},
      {"Enter, Edit disabled", Qt::Key_Return, Qt::NoModifier, "\r", true, false, 0, 0, 0, false},
      {"Delete clicks Delete", Qt::Key_Delete, Qt::NoModifier, "", true, true, 0, 1, 0, false},
      {"Delete, no buttons", Qt::Key_Delete, Qt::NoModifier, "", false, true, 0, 0, 0, false},
      {"plus clicks Add", Qt::Key_Plus, Qt::NoModifier, "+", true, true, 0, 0, 1, false},
      {"plus, no buttons", Qt::Key_Plus, Qt::NoModifier, "+", false, true, 0, 0, 0, false},
      {"Escape is not ours", Qt::Key_Escape, Qt::NoModifier, "\x1b", true, true, 0, 0, 0, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TKeySink Parent;
    TListViewEx View(&Parent);
    FillRows(View, 3);
    View.SetItemIndex(1);
    QPushButton Add, Edit, Del;
    int AddN = 0, EditN = 0, DelN = 0;
    QObject::connect(&Add, &QPushButton::clicked, [&] { ++AddN; });
    QObject::connect(&Edit, &QPushButton::clicked, [&] { ++EditN; });
    QObject::connect(&Del, &QPushButton::clicked, [&] { ++DelN; });
    if (C.BindButtons) {
      View.SetAddButton(&Add);
      View.SetEditButton(&Edit);
      View.SetDeleteButton(&Del);
    }
    // This comes after the binding and the selection because the view itself enables and disables
    // its bound buttons; set earlier, the table's value could be overwritten.
    Add.setEnabled(C.ButtonsEnabled);
    Edit.setEnabled(C.ButtonsEnabled);
    Del.setEnabled(C.ButtonsEnabled);
    QKeyEvent Press(QEvent::KeyPress, C.Key, C.Mods, C.Text);
    QApplication::sendEvent(&View, &Press);
    EXPECT_EQ(EditN, C.EditClicks);
    EXPECT_EQ(DelN, C.DeleteClicks);
    EXPECT_EQ(AddN, C.AddClicks);
    EXPECT_EQ(!Parent.Keys.empty(), C.ReachesParent);
    EXPECT_EQ(View.ItemCount(), 3);  // "+" never inserts anything
  }
}

TEST(ListViewEx, CtrlASelectsAllOfAMultiSelectionViewButNotWithShift) {
  TListViewEx View;
  View.SetMultiSelect(true);
  FillRows(View, 5);
  // The combination with Shift goes first, while nothing is selected. After Ctrl+A all five rows
  // would be selected already and the check would prove nothing.
  QTest::keyClick(&View, Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(View.SelCount(), 0);
  QTest::keyClick(&View, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(View.SelCount(), 5);
}

TEST(ListViewEx, SelectionRepaintsTheRowThatLostIt) {
  TRecordingListView View;
  FillRows(View, 20);
  View.SetItemIndex(5);
  EXPECT_EQ(View.SelectedItemIndex(), 5);
  View.Repainted.clear();
  View.SetItemIndex(9);
  // Other rows may be repainted as well, so the test looks for row 5 among them: it has to lose
  // its highlight when row 9 takes over.
  EXPECT_NE(std::find(View.Repainted.begin(), View.Repainted.end(), 5), View.Repainted.end());
  EXPECT_EQ(View.SelectedItemIndex(), 9);
  View.UnSelectAll();
  EXPECT_EQ(View.SelectedItemIndex(), -1);
}

TEST(ListViewEx, BoundButtonsFollowTheSelectionAndTheAddButton) {
  TListViewEx View;
  FillRows(View, 4);
  QPushButton Edit, Del, Up;
  View.SetEditButton(&Edit);
  View.SetDeleteButton(&Del);
  View.SetMoveUpButton(&Up);
  int Selected = 0;
  View.OnSelected = [&](TObject*) { ++Selected; };

  View.SetItemIndex(2);  // neither Add nor Delete All bound: a selection enables them
  EXPECT_TRUE(Edit.isEnabled() && Del.isEnabled() && Up.isEnabled());
  // One change of selection may fire the event more than once, so the test asks for at least one
  // call.
  EXPECT_GT(Selected, 0);
  View.UnSelectAll();
  EXPECT_FALSE(Edit.isEnabled() || Del.isEnabled() || Up.isEnabled());

  QPushButton Add;
  Add.setEnabled(false);
  View.SetAddButton(&Add);
  // The selection was cleared above, so choosing row 1 is a real change and makes the view work
  // out the button states again.
  View.SetItemIndex(1);  // a disabled Add keeps them disabled
  EXPECT_FALSE(Edit.isEnabled() || Del.isEnabled() || Up.isEnabled());
}

TEST(ListViewEx, ThreeClicksOnOneHeaderSortAscendingDescendingAscending) {
  TListViewEx View;
  FillRows(View, 3, 3);
  View.resize(400, 200);
  View.show();
  std::vector<std::pair<int, bool>> Sorts;
  View.OnSortByColumn = [&](TObject*, int Column, bool Desc) { Sorts.push_back({Column, Desc}); };
  int Invalidated = 0;
  View.OnInvalidated = [&](TObject*) { ++Invalidated; };
  QHeaderView* Header = View.horizontalHeader();
  // Ten pixels inside column 1, away from the section's edge, where a press would start resizing
  // instead of a click.
  const QPoint At(Header->sectionViewportPosition(1) + 10, Header->height() / 2);
  std::vector<int> SortedBy;
  for (int I = 0; I < 3; ++I) {
    QTest::mouseClick(Header->viewport(), Qt::LeftButton, {}, At);
    SortedBy.push_back(View.SortedByColumn());
  }
  EXPECT_EQ(Sorts, (std::vector<std::pair<int, bool>>{{1, false}, {1, true}, {1, false}}));
  // The sorted column is reported as 1 after an ascending sort and as -1 after a descending one,
  // so the third click starts over with ascending.
  EXPECT_EQ(SortedBy, (std::vector<int>{1, -1, 1}));
  EXPECT_EQ(Invalidated, 3);

  View.SetColumnClick(false);
  QTest::mouseClick(Header->viewport(), Qt::LeftButton, {}, At);
  EXPECT_EQ(Sorts.size(), 3u);
}

TEST(ListViewEx, CheckZoneFiresOnlyWithAHandlerAndOnlyInTheBand) {
  TRecordingListView View;
  FillRows(View, 3);
  View.resize(300, 200);
  View.show();
  const int Y = View.rowViewportPosition(1) + View.rowHeight(1) / 2;
  // The check band lies to the left of the label. If LabelLeft were 19, Start would be 2 and the
  // clicks in the band would land at x = 3; a negative Start is raised to 0 before use.
  const int Start = (View.LabelLeft(1) - 15) / 2;

  // The first click selects row 1, which repaints it. It is made before the list is cleared so
  // that the second click, on a row already selected, shows what the band does by itself.
  QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, QPoint(std::max(Start, 0) + 1, Y));
  View.Repainted.clear();
  QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, QPoint(std::max(Start, 0) + 1, Y));
  EXPECT_TRUE(View.Repainted.empty());  // no handler: no event and no repaint

  std::vector<int> Checked;
  View.OnItemChecked = [&](TObject*, int Item) { Checked.push_back(Item); };
  QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, QPoint(std::max(Start, 0) + 1, Y));
  EXPECT_EQ(Checked, std::vector<int>{1});
  EXPECT_NE(std::find(View.Repainted.begin(), View.Repainted.end(), 1), View.Repainted.end());
  // This is 46 pixels from the start of the band, on the same row but past the band, so the count
  // stays at one.
  QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, QPoint(Start + 16 + 30, Y));
  EXPECT_EQ(Checked.size(), 1u);
  // Below the last row there is no item.
  QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, QPoint(std::max(Start, 0) + 1, 190));
  EXPECT_EQ(Checked.size(), 1u);
}

TEST(ListViewEx, InvalidateListViewSetsTheCountAndTellsTheLabel) {
  TListViewEx View;
  FillRows(View, 2);
  QLabel Count;
  View.SetCountLabel(&Count);
  int Invalidated = 0;
  View.OnInvalidated = [&](TObject*) { ++Invalidated; };
  View.InvalidateListView(7);
  EXPECT_EQ(View.ItemCount(), 7);
  EXPECT_EQ(Count.text(), "7");
  // A count of -1 keeps the present number of rows and the label, but the invalidation is still
  // announced, which makes two events in all.
  View.InvalidateListView(-1);
  EXPECT_EQ(View.ItemCount(), 7);
  EXPECT_EQ(Count.text(), "7");
  EXPECT_EQ(Invalidated, 2);
}

TEST(ListViewEx, DoubleClickClicksAnEnabledEditButton) {
  TListViewEx View;
  FillRows(View, 2);
  View.resize(300, 200);
  View.show();
  QPushButton Edit;
  int Clicks = 0;
  QObject::connect(&Edit, &QPushButton::clicked, [&] { ++Clicks; });
  View.SetEditButton(&Edit);
  // The simulated double click includes ordinary presses and releases too, and those must not
  // press Edit: the count is 1.
  QTest::mouseDClick(View.viewport(), Qt::LeftButton, {}, QPoint(10, View.rowViewportPosition(0) + 3));
  EXPECT_EQ(Clicks, 1);
}

TEST(ListViewEx, VeryLongTextsAreCutForShowing) {
  TListViewEx View;
  View.AddColumn(UnicodeString(20000, u'h'));
  // 10 << 20 is 10,485,760 characters. The model must hand out at most 4097 of them, and the
  // header of 20,000 is held to the same limit.
  View.OnData = [](TObject*, TListItem& Item) { Item.Caption = UnicodeString(10 << 20, u'x'); };
  View.SetItemCount(1);
  EXPECT_LE(Cell(View, 0, 0).size(), 4097);
  EXPECT_LE(View.model()->headerData(0, Qt::Horizontal).toString().size(), 4097);
}
