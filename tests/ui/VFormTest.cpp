/*
 * Puts a bare form through its message boxes, input checks, label texts, list views, combo boxes,
 * file drops and event filters, and compares the outcome with fixed texts and indexes. Message
 * boxes and started programs go through process-wide handlers; TMessageBoxAnswerer and
 * TLaunchRecorder replace these in their constructors and put the former ones back in their
 * destructors. A recorder's scope therefore decides which calls it sees, and several tests use
 * inner blocks to begin again with an empty record. Drops are sent straight to the target widget
 * as Qt events, with no mouse or window system involved.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/FileOps.h"
#include "ui/VFormUnit.h"
#include "UiTestSupport.h"

using namespace quarnel;
using quarnel::test::TLaunchRecorder;
using quarnel::test::TMessageBoxAnswerer;

namespace {

class TTestForm : public TVForm {
 public:
  // Boxes raised without a title of their own fall back on this caption, so the title checks below
  // compare with it.
  TTestForm() { SetCaption(u"Quarnel 1.17"); }
};

// Sends the drag enter and then the drop, the order in which Qt delivers a real one. Both events
// hold a pointer to Data, which may live on the stack because sendEvent returns only after the
// event has been handled.
void SendDrop(QWidget* ATarget, const QStringList& AFiles) {
  QMimeData Data;
  QList<QUrl> Urls;
  for (const QString& F : AFiles) Urls.append(QUrl::fromLocalFile(F));
  Data.setUrls(Urls);
  QDragEnterEvent Enter(QPoint(5, 5), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ATarget, &Enter);
  QDropEvent Drop(QPointF(5, 5), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ATarget, &Drop);
}

}  // namespace

TEST(VForm, ConfirmAnsweredNoIsFalseAndYesIsTrue) {
  TTestForm Form;
  {
    // Ends with this block and restores the previous handler, so Yes below starts with a record of
    // its own.
    TMessageBoxAnswerer No(false);
    EXPECT_FALSE(Form.Confirm(u"Delete it?"));
    // ASSERT, not EXPECT: with an empty record, Calls[0] on the next lines would read past the end
    // of the vector.
    ASSERT_EQ(No.Calls.size(), 1u);
    EXPECT_EQ(No.Calls[0].Kind, mkConfirm);
    EXPECT_EQ(No.Calls[0].Title, u"Quarnel 1.17");  // the window's caption
    EXPECT_EQ(No.Calls[0].Text, u"Delete it?");
  }
  TMessageBoxAnswerer Yes(true);
  // With three arguments the first is the title, the second the format and the list fills its %s.
  EXPECT_TRUE(Form.Confirm(u"Title", u"Delete %s?", {UnicodeString(u"x")}));
  EXPECT_EQ(Yes.Calls[0].Title, u"Title");
  EXPECT_EQ(Yes.Calls[0].Text, u"Delete x?");
}

// Which overload is picked decides whether the text is formatted: a list of arguments makes it a
// format, while two plain strings are a title and a literal text.
TEST(VForm, FourFormsOfAMessageBox) {
  TTestForm Form;
  TMessageBoxAnswerer Box(true);
  Form.Warning(u"Load Settings", u"Stored columns \"%s\" not found.", {UnicodeString(u"Set 1")});
  // One string and a list: the string is the format, not a title, so the box takes the window's
  // caption and reads "Rows 5".
  Form.Warning(u"Rows %d", {5});
  Form.ErrorMessage(u"Title", u"Plain %s text");
  Form.Information(u"Only text");
  ASSERT_EQ(Box.Calls.size(), 4u);
  EXPECT_EQ(Box.Calls[0].Kind, mkWarning);
  EXPECT_EQ(Box.Calls[0].Title, u"Load Settings");
  EXPECT_EQ(Box.Calls[0].Text, u"Stored columns \"Set 1\" not found.");
  EXPECT_EQ(Box.Calls[1].Title, u"Quarnel 1.17");
  EXPECT_EQ(Box.Calls[1].Text, u"Rows 5");
  EXPECT_EQ(Box.Calls[2].Kind, mkError);
  EXPECT_EQ(Box.Calls[2].Title, u"Title");
  EXPECT_EQ(Box.Calls[2].Text, u"Plain %s text");  // title and text: nothing formatted
  EXPECT_EQ(Box.Calls[3].Kind, mkInformation);
  EXPECT_EQ(Box.Calls[3].Title, u"Quarnel 1.17");
}

// The warning names just the bounds that were passed: 12 against 1 to 10 gives "(>= 1, <= 10)", 0
// against a minimum of 1 gives "(>= 1)", and without bounds there are no brackets. 2147483648 is
// one more than a signed 32-bit integer holds and is refused like letters are. A single space
// counts as not empty.
TEST(VForm, InputChecksWarnAndReturnFalse) {
  struct Case {
    const char* Name;
    std::function<bool(TVForm&)> Check;
    bool Ok;
    const char16_t* Warning;  // nullptr: no warning
  } Cases[] = {
      {"in range", [](TVForm& F) { return F.CheckStrToInt(u"7", u"N", 1, 10); }, true, nullptr},
      {"above the maximum", [](TVForm& F) { return F.CheckStrToInt(u"12", u"N", 1, 10); }, false,
       u"Please, enter N (>= 1, <= 10)"},
      {"below the minimum", [](TVForm& F) { return F.CheckStrToInt(u"0", u"Rows", 1); }, false,
       u"Please, enter Rows (>= 1)"},
      {"empty", [](TVForm& F) { return F.CheckStrToInt(u"", u"Rows"); }, false, u"Please, enter Rows"},
      {"letters", [](TVForm& F) { return F.CheckStrToInt(u"12a", u"Rows"); }, false, u"Please, enter Rows"},
      {"beyond 32 bits", [](TVForm& F) { return F.CheckStrToInt(u"2147483648", u"Rows"); }, false,
       u"Please, enter Rows"},
      {"not empty", [](TVForm& F) { return F.CheckNotEmpty(u" ", u"Name"); }, true, nullptr},
      {"empty text", [](TVForm& F) { return F.CheckNotEmpty(u"", u"Name"); }, false, u"Please, enter Name"},
      {"expression with an empty warning", [](TVForm& F) { return F.CheckExpr(false, u""); }, false, nullptr},
      {"list of empty lines",
       [](TVForm& F) {
         // The list has one line, but a blank one; with true as the last argument it is refused
         // like an empty list.
         TStringList L;
         L.Add(u"");
         return F.CheckListNotEmpty(L, u"Columns", true);
       },
       false, u"Please, enter Columns"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A new form and a new record for each case, so the count of boxes starts at zero each time.
    TTestForm Form;
    TMessageBoxAnswerer Box(true);
    EXPECT_EQ(C.Check(Form), C.Ok);
    // A null Warning stands for silence, whatever the result: a failed expression with an empty
    // warning also returns false without a box.
    if (!C.Warning) {
      EXPECT_TRUE(Box.Calls.empty());
      continue;
    }
    ASSERT_EQ(Box.Calls.size(), 1u);
    EXPECT_EQ(Box.Calls[0].Kind, mkWarning);
    EXPECT_EQ(Box.Calls[0].Title, u"Quarnel 1.17");
    EXPECT_EQ(Box.Calls[0].Text, C.Warning);
  }
}

// The second year appears as two digits, and only if it is later than the first: 2013 and 2024
// give "2013-24", while 2030 and 2024 give "2030". Years are padded with zeros, so 999 becomes
// "0999" and 2005 ends as "05".
TEST(VForm, LabelTexts) {
  EXPECT_EQ(TVForm::FormatEdition(), sizeof(void*) == 8 ? u"64-Bit Edition" : u"32-Bit Edition");
  EXPECT_EQ(TVForm::FormatCopyrightIn(2013, 2013), u"Copyright (c) 2013");
  EXPECT_EQ(TVForm::FormatCopyrightIn(2013, 2024), u"Copyright (c) 2013-24");
  EXPECT_EQ(TVForm::FormatCopyrightIn(2030, 2024), u"Copyright (c) 2030");
  EXPECT_EQ(TVForm::FormatCopyrightIn(999, 2005), u"Copyright (c) 0999-05");
  EXPECT_EQ(TVForm::FormatCopyright(3000, u"Maker"), u"Copyright (c) 3000 Maker");

  // Two labels are given to show that the first one counts: "Beta 2" is appended and "Other" is
  // not.
  const char* Args[] = {"quarnel", "-x", "-applabel", "Beta 2", "-applabel", "Other"};
  SetCommandLine(6, Args);
  EXPECT_EQ(TVForm::FormatAppTitleVersion(u"Quarnel", u"1.17", false), u"Quarnel 1.17 Beta 2");
  EXPECT_EQ(TVForm::FormatAppTitleVersion(u"Quarnel", u"1.17", true), u"Quarnel 1.17");
  // The option comes last, with no value after it; the title must then stay without a label.
  const char* Last[] = {"quarnel", "-applabel"};
  SetCommandLine(2, Last);
  EXPECT_EQ(TVForm::FormatAppTitleVersion(u"Quarnel", u"1.17", false), u"Quarnel 1.17");
  // Cuts the command line back to the program's name, so the label does not carry over to tests
  // that run later in the same process.
  SetCommandLine(1, Args);

  // With no folder the name stays bare; a leading slash here would turn it into a path at the
  // root.
  EXPECT_EQ(TVForm::BuildFilePath(u"", u"a.csv"), u"a.csv");
  EXPECT_EQ(TVForm::BuildFilePath(u"/tmp", u"a.csv"), u"/tmp/a.csv");
}

TEST(VForm, EncodeAndDecodeValue) {
  // A backslash followed by the letter n must come back as those two characters and not as a line
  // break, which is why the backslash itself is encoded too.
  const UnicodeString Texts[] = {u"", u"plain", u"a\\b", u"tab\there", u"two\r\nlines", u"ends with \\",
                                 u"\\n is not a break", u"\\\\\\"};
  for (const UnicodeString& T : Texts) EXPECT_EQ(TVForm::DecodeValue(TVForm::EncodeValue(T)), T);
  // Tab, backslash and line feed each become two characters: a, tab, b, backslash, line feed turns
  // into a\tb\\\n.
  EXPECT_EQ(TVForm::EncodeValue(u"a\tb\\\n"), u"a\\tb\\\\\\n");
  EXPECT_EQ(TVForm::DecodeValue(u"\\x\\"), u"x\\");  // any other character stands for itself; a final backslash stays
}

// The recorder's argument is the answer of the ShowItems handler: true means that a file manager
// took the request, false sends the call on to the program launcher.
TEST(VForm, ExploreToFileHandsTheNameAsOneArgument) {
  {
    TLaunchRecorder Shell(false);
    TVForm::ExploreToFile(u"");
    EXPECT_TRUE(Shell.Launches.empty());
    EXPECT_TRUE(Shell.ShownUris.empty());
  }
  {
    // A file manager that offers ShowItems gets the file's address; nothing is started.
    TLaunchRecorder Shell(true);
    // The address has its spaces written as %20, while the semicolons and the tilde stay as they
    // are.
    TVForm::ExploreToFile(u"/data/my file; rm -rf ~.csv");
    ASSERT_EQ(Shell.ShownUris.size(), 1u);
    EXPECT_EQ(Shell.ShownUris[0], QStringList{"file:///data/my%20file;%20rm%20-rf%20~.csv"});
    EXPECT_TRUE(Shell.Launches.empty());
  }
  {
    // Without one, the folder opens with xdg-open, as one argument of its own.
    TLaunchRecorder Shell(false);
    // The folder's name is full of characters that a shell would act on; it has to arrive
    // unchanged as a single element of the argument list.
    TVForm::ExploreToFile(u"/data/$(reboot) `x` \"q\"/out.csv");
    ASSERT_EQ(Shell.Launches.size(), 1u);
    EXPECT_EQ(Shell.Launches[0].first, "xdg-open");
    EXPECT_EQ(Shell.Launches[0].second, QStringList{"/data/$(reboot) `x` \"q\""});
  }
  {
    TLaunchRecorder Shell(false);
    TVForm::ExploreToFile(u"-rf.csv");  // relative: made absolute, never an option
    ASSERT_EQ(Shell.Launches.size(), 1u);
    EXPECT_EQ(Shell.Launches[0].second, QStringList{QDir::currentPath()});
  }
}

TEST(VForm, ListViewChangeRepaintsOnlyARow) {
  // Overrides the repaint of a row to note its index, so the test needs no painting.
  struct TView : TListViewEx {
    std::vector<int> Rows;
    void InvalidateRow(int I) override { Rows.push_back(I); }
  } View;
  TTestForm Form;
  // An index of -1 means no row, so nothing may be repainted.
  Form.ListViewChange(&View, -1, ctState);
  EXPECT_TRUE(View.Rows.empty());
  Form.ListViewChange(&View, 3, ctState);
  EXPECT_EQ(View.Rows, std::vector<int>{3});
}

TEST(VForm, ListViewItemsAndTheirPersistence) {
  TTestForm Form;
  TListViewEx View;
  View.SetCheckboxes(true);
  View.AddColumn(u"Name");
  View.AddColumn(u"Value");
  // Without any text no item is added, and -1 is returned in place of an index.
  EXPECT_EQ(TVForm::AddListItem(&View, {}), -1);
  EXPECT_EQ(TVForm::AddListItem(&View, {u"first", u"a\tb"}), 0);
  // A caption alone in a view of two columns: the missing sub-item is filled with an empty string,
  // and the new item becomes the selected one.
  EXPECT_EQ(TVForm::AddListItem(&View, {u"Second"}), 1);
  EXPECT_EQ(View.Selected(), 1);
  EXPECT_EQ(View.StoredItem(1).SubItems, std::vector<UnicodeString>{u""});
  View.SetItemChecked(0, true);
  // The last argument set to true ignores case, so "second" finds "Second"; with false it does
  // not.
  EXPECT_EQ(TVForm::FindListItem(&View, u"second", true), 1);
  EXPECT_EQ(TVForm::FindListItem(&View, u"second", false), -1);

  TStringList Settings;
  // The keys are the prefix plus N for the count, and the items are numbered from 1: item 0 is
  // stored under Cols[1]. Values are stored encoded, so the tab in the sub-item is written as a
  // backslash and a t.
  Form.SaveListView(&View, Settings, u"Cols");
  EXPECT_EQ(Settings.GetValue(u"ColsN"), u"2");
  EXPECT_EQ(Settings.GetValue(u"Cols[1][1]"), u"a\\tb");
  EXPECT_EQ(Settings.GetValue(u"ColsChecked[1]"), u"1");
  Settings.Add(u"ColsN=3");  // an entry without a caption is skipped on loading
  // Two entries are named ColsN at this point; deleting one leaves a single count for the loading.
  Settings.Delete(Settings.IndexOfName(u"ColsN"));

  TListViewEx Loaded;
  Loaded.SetCheckboxes(true);
  Loaded.AddColumn(u"Name");
  Loaded.AddColumn(u"Value");
  Form.LoadListView(&Loaded, Settings, u"Cols");
  ASSERT_EQ(Loaded.ItemCount(), 2);
  EXPECT_EQ(Loaded.ItemCaption(0), u"first");
  EXPECT_EQ(Loaded.StoredItem(0).SubItems[0], u"a\tb");
  EXPECT_TRUE(Loaded.ItemChecked(0));
  EXPECT_FALSE(Loaded.ItemChecked(1));

  TStringList Checked;
  // Collects the captions of the checked items; Text ends each line with CR LF, the last one too.
  TVForm::GetCheckedListItems(&Loaded, Checked);
  EXPECT_EQ(Checked.Text(), u"first\r\n");
}

// Answering No must leave the three items in place; Yes removes the selected one and moves the
// selection to a neighbour.
TEST(VForm, DeleteSelectedAsksFirst) {
  TTestForm Form;
  TListViewEx View;
  View.AddColumn(u"Name");
  for (const char16_t* S : {u"a", u"b", u"c"}) TVForm::AddListItem(&View, {S});
  View.SetItemIndex(2);
  {
    TMessageBoxAnswerer No(false);
    EXPECT_FALSE(Form.DeleteSelected(&View, u"Delete Columns"));
    ASSERT_EQ(No.Calls.size(), 1u);
    EXPECT_EQ(No.Calls[0].Title, u"Delete Columns");
    EXPECT_EQ(No.Calls[0].Text, u"Delete \"c\".\"\r\n\r\nAre you sure?");
    EXPECT_EQ(View.ItemCount(), 3);
  }
  TMessageBoxAnswerer Yes(true);
  EXPECT_TRUE(Form.DeleteSelected(&View, u"Delete Columns"));
  EXPECT_EQ(View.ItemCount(), 2);
  EXPECT_EQ(View.Selected(), 1);  // past the end: the one before
}

// A failed choice clears the selection and does not keep the old one: after "x" the index is -1,
// not 1, and after index 3, one past the last of three entries, it is -1, not 2.
TEST(VForm, ComboHelpers) {
  QComboBox Combo;
  Combo.addItems({"@", "Tab", "#"});
  EXPECT_TRUE(TVForm::SetComboText(&Combo, u"tAB"));
  EXPECT_EQ(Combo.currentIndex(), 1);
  EXPECT_FALSE(TVForm::SetComboText(&Combo, u"x"));
  EXPECT_EQ(Combo.currentIndex(), -1);
  EXPECT_TRUE(TVForm::SetComboIndex(&Combo, 2));
  EXPECT_FALSE(TVForm::SetComboIndex(&Combo, 3));
  EXPECT_EQ(Combo.currentIndex(), -1);
}

TEST(VForm, DroppedFilesReachEditsMemosAndListsOnce) {
  TTestForm Form;
  // The form is the parent of the three controls and deletes them, so the test has no delete.
  auto* Edit = new QLineEdit(&Form);
  auto* Memo = new QPlainTextEdit(&Form);
  auto* View = new TListViewEx(&Form);
  View->AddColumn(u"File");
  Form.EnableDroppingFile(Edit);
  Form.EnableDroppingFile(Memo);
  Form.EnableDroppingFile(View);
  Form.EnableDroppingFile(Edit);  // registered once
  std::vector<UnicodeString> Dropped;
  Form.OnFileDropped = [&](TObject*, QLineEdit*, const UnicodeString& F) { Dropped.push_back(F); };
  // Showing twice must not install the filter twice.
  Form.show();
  Form.hide();
  Form.show();

  SendDrop(Edit, {"/tmp/a b.csv"});
  EXPECT_EQ(Edit->text(), "/tmp/a b.csv");  // the name, not its address pasted as text
  EXPECT_EQ(Dropped, std::vector<UnicodeString>{u"/tmp/a b.csv"});
  // The memo and the list are scroll areas, whose drops land on the viewport, so the event is sent
  // there. Several files become one line each.
  SendDrop(Memo->viewport(), {"/tmp/1.txt", "/tmp/2.txt"});
  EXPECT_EQ(Memo->toPlainText(), "/tmp/1.txt\n/tmp/2.txt");
  SendDrop(View->viewport(), {"/tmp/x.csv"});
  ASSERT_EQ(View->ItemCount(), 1);
  EXPECT_EQ(View->ItemCaption(0), u"/tmp/x.csv");

  bool Handled = true;
  // Setting H to true reports the drop as dealt with, so the edit must keep its earlier text.
  Form.OnDropFile = [&](TObject*, QLineEdit*, const UnicodeString&, bool& H) { H = Handled; };
  SendDrop(Edit, {"/tmp/other.csv"});
  EXPECT_EQ(Edit->text(), "/tmp/a b.csv");
}

// A handler owns the one installed before it. Returning false passes the event on, so one event
// runs through the whole chain.
TEST(VForm, FilterChainsUnwindToTheControlsOwnHandling) {
  QLineEdit Edit;
  std::vector<int> Order;
  auto Older = std::make_unique<TWinProcHandler>(&Edit, nullptr, [&](QWidget*, TWinProcHandler*, QEvent* E) {
    if (E->type() == QEvent::User) Order.push_back(1);
    return false;
  });
  // Takes ownership of the older handler; Older is null from here on, and Newer alone controls the
  // lifetime of both.
  auto Newer = std::make_unique<TWinProcHandler>(&Edit, std::move(Older), [&](QWidget*, TWinProcHandler*, QEvent* E) {
    if (E->type() == QEvent::User) Order.push_back(2);
    return false;
  });
  QEvent Custom(QEvent::User);
  QApplication::sendEvent(&Edit, &Custom);
  EXPECT_EQ(Order, (std::vector<int>{2, 1}));  // newest first, then the older one
  Newer.reset();  // frees the whole chain
  Order.clear();
  QApplication::sendEvent(&Edit, &Custom);
  EXPECT_TRUE(Order.empty());
}

// Pairs of label and masks split by bars become Qt's entries split by ";;". A label that already
// shows its masks is not given them twice, "SQL" gets them added in brackets, semicolons between
// masks become spaces, and *.* becomes *.
TEST(VForm, FileDialogFilterInQtsForm) {
  EXPECT_EQ(QtFileDialogFilter(u"CSV files (*.csv)|*.csv|Text files (*.txt)|*.txt|All files (*.*)|*.*"),
            "CSV files (*.csv);;Text files (*.txt);;All files (*)");
  EXPECT_EQ(QtFileDialogFilter(u"SQL|*.sql;*.txt"), "SQL (*.sql *.txt)");
}
