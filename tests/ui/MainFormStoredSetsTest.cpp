// The stored column sets below the columns memo: save, load and delete by name, with the
// letter-case rules of their lookup.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "MainFormTestSupport.h"
#include "settings/uStoredSettings.h"

using namespace quarnel;
using quarnel::test::TMainFormTest;

namespace {

using TMainFormStoredSets = TMainFormTest;

QStringList SetNames(TQuarnelMainForm& F) {
  QStringList L;
  for (int I = 0; I < F.ColumnsListBox->Count(); ++I)
    L << F.ColumnsListBox->model()->index(I, 0).data().toString();
  return L;
}

// The ready sets, listed after the user's own.
const QStringList ReadyNames = {"Person", "Address", "Company", "Order line"};

void SaveAs(TQuarnelMainForm& F, const QString& Name, const QString& Lines) {
  F.RegExpMemo->setPlainText(Lines);
  F.ColumnsNameEdit->setText(Name);
  F.ColumnsSaveButton->click();
}

}  // namespace

TEST_F(TMainFormStoredSets, SaveLoadAndDeleteWithLetterCaseRules) {
  TQuarnelMainForm& F = NewForm();
  EXPECT_FALSE(F.ColumnsSaveButton->isEnabled());
  F.ColumnsNameEdit->setText(" ");  // blanks count as a name
  EXPECT_TRUE(F.ColumnsSaveButton->isEnabled());
  EXPECT_TRUE(F.ColumnsLoadButton->isEnabled());
  EXPECT_TRUE(F.ColumnsDeleteButton->isEnabled());
  F.ColumnsNameEdit->clear();
  EXPECT_FALSE(F.ColumnsDeleteButton->isEnabled());

  // The same name in capitals overwrites the set, which keeps its first spelling.
  SaveAs(F, "People", "A=[0-9]\n\nB=[a-z]");
  SaveAs(F, "PEOPLE", "C=x");
  SaveAs(F, QString::fromUtf8("Ärger"), "D=y");
  EXPECT_EQ(SetNames(F), QStringList({"People", QString::fromUtf8("Ärger")}) + ReadyNames);
  EXPECT_TRUE(FBoxes.Calls.empty());

  struct Case {
    QString Name;
    bool Found;
    QString Lines;  // the memo afterwards
  } Cases[] = {
      {"people", true, "C=x"},
      {"pEoPlE", true, "C=x"},
      {QString::fromUtf8("ärger"), false, ""},  // letters beyond A to Z match exactly
      {QString::fromUtf8("Ärger"), true, "D=y"},
      {"People ", false, ""},  // a blank makes another name
      {" People", false, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name.toStdString());
    F.RegExpMemo->setPlainText("untouched");
    F.MacroMemo->setPlainText("macro");
    FBoxes.Calls.clear();
    F.ColumnsNameEdit->setText(C.Name);
    F.ColumnsLoadButton->click();
    if (C.Found) {
      EXPECT_TRUE(FBoxes.Calls.empty());
      EXPECT_EQ(F.RegExpMemo->toPlainText(), C.Lines);
    } else {
      ASSERT_EQ(FBoxes.Calls.size(), 1u);
      EXPECT_EQ(FBoxes.Calls[0].Kind, mkWarning);
      EXPECT_EQ(QStr(FBoxes.Calls[0].Title), "Load Settings");
      EXPECT_EQ(QStr(FBoxes.Calls[0].Text), "Settings \"" + C.Name + "\" not found");
      EXPECT_EQ(F.RegExpMemo->toPlainText(), "untouched");
    }
    EXPECT_EQ(F.MacroMemo->toPlainText(), "macro");
  }

  // Delete keeps the name in the edit; deleting again warns with that name.
  FBoxes.Calls.clear();
  F.ColumnsNameEdit->setText("people");
  F.ColumnsDeleteButton->click();
  ASSERT_EQ(FBoxes.Calls.size(), 1u);  // asked first, naming the set as it is spelt
  EXPECT_EQ(FBoxes.Calls[0].Kind, mkConfirm);
  EXPECT_EQ(QStr(FBoxes.Calls[0].Text), "Delete the stored columns \"People\"?");
  EXPECT_EQ(SetNames(F), QStringList({QString::fromUtf8("Ärger")}) + ReadyNames);
  EXPECT_EQ(F.ColumnsNameEdit->text(), "people");
  FBoxes.Calls.clear();
  F.ColumnsDeleteButton->click();
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_EQ(QStr(FBoxes.Calls[0].Title), "Delete Settings");
  EXPECT_EQ(QStr(FBoxes.Calls[0].Text), "Settings \"people\" not found");
}

TEST_F(TMainFormStoredSets, ClickingARowFillsTheName) {
  TQuarnelMainForm& F = NewForm();
  SaveAs(F, "First", "A=1");
  SaveAs(F, "Second", "B=2");
  F.ColumnsNameEdit->clear();
  const QRect Row = F.ColumnsListBox->visualRect(F.ColumnsListBox->model()->index(1, 0));
  QTest::mouseClick(F.ColumnsListBox->viewport(), Qt::LeftButton, Qt::NoModifier, Row.center());
  EXPECT_EQ(F.ColumnsNameEdit->text(), "Second");
  EXPECT_TRUE(F.ColumnsLoadButton->isEnabled());
  F.ColumnsLoadButton->click();
  EXPECT_EQ(F.RegExpMemo->toPlainText(), "B=2");
}

TEST_F(TMainFormStoredSets, EmptyLinesLastUntilARestart) {
  {
    TQuarnelMainForm& F = NewForm();
    SaveAs(F, "Gaps", "A=1\n\nB=2");
    F.RegExpMemo->clear();
    F.ColumnsNameEdit->setText("Gaps");
    F.ColumnsLoadButton->click();
    EXPECT_EQ(F.RegExpMemo->toPlainText(), "A=1\n\nB=2");
  }
  DestroyForm();
  TQuarnelMainForm& F = NewForm();
  EXPECT_EQ(SetNames(F), QStringList({"Gaps"}) + ReadyNames);
  F.ColumnsNameEdit->setText("gaps");
  F.ColumnsLoadButton->click();
  EXPECT_EQ(F.RegExpMemo->toPlainText(), "A=1\nB=2");
}

TEST_F(TMainFormStoredSets, ReadySetsFollowTheUsersOwnAndAreNeverChanged) {
  TQuarnelMainForm& F = NewForm();
  EXPECT_EQ(SetNames(F), ReadyNames);
  SaveAs(F, "Mine", "A=1");
  EXPECT_EQ(SetNames(F), QStringList({"Mine"}) + ReadyNames);

  // Loading one puts its columns in, and its rotate lines among the user's: a line of the same
  // tag is replaced, the others stay.
  F.RotateMemo->setPlainText("%CITY%=cities.txt\n%given_name%=mine.txt");
  F.ColumnsNameEdit->setText("person");
  F.ColumnsLoadButton->click();
  EXPECT_TRUE(FBoxes.Calls.empty());
  EXPECT_TRUE(F.RegExpMemo->toPlainText().startsWith("Id=%%UNIQUE%%[1-9][0-9]{9}\nFirst=%GIVEN_NAME%\n"));
  EXPECT_EQ(F.RotateMemo->toPlainText(),
            "%CITY%=cities.txt\n%GIVEN_NAME%=<given-names>\n%SURNAME%=<family-names>");

  // It cannot be deleted: Delete is disabled on it.
  EXPECT_FALSE(F.ColumnsDeleteButton->isEnabled());
  EXPECT_TRUE(F.ColumnsLoadButton->isEnabled());
  F.ColumnsDeleteButton->click();
  EXPECT_TRUE(FBoxes.Calls.empty());
  EXPECT_EQ(SetNames(F), QStringList({"Mine"}) + ReadyNames);

  // Saving under its name makes a set of the user's own, which hides it until it is deleted.
  SaveAs(F, "PERSON", "Mine=2");
  EXPECT_EQ(SetNames(F), QStringList({"Mine", "PERSON", "Address", "Company", "Order line"}));
  EXPECT_TRUE(F.ColumnsDeleteButton->isEnabled());
  F.RegExpMemo->clear();
  F.ColumnsLoadButton->click();
  EXPECT_EQ(F.RegExpMemo->toPlainText(), "Mine=2");
  F.ColumnsDeleteButton->click();
  EXPECT_EQ(SetNames(F), QStringList({"Mine"}) + ReadyNames);
  EXPECT_FALSE(F.ColumnsDeleteButton->isEnabled());
  F.ColumnsLoadButton->click();
  EXPECT_TRUE(F.RegExpMemo->toPlainText().startsWith("Id=%%UNIQUE%%"));

  // Clicking a ready row fills its name; the settings file keeps only the user's own.
  const QRect Row = F.ColumnsListBox->visualRect(F.ColumnsListBox->model()->index(4, 0));
  QTest::mouseClick(F.ColumnsListBox->viewport(), Qt::LeftButton, Qt::NoModifier, Row.center());
  EXPECT_EQ(F.ColumnsNameEdit->text(), "Order line");
  DestroyForm();
  TQuarnelMainForm& Again = NewForm();
  EXPECT_EQ(Again.StoredColumnsList().Count(), 1);
  EXPECT_EQ(SetNames(Again), QStringList({"Mine"}) + ReadyNames);
}

// A set saved or deleted is on disk at once, not at the next run or on close; a delete answered
// No keeps the set.
TEST_F(TMainFormStoredSets, SavingAndDeletingWriteTheFileAtOnce) {
  TQuarnelMainForm& F = NewForm();
  auto OnDisk = [&] {
    TStringList Lines;
    Lines.LoadFromFile(FSettingsFile);
    return QStr(Lines.Text());
  };
  SaveAs(F, "Kept", "A=[0-9]");
  EXPECT_TRUE(OnDisk().contains(".Name=Kept"));
  FBoxes.Answer = false;
  F.ColumnsDeleteButton->click();
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_EQ(FBoxes.Calls[0].Kind, mkConfirm);
  EXPECT_EQ(SetNames(F), QStringList({"Kept"}) + ReadyNames);
  EXPECT_TRUE(OnDisk().contains(".Name=Kept"));
  FBoxes.Answer = true;
  F.ColumnsDeleteButton->click();
  EXPECT_EQ(SetNames(F), ReadyNames);
  EXPECT_FALSE(OnDisk().contains(".Name=Kept"));
}
